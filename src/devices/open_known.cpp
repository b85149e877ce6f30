// ASIO_OpenKemoAudioStream: attaches a record to one of the six known
// models, with selectors taken from where the detection found the model's
// microphone, line, S/PDIF and AES/EBU channels.
#include "devices/devices.h"
#include "devices/known_models.h"
#include "devices/open_stream.h"
#include "base/log.h"
#include "base/names.h"

namespace kemo::devices {
namespace {

constexpr const char* kExport = "ASIO_OpenKemoAudioStream";

enum Src : int { kSrcNone = 0, kSrcMic = 1, kSrcLine = 2, kSrcSpdif = 3, kSrcAesEbu = 4 };
enum Dest : int { kDestNone = 0, kDestAnalog12 = 1, kDestAnalog18 = 4, kDestSpdif = 5, kDestAc3 = 6, kDestAesEbu = 7 };

void setPair(SideSetting& side, int32_t first) {
    side.selectors[0] = first;
    side.selectors[1] = first + 1;
    side.channels = 2;
}

// The model's input group for src; positions the group does not name keep
// their previous selectors. A source without a group opens no channels.
SideSetting inputFor(const KemoDevInfo& e, const KnownModel& model, int src, SideSetting side) {
    side.channels = 0;
    switch (src) {
    case kSrcMic:
        if (model.micStreamChannels == 2) {
            setPair(side, e.micChannel);
        } else {
            // The 4Pre whose channel 0 is "Mic/Guitar 1" has its first
            // two microphones on channels m+2 and m+3.
            const bool swapPairs = model.micOrderFromMicLineFirst && micLineFirst == 0;
            const int32_t m = e.micChannel;
            const int32_t order[4] = {swapPairs ? m + 2 : m, swapPairs ? m + 3 : m + 1, swapPairs ? m : m + 2,
                                      swapPairs ? m + 1 : m + 3};
            for (int i = 0; i < 4; ++i) side.selectors[i] = order[i];
            side.channels = 4;
        }
        break;
    case kSrcLine: setPair(side, e.lineChannel); break;
    case kSrcSpdif: setPair(side, e.spdifChannel); break;
    case kSrcAesEbu: setPair(side, e.aesebuChannel); break;
    default: break;
    }
    return side;
}

// Analog outputs always count from device output 0; S/PDIF (also carrying
// AC3) and AES/EBU use the same channels as the inputs of that kind.
SideSetting outputFor(const KemoDevInfo& e, int dest, SideSetting side) {
    side.channels = 0;
    if (dest >= kDestAnalog12 && dest <= kDestAnalog18) {
        side.channels = 2 * dest;
        for (int i = 0; i < side.channels; ++i) side.selectors[i] = i;
    } else if (dest == kDestSpdif || dest == kDestAc3) {
        setPair(side, e.spdifChannel);
    } else if (dest == kDestAesEbu) {
        setPair(side, e.aesebuChannel);
    }
    return side;
}

constexpr RouteRules kRoutes{kExport, KEMO_CHANS_ANALOG34, KEMO_SRC_AESEBU, KEMO_DEST_AESEBU};

}  // namespace

int openKemoAudioStream(int devId, int src, int dest, Rwbl* rwblPtr, Rwbl** streamOut) {
    if (rwblPtr == nullptr || streamOut == nullptr) {
        log::write("ASIO_OpenKemoAudioStream: Error...rwblPtr and streamOut must not be null\n");
        return -1;
    }
    const bool knownId = devId >= 0 && devId < kKnownModelCount;
    if (log::enabled()) {
        log::write(
            "ASIO_OpenKemoAudioStream: device = %s, src = %s, dest = %s, chans = %s, direction = %s, "
            "rwblPtr = " KEMO_ADDR8 "\n",
            knownId ? kemoDevInfo[devId].name : "", base::srcName(src), base::destName(dest),
            base::chansName(rwblPtr->chans), base::directionName(rwblPtr->direction), log::address(rwblPtr));
    }
    if (!knownId || kemoDevInfo[devId].paDevice == -1) return -1;
    const int32_t direction = rwblPtr->direction;
    if (direction != kDirectionInput && direction != kDirectionOutput) {
        log::write("ASIO_OpenKemoAudioStream: Error...unknown record direction %d\n", direction);
        return -1;
    }
    if (!ringUsable(kExport, rwblPtr)) return -1;

    apiMode = ApiMode::Kemo;
    KemoDevInfo& entry = kemoDevInfo[devId];
    const KnownModel& model = kKnownModels[devId];
    const EntryView e = viewOf(entry);
    const OpenCall call{kExport, "kemoDevInfo", ApiMode::Kemo, devId, entry.paDevice};

    // The setting this call will leave in the entry, worked out before
    // anything is stored so that an open stream that no longer matches it
    // is closed first.
    const StreamSetting now = currentSetting(e, src, dest);
    const bool analog18Refused = dest == kDestAnalog18 && model.analog18RefusalName != nullptr;
    StreamSetting next{inputFor(entry, model, src, now.input), outputFor(entry, dest, now.output)};
    if (analog18Refused) {
        // The call stores no output setting; the stream's outputs stay as they are.
        next.output = entry.streamOpen != 0 ? openedSetting(ApiMode::Kemo, devId).output
                                            : currentSetting(e, src, entry.dest).output;
    }
    closeIfSettingChanged(call, e, direction, src, dest, next);

    entry.src = src;
    storeInput(e, next.input);
    logInputSelectors(call, e);

    entry.dest = dest;
    if (analog18Refused) {
        log::write("ASIO_OpenKemoAudioStream: %s does not support analog channels 7-8\n", model.analog18RefusalName);
        return -1;
    }
    storeOutput(e, next.output);
    logOutputSelectors(call, e);

    const int slot = routeRecord(kRoutes, entry.src, entry.dest, direction, rwblPtr->chans);
    if (slot < 0) return -1;
    return claimSlot(call, e, entry.name, rwblPtr, direction, slot, src, dest, streamOut);
}

}  // namespace kemo::devices

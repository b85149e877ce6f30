// ASIO_OpenKemoAudioStream: attaches a record to one of the six known
// models, with selectors taken from where the detection found the model's
// microphone, line, S/PDIF and AES/EBU channels.
#include "devices/open_known.h"

#include "base/log.h"
#include "base/names.h"
#include "devices/device_tables.h"
#include "devices/known_models.h"
#include "devices/open_stream.h"

namespace kemo::devices {
namespace {

// Microphone records reach the first two pairs; every other source and
// destination the models have takes slot 0.
constexpr OpenFamily kKnownFamily{"ASIO_OpenKemoAudioStream", "kemoDevInfo", ApiMode::Kemo,
                                  RouteRules{KEMO_CHANS_ANALOG34, KEMO_SRC_AESEBU, KEMO_DEST_AESEBU}};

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
    case KEMO_SRC_MIC:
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
    case KEMO_SRC_LINE: setPair(side, e.lineChannel); break;
    case KEMO_SRC_SPDIF: setPair(side, e.spdifChannel); break;
    case KEMO_SRC_AESEBU: setPair(side, e.aesebuChannel); break;
    default: break;
    }
    return side;
}

// Analog outputs always count from device output 0; S/PDIF (also carrying
// AC3) and AES/EBU use the same channels as the inputs of that kind.
SideSetting outputFor(const KemoDevInfo& e, int dest, SideSetting side) {
    side.channels = 0;
    if (dest >= KEMO_DEST_ANALOG12 && dest <= KEMO_DEST_ANALOG18) {
        side.channels = 2 * dest;
        for (int i = 0; i < side.channels; ++i) side.selectors[i] = i;
    } else if (dest == KEMO_DEST_SPDIF || dest == KEMO_DEST_AC3) {
        setPair(side, e.spdifChannel);
    } else if (dest == KEMO_DEST_AESEBU) {
        setPair(side, e.aesebuChannel);
    }
    return side;
}

// The setting the call leaves in the entry. A refused Analog18 stores no
// output setting: the outputs stay those the stream has, or those it would
// be opened with.
StreamSetting nextSetting(KemoDevInfo& entry, int devId, int src, int dest, bool analog18Refused) {
    const KnownModel& model = kKnownModels[devId];
    const EntryView e = viewOf(entry);
    const StreamSetting now = currentSetting(e, src, dest);
    StreamSetting next{inputFor(entry, model, src, now.input), outputFor(entry, dest, now.output)};
    if (analog18Refused)
        next.output = entry.streamOpen != 0 ? openedSetting(ApiMode::Kemo, devId).output
                                            : currentSetting(e, src, entry.dest).output;
    return next;
}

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
    if (!recordUsable(kKnownFamily.exportName, *rwblPtr)) return -1;

    KemoDevInfo& entry = kemoDevInfo[devId];
    const char* refusedBy = dest == KEMO_DEST_ANALOG18 ? kKnownModels[devId].analog18RefusalName : nullptr;
    const OpenPlan plan{.entry = viewOf(entry),
                        .index = devId,
                        .paDevice = entry.paDevice,
                        .deviceName = entry.name,
                        .next = nextSetting(entry, devId, src, dest, refusedBy != nullptr),
                        .analog18RefusedBy = refusedBy};
    return openRecord(kKnownFamily, OpenCall{src, dest, rwblPtr, streamOut}, plan);
}

}  // namespace kemo::devices

// ASIO_OpenGenericAudioStream: attaches a record to any device, with the
// channels the host's GenericDeviceSetup names for each role.
#include "devices/open_generic.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/log.h"
#include "base/names.h"
#include "devices/device_tables.h"
#include "devices/open_stream.h"

namespace kemo::devices {
namespace {

// Microphone records reach all four pairs; every digital source and
// destination takes slot 0.
constexpr OpenFamily kGenericFamily{"ASIO_OpenGenericAudioStream", "asioDevInfo", ApiMode::Asio,
                                    RouteRules{KEMO_CHANS_ANALOG78, KEMO_SRC_DIGITAL, KEMO_DEST_DIGITAL}};

// The host's list for src; a setting that names no list gives no listing.
ChannelListing inputList(const GenericDeviceSetup& s, int src) {
    if (src == KEMO_SRC_MIC)
        return {"ASIO_OpenGenericAudioStream: Mic Input Channels\n", static_cast<uint32_t>(s.micCount), s.micChannels};
    if (src == KEMO_SRC_LINE)
        return {"ASIO_OpenGenericAudioStream: Line Input Channels\n", static_cast<uint32_t>(s.lineCount),
                s.lineChannels};
    if (src >= KEMO_SRC_SPDIF && src <= KEMO_SRC_DIGITAL)
        return {"ASIO_OpenGenericAudioStream: Digital Input Channels\n", static_cast<uint32_t>(s.digitalCount),
                s.digitalChannels};
    return {nullptr, 0, nullptr};
}

ChannelListing outputList(const GenericDeviceSetup& s, int dest) {
    // The four analog destinations all take the whole analog list.
    if (dest >= KEMO_DEST_ANALOG12 && dest <= KEMO_DEST_ANALOG18)
        return {"ASIO_OpenGenericAudioStream: Analog Output Channels\n", static_cast<uint32_t>(s.analogOutCount),
                s.analogOutChannels};
    if (dest >= KEMO_DEST_SPDIF && dest <= KEMO_DEST_DIGITAL)
        return {"ASIO_OpenGenericAudioStream: Digital Output Channels\n", static_cast<uint32_t>(s.digitalCount),
                s.digitalChannels};
    return {nullptr, 0, nullptr};
}

// The side a list gives: its channels as 0-based selectors. Without a list
// the side keeps its count and selectors.
SideSetting sideFor(const ChannelListing& list, SideSetting side) {
    if (list.heading == nullptr) return side;
    side.channels = static_cast<int32_t>(list.count);
    for (uint32_t i = 0; i < list.count; ++i)
        side.selectors[i] = static_cast<int32_t>(static_cast<int64_t>(list.numbers[i]) - 1);
    return side;
}

// Refuses a device number without a table entry or without a back-end device.
bool deviceNumberKnown(int deviceNumber) {
    const int devices = std::min(kTableSize, paDeviceCount);
    if (deviceNumber >= 1 && deviceNumber <= devices) return true;
    log::write("ASIO_OpenGenericAudioStream: Error...unknown device number %d (%d devices)\n", deviceNumber,
               devices < 0 ? 0 : devices);
    return false;
}

// Refuses a setup whose counts exceed their lists (nothing past a list is read).
bool countsFit(const GenericDeviceSetup& s) {
    struct Limit {
        const char* field;
        int32_t count;
        uint32_t size;
    };
    const Limit limits[] = {{"micCount", s.micCount, 8},
                            {"lineCount", s.lineCount, 2},
                            {"digitalCount", s.digitalCount, 2},
                            {"analogOutCount", s.analogOutCount, 8}};
    for (const Limit& l : limits) {
        if (static_cast<uint32_t>(l.count) > l.size) {
            log::write("ASIO_OpenGenericAudioStream: Error...%s %u is above %u\n", l.field,
                       static_cast<unsigned>(static_cast<uint32_t>(l.count)), static_cast<unsigned>(l.size));
            return false;
        }
    }
    return true;
}

// The setting the call leaves in the entry: the host's lists, and where the
// call names no list the side as the entry holds it.
StreamSetting nextSetting(const EntryView& e, const ChannelListing& inputs, const ChannelListing& outputs, int src,
                          int dest) {
    const StreamSetting now = currentSetting(e, src, dest);
    return StreamSetting{sideFor(inputs, now.input), sideFor(outputs, now.output)};
}

// The host's name field need not be terminated; the log prints at most its 68 bytes.
struct DeviceName {
    char text[sizeof GenericDeviceSetup::name + 1];
};

DeviceName deviceName(const GenericDeviceSetup& s) {
    DeviceName name;
    std::memcpy(name.text, s.name, sizeof s.name);
    name.text[sizeof s.name] = '\0';
    return name;
}

}  // namespace

int openGenericAudioStream(GenericDeviceSetup* setup, int src, int dest, Rwbl* rwblPtr, Rwbl** streamOut) {
    if (setup == nullptr || rwblPtr == nullptr || streamOut == nullptr) {
        log::write("ASIO_OpenGenericAudioStream: Error...setup, rwblPtr and streamOut must not be null\n");
        return -1;
    }
    if (log::enabled()) {
        log::write("ASIO_OpenGenericAudioStream: src = %s, dest = %s, chans = %s, direction = %s, rwblPtr = " KEMO_ADDR8
                   "\n",
                   base::srcName(src), base::destName(dest), base::chansName(rwblPtr->chans),
                   base::directionName(rwblPtr->direction), log::address(rwblPtr));
    }
    if (!recordUsable(kGenericFamily.exportName, *rwblPtr)) return -1;
    if (!deviceNumberKnown(setup->deviceNumber) || !countsFit(*setup)) return -1;

    const int devId = setup->deviceNumber - 1;
    const EntryView e = viewOf(asioDevInfo[devId]);
    const ChannelListing inputs = inputList(*setup, src);
    const ChannelListing outputs = outputList(*setup, dest);
    const DeviceName name = deviceName(*setup);
    const OpenPlan plan{.entry = e,
                        .index = devId,
                        .paDevice = devId,
                        .deviceName = name.text,
                        .next = nextSetting(e, inputs, outputs, src, dest),
                        .inputListing = inputs,
                        .outputListing = outputs};
    return openRecord(kGenericFamily, OpenCall{src, dest, rwblPtr, streamOut}, plan);
}

}  // namespace kemo::devices

// ASIO_OpenGenericAudioStream: attaches a record to any device, with the
// channels the host's GenericDeviceSetup names for each role.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "devices/devices.h"
#include "devices/open_stream.h"
#include "base/log.h"
#include "base/names.h"

namespace kemo::devices {
namespace {

constexpr const char* kExport = "ASIO_OpenGenericAudioStream";

enum Src : int { kSrcNone = 0, kSrcMic = 1, kSrcLine = 2, kSrcDigitalFirst = 3, kSrcDigitalLast = 5 };
enum Dest : int { kDestAnalogFirst = 1, kDestAnalogLast = 4, kDestDigitalFirst = 5, kDestDigitalLast = 8 };

// One of the host's channel lists: its heading line, count and 1-based numbers.
struct ChannelList {
    const char* heading;  // nullptr: the setting names no list
    uint32_t count;
    const int32_t* numbers;
};

ChannelList inputList(const GenericDeviceSetup& s, int src) {
    if (src == kSrcMic)
        return {"ASIO_OpenGenericAudioStream: Mic Input Channels\n", static_cast<uint32_t>(s.micCount), s.micChannels};
    if (src == kSrcLine)
        return {"ASIO_OpenGenericAudioStream: Line Input Channels\n", static_cast<uint32_t>(s.lineCount),
                s.lineChannels};
    if (src >= kSrcDigitalFirst && src <= kSrcDigitalLast)
        return {"ASIO_OpenGenericAudioStream: Digital Input Channels\n", static_cast<uint32_t>(s.digitalCount),
                s.digitalChannels};
    return {nullptr, 0, nullptr};
}

ChannelList outputList(const GenericDeviceSetup& s, int dest) {
    // The four analog destinations all take the whole analog list.
    if (dest >= kDestAnalogFirst && dest <= kDestAnalogLast)
        return {"ASIO_OpenGenericAudioStream: Analog Output Channels\n", static_cast<uint32_t>(s.analogOutCount),
                s.analogOutChannels};
    if (dest >= kDestDigitalFirst && dest <= kDestDigitalLast)
        return {"ASIO_OpenGenericAudioStream: Digital Output Channels\n", static_cast<uint32_t>(s.digitalCount),
                s.digitalChannels};
    return {nullptr, 0, nullptr};
}

// The side a list gives: its channels as 0-based selectors. Without a list
// the side keeps its count and selectors.
SideSetting sideFor(const ChannelList& list, SideSetting side) {
    if (list.heading == nullptr) return side;
    side.channels = static_cast<int32_t>(list.count);
    for (uint32_t i = 0; i < list.count; ++i)
        side.selectors[i] = static_cast<int32_t>(static_cast<int64_t>(list.numbers[i]) - 1);
    return side;
}

void logList(const ChannelList& list) {
    if (list.heading == nullptr) return;
    log::write("%s", list.heading);
    for (uint32_t i = 0; i < list.count; ++i) log::write("   %2d - %2d\n", static_cast<int>(i), list.numbers[i]);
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

constexpr RouteRules kRoutes{kExport, KEMO_CHANS_ANALOG78, KEMO_SRC_DIGITAL, KEMO_DEST_DIGITAL};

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
    const int32_t direction = rwblPtr->direction;
    if (direction != kDirectionInput && direction != kDirectionOutput) {
        log::write("ASIO_OpenGenericAudioStream: Error...unknown record direction %d\n", direction);
        return -1;
    }
    if (!ringUsable(kExport, rwblPtr)) return -1;
    const int devices = std::min(kTableSize, paDeviceCount);
    if (setup->deviceNumber < 1 || setup->deviceNumber > devices) {
        log::write("ASIO_OpenGenericAudioStream: Error...unknown device number %d (%d devices)\n", setup->deviceNumber,
                   devices < 0 ? 0 : devices);
        return -1;
    }
    if (!countsFit(*setup)) return -1;
    const int devId = setup->deviceNumber - 1;

    apiMode = ApiMode::Asio;
    AsioDevInfo& entry = asioDevInfo[devId];
    const EntryView e = viewOf(entry);
    const OpenCall call{kExport, "asioDevInfo", ApiMode::Asio, devId, devId};

    const ChannelList inputs = inputList(*setup, src);
    const ChannelList outputs = outputList(*setup, dest);
    // The setting this call will leave in the entry, worked out before
    // anything is stored so that an open stream that no longer matches it
    // (another list, other channels) is closed first.
    const StreamSetting now = currentSetting(e, src, dest);
    const StreamSetting next{sideFor(inputs, now.input), sideFor(outputs, now.output)};
    closeIfSettingChanged(call, e, direction, src, dest, next);

    entry.src = src;
    logList(inputs);
    storeInput(e, next.input);
    logInputSelectors(call, e);

    entry.dest = dest;
    logList(outputs);
    storeOutput(e, next.output);
    logOutputSelectors(call, e);

    const int slot = routeRecord(kRoutes, entry.src, entry.dest, direction, rwblPtr->chans);
    if (slot < 0) return -1;
    // The host's name field need not be terminated; print at most its 68 bytes.
    char name[sizeof setup->name + 1];
    std::memcpy(name, setup->name, sizeof setup->name);
    name[sizeof setup->name] = '\0';
    return claimSlot(call, e, name, rwblPtr, direction, slot, src, dest, streamOut);
}

}  // namespace kemo::devices

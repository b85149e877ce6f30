#include "devices/open_stream.h"

#include <algorithm>
#include <atomic>

#include "backend/backend.h"
#include "base/atomic.h"
#include "base/log.h"
#include "base/names.h"
#include "audio/ring_buffer_access.h"
#include "audio/transfer_callback.h"

namespace kemo::devices {
namespace {

bool slotTaken(const IoInfo& io, int32_t direction, int slot) {
    return (direction == kDirectionInput ? io.inStreams[slot] : io.outStreams[slot]) != nullptr;
}

using base::kFramesPerBuffer;
using base::kSampleRate;
constexpr int kNone = 0;  // InputSource None and OutputDestination None

// Per table entry: the setting its stream was opened with. Written only
// when a stream is opened, read only while the entry says it is open.
StreamSetting openedKemo[kTableSize];
StreamSetting openedAsio[kTableSize];

StreamSetting& opened(ApiMode table, int index) {
    return table == ApiMode::Kemo ? openedKemo[index] : openedAsio[index];
}

int usedSelectors(const SideSetting& side) { return std::clamp(side.channels, 0, kSelectorCount); }

SideSetting sideOf(bool passed, int32_t channels, const int32_t (&selectors)[kSelectorCount]) {
    SideSetting side;
    side.passed = passed;
    side.channels = channels;
    std::copy(std::begin(selectors), std::end(selectors), side.selectors);
    return side;
}

void storeSide(const SideSetting& side, int32_t& count, int32_t (&selectors)[kSelectorCount]) {
    std::copy(std::begin(side.selectors), std::end(side.selectors), selectors);
    // The audio thread reads the count on every pass; it changes only while
    // the device has no stream (closeIfSettingChanged saw to that).
    if (count != side.channels) base::storeRelease(count, side.channels);
}

void logSelectors(const char* exportName, const char* heading, int32_t count,
                  const int32_t (&selectors)[kSelectorCount]) {
    log::write("%s: %s\n", exportName, heading);
    const int listed = std::clamp(count, 0, kSelectorCount);
    for (int i = 0; i < listed; ++i) log::write("  %02d: %d\n", i, selectors[i]);
}

}  // namespace

bool sameSide(const SideSetting& a, const SideSetting& b) {
    if (a.passed != b.passed || a.channels != b.channels) return false;
    const int used = usedSelectors(a);
    return std::equal(a.selectors, a.selectors + used, b.selectors);
}

StreamSetting currentSetting(const EntryView& e, int src, int dest) {
    return StreamSetting{sideOf(src != kNone, e.ioInfo.inChannels, e.inputSelectors),
                         sideOf(dest != kNone, e.ioInfo.outChannels, e.outputSelectors)};
}

void closeIfSettingChanged(const OpenCall& call, const EntryView& e, int32_t direction, int src, int dest,
                           const StreamSetting& next) {
    if (e.streamOpen == 0) return;
    const bool ownChanged =
        (direction == kDirectionInput && e.src != src) || (direction == kDirectionOutput && e.dest != dest);
    const StreamSetting& was = opened(call.table, call.index);
    const bool streamChanged = !sameSide(was.input, next.input) || !sameSide(was.output, next.output);
    if (!ownChanged && !streamChanged) return;
    // The result is not reported: the handle is gone either way.
    static_cast<void>(backend::closeStream(e.paStream));
    e.paStream = nullptr;
    e.streamOpen = 0;
}

void storeInput(const EntryView& e, const SideSetting& side) { storeSide(side, e.ioInfo.inChannels, e.inputSelectors); }

void storeOutput(const EntryView& e, const SideSetting& side) {
    storeSide(side, e.ioInfo.outChannels, e.outputSelectors);
}

void logInputSelectors(const OpenCall& call, const EntryView& e) {
    logSelectors(call.exportName, "Input Selectors", e.ioInfo.inChannels, e.inputSelectors);
}

void logOutputSelectors(const OpenCall& call, const EntryView& e) {
    logSelectors(call.exportName, "Output Selectors", e.ioInfo.outChannels, e.outputSelectors);
}

bool openIfClosed(const OpenCall& call, const EntryView& e, int src, int dest, int slot, Rwbl** streamOut) {
    if (e.streamOpen != 0) return true;

    const PaDeviceInfo* info = backend::deviceInfo(call.paDevice);
    // Both sides take the input latency, as the device's drivers expect.
    const PaTime latency = info != nullptr ? info->defaultLowInputLatency : 0.0;

    backend::AsioStreamInfo inputInfo{sizeof(backend::AsioStreamInfo), paASIO, backend::kAsioStreamInfoVersion,
                                      backend::kAsioUseChannelSelectors, e.inputSelectors};
    backend::AsioStreamInfo outputInfo{sizeof(backend::AsioStreamInfo), paASIO, backend::kAsioStreamInfoVersion,
                                       backend::kAsioUseChannelSelectors, e.outputSelectors};
    const PaStreamParameters inputParameters{call.paDevice, e.ioInfo.inChannels, base::kInputFormat, latency,
                                             &inputInfo};
    const PaStreamParameters outputParameters{call.paDevice, e.ioInfo.outChannels, base::kOutputFormat, latency,
                                              &outputInfo};

    log::write("%s: inputParameters.device = %d\n", call.exportName, inputParameters.device);
    log::write("%s: inputParameters.channelCount = %d\n", call.exportName, inputParameters.channelCount);
    log::write("%s: outputParameters.device = %d\n", call.exportName, outputParameters.device);
    log::write("%s: outputParameters.channelCount = %d\n", call.exportName, outputParameters.channelCount);

    PaStream* handle = nullptr;
    const PaError err = backend::openStream(&handle, src != kNone ? &inputParameters : nullptr,
                                            dest != kNone ? &outputParameters : nullptr, kSampleRate, kFramesPerBuffer,
                                            paClipOff, audio::transferCallback, &e.ioInfo);
    if (err != paNoError) {
        *streamOut = nullptr;
        audio::publishSlot(e.ioInfo.inStreams[slot], nullptr);
        audio::publishSlot(e.ioInfo.outStreams[slot], nullptr);
        if (log::enabled())
            log::write("%s: Error %d (%s) opening stream\n", call.exportName, err, base::paErrorName(err));
        return false;
    }
    e.paStream = handle;
    e.streamOpen = 1;
    opened(call.table, call.index) = currentSetting(e, src, dest);
    return true;
}

void attachRecord(const OpenCall& call, const EntryView& e, const char* deviceName, Rwbl* record, int devId, int slot,
                  Rwbl** streamOut) {
    record->devId = devId;
    record->asioStream = slot;
    *streamOut = record;
    // Last: from here on the audio thread may serve the record.
    audio::publishSlot(record->direction == kDirectionInput ? e.ioInfo.inStreams[slot] : e.ioInfo.outStreams[slot],
                       record);

    log::write("%s: %s (stream = " KEMO_ADDR8 ")\n", call.exportName, deviceName, log::address(record));
    log::write("%s: asioStream = %d\n", call.exportName, slot);
    log::write("%s: %s[devId].ioInfo.inStreams[asioStream] = " KEMO_ADDR "\n", call.exportName, call.tableName,
               log::address(e.ioInfo.inStreams[slot]));
    log::write("%s: %s[devId].ioInfo.outStreams[asioStream] = " KEMO_ADDR "\n", call.exportName, call.tableName,
               log::address(e.ioInfo.outStreams[slot]));
}

const StreamSetting& openedSetting(ApiMode table, int index) { return opened(table, index); }

int routeRecord(const RouteRules& rules, int32_t src, int32_t dest, int32_t direction, int32_t chans) {
    const bool analogPair = chans >= KEMO_CHANS_ANALOG12 && chans <= KEMO_CHANS_ANALOG78;
    if (direction == kDirectionInput) {
        if (src == KEMO_SRC_MIC) {
            if (chans >= KEMO_CHANS_ANALOG12 && chans <= rules.lastMicPair) return chans;
            log::write("%s: Incorrect channel for mic input %d\n", rules.exportName, chans);
            return -1;
        }
        if (src >= KEMO_SRC_LINE && src <= rules.lastSlot0Src) return 0;
        log::write("%s: Unknown channel selection for input stream%d\n", rules.exportName, chans);
        return -1;
    }
    if (dest >= KEMO_DEST_ANALOG12 && dest <= KEMO_DEST_ANALOG18) {
        if (analogPair) return chans;
        log::write("%s: Unknown channel selection for analog output%d\n", rules.exportName, chans);
        return -1;
    }
    if (dest >= KEMO_DEST_SPDIF && dest <= rules.lastSlot0Dest) return 0;
    log::write("%s: Unknown channel selection for output stream%d\n", rules.exportName, chans);
    return -1;
}

bool ringUsable(const char* exportName, Rwbl* record) {
    if (audio::ring::wellFormed(record->ring)) return true;
    log::write("%s: Error...record " KEMO_ADDR8 " has no valid ring buffer\n", exportName, log::address(record));
    return false;
}

int claimSlot(const OpenCall& call, const EntryView& e, const char* deviceName, Rwbl* record, int32_t direction,
              int slot, int src, int dest, Rwbl** streamOut) {
    if (slotTaken(e.ioInfo, direction, slot)) {
        log::write("%s: Device/channel already open\n", call.exportName);
        return -1;
    }
    if (!openIfClosed(call, e, src, dest, slot, streamOut)) return -1;
    attachRecord(call, e, deviceName, record, call.index, slot, streamOut);
    return 0;
}

}  // namespace kemo::devices

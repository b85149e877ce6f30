#include "devices/open_stream.h"

#include <algorithm>
#include <atomic>

#include "backend/backend.h"
#include "front/log.h"
#include "front/names.h"
#include "stream/transfer_callback.h"

namespace kemo::devices {
namespace {

bool slotTaken(const IoInfo& io, int32_t direction, int slot) {
    return (direction == kDirectionInput ? io.inStreams[slot] : io.outStreams[slot]) != nullptr;
}

constexpr double kSampleRate = 48000.0;
constexpr unsigned long kFramesPerBuffer = 256;
constexpr int kNone = 0;  // InputSource None and OutputDestination None

// Per table entry: the setting its stream was opened with. Written only
// when a stream is opened, read only while the entry says it is open.
StreamSetting openedKemo[kTableSize];
StreamSetting openedAsio[kTableSize];

StreamSetting& opened(Family family, int index) {
    return family == Family::Kemo ? openedKemo[index] : openedAsio[index];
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
    if (count != side.channels) std::atomic_ref<int32_t>(count).store(side.channels, std::memory_order_release);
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
    const StreamSetting& was = opened(call.family, call.index);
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

void publishSlot(Rwbl*& slot, Rwbl* value) { std::atomic_ref<Rwbl*>(slot).store(value, std::memory_order_release); }

bool openIfClosed(const OpenCall& call, const EntryView& e, int src, int dest, int slot, Rwbl** streamOut) {
    if (e.streamOpen != 0) return true;

    const PaDeviceInfo* info = backend::deviceInfo(call.paDevice);
    // Both sides take the input latency, as the device's drivers expect.
    const PaTime latency = info != nullptr ? info->defaultLowInputLatency : 0.0;

    backend::AsioStreamInfo inputInfo{sizeof(backend::AsioStreamInfo), paASIO, backend::kAsioStreamInfoVersion,
                                      backend::kAsioUseChannelSelectors, e.inputSelectors};
    backend::AsioStreamInfo outputInfo{sizeof(backend::AsioStreamInfo), paASIO, backend::kAsioStreamInfoVersion,
                                       backend::kAsioUseChannelSelectors, e.outputSelectors};
    const PaStreamParameters inputParameters{call.paDevice, e.ioInfo.inChannels, paInt32, latency, &inputInfo};
    const PaStreamParameters outputParameters{call.paDevice, e.ioInfo.outChannels, paInt16, latency, &outputInfo};

    log::write("%s: inputParameters.device = %d\n", call.exportName, inputParameters.device);
    log::write("%s: inputParameters.channelCount = %d\n", call.exportName, inputParameters.channelCount);
    log::write("%s: outputParameters.device = %d\n", call.exportName, outputParameters.device);
    log::write("%s: outputParameters.channelCount = %d\n", call.exportName, outputParameters.channelCount);

    PaStream* handle = nullptr;
    const PaError err = backend::openStream(&handle, src != kNone ? &inputParameters : nullptr,
                                            dest != kNone ? &outputParameters : nullptr, kSampleRate, kFramesPerBuffer,
                                            paClipOff, transferCallback, &e.ioInfo);
    if (err != paNoError) {
        *streamOut = nullptr;
        publishSlot(e.ioInfo.inStreams[slot], nullptr);
        publishSlot(e.ioInfo.outStreams[slot], nullptr);
        if (log::enabled()) log::write("%s: Error %d (%s) opening stream\n", call.exportName, err, paErrorName(err));
        return false;
    }
    e.paStream = handle;
    e.streamOpen = 1;
    opened(call.family, call.index) = currentSetting(e, src, dest);
    return true;
}

void attachRecord(const OpenCall& call, const EntryView& e, const char* deviceName, Rwbl* record, int devId, int slot,
                  Rwbl** streamOut) {
    record->devId = devId;
    record->asioStream = slot;
    *streamOut = record;
    // Last: from here on the audio thread may serve the record.
    publishSlot(record->direction == kDirectionInput ? e.ioInfo.inStreams[slot] : e.ioInfo.outStreams[slot], record);

    log::write("%s: %s (stream = " KEMO_ADDR8 ")\n", call.exportName, deviceName, log::address(record));
    log::write("%s: asioStream = %d\n", call.exportName, slot);
    log::write("%s: %s[devId].ioInfo.inStreams[asioStream] = " KEMO_ADDR "\n", call.exportName, call.tableName,
               log::address(e.ioInfo.inStreams[slot]));
    log::write("%s: %s[devId].ioInfo.outStreams[asioStream] = " KEMO_ADDR "\n", call.exportName, call.tableName,
               log::address(e.ioInfo.outStreams[slot]));
}

const StreamSetting& openedSetting(Family family, int index) { return opened(family, index); }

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

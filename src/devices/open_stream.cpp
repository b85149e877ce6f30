#include "devices/open_stream.h"

#include <algorithm>

#include "base/atomic.h"
#include "base/log.h"
#include "base/names.h"
#include "audio/ring_buffer_access.h"
#include "audio/transfer_callback.h"
#include "backend/backend.h"

namespace kemo::devices {
namespace {

using base::kFramesPerBuffer;
using base::kSampleRate;

// Per table entry: the setting its stream was opened with. Written only
// when a stream is opened, read only while the entry says it is open.
StreamSetting openedKemo[kTableSize];
StreamSetting openedAsio[kTableSize];

StreamSetting& opened(ApiMode table, int index) {
    return table == ApiMode::Kemo ? openedKemo[index] : openedAsio[index];
}

int usedSelectors(const SideSetting& side) { return std::clamp(side.channels, 0, kSelectorCount); }

// Two sides describe the same stream when both are or are not passed, with
// the same count and the same selectors below it.
bool sameSide(const SideSetting& a, const SideSetting& b) {
    if (a.passed != b.passed || a.channels != b.channels) return false;
    const int used = usedSelectors(a);
    return std::equal(a.selectors, a.selectors + used, b.selectors);
}

SideSetting sideOf(bool passed, int32_t channels, const int32_t (&selectors)[kSelectorCount]) {
    SideSetting side;
    side.passed = passed;
    side.channels = channels;
    std::copy(std::begin(selectors), std::end(selectors), side.selectors);
    return side;
}

// Closes the device's stream, if open, when the record's own setting
// changed (src for an input record, dest for an output record) or when the
// setting this call will store differs from the one the stream was opened
// with. The back end aborts a running stream first; once the close has
// returned no callback runs on the routing block, so its counts may change.
// Records stay attached for the stream opened later.
void closeIfSettingChanged(const OpenFamily& family, const OpenCall& call, const OpenPlan& plan) {
    const EntryView& e = plan.entry;
    if (e.streamOpen == 0) return;
    const int32_t direction = call.record->direction;
    const bool ownChanged = (direction == KEMO_DIRECTION_INPUT && e.src != call.src) ||
                            (direction == KEMO_DIRECTION_OUTPUT && e.dest != call.dest);
    const StreamSetting& was = opened(family.table, plan.index);
    const bool streamChanged = !sameSide(was.input, plan.next.input) || !sameSide(was.output, plan.next.output);
    if (!ownChanged && !streamChanged) return;
    // The result is not reported: the handle is gone either way.
    static_cast<void>(backend::closeStream(e.paStream));
    e.paStream = nullptr;
    e.streamOpen = 0;
}

void logListing(const ChannelListing& listing) {
    if (listing.heading == nullptr) return;
    log::write("%s", listing.heading);
    for (uint32_t i = 0; i < listing.count; ++i) log::write("   %2d - %2d\n", static_cast<int>(i), listing.numbers[i]);
}

// Stores a side's selectors and count into the entry. The audio thread reads
// the count on every pass; it changes only while the device has no stream
// (closeIfSettingChanged saw to that).
void storeSide(const SideSetting& side, int32_t& count, int32_t (&selectors)[kSelectorCount]) {
    std::copy(std::begin(side.selectors), std::end(side.selectors), selectors);
    if (count != side.channels) base::storeRelease(count, side.channels);
}

// "<export>: Input Selectors" / "Output Selectors" and the listing.
void logSelectors(const char* exportName, const char* heading, int32_t count,
                  const int32_t (&selectors)[kSelectorCount]) {
    log::write("%s: %s\n", exportName, heading);
    const int listed = std::clamp(count, 0, kSelectorCount);
    for (int i = 0; i < listed; ++i) log::write("  %02d: %d\n", i, selectors[i]);
}

// The record's slot from the stored src (input) or dest (output), or -1
// after the refusal line.
int routeRecord(const OpenFamily& family, const EntryView& e, int32_t direction, int32_t chans) {
    const RouteRules& rules = family.routes;
    const bool analogPair = chans >= KEMO_CHANS_ANALOG12 && chans <= KEMO_CHANS_ANALOG78;
    if (direction == KEMO_DIRECTION_INPUT) {
        if (e.src == KEMO_SRC_MIC) {
            if (chans >= KEMO_CHANS_ANALOG12 && chans <= rules.lastMicPair) return chans;
            log::write("%s: Incorrect channel for mic input %d\n", family.exportName, chans);
            return -1;
        }
        if (e.src >= KEMO_SRC_LINE && e.src <= rules.lastSlot0Src) return 0;
        log::write("%s: Unknown channel selection for input stream%d\n", family.exportName, chans);
        return -1;
    }
    if (e.dest >= KEMO_DEST_ANALOG12 && e.dest <= KEMO_DEST_ANALOG18) {
        if (analogPair) return chans;
        log::write("%s: Unknown channel selection for analog output%d\n", family.exportName, chans);
        return -1;
    }
    if (e.dest >= KEMO_DEST_SPDIF && e.dest <= rules.lastSlot0Dest) return 0;
    log::write("%s: Unknown channel selection for output stream%d\n", family.exportName, chans);
    return -1;
}

bool slotTaken(const IoInfo& io, int32_t direction, int slot) {
    return (direction == KEMO_DIRECTION_INPUT ? io.inStreams[slot] : io.outStreams[slot]) != nullptr;
}

// Opens the device's stream with the entry's counts and selectors and the
// sides that src and dest pass. On refusal: *streamOut null, both
// directions' entries of the slot cleared, the error line, and false. On
// success the entry holds the handle and the setting is kept.
bool openDeviceStream(const OpenFamily& family, const OpenCall& call, const OpenPlan& plan, int slot) {
    const EntryView& e = plan.entry;
    const PaDeviceInfo* info = backend::deviceInfo(plan.paDevice);
    // Both sides take the input latency, as the device's drivers expect.
    const PaTime latency = info != nullptr ? info->defaultLowInputLatency : 0.0;

    backend::AsioStreamInfo inputInfo{sizeof(backend::AsioStreamInfo), paASIO, backend::kAsioStreamInfoVersion,
                                      backend::kAsioUseChannelSelectors, e.inputSelectors};
    backend::AsioStreamInfo outputInfo{sizeof(backend::AsioStreamInfo), paASIO, backend::kAsioStreamInfoVersion,
                                       backend::kAsioUseChannelSelectors, e.outputSelectors};
    const PaStreamParameters inputParameters{plan.paDevice, e.ioInfo.inChannels, base::kInputFormat, latency,
                                             &inputInfo};
    const PaStreamParameters outputParameters{plan.paDevice, e.ioInfo.outChannels, base::kOutputFormat, latency,
                                              &outputInfo};

    const char* exportName = family.exportName;
    log::write("%s: inputParameters.device = %d\n", exportName, inputParameters.device);
    log::write("%s: inputParameters.channelCount = %d\n", exportName, inputParameters.channelCount);
    log::write("%s: outputParameters.device = %d\n", exportName, outputParameters.device);
    log::write("%s: outputParameters.channelCount = %d\n", exportName, outputParameters.channelCount);

    PaStream* handle = nullptr;
    const PaError err = backend::openStream(&handle, call.src != KEMO_SRC_NONE ? &inputParameters : nullptr,
                                            call.dest != KEMO_DEST_NONE ? &outputParameters : nullptr, kSampleRate,
                                            kFramesPerBuffer, paClipOff, audio::transferCallback, &e.ioInfo);
    if (err != paNoError) {
        *call.streamOut = nullptr;
        audio::publishSlot(e.ioInfo.inStreams[slot], nullptr);
        audio::publishSlot(e.ioInfo.outStreams[slot], nullptr);
        if (log::enabled()) log::write("%s: Error %d (%s) opening stream\n", exportName, err, base::paErrorName(err));
        return false;
    }
    e.paStream = handle;
    e.streamOpen = 1;
    // The entry holds plan.next by now (openRecord stored it before the open).
    opened(family.table, plan.index) = plan.next;
    return true;
}

// Writes devId, asioStream and *streamOut, then publishes the record in the
// slot of its direction, and logs the call's closing lines.
void attachRecord(const OpenFamily& family, const OpenCall& call, const OpenPlan& plan, int slot) {
    const EntryView& e = plan.entry;
    Rwbl* record = call.record;
    record->devId = plan.index;
    record->asioStream = slot;
    *call.streamOut = record;
    // Last: from here on the audio thread may serve the record.
    audio::publishSlot(record->direction == KEMO_DIRECTION_INPUT ? e.ioInfo.inStreams[slot] : e.ioInfo.outStreams[slot],
                       record);

    const char* exportName = family.exportName;
    log::write("%s: %s (stream = " KEMO_ADDR8 ")\n", exportName, plan.deviceName, log::address(record));
    log::write("%s: asioStream = %d\n", exportName, slot);
    log::write("%s: %s[devId].ioInfo.inStreams[asioStream] = " KEMO_ADDR "\n", exportName, family.tableName,
               log::address(e.ioInfo.inStreams[slot]));
    log::write("%s: %s[devId].ioInfo.outStreams[asioStream] = " KEMO_ADDR "\n", exportName, family.tableName,
               log::address(e.ioInfo.outStreams[slot]));
}

}  // namespace

bool recordUsable(const char* exportName, Rwbl& record) {
    if (record.direction != KEMO_DIRECTION_INPUT && record.direction != KEMO_DIRECTION_OUTPUT) {
        log::write("%s: Error...unknown record direction %d\n", exportName, record.direction);
        return false;
    }
    if (audio::ring::wellFormed(record.ring)) return true;
    log::write("%s: Error...record " KEMO_ADDR8 " has no valid ring buffer\n", exportName, log::address(&record));
    return false;
}

StreamSetting currentSetting(const EntryView& e, int src, int dest) {
    return StreamSetting{sideOf(src != KEMO_SRC_NONE, e.ioInfo.inChannels, e.inputSelectors),
                         sideOf(dest != KEMO_DEST_NONE, e.ioInfo.outChannels, e.outputSelectors)};
}

const StreamSetting& openedSetting(ApiMode table, int index) { return opened(table, index); }

int openRecord(const OpenFamily& family, const OpenCall& call, const OpenPlan& plan) {
    const EntryView& e = plan.entry;
    apiMode = family.table;
    closeIfSettingChanged(family, call, plan);

    e.src = call.src;
    logListing(plan.inputListing);
    storeSide(plan.next.input, e.ioInfo.inChannels, e.inputSelectors);
    logSelectors(family.exportName, "Input Selectors", e.ioInfo.inChannels, e.inputSelectors);

    e.dest = call.dest;
    if (plan.analog18RefusedBy != nullptr) {
        log::write("%s: %s does not support analog channels 7-8\n", family.exportName, plan.analog18RefusedBy);
        return -1;
    }
    logListing(plan.outputListing);
    storeSide(plan.next.output, e.ioInfo.outChannels, e.outputSelectors);
    logSelectors(family.exportName, "Output Selectors", e.ioInfo.outChannels, e.outputSelectors);

    const int32_t direction = call.record->direction;
    const int slot = routeRecord(family, e, direction, call.record->chans);
    if (slot < 0) return -1;
    if (slotTaken(e.ioInfo, direction, slot)) {
        log::write("%s: Device/channel already open\n", family.exportName);
        return -1;
    }
    if (e.streamOpen == 0 && !openDeviceStream(family, call, plan, slot)) return -1;
    attachRecord(family, call, plan, slot);
    return 0;
}

}  // namespace kemo::devices

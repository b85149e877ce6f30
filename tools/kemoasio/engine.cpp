/*
 * Moves audio between each port's ring buffer and the caller's sinks and sources from one polling
 * thread. runStreams fills the outputs, starts the stream, then on each pass drains the inputs,
 * refills the outputs, shows the progress and tests for the end or a stall. The ports carry the
 * shared state: drain and fill update their frame counts, counters and peaks, and the progress
 * line and the end tests read them. Stopping comes before the last drain, so frames already
 * received still reach their sinks.
 */
#include "engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "errors.h"
#include "progress.h"
#include "stop_signal.h"

namespace kemoasio_tool {
namespace {

using Clock = std::chrono::steady_clock;

// Each ring must hold more audio than this, or it overflows or runs dry while the loop sleeps.
constexpr auto kPollPeriod = std::chrono::milliseconds(4);
// After the last output frame has left the ring buffer, the device still
// holds a buffer or two of it.
constexpr auto kPlayOutTime = std::chrono::milliseconds(40);
// The error text in runStreams spells out these 3 seconds, so the two must change together.
constexpr auto kStallTime = std::chrono::seconds(3);

// Takes what the input ring buffer holds, in whole frames, up to what the port still wants.
int64_t drain(InputPort& port, std::vector<int32_t>& scratch) {
    // A negative wanted never finishes. A finished port leaves before the overrun check, so its
    // ring may fill up uncounted while other ports go on.
    if (port.wanted >= 0 && port.frames >= port.wanted) return 0;
    RingBuffer* ring = port.record->ring();
    const int32_t held = RingBuffer_GetReadAvailable(ring);
    // Adds one for each pass that finds the ring full, whatever number of frames that stands for.
    if (held >= ring->bufferSize) ++port.overruns;
    int64_t frames = held / kInputFrameBytes;
    // With 1000 wanted, 900 taken and 256 held, only 100 are read and the rest stay in the ring.
    if (port.wanted >= 0) frames = std::min(frames, port.wanted - port.frames);
    if (frames <= 0) return 0;
    scratch.resize(static_cast<size_t>(frames) * 2);
    const int32_t bytes = RingBuffer_Read(ring, scratch.data(), static_cast<int32_t>(frames) * kInputFrameBytes);
    frames = bytes / kInputFrameBytes;
    for (int64_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < 2; ++c) {
            // The conversion to double comes before fabs because the lowest int32 has no positive
            // counterpart; it gives exactly 1.0 here.
            const double level = std::fabs(static_cast<double>(scratch[static_cast<size_t>(i) * 2 + c])) / 2147483648.0;
            port.peak[c] = std::max(port.peak[c], level);
            port.recent[c] = std::max(port.recent[c], level);
        }
    // The frames lie in scratch, which the next port's drain overwrites, so a sink must use or
    // copy them before it returns.
    port.sink(scratch.data(), frames);
    port.frames += frames;
    return frames;
}

// Tops the output ring buffer up from the port's source.
void fill(OutputPort& port, std::vector<int16_t>& scratch, bool running) {
    if (port.ended) return;
    RingBuffer* ring = port.record->ring();
    // Not counted in the prefill, where an empty ring is normal, nor after the source has ended,
    // since fill returns before this.
    if (running && RingBuffer_GetReadAvailable(ring) == 0) ++port.underruns;
    int64_t room = RingBuffer_GetWriteAvailable(ring) / kOutputFrameBytes;
    while (room > 0 && !port.ended) {
        scratch.resize(static_cast<size_t>(room) * 2);
        const int64_t made = port.source(scratch.data(), room);
        // A source may deliver less than room and is asked again for the rest; only zero or less
        // ends it, and then for good.
        if (made <= 0) {
            port.ended = true;
            break;
        }
        for (int64_t i = 0; i < made; ++i)
            for (size_t c = 0; c < 2; ++c) {
                const double level = std::abs(scratch[static_cast<size_t>(i) * 2 + c]) / 32768.0;
                port.peak[c] = std::max(port.peak[c], level);
                port.recent[c] = std::max(port.recent[c], level);
            }
        RingBuffer_Write(ring, scratch.data(), static_cast<int32_t>(made) * kOutputFrameBytes);
        port.frames += made;
        room -= made;
    }
}

}  // namespace

// With 4096 frames handed over and 1024 still in the ring, 3072 have left it, though the device
// may not have sounded them yet.
int64_t framesPlayed(OutputPort& port) {
    return port.frames - RingBuffer_GetReadAvailable(port.record->ring()) / kOutputFrameBytes;
}

RunResult runStreams(DeviceStream& stream, std::vector<InputPort>& inputs, std::vector<OutputPort>& outputs,
                     const RunPlan& plan) {
    // Inputs first, then outputs: state.peaks is filled in the same order, two values a port, and
    // Progress matches them by position.
    std::vector<std::string> groups;
    for (auto& p : inputs) groups.push_back(p.record->label());
    for (auto& p : outputs) groups.push_back(p.record->label());
    Progress progress(plan.title, groups, plan.totalSeconds);
    std::vector<int32_t> inScratch;
    std::vector<int16_t> outScratch;

    // Done before the start so that the device's first request finds audio waiting.
    for (auto& port : outputs) fill(port, outScratch, false);
    stream.start();

    RunResult result;
    ProgressState state;
    auto lastMove = Clock::now();
    std::vector<int64_t> lastPlayed(outputs.size(), 0);
    std::optional<Clock::time_point> outputsEmptySince;

    while (true) {
        std::this_thread::sleep_for(kPollPeriod);
        if (stopRequested()) {
            result.interrupted = true;
            break;
        }
        int64_t moved = 0;
        for (auto& port : inputs) moved += drain(port, inScratch);
        int64_t playedFrames = 0;
        for (size_t k = 0; k < outputs.size(); ++k) {
            fill(outputs[k], outScratch, true);
            const int64_t now = framesPlayed(outputs[k]);
            moved += now - lastPlayed[k];
            lastPlayed[k] = now;
            playedFrames = std::max(playedFrames, now);
        }

        int64_t inputFrames = 0;
        for (auto& port : inputs) inputFrames = std::max(inputFrames, port.frames);
        // Time is counted in frames of the port furthest ahead, not by the clock, so it stands
        // still when the audio does.
        result.seconds = static_cast<double>(std::max(inputFrames, playedFrames)) / kSampleRate;

        state.elapsedSeconds = result.seconds;
        state.overruns = 0;
        state.underruns = 0;
        state.peaks.clear();
        for (auto& port : inputs) {
            state.overruns += port.overruns;
            state.peaks.insert(state.peaks.end(), std::begin(port.recent), std::end(port.recent));
        }
        for (auto& port : outputs) {
            state.underruns += port.underruns;
            state.peaks.insert(state.peaks.end(), std::begin(port.recent), std::end(port.recent));
        }
        // The recent peaks restart only after a line was shown; otherwise a short peak between two
        // lines would be lost.
        if (progress.update(state)) {
            for (auto& port : inputs) std::fill(std::begin(port.recent), std::end(port.recent), 0.0);
            for (auto& port : outputs) std::fill(std::begin(port.recent), std::end(port.recent), 0.0);
        }

        // True when there are no inputs, so a run that only plays ends by its outputs alone; an
        // input with wanted -1 keeps it false.
        const bool inputsDone = std::all_of(inputs.begin(), inputs.end(),
                                            [](const InputPort& p) { return p.wanted >= 0 && p.frames >= p.wanted; });
        const bool outputsEmpty = std::all_of(outputs.begin(), outputs.end(), [](OutputPort& p) {
            return p.ended && RingBuffer_GetReadAvailable(p.record->ring()) == 0;
        });
        if (outputsEmpty && !outputsEmptySince) outputsEmptySince = Clock::now();
        const bool outputsDone = outputsEmpty && Clock::now() - *outputsEmptySince >= kPlayOutTime;
        // inputsEndRun needs at least one input, as inputsDone is already true without any and
        // would cut playback off on the first pass.
        if ((inputsDone && (outputsDone || (plan.inputsEndRun && !inputs.empty()))) || (plan.done && plan.done()))
            break;

        const auto now = Clock::now();
        // While the device plays out its last buffers nothing moves any more, and that wait must
        // not count as a stall.
        if (moved > 0 || (inputsDone && outputsEmpty)) {
            lastMove = now;
        } else if (now - lastMove > kStallTime) {
            progress.finish(state);
            throw ToolError("no audio moved for 3 seconds: the stream of " + stream.deviceName() +
                            (stream.active() == 1 ? " runs but its callback has stopped" : " has stopped"));
        }
    }
    stream.stop();
    // What arrived before the stop still counts.
    for (auto& port : inputs) drain(port, inScratch);
    for (auto& port : inputs) result.seconds = std::max(result.seconds, static_cast<double>(port.frames) / kSampleRate);
    state.elapsedSeconds = result.seconds;
    state.peaks.clear();
    for (auto& port : inputs) state.peaks.insert(state.peaks.end(), std::begin(port.peak), std::end(port.peak));
    for (auto& port : outputs) state.peaks.insert(state.peaks.end(), std::begin(port.peak), std::end(port.peak));
    progress.finish(state);
    return result;
}

}  // namespace kemoasio_tool

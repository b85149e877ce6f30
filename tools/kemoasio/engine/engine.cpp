#include "engine/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <thread>

#include "base/errors.h"
#include "base/report.h"
#include "engine/progress.h"
#include "engine/stop_signal.h"

namespace kemoasio_tool {
namespace {

using Clock = std::chrono::steady_clock;

// The loop's longest sleep: a stop signal and the progress line (ten times
// a second on a terminal) wait no longer than this.
constexpr int64_t kLongestWakeFrames = kSampleRate / 10;
// After the last output frame has left the ring buffer, the device still
// holds a buffer or two of it.
constexpr auto kPlayOutTime = std::chrono::milliseconds(40);
constexpr auto kStallTime = std::chrono::seconds(3);

// Samples times a gain, rounded and saturated at full scale: a sample
// pushed past it counts as a clip, as any other at full scale does.
template <typename Sample>
void applyGain(Sample* samples, int64_t count, double gain) {
    constexpr double top = std::numeric_limits<Sample>::max();
    constexpr double bottom = std::numeric_limits<Sample>::min();
    for (int64_t i = 0; i < count; ++i)
        samples[i] = static_cast<Sample>(std::clamp(std::nearbyint(samples[i] * gain), bottom, top));
}

// A 32-bit sample as the 16-bit outputs take it: rounded to the nearest
// step (halves upwards), saturated at full scale, as play rounds a file.
int16_t toOutputSample(int32_t sample) {
    const int64_t rounded = (static_cast<int64_t>(sample) + 32768) >> 16;
    return static_cast<int16_t>(std::min<int64_t>(rounded, std::numeric_limits<int16_t>::max()));
}

// Passes frames just recorded to the port's monitor pair. Its ring holds
// what is still to play of the frames recorded before, so it is empty only
// when the loop came too late (an underrun, silence played); full only when
// underruns have grown the delay to the whole ring, and what does not fit
// is left out as an input's overrun.
void passToMonitor(InputPort& port, const int32_t* frames, int64_t count, std::vector<int16_t>& scratch, bool running) {
    RingBuffer* ring = port.monitor->ring();
    if (running && RingBuffer_GetReadAvailable(ring) == 0) ++port.monitorUnderruns;
    scratch.resize(static_cast<size_t>(count) * 2);
    for (size_t i = 0; i < scratch.size(); ++i) scratch[i] = toOutputSample(frames[i]);
    const int32_t bytes = static_cast<int32_t>(count) * kOutputFrameBytes;
    if (RingBuffer_Write(ring, scratch.data(), bytes) < bytes) ++port.overruns;
}

// Takes what the input ring buffer holds, in whole frames, up to what the
// port still wants, into its sink and its monitor.
int64_t drain(InputPort& port, std::vector<int32_t>& scratch, std::vector<int16_t>& monitorScratch, bool running) {
    if (port.wanted >= 0 && port.frames >= port.wanted) return 0;
    RingBuffer* ring = port.record->ring();
    const int32_t held = RingBuffer_GetReadAvailable(ring);
    if (held >= ring->bufferSize) ++port.overruns;
    int64_t frames = held / kInputFrameBytes;
    if (port.wanted >= 0) frames = std::min(frames, port.wanted - port.frames);
    if (frames <= 0) return 0;
    scratch.resize(static_cast<size_t>(frames) * 2);
    const int32_t bytes = RingBuffer_Read(ring, scratch.data(), static_cast<int32_t>(frames) * kInputFrameBytes);
    frames = bytes / kInputFrameBytes;
    if (port.gain != 1.0) applyGain(scratch.data(), frames * 2, port.gain);
    for (int64_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < 2; ++c) {
            const double level = std::fabs(static_cast<double>(scratch[static_cast<size_t>(i) * 2 + c])) / 2147483648.0;
            if (level >= kClipLevel) ++port.clips;
            port.peak[c] = std::max(port.peak[c], level);
            port.recent[c] = std::max(port.recent[c], level);
        }
    port.sink(scratch.data(), frames);
    if (port.monitor) passToMonitor(port, scratch.data(), frames, monitorScratch, running);
    port.frames += frames;
    return frames;
}

// Tops the output ring buffer up from the port's source.
void fill(OutputPort& port, std::vector<int16_t>& scratch, bool running) {
    if (port.ended) return;
    RingBuffer* ring = port.record->ring();
    if (running && RingBuffer_GetReadAvailable(ring) == 0) ++port.underruns;
    int64_t room = RingBuffer_GetWriteAvailable(ring) / kOutputFrameBytes;
    while (room > 0 && !port.ended) {
        scratch.resize(static_cast<size_t>(room) * 2);
        const int64_t made = port.source(scratch.data(), room);
        if (made <= 0) {
            port.ended = true;
            break;
        }
        if (port.gain != 1.0) applyGain(scratch.data(), made * 2, port.gain);
        for (int64_t i = 0; i < made; ++i)
            for (size_t c = 0; c < 2; ++c) {
                const double level = std::abs(scratch[static_cast<size_t>(i) * 2 + c]) / 32768.0;
                if (level >= kClipLevel) ++port.clips;
                port.peak[c] = std::max(port.peak[c], level);
                port.recent[c] = std::max(port.recent[c], level);
            }
        RingBuffer_Write(ring, scratch.data(), static_cast<int32_t>(made) * kOutputFrameBytes);
        port.frames += made;
        room -= made;
    }
}

}  // namespace

int64_t framesPlayed(OutputPort& port) {
    return port.frames - RingBuffer_GetReadAvailable(port.record->ring()) / kOutputFrameBytes;
}

namespace {

// The meters and counters of every port, as the progress line shows them:
// the recent peaks while running, the whole run's peaks at the end.
ProgressState progressState(const std::vector<InputPort>& inputs, const std::vector<OutputPort>& outputs,
                            double seconds, bool wholeRun) {
    ProgressState state;
    state.elapsedSeconds = seconds;
    for (const auto& port : inputs) {
        state.overruns += port.overruns;
        state.underruns += port.monitorUnderruns;
        state.clips += port.clips;
        const double* peaks = wholeRun ? port.peak : port.recent;
        state.peaks.insert(state.peaks.end(), peaks, peaks + 2);
    }
    for (const auto& port : outputs) {
        state.underruns += port.underruns;
        state.clips += port.clips;
        const double* peaks = wholeRun ? port.peak : port.recent;
        state.peaks.insert(state.peaks.end(), peaks, peaks + 2);
    }
    return state;
}

void startNewPeaks(std::vector<InputPort>& inputs, std::vector<OutputPort>& outputs) {
    for (auto& port : inputs) std::fill(std::begin(port.recent), std::end(port.recent), 0.0);
    for (auto& port : outputs) std::fill(std::begin(port.recent), std::end(port.recent), 0.0);
}

// One pass of the host's loop over the ports, and what it tells about the run.
class Pump {
  public:
    Pump(std::vector<InputPort>& inputs, std::vector<OutputPort>& outputs)
        : inputs_(inputs), outputs_(outputs), lastPlayed_(outputs.size(), 0) {}

    // Fills the outputs from their sources and each monitor with its delay of silence.
    void prefill() {
        for (auto& port : outputs_) fill(port, outScratch_, false);
        const std::vector<int16_t> silence(static_cast<size_t>(kMonitorLatencyFrames) * 2, 0);
        for (auto& port : inputs_)
            if (port.monitor)
                RingBuffer_Write(port.monitor->ring(), silence.data(),
                                 static_cast<int32_t>(kMonitorLatencyFrames) * kOutputFrameBytes);
    }

    // Empties the inputs and tops up the outputs; returns the frames that
    // moved either way since the last pass.
    int64_t pass() {
        int64_t moved = drainAll(true);
        for (size_t k = 0; k < outputs_.size(); ++k) {
            fill(outputs_[k], outScratch_, true);
            const int64_t now = framesPlayed(outputs_[k]);
            moved += now - lastPlayed_[k];
            lastPlayed_[k] = now;
        }
        return moved;
    }

    // running: false once the stream has stopped, when an empty monitor is no underrun.
    int64_t drainAll(bool running) {
        int64_t moved = 0;
        for (auto& port : inputs_) moved += drain(port, inScratch_, monitorScratch_, running);
        return moved;
    }

    // How long the loop may sleep: half the smallest ring's worth of
    // frames, so that a wake-up late by as much again still finds room. A
    // monitor's delay is its ring; a third of it is slept, as the callback
    // also takes a whole buffer from it at once. At least a buffer, at
    // most kLongestWakeFrames.
    std::chrono::microseconds wakePeriod() const {
        int64_t frames = kLongestWakeFrames;
        for (const auto& port : inputs_) {
            frames = std::min<int64_t>(frames, port.record->ring()->bufferSize / kInputFrameBytes / 2);
            if (port.monitor) frames = std::min(frames, kMonitorLatencyFrames / 3);
        }
        for (const auto& port : outputs_)
            frames = std::min<int64_t>(frames, port.record->ring()->bufferSize / kOutputFrameBytes / 2);
        frames = std::max<int64_t>(frames, kFramesPerBuffer);
        return std::chrono::microseconds(frames * 1000000 / kSampleRate);
    }

    // Audio time that has passed: the longest of what came in and went out.
    double seconds() const {
        int64_t frames = 0;
        for (const auto& port : inputs_) frames = std::max(frames, port.frames);
        for (const auto& played : lastPlayed_) frames = std::max(frames, played);
        return static_cast<double>(frames) / kSampleRate;
    }

    bool inputsDone() const {
        return std::all_of(inputs_.begin(), inputs_.end(),
                           [](const InputPort& p) { return p.wanted >= 0 && p.frames >= p.wanted; });
    }

    bool outputsEmpty() const {
        return std::all_of(outputs_.begin(), outputs_.end(), [](const OutputPort& p) {
            return p.ended && RingBuffer_GetReadAvailable(p.record->ring()) == 0;
        });
    }

  private:
    std::vector<InputPort>& inputs_;
    std::vector<OutputPort>& outputs_;
    std::vector<int64_t> lastPlayed_;
    std::vector<int32_t> inScratch_;
    std::vector<int16_t> outScratch_;
    std::vector<int16_t> monitorScratch_;
};

std::vector<std::string> groupLabels(const std::vector<InputPort>& inputs, const std::vector<OutputPort>& outputs) {
    std::vector<std::string> groups;
    for (const auto& p : inputs) groups.push_back(p.record->label());
    for (const auto& p : outputs) groups.push_back(p.record->label());
    return groups;
}

}  // namespace

RunResult runStreams(DeviceStream& stream, std::vector<InputPort>& inputs, std::vector<OutputPort>& outputs,
                     const RunPlan& plan) {
    Progress progress(plan.title, groupLabels(inputs, outputs), plan.totalSeconds);
    Pump pump(inputs, outputs);
    pump.prefill();
    const auto period = pump.wakePeriod();
    stream.start();

    RunResult result;
    auto lastMove = Clock::now();
    std::optional<Clock::time_point> outputsEmptySince;
    while (true) {
        std::this_thread::sleep_for(period);
        if (stopRequested()) {
            result.interrupted = true;
            break;
        }
        const int64_t moved = pump.pass();
        result.seconds = pump.seconds();
        if (progress.update(progressState(inputs, outputs, result.seconds, false))) startNewPeaks(inputs, outputs);

        // Outputs are done once they have ended, emptied and the device has played out their last buffers.
        const bool inputsDone = pump.inputsDone();
        const bool outputsEmpty = pump.outputsEmpty();
        if (outputsEmpty && !outputsEmptySince) outputsEmptySince = Clock::now();
        const bool outputsDone = outputsEmpty && Clock::now() - *outputsEmptySince >= kPlayOutTime;
        if ((inputsDone && (outputsDone || (plan.inputsEndRun && !inputs.empty()))) || (plan.done && plan.done()))
            break;

        const auto now = Clock::now();
        if (moved > 0 || (inputsDone && outputsEmpty)) {
            lastMove = now;
        } else if (now - lastMove > kStallTime) {
            progress.finish(progressState(inputs, outputs, result.seconds, true));
            throw ToolError("no audio moved for 3 seconds: the stream of " + stream.deviceName() +
                            (stream.active() == 1 ? " runs but its callback has stopped" : " has stopped"));
        }
    }
    stream.stop();
    // What arrived before the stop still counts.
    pump.drainAll(false);
    result.seconds = std::max(result.seconds, pump.seconds());
    progress.finish(progressState(inputs, outputs, result.seconds, true));
    // Frames the driver skipped never reach the records: only the library sees them.
    if (const std::string dropouts = stream.dropouts(); !dropouts.empty()) report("dropouts  %s\n", dropouts.c_str());
    return result;
}

}  // namespace kemoasio_tool

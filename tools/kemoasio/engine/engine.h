// The host's loop around a running device stream: it keeps the output ring
// buffers filled and the input ring buffers emptied from one thread, and
// shows the progress. The library tells the host nothing when a buffer has
// moved, so the loop sleeps for a period the rings can bear: about half the
// smallest ring's worth of frames, at most a tenth of a second (the stop on
// a signal and the progress line wait no longer), shorter while it monitors.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/streams.h"

namespace kemoasio_tool {

struct InputPort {
    PairRecord* record;
    // Receives interleaved frames (two int32 samples each) in order.
    std::function<void(const int32_t* frames, int64_t count)> sink;
    int64_t wanted = -1;  // frames to take; -1 takes frames until stopped
    double gain = 1.0;    // applied, saturating, before the meters and the sink (--gain)
    // An output pair that plays what is recorded (record --monitor), or none.
    PairRecord* monitor = nullptr;
    // Filled in by the run:
    int64_t frames = 0;
    int64_t overruns = 0;          // times the ring buffer was found full (the library may have dropped frames)
    int64_t monitorUnderruns = 0;  // times the monitor's ring buffer was found empty (silence was played)
    int64_t clips = 0;             // samples at full scale (kClipLevel)
    double peak[2] = {0, 0};       // of the whole run, 0..1 of full scale
    double recent[2] = {0, 0};     // since the last progress line
};

struct OutputPort {
    PairRecord* record;
    // Produces up to max interleaved frames (two int16 samples each); 0 ends the output.
    std::function<int64_t(int16_t* frames, int64_t max)> source;
    double gain = 1.0;  // applied, saturating, before the meters and the ring buffer (--gain)
    // Filled in by the run:
    int64_t frames = 0;     // frames handed to the ring buffer
    int64_t underruns = 0;  // times the ring buffer was found empty before the end (silence played)
    int64_t clips = 0;      // samples at full scale (kClipLevel)
    bool ended = false;
    double peak[2] = {0, 0};
    double recent[2] = {0, 0};
};

// What a monitor's output ring holds before the stream starts: silence for
// 64 ms (12 buffers). A frame recorded is played this long after it came
// in, as long as the loop wakes in time: it wakes every third of it, so a
// wake-up may come about 37 ms late before the ring runs dry.
inline constexpr int64_t kMonitorLatencyFrames = 3072;

// A sample clips at the top step of 16 bits or above: 32767 of 32768.
inline constexpr double kClipLevel = 32767.0 / 32768.0;

struct RunPlan {
    std::string title;                   // shown in the progress line
    std::optional<double> totalSeconds;  // for "remaining"; empty when open-ended
    std::function<bool()> done;          // optional: ends the run early when true
    bool inputsEndRun = false;           // the inputs' frames end the run, whatever still plays
};

struct RunResult {
    bool interrupted = false;  // Ctrl-C
    double seconds = 0;        // audio time that passed
};

// Frames of the port that have left its ring buffer for the device.
int64_t framesPlayed(OutputPort& port);

// Prefills the outputs, starts the stream, runs until every input has its
// wanted frames and every output has ended and played out (or done() or
// Ctrl-C), then stops the stream. Throws when the audio stalls.
RunResult runStreams(DeviceStream& stream, std::vector<InputPort>& inputs, std::vector<OutputPort>& outputs,
                     const RunPlan& plan);

}  // namespace kemoasio_tool

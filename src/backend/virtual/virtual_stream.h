// One stream of the virtual drivers: the device it was opened on, the
// device channel behind each stream channel, its scratch buffers, and the
// pass that serves one buffer of 256 frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "virtual_model/description.h"
#include "backend/gated_callback.h"
#include "backend/platform/thread.h"

namespace kemo::backend {

struct VirtualStream {
    const virtual_model::Device* device = nullptr;
    std::unique_ptr<GatedCallback> callback;
    double latency = 0;

    int inChannels = 0;
    int outChannels = 0;
    std::vector<int> inSelectors;  // device channel of each stream channel
    std::vector<int> outSelectors;

    // Scratch buffers, made at open: a pass never allocates.
    std::vector<std::int32_t> input;   // 256 frames x inChannels
    std::vector<std::int16_t> output;  // 256 frames x outChannels
    // "loopback" only: the previous buffer's samples of every device output.
    std::vector<std::int16_t> history;  // 256 frames x device outputs
    int historyChannels = 0;

    // Frames delivered since the stream was opened. Written by whichever
    // thread runs the passes; the host reads it only while no pass can run.
    std::uint64_t frames = 0;
    // `frames` at the last start (for the device's silentAfterFrames).
    std::uint64_t framesAtStart = 0;

    // Host thread only (under the driver's lock).
    bool running = false;  // started and not yet aborted
    bool manual = false;   // started under the manual clock: no clock thread
    platform::Thread clock;

    // Shared with the pass-running thread.
    int stopRequest = 0;  // host -> clock thread
    int finished = 0;     // set when the callback asked to end the stream
};

// One buffer at stream time `now`: fills the inputs with the device's
// signal, calls the callback, keeps what it played (for "loopback") and
// counts the frames. Returns the callback's answer. No allocation, no lock,
// no system call.
int runPass(VirtualStream& s, double now);

// True once the stream has delivered the frames its device's
// silentAfterFrames allows since its start: its passes then no longer come,
// though the stream still runs.
inline bool fallenSilent(const VirtualStream& s) {
    return s.device->silentAfterFrames != 0 && s.frames - s.framesAtStart >= s.device->silentAfterFrames;
}

}  // namespace kemo::backend

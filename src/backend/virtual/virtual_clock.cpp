#include "backend/virtual/virtual_clock.h"

#include <cstddef>
#include <mutex>

#include <portaudio.h>

#include "base/atomic.h"
#include "base/constants.h"
#include "backend/platform/monotonic_clock.h"
#include "backend/platform/pacer.h"
#include "backend/virtual/virtual_driver.h"
#include "backend/virtual/virtual_stream.h"

namespace kemo::backend {
namespace {

using base::kFramesPerBuffer;
using base::kSampleRate;
using base::loadAcquire;
using base::storeRelease;

constexpr double kPeriod = static_cast<double>(kFramesPerBuffer) / kSampleRate;

int manualClock = 0;

// The clock thread: no allocation, no lock, no system call but its sleep
// (and, before the first pass, what the pacer sets up).
void clockThread(void* arg) {
    VirtualStream& s = *static_cast<VirtualStream*>(arg);
    platform::Pacer pacer;
    double next = platform::monotonicSeconds();
    while (loadAcquire(s.stopRequest) == 0) {
        if (!fallenSilent(s) && runPass(s, next) != paContinue) {
            storeRelease(s.finished, 1);
            return;
        }
        next += kPeriod;
        // Far behind (a debugger, an overloaded machine): start afresh rather
        // than deliver a burst of late buffers.
        const double now = platform::monotonicSeconds();
        if (now - next > 8 * kPeriod) next = now;
        pacer.sleepUntil(next);
    }
}

}  // namespace

bool startPasses(VirtualStream& s) {
    s.clock.join();  // a thread that stopPasses could not wait for (it ran the caller)
    s.stopRequest = 0;
    s.finished = 0;
    s.framesAtStart = s.frames;
    s.manual = loadAcquire(manualClock) != 0;
    s.running = true;
    if (!s.manual && !s.clock.start(clockThread, &s)) {
        s.running = false;
        return false;
    }
    return true;
}

void stopPasses(VirtualStream& s) {
    if (!s.running) return;
    storeRelease(s.stopRequest, 1);
    if (!s.clock.isCurrent()) s.clock.join();
    s.running = false;
}

namespace virtual_clock {

void useManualClock(bool on) { storeRelease(manualClock, on ? 1 : 0); }

int runBuffers(int buffers) {
    VirtualDriverState& st = virtualDriverState();
    std::lock_guard guard(st.lock);
    int calls = 0;
    for (int b = 0; b < buffers; ++b) {
        // By index: a callback may close other streams (it runs under the recursive lock).
        for (std::size_t i = 0; i < st.streams.size(); ++i) {
            VirtualStream& s = *st.streams[i];
            if (!s.running || !s.manual || s.finished != 0 || fallenSilent(s)) continue;
            const double now = static_cast<double>(s.frames) * (1.0 / kSampleRate) + kPeriod;
            ++calls;
            if (runPass(s, now) != paContinue) storeRelease(s.finished, 1);
        }
    }
    return calls;
}

}  // namespace virtual_clock
}  // namespace kemo::backend

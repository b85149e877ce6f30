#include "backend/dropout_counter.h"

#include <cmath>

#include "base/atomic.h"

namespace kemo::backend {

void DropoutCounter::count(unsigned long frames, const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status,
                           bool hasInput) {
    double skipped = 0;
    // The time of the buffer's first frame on the side it has; a driver
    // that gives no time (0) leaves only the flags to go by.
    const double now = time == nullptr ? 0 : (hasInput ? time->inputBufferAdcTime : time->outputBufferDacTime);
    if (now != 0) {
        if (hasLast_) {
            const double expected = lastTime_ + static_cast<double>(lastFrames_) / rate_;
            const double ahead = (now - expected) * rate_;
            // Up to a buffer early or late is the driver's timing jitter.
            if (ahead > static_cast<double>(frames)) skipped = std::round(ahead);
        }
        hasLast_ = true;
        lastTime_ = now;
        lastFrames_ = frames;
    }
    if ((status & (paInputOverflow | paOutputUnderflow)) != 0 && skipped < static_cast<double>(frames))
        skipped = static_cast<double>(frames);
    if (skipped <= 0) return;
    const double total = static_cast<double>(frames_) + skipped;
    // Saturates rather than wraps: 2^32 frames are a day of lost audio.
    base::storeRelease(frames_, total >= 4294967295.0 ? std::uint32_t{4294967295u} : static_cast<std::uint32_t>(total));
    base::storeRelease(gaps_, gaps_ + 1);
}

DropoutCounter::Totals DropoutCounter::totals() const {
    Totals t;
    t.gaps = base::loadAcquire(const_cast<std::uint32_t&>(gaps_));
    t.frames = base::loadAcquire(const_cast<std::uint32_t&>(frames_));
    return t;
}

}  // namespace kemo::backend

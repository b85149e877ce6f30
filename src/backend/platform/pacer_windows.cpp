#include <windows.h>
#include <mmsystem.h>

#include "backend/platform/monotonic_clock.h"
#include "backend/platform/pacer.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace kemo::backend::platform {

Pacer::Pacer() {
    // Systems before Windows 10 1803 refuse the flag (ERROR_INVALID_PARAMETER).
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer_ == nullptr) finerTicks_ = timeBeginPeriod(1) == TIMERR_NOERROR;
}

Pacer::~Pacer() {
    if (timer_ != nullptr) CloseHandle(timer_);
    if (finerTicks_) timeEndPeriod(1);
}

const char* Pacer::method() const {
    if (timer_ != nullptr) return "high-resolution timer";
    return finerTicks_ ? "1 ms ticks" : "default ticks";
}

void Pacer::sleepUntil(double deadline) {
    // A wake a little early (the timer's and the monotonic clock's ticks
    // differ) sleeps again for what is left.
    for (;;) {
        const double left = deadline - monotonicSeconds();
        if (left <= 0) return;
        if (timer_ != nullptr) {
            LARGE_INTEGER due;
            due.QuadPart = -static_cast<LONGLONG>(left * 1e7);  // relative, in 100 ns
            if (due.QuadPart == 0) return;
            if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
                WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0)
                continue;
        }
        // 1 ms ticks (or the default ones, should even that be refused):
        // whole milliseconds, at least one, so the thread never spins.
        const auto ms = static_cast<DWORD>(left * 1000.0);
        Sleep(ms > 0 ? ms : 1);
    }
}

}  // namespace kemo::backend::platform

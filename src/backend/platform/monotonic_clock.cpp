#include "backend/platform/monotonic_clock.h"

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kemo::backend::platform {

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::time_point monotonicTimePoint(double seconds) {
    using namespace std::chrono;
    return steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(seconds)));
}

#ifdef _WIN32

// Windows sleeps in whole milliseconds (Sleep) and wakes no sooner than the
// system timer's next tick, so a sleep of the whole time left would overshoot
// the deadline by that rounding. The wait sleeps to a millisecond short of
// it and yields (Sleep(0)) for the rest.
void sleepUntil(double deadline) {
    for (;;) {
        const double left = deadline - monotonicSeconds();
        if (left <= 0) return;
        const auto ms = static_cast<DWORD>(left * 1000.0);
        Sleep(ms > 1 ? ms - 1 : 0);
    }
}

#else

void sleepUntil(double deadline) {
    const double left = deadline - monotonicSeconds();
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

#endif

}  // namespace kemo::backend::platform

/*
 * Reads steady_clock as seconds in a double and turns such seconds back into a time point, both
 * counted from the clock's epoch.
 */
#include "backend/platform/monotonic_clock.h"

#include <chrono>

namespace kemo::backend::platform {

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::time_point monotonicTimePoint(double seconds) {
    using namespace std::chrono;
    // The cast drops any fraction of a clock tick.
    return steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(seconds)));
}

}  // namespace kemo::backend::platform

// The back end's one clock: seconds that only go forward (the virtual
// drivers' pace, the deadlines of the back-end thread). Sleeping to a point
// on it: pacer.h.
#pragma once

#include <chrono>

namespace kemo::backend::platform {

// Seconds on a monotonic clock (std::chrono::steady_clock).
double monotonicSeconds();
// The same point as a steady_clock time, for the standard library's timed waits.
std::chrono::steady_clock::time_point monotonicTimePoint(double seconds);

}  // namespace kemo::backend::platform

// The back end's one clock: seconds that only go forward, and a sleep until
// a point on it (the virtual drivers' pace, the stop deadlines' polling).
#pragma once

#include <chrono>

namespace kemo::backend::platform {

// Seconds on a monotonic clock (std::chrono::steady_clock).
double monotonicSeconds();
// The same point as a steady_clock time, for the standard library's timed waits.
std::chrono::steady_clock::time_point monotonicTimePoint(double seconds);
// Sleeps until monotonicSeconds() reaches `deadline` (returns at once if it has).
void sleepUntil(double deadline);

}  // namespace kemo::backend::platform

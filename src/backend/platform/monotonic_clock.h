// The back end's one clock: seconds that only go forward, and a sleep until
// a point on it (the virtual drivers' pace, the stop deadlines' polling).
#pragma once

namespace kemo::backend::platform {

// Seconds on a monotonic clock.
double monotonicSeconds();
// Sleeps until monotonicSeconds() reaches `deadline` (returns at once if it has).
void sleepUntil(double deadline);

}  // namespace kemo::backend::platform

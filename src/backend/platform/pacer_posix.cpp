#include <chrono>
#include <thread>

#include "backend/platform/monotonic_clock.h"
#include "backend/platform/pacer.h"

namespace kemo::backend::platform {

// The system's sleeps are as fine as its clock: nothing to set up.
Pacer::Pacer() = default;
Pacer::~Pacer() = default;

const char* Pacer::method() const { return "system sleep"; }

void Pacer::sleepUntil(double deadline) { std::this_thread::sleep_until(monotonicTimePoint(deadline)); }

}  // namespace kemo::backend::platform

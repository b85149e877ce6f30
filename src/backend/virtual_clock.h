// Driving the virtual drivers' streams by hand, for deterministic tests.
#pragma once

namespace kemo::backend::virtual_clock {

// While on, started virtual streams get no clock thread; runBuffers drives them.
void useManualClock(bool on);
// Runs `buffers` callback passes (256 frames each) on every started virtual stream, on the calling thread. Returns the number of callback calls made.
int runBuffers(int buffers);

}  // namespace kemo::backend::virtual_clock

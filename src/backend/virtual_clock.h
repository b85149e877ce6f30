// Driving the virtual drivers' streams by hand, for deterministic tests.
// The switch is read when a stream starts: a stream started with the clock
// thread keeps it until aborted, and runBuffers leaves it alone. Each pass
// fills the inputs, calls the callback and keeps what it played (for
// "loopback") exactly as the clock thread does; the callback runs under the
// driver's lock, so host calls from other threads wait for the pass.
#pragma once

namespace kemo::backend::virtual_clock {

// While on, started virtual streams get no clock thread; runBuffers drives them.
void useManualClock(bool on);
// Runs `buffers` callback passes (256 frames each) on every started virtual stream, on the calling thread. Returns the
// number of callback calls made.
int runBuffers(int buffers);

}  // namespace kemo::backend::virtual_clock

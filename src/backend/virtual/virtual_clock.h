// What drives a virtual stream's passes: a clock thread of the stream's
// own, once per 256 frames at 48000 frames per second, or, for
// deterministic tests, the manual clock.
//
// The manual clock's switch is read when a stream starts: a stream started
// with the clock thread keeps it until aborted, and runBuffers leaves it
// alone. Each manual pass fills the inputs, calls the callback and keeps
// what it played (for "loopback") exactly as the clock thread does; the
// callback runs under the driver's lock, so host calls from other threads
// wait for the pass.
#pragma once

namespace kemo::backend {

struct VirtualStream;

namespace virtual_clock {

// While on, started virtual streams get no clock thread; runBuffers drives them.
void useManualClock(bool on);
// Runs `buffers` callback passes (256 frames each) on every started virtual stream, on the calling thread. Returns the
// number of callback calls made.
int runBuffers(int buffers);

}  // namespace virtual_clock

// The driver's side, under its lock. Starts the stream's passes: on the
// manual clock when it is on, else on a clock thread; false when no thread
// can be made.
bool startPasses(VirtualStream& s);
// Ends the stream's passes; once this returns no pass runs for it, except
// when called from the stream's own clock thread, which then ends after
// its pass (and is joined by the next start).
void stopPasses(VirtualStream& s);

}  // namespace kemo::backend

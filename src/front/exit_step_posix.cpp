// A process that returns from main or calls exit() on any thread runs its
// exit handlers while the library's threads (the back-end thread, the
// drivers' audio threads) still run. The exit step, registered at the
// first start of the back end, so that it runs before the destructors of
// every static object the host made before that, shuts every stream's gate:
// from then on no callback touches the host's records, which the host's
// own exit may free. It stops and joins no thread (a stop stuck in a hung
// driver would hold the exit), and nothing of the library that those
// threads use is destroyed at exit; the system ends them with the process.
#include <cstdlib>

#include "backend/backend.h"
#include "front/call_lock.h"
#include "front/exit_step.h"

namespace kemo::front {
namespace {

bool arranged = false;

void exitStep() {
    // Another thread may be inside a call (exit() beside it): wait for it
    // as a call would. Should it not return in time, its streams stay as
    // they are rather than be touched under it.
    if (!CallLock::takeQuietly()) return;
    backend::shutAllStreams();
    // A static destructor of the host's may still call ASIO_Terminate.
    CallLock::release();
}

}  // namespace

void arrangeExitStep() {
    if (arranged) return;
    arranged = std::atexit(exitStep) == 0;
}

}  // namespace kemo::front

#include "stop_signal.h"

#include <csignal>
#include <cstdlib>

namespace kemoasio_tool {
namespace {

volatile std::sig_atomic_t stopFlag = 0;

// A second Ctrl-C ends the tool at once, for when the clean stop itself hangs.
extern "C" void onStopSignal(int) {
    if (stopFlag != 0) std::_Exit(130);
    stopFlag = 1;
}

}  // namespace

void installStopHandler() {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

bool stopRequested() { return stopFlag != 0; }

}  // namespace kemoasio_tool

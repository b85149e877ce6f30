#include "stop_signal.h"

#include <csignal>
#include <cstdlib>

namespace kemoasio_tool {
namespace {

volatile std::sig_atomic_t stopSignal = 0;

// A second signal ends the tool at once, for when the clean stop itself hangs.
extern "C" void onStopSignal(int signal) {
    if (stopSignal != 0) std::_Exit(128 + signal);
    stopSignal = signal;
}

}  // namespace

void installStopHandler() {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

bool stopRequested() { return stopSignal != 0; }

std::string stopCause() {
    if (stopSignal == SIGTERM) return "SIGTERM";
    return stopSignal != 0 ? "Ctrl-C" : "";
}

int stopStatus() { return stopSignal == SIGTERM ? 128 + SIGTERM : 0; }

}  // namespace kemoasio_tool

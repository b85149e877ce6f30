#include "engine/stop_signal.h"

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
#ifdef SIGHUP  // not on Windows
    std::signal(SIGHUP, onStopSignal);
#endif
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool stopRequested() { return stopSignal != 0; }

std::string stopCause() {
    if (stopSignal == SIGTERM) return "SIGTERM";
#ifdef SIGHUP
    if (stopSignal == SIGHUP) return "SIGHUP";
#endif
    return stopSignal != 0 ? "Ctrl-C" : "";
}

int stopStatus() { return stopSignal == SIGINT || stopSignal == 0 ? 0 : 128 + stopSignal; }

}  // namespace kemoasio_tool

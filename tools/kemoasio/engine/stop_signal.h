// Ctrl-C (SIGINT), SIGTERM or SIGHUP (the terminal closed, the ssh session
// dropped) while audio runs asks the running command to stop cleanly: the
// stream is stopped, the records are closed and files are finished, so a
// recording cut short is still a valid file. A closed stdout (SIGPIPE) is
// not a signal to die of: the write fails and the run ends with a line.
#pragma once

#include <string>

namespace kemoasio_tool {

// Installs the handler for SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE.
void installStopHandler();
// True once any of the signals came.
bool stopRequested();
// "Ctrl-C", "SIGTERM" or "SIGHUP", for "stopped by ..." lines; "" before any signal.
std::string stopCause();
// The exit status after a clean stop: 0 for Ctrl-C, which is how a user
// ends an open-ended recording; 143 (128 + SIGTERM) for SIGTERM and 129
// (128 + SIGHUP) for SIGHUP, as a process ended by them reports.
int stopStatus();

}  // namespace kemoasio_tool

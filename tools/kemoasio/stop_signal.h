// Ctrl-C (SIGINT) or SIGTERM while audio runs asks the running command to
// stop cleanly: the stream is stopped, the records are closed and files are
// finished, so a recording cut short is still a valid file.
#pragma once

#include <string>

namespace kemoasio_tool {

// Installs the handler for SIGINT and SIGTERM.
void installStopHandler();
// True once either signal came.
bool stopRequested();
// "Ctrl-C" or "SIGTERM", for "stopped by ..." lines; "" before any signal.
std::string stopCause();
// The exit status after a clean stop: 0 for Ctrl-C, which is how a user
// ends an open-ended recording; 143 (128 + SIGTERM) for SIGTERM, as a
// terminated process reports.
int stopStatus();

}  // namespace kemoasio_tool

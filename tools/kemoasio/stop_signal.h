// Ctrl-C while audio runs asks the running command to stop cleanly: the
// stream is stopped, the records are closed and files are finished, so a
// recording cut short is still a valid file.
#pragma once

namespace kemoasio_tool {

// Installs the handler for SIGINT (and SIGTERM).
void installStopHandler();
// True once Ctrl-C was pressed.
bool stopRequested();

}  // namespace kemoasio_tool

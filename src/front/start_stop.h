// Starting and stopping the library as a whole.
#pragma once

namespace kemo::front {

// 1 after a successful ASIO_Initialize until ASIO_Terminate; read only by those two.
extern int initialized;

int initializeLibrary();  // ASIO_Initialize
int terminateLibrary();   // ASIO_Terminate

}  // namespace kemo::front

// Starting and stopping the library as a whole.
#pragma once

namespace kemo {

int initializeLibrary();  // ASIO_Initialize
int terminateLibrary();   // ASIO_Terminate

}  // namespace kemo

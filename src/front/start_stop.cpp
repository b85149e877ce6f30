#include "front/start_stop.h"

namespace kemo {

// Not built yet: the library cannot start until device detection exists.
int initializeLibrary() { return -3; }
int terminateLibrary() { return -1; }

}  // namespace kemo

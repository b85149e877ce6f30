#include "backend/platform/pin_library.h"

namespace kemo::backend::platform {

// Each thread of the library holds its own reference to the module (thread.h).
void pinLibrary() {}

}  // namespace kemo::backend::platform

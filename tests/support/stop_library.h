// Leaves the library and the back end stopped, whatever a test left behind.
#pragma once
#include "KemoASIO.h"
#include "backend/backend.h"

namespace kemo::test {

// The back end counts its starts; an initialise that failed half-way leaves
// some of them behind, so terminate until it says it was not started. The
// guard keeps a broken terminate from hanging the test.
inline void drainBackEnd() {
    for (int guard = 0; guard < 64 && backend::terminate() != paNotInitialized; ++guard) {
    }
}

inline void stopLibrary() {
    ASIO_Terminate();
    drainBackEnd();
}

}  // namespace kemo::test

#include "stream/transfer_callback.h"

namespace kemo {

// Not built yet.
int transferCallback(const void*, void*, unsigned long, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                     void*) {
    return paContinue;
}

}  // namespace kemo

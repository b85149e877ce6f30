#include "backend/backend.h"

namespace kemo::backend {

// Not built yet: no driver answers, so every call reports the back end as not started.
PaError initialize() { return paNotInitialized; }
PaError terminate() { return paNotInitialized; }
PaDeviceIndex deviceCount() { return paNotInitialized; }
const PaDeviceInfo* deviceInfo(PaDeviceIndex) { return nullptr; }
PaError inputChannelName(PaDeviceIndex, int, const char**) { return paNotInitialized; }
PaError outputChannelName(PaDeviceIndex, int, const char**) { return paNotInitialized; }
PaError openStream(PaStream**, const PaStreamParameters*, const PaStreamParameters*, double, unsigned long,
                   PaStreamFlags, PaStreamCallback*, void*) {
    return paNotInitialized;
}
PaError startStream(PaStream*) { return paNotInitialized; }
PaError abortStream(PaStream*) { return paNotInitialized; }
PaError closeStream(PaStream*) { return paNotInitialized; }
PaError isStreamActive(PaStream*) { return paNotInitialized; }
PaError isStreamStopped(PaStream*) { return paNotInitialized; }

}  // namespace kemo::backend

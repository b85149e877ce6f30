// One audio driver behind the back end: a table of operations, one file per
// driver. The dispatcher (backend.cpp) counts the starts itself and calls
// `initialize` only for the first start and `terminate(true)` only for the
// last terminate, so a driver never sees nested starts. Every other
// operation is called only while the driver is started.
#pragma once

#include <portaudio.h>

namespace kemo::backend {

struct Driver {
    const char* name;
    // Starts the driver. `description` is the virtual driver description
    // file (unused by PortAudio). On failure the driver is not started.
    PaError (*initialize)(const char* description);
    // Each terminate of the back end; `last` is set for the one that stops
    // it, which must close every stream still open. The driver counts as
    // stopped after `terminate(true)` whatever it returns.
    PaError (*terminate)(bool last);
    PaDeviceIndex (*deviceCount)();
    const PaDeviceInfo* (*deviceInfo)(PaDeviceIndex device);
    PaError (*inputChannelName)(PaDeviceIndex device, int channel, const char** name);
    PaError (*outputChannelName)(PaDeviceIndex device, int channel, const char** name);
    PaError (*openStream)(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                          double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags,
                          PaStreamCallback* callback, void* userData);
    PaError (*startStream)(PaStream* stream);
    PaError (*abortStream)(PaStream* stream);
    PaError (*closeStream)(PaStream* stream);
    PaError (*isStreamActive)(PaStream* stream);
    PaError (*isStreamStopped)(PaStream* stream);
};

extern const Driver portaudioDriver;
extern const Driver virtualDriver;

}  // namespace kemo::backend

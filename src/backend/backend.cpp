// The dispatcher: counts the back end's starts and hands every call to the
// driver chosen when the count went from 0 to 1. Until then (and after the
// last terminate) every call answers as PortAudio does before Pa_Initialize.
#include "backend/backend.h"

#include <cstdlib>

#include "backend/driver.h"

namespace kemo::backend {
namespace {

const Driver* current = nullptr;
int starts = 0;

// The virtual drivers when KEMOASIO_VIRTUAL_DRIVERS names a description
// file, PortAudio when it is unset or empty. Read at every first start, so
// a host can terminate, point it elsewhere and start again.
const Driver& chooseDriver(const char*& description) {
    description = std::getenv("KEMOASIO_VIRTUAL_DRIVERS");
    if (description != nullptr && description[0] != '\0') return virtualDriver;
    description = nullptr;
    return portaudioDriver;
}

}  // namespace

PaError initialize() {
    if (starts > 0) {
        ++starts;
        return paNoError;
    }
    const char* description = nullptr;
    const Driver& driver = chooseDriver(description);
    if (PaError e = driver.initialize(description); e != paNoError) return e;
    current = &driver;
    starts = 1;
    return paNoError;
}

PaError terminate() {
    if (starts == 0) return paNotInitialized;
    --starts;
    const bool last = starts == 0;
    const PaError result = current->terminate(last);
    if (last) current = nullptr;
    return result;
}

PaDeviceIndex deviceCount() { return current ? current->deviceCount() : paNotInitialized; }

const PaDeviceInfo* deviceInfo(PaDeviceIndex device) { return current ? current->deviceInfo(device) : nullptr; }

PaError inputChannelName(PaDeviceIndex device, int channel, const char** name) {
    return current ? current->inputChannelName(device, channel, name) : paNotInitialized;
}

PaError outputChannelName(PaDeviceIndex device, int channel, const char** name) {
    return current ? current->outputChannelName(device, channel, name) : paNotInitialized;
}

PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                   double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags, PaStreamCallback* callback,
                   void* userData) {
    if (current == nullptr) return paNotInitialized;
    return current->openStream(stream, input, output, sampleRate, framesPerBuffer, flags, callback, userData);
}

PaError startStream(PaStream* stream) { return current ? current->startStream(stream) : paNotInitialized; }
PaError abortStream(PaStream* stream) { return current ? current->abortStream(stream) : paNotInitialized; }
PaError closeStream(PaStream* stream) { return current ? current->closeStream(stream) : paNotInitialized; }
PaError isStreamActive(PaStream* stream) { return current ? current->isStreamActive(stream) : paNotInitialized; }
PaError isStreamStopped(PaStream* stream) { return current ? current->isStreamStopped(stream) : paNotInitialized; }

}  // namespace kemo::backend

// The dispatcher: counts the back end's starts, chooses the driver when the
// count goes from 0 to 1, checks every call once for what is the same for
// every driver (driver.h), and holds each stream's callback gate. Until the
// first start (and after the last terminate) every call answers as
// PortAudio does before Pa_Initialize.
#include "backend/backend.h"

#include <memory>
#include <new>
#include <vector>

#include "backend/driver.h"
#include "backend/gated_callback.h"
#include "backend/open_request.h"

namespace kemo::backend {
namespace {

struct OpenStream {
    PaStream* handle;         // the driver's, handed to the caller as it is
    GatedCallback* callback;  // owned by the driver (driver.h)
};

const Driver* current = nullptr;
int starts = 0;
// The streams the caller holds handles to.
std::vector<OpenStream> streams;

// The virtual drivers when they have a description file to serve,
// PortAudio otherwise. Asked at every first start, so a host can
// terminate, point the variable elsewhere and start again.
const Driver& chooseDriver() { return virtualDescriptionFile() != nullptr ? virtualDriver : portaudioDriver; }

OpenStream* find(PaStream* handle) {
    for (auto& s : streams) {
        if (s.handle == handle) return &s;
    }
    return nullptr;
}

void forget(PaStream* handle) {
    for (auto it = streams.begin(); it != streams.end(); ++it) {
        if (it->handle == handle) {
            streams.erase(it);
            return;
        }
    }
}

int channelCountOf(PaDeviceIndex device, bool input) {
    const PaDeviceInfo* info = current->deviceInfo(device);
    if (info == nullptr) return -1;
    return input ? info->maxInputChannels : info->maxOutputChannels;
}

PaError channelName(PaDeviceIndex device, int channel, const char** name, bool input) {
    if (current == nullptr) return paNotInitialized;
    const int channels = channelCountOf(device, input);
    if (channels < 0) return paInvalidDevice;
    if (channel < 0 || channel >= channels) return paInvalidChannelCount;
    if (name == nullptr) return paBadBufferPtr;
    return input ? current->inputChannelName(device, channel, name) : current->outputChannelName(device, channel, name);
}

// Runs op on the driver's stream behind handle: paNotInitialized before a
// start, paBadStreamPtr for a handle that names no open stream.
template <typename Op>
PaError withStream(PaStream* handle, Op op) {
    if (current == nullptr) return paNotInitialized;
    OpenStream* s = find(handle);
    if (s == nullptr) return paBadStreamPtr;
    return op(*s);
}

}  // namespace

PaError initialize() {
    if (starts > 0) {
        ++starts;
        return paNoError;
    }
    const Driver& driver = chooseDriver();
    if (PaError e = driver.initialize(); e != paNoError) return e;
    current = &driver;
    starts = 1;
    return paNoError;
}

PaError terminate() {
    if (starts == 0) return paNotInitialized;
    --starts;
    const bool last = starts == 0;
    if (last) {
        // The driver closes every stream still open; none of them calls its
        // callback from here on.
        for (auto& s : streams) s.callback->gate().shut();
        streams.clear();
    }
    const PaError result = current->terminate(last);
    if (last) current = nullptr;
    return result;
}

void shutAllStreams() {
    for (auto& s : streams) s.callback->gate().shut();
}

PaDeviceIndex deviceCount() { return current ? current->deviceCount() : paNotInitialized; }

const PaDeviceInfo* deviceInfo(PaDeviceIndex device) { return current ? current->deviceInfo(device) : nullptr; }

PaError inputChannelName(PaDeviceIndex device, int channel, const char** name) {
    return channelName(device, channel, name, true);
}

PaError outputChannelName(PaDeviceIndex device, int channel, const char** name) {
    return channelName(device, channel, name, false);
}

PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                   double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags, PaStreamCallback* callback,
                   void* userData) {
    if (current == nullptr) return paNotInitialized;
    if (stream == nullptr) return paBadStreamPtr;
    // Blocking streams would bypass the gate.
    if (callback == nullptr) return paNullCallback;
    try {
        OpenRequest request;
        if (PaError e = checkOpenRequest(input, output, channelCountOf, request); e != paNoError) return e;
        request.sampleRate = sampleRate;
        request.framesPerBuffer = framesPerBuffer;
        request.flags = flags;

        auto gated = std::make_unique<GatedCallback>(callback, userData);
        GatedCallback* kept = gated.get();
        streams.reserve(streams.size() + 1);  // so that keeping it below cannot fail
        PaStream* opened = nullptr;
        if (PaError e = current->openStream(request, std::move(gated), &opened); e != paNoError) return e;
        streams.push_back({opened, kept});
        *stream = opened;
        return paNoError;
    } catch (const std::bad_alloc&) {
        return paInsufficientMemory;
    }
}

PaError startStream(PaStream* stream) {
    return withStream(stream, [](OpenStream& s) {
        // A stream that is not stopped keeps its gate as it is: open while it
        // runs, shut while a stop that missed its deadline still runs. A
        // driver that cannot tell (paTimedOut while such a stop still holds
        // it) cannot start the stream either.
        const PaError stopped = current->isStreamStopped(s.handle);
        if (stopped < 0) return stopped;
        if (stopped == 1) s.callback->gate().open();
        return current->startStream(s.handle);
    });
}

PaError abortStream(PaStream* stream) {
    return withStream(stream, [](OpenStream& s) {
        s.callback->gate().shut();
        return current->abortStream(s.handle);
    });
}

PaError closeStream(PaStream* stream) {
    return withStream(stream, [](OpenStream& s) {
        s.callback->gate().shut();
        PaStream* handle = s.handle;
        const PaError e = current->closeStream(handle);
        forget(handle);
        return e;
    });
}

PaError isStreamActive(PaStream* stream) {
    return withStream(stream, [](OpenStream& s) { return current->isStreamActive(s.handle); });
}

PaError isStreamStopped(PaStream* stream) {
    return withStream(stream, [](OpenStream& s) { return current->isStreamStopped(s.handle); });
}

}  // namespace kemo::backend

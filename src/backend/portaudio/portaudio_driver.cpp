// The PortAudio driver. Where PortAudio has the ASIO host API, channel names
// and channel selectors are PortAudio's own. Elsewhere (JACK and ALSA on
// Linux, WMME and DirectSound on Windows) this driver stands in for them:
// channels are named "Input N" / "Output N", and selectors are emulated
// (selector_adapter.h).
//
// Every PortAudio call, and every touch of the driver's state below, runs
// on the back-end thread (backend_thread_calls.h), whichever host thread
// called; the caller waits for it there.
//
// A stream's record, with the gated callback PortAudio's thread calls, is
// freed only once PortAudio can no longer call it: after a close that
// succeeded, or after Pa_Terminate has returned.
//
// Abort, close and terminate wait for PortAudio at most
// kStopDeadlineSeconds. A stop that misses the deadline reports paTimedOut
// and goes on on the back-end thread; every later call waits behind it, so
// a stream is never stopped twice at once and PortAudio is not started
// again under a stop still running in it.
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/driver.h"
#include "backend/gated_callback.h"
#include "backend/open_request.h"
#include "backend/portaudio/backend_thread_calls.h"
#include "backend/portaudio/jack_client_name.h"
#include "backend/portaudio/selector_adapter.h"

#if KEMOASIO_WITH_PA_ASIO
#include <pa_asio.h>
#endif

namespace kemo::backend {
namespace {

#if KEMOASIO_WITH_PA_ASIO
// PortAudio's ASIO host API names the channels and honours the selectors
// itself; the record the callers fill is laid out as PaAsioStreamInfo.
static_assert(sizeof(AsioStreamInfo) == sizeof(PaAsioStreamInfo));
static_assert(offsetof(AsioStreamInfo, size) == offsetof(PaAsioStreamInfo, size));
static_assert(offsetof(AsioStreamInfo, hostApiType) == offsetof(PaAsioStreamInfo, hostApiType));
static_assert(offsetof(AsioStreamInfo, version) == offsetof(PaAsioStreamInfo, version));
static_assert(offsetof(AsioStreamInfo, flags) == offsetof(PaAsioStreamInfo, flags));
static_assert(offsetof(AsioStreamInfo, channelSelectors) == offsetof(PaAsioStreamInfo, channelSelectors));
static_assert(kAsioUseChannelSelectors == paAsioUseChannelSelectors);
constexpr bool kEmulateSelectors = false;
#else
constexpr bool kEmulateSelectors = true;
#endif

// Frames the adapter's scratch buffers hold when the caller leaves the
// buffer size to PortAudio; larger host buffers are passed on in pieces.
constexpr unsigned long kUnspecifiedBufferFrames = 4096;

// ---- channel names (back-end thread)

#if KEMOASIO_WITH_PA_ASIO

PaError nameChannels() { return paNoError; }
void forgetChannelNames() {}

PaError inputNameOnThread(PaDeviceIndex device, int channel, const char** name) {
    return PaAsio_GetInputChannelName(device, channel, name);
}
PaError outputNameOnThread(PaDeviceIndex device, int channel, const char** name) {
    return PaAsio_GetOutputChannelName(device, channel, name);
}

#else

// "Input N" / "Output N", shared by every device.
std::vector<std::string> inputNames;
std::vector<std::string> outputNames;

PaError nameChannels() {
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) return count;
    int inputs = 0, outputs = 0;
    for (PaDeviceIndex d = 0; d < count; ++d) {
        if (const PaDeviceInfo* info = Pa_GetDeviceInfo(d)) {
            if (info->maxInputChannels > inputs) inputs = info->maxInputChannels;
            if (info->maxOutputChannels > outputs) outputs = info->maxOutputChannels;
        }
    }
    try {
        inputNames.clear();
        outputNames.clear();
        for (int c = 1; c <= inputs; ++c) inputNames.push_back("Input " + std::to_string(c));
        for (int c = 1; c <= outputs; ++c) outputNames.push_back("Output " + std::to_string(c));
    } catch (const std::bad_alloc&) {
        return paInsufficientMemory;
    }
    return paNoError;
}

void forgetChannelNames() {
    inputNames.clear();
    outputNames.clear();
}

// No device has more channels than the names made for the widest one.
PaError inputNameOnThread(PaDeviceIndex, int channel, const char** name) {
    *name = inputNames[static_cast<std::size_t>(channel)].c_str();
    return paNoError;
}
PaError outputNameOnThread(PaDeviceIndex, int channel, const char** name) {
    *name = outputNames[static_cast<std::size_t>(channel)].c_str();
    return paNoError;
}

#endif

// ---- streams

struct PortAudioStream {
    PaStream* stream = nullptr;
    // What PortAudio's thread calls for each buffer, through the selectors.
    std::unique_ptr<GatedCallback> callback;
    SelectorAdapter selectors;  // used only where selectors are emulated
};

// Back-end thread only.
struct DriverState {
    // Streams the caller holds handles to.
    std::vector<std::unique_ptr<PortAudioStream>> streams;
    // Streams whose close failed: PortAudio may still call them, so they
    // are kept (gate shut) until Pa_Terminate has returned.
    std::vector<std::unique_ptr<PortAudioStream>> retired;
};

// Never destroyed: at process exit a stop that missed its deadline may
// still run in PortAudio on the back-end thread.
DriverState& state() {
    static DriverState* s = new DriverState;
    return *s;
}

int streamCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                   PaStreamCallbackFlags status, void* user) {
    PortAudioStream& s = *static_cast<PortAudioStream*>(user);
    return kEmulateSelectors
               ? s.selectors.serve(GatedCallback::call, s.callback.get(), input, output, frames, time, status)
               : GatedCallback::call(input, output, frames, time, status, s.callback.get());
}

// The dispatcher passes only handles of open streams.
PortAudioStream& streamOf(PaStream* handle) { return *static_cast<PortAudioStream*>(handle); }

std::unique_ptr<PortAudioStream> take(PortAudioStream& s) {
    for (auto it = state().streams.begin(); it != state().streams.end(); ++it) {
        if (it->get() == &s) {
            std::unique_ptr<PortAudioStream> owned = std::move(*it);
            state().streams.erase(it);
            return owned;
        }
    }
    return nullptr;
}

// The parameters PortAudio is handed for one side: with emulated selectors
// the device channels that reach the highest selector and no ASIO record.
PaStreamParameters deviceSide(const PaStreamParameters& caller, const PortAudioStream& s, bool input) {
    PaStreamParameters p = caller;
    if (kEmulateSelectors) {
        p.channelCount = s.selectors.deviceChannels(input);
        p.hostApiSpecificStreamInfo = nullptr;
    }
    return p;
}

// Back-end thread.
PaError openOnThread(const OpenRequest& request, std::unique_ptr<GatedCallback>& callback, PaStream** stream) {
    const PaStreamParameters* input = request.input.parameters;
    const PaStreamParameters* output = request.output.parameters;
    try {
        auto s = std::make_unique<PortAudioStream>();
        s->callback = std::move(callback);
        if (output != nullptr) {
            // The callback's output buffer holds the caller's channels, selected or not.
            const PaError sampleBytes = Pa_GetSampleSize(output->sampleFormat);
            if (sampleBytes <= 0) return paSampleFormatNotSupported;
            s->callback->setOutputFrameBytes(static_cast<std::size_t>(sampleBytes) *
                                             static_cast<std::size_t>(output->channelCount));
        }
        if (kEmulateSelectors) {
            const unsigned long capacity = request.framesPerBuffer != paFramesPerBufferUnspecified
                                               ? request.framesPerBuffer
                                               : kUnspecifiedBufferFrames;
            if (PaError e = s->selectors.prepare(request, capacity); e != paNoError) return e;
        }

        PaStreamParameters in{}, out{};
        if (input != nullptr) in = deviceSide(*input, *s, true);
        if (output != nullptr) out = deviceSide(*output, *s, false);
        state().streams.reserve(state().streams.size() + 1);  // so that keeping it below cannot fail
        PaStream* opened = nullptr;
        const PaError e = Pa_OpenStream(&opened, input ? &in : nullptr, output ? &out : nullptr, request.sampleRate,
                                        request.framesPerBuffer, request.flags, streamCallback, s.get());
        if (e != paNoError) return e;
        s->stream = opened;
        *stream = s.get();
        state().streams.push_back(std::move(s));
        return paNoError;
    } catch (const std::bad_alloc&) {
        return paInsufficientMemory;
    }
}

PaError paOpenStream(const OpenRequest& request, std::unique_ptr<GatedCallback> callback, PaStream** stream) {
    // Freed here when the open never ran or failed: PortAudio never had it.
    return callOnBackendThread([&] { return openOnThread(request, callback, stream); });
}

PaError paStartStream(PaStream* handle) {
    return callOnBackendThread([handle] {
        PortAudioStream& s = streamOf(handle);
        // Pa_StartStream refuses a stream that is not stopped, so the
        // stream's state is touched only while the audio thread is idle.
        if (Pa_IsStreamStopped(s.stream) == 1) s.selectors.restart();
        return Pa_StartStream(s.stream);
    });
}

PaError paAbortStream(PaStream* handle) {
    return stopOnBackendThread([handle] { return Pa_AbortStream(streamOf(handle).stream); });
}

// Back-end thread. Pa_CloseStream aborts a running stream first; after a
// failed close PortAudio's thread may still call the stream, so its record
// is kept until terminate. `s` is never null: the dispatcher passes only
// open streams.
PaError closeOnThread(std::unique_ptr<PortAudioStream> s) {
    const PaError e = Pa_CloseStream(s->stream);
    if (e != paNoError) state().retired.push_back(std::move(s));
    return e;
}

PaError paCloseStream(PaStream* handle) {
    return stopOnBackendThread([handle]() -> PaError {
        try {
            // Room to keep the record made before the close, so that keeping it cannot fail.
            state().retired.reserve(state().retired.size() + 1);
        } catch (const std::bad_alloc&) {
            // The stream stays among the open ones; terminate closes it.
            return paInsufficientMemory;
        }
        return closeOnThread(take(streamOf(handle)));
    });
}

PaError paIsStreamActive(PaStream* handle) {
    return callOnBackendThread([handle] { return Pa_IsStreamActive(streamOf(handle).stream); });
}

PaError paIsStreamStopped(PaStream* handle) {
    return callOnBackendThread([handle] { return Pa_IsStreamStopped(streamOf(handle).stream); });
}

// Back-end thread: closes every stream still open, then stops PortAudio.
PaError terminateOnThread() {
    try {
        state().retired.reserve(state().retired.size() + state().streams.size());
        while (!state().streams.empty()) {
            std::unique_ptr<PortAudioStream> s = std::move(state().streams.back());
            state().streams.pop_back();
            static_cast<void>(closeOnThread(std::move(s)));
        }
    } catch (const std::bad_alloc&) {
        // Pa_Terminate closes what is left.
    }
    forgetChannelNames();
    const PaError e = Pa_Terminate();
    // PortAudio calls no stream any more.
    state().streams.clear();
    state().retired.clear();
    return e;
}

PaError paTerminate(bool last) {
    if (!last) return paNoError;
    const PaError e = stopOnBackendThread(terminateOnThread);
    // The thread ends after Pa_Terminate has returned; once it has, the
    // caller waits for the thread to end too.
    finishBackendThread(e != paTimedOut);
    return e;
}

// Back-end thread.
PaError initializeOnThread() {
    nameJackClient();
    if (PaError e = Pa_Initialize(); e != paNoError) return e;
    if (PaError e = nameChannels(); e != paNoError) {
        Pa_Terminate();
        return e;
    }
    return paNoError;
}

PaError paInitialize() {
    // paTimedOut while the last start's thread still finishes a stop in PortAudio.
    if (PaError e = startBackendThread(); e != paNoError) return e;
    const PaError e = callOnBackendThread(initializeOnThread);
    if (e != paNoError) finishBackendThread(true);
    return e;
}

PaError paInputChannelName(PaDeviceIndex device, int channel, const char** name) {
    return callOnBackendThread([&] { return inputNameOnThread(device, channel, name); });
}

PaError paOutputChannelName(PaDeviceIndex device, int channel, const char** name) {
    return callOnBackendThread([&] { return outputNameOnThread(device, channel, name); });
}

PaDeviceIndex paGetDeviceCount() {
    return callOnBackendThread([] { return static_cast<PaError>(Pa_GetDeviceCount()); });
}

const PaDeviceInfo* paGetDeviceInfo(PaDeviceIndex device) {
    const PaDeviceInfo* info = nullptr;
    callOnBackendThread([&] {
        info = Pa_GetDeviceInfo(device);
        return paNoError;
    });
    return info;
}

}  // namespace

const Driver portaudioDriver = {
    .initialize = paInitialize,
    .terminate = paTerminate,
    .deviceCount = paGetDeviceCount,
    .deviceInfo = paGetDeviceInfo,
    .inputChannelName = paInputChannelName,
    .outputChannelName = paOutputChannelName,
    .openStream = paOpenStream,
    .startStream = paStartStream,
    .abortStream = paAbortStream,
    .closeStream = paCloseStream,
    .isStreamActive = paIsStreamActive,
    .isStreamStopped = paIsStreamStopped,
};

}  // namespace kemo::backend

// The PortAudio driver. Where PortAudio has the ASIO host API, channel names
// and channel selectors are PortAudio's own. Elsewhere (JACK and ALSA on
// Linux, WMME and DirectSound on Windows) this driver stands in for them:
// channels are named "Input N" / "Output N", and selectors are emulated
// (selector_adapter.h).
//
// A stream's record, with the gated callback PortAudio's thread calls, is
// freed only once PortAudio can no longer call it: after a close that
// succeeded, or after Pa_Terminate has returned.
//
// Abort, close and terminate wait for PortAudio at most
// kStopDeadlineSeconds (deadline_call.h). A stop that misses the deadline
// reports paTimedOut; its stream stays kept (its gate shut by the
// dispatcher), and PortAudio is not called for it again until that stop
// has returned.
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/driver.h"
#include "backend/gated_callback.h"
#include "backend/open_request.h"
#include "backend/platform/monotonic_clock.h"
#include "backend/portaudio/deadline_call.h"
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

// ---- channel names

#if KEMOASIO_WITH_PA_ASIO

PaError nameChannels() { return paNoError; }
void forgetChannelNames() {}

PaError paInputChannelName(PaDeviceIndex device, int channel, const char** name) {
    return PaAsio_GetInputChannelName(device, channel, name);
}
PaError paOutputChannelName(PaDeviceIndex device, int channel, const char** name) {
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
PaError paInputChannelName(PaDeviceIndex, int channel, const char** name) {
    *name = inputNames[static_cast<std::size_t>(channel)].c_str();
    return paNoError;
}
PaError paOutputChannelName(PaDeviceIndex, int channel, const char** name) {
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
    // An abort or close that missed its deadline and may still be running.
    std::unique_ptr<DeadlineCall> stuck;

    // True while a stop that missed its deadline still runs in PortAudio.
    bool busy() {
        if (stuck != nullptr && stuck->finished()) stuck.reset();
        return stuck != nullptr;
    }
};

struct DriverState {
    // Streams the caller holds handles to.
    std::vector<std::unique_ptr<PortAudioStream>> streams;
    // Streams whose close failed or timed out: PortAudio may still call
    // them, so they are kept (gate shut) until Pa_Terminate has returned.
    std::vector<std::unique_ptr<PortAudioStream>> retired;
    // A Pa_Terminate that missed its deadline; PortAudio is not started
    // again until it has returned.
    std::unique_ptr<DeadlineCall> terminating;
    // Set when a terminate left PortAudio started under a stop still
    // running in it; the next start then uses it as it is.
    bool leftStarted = false;
};

// Never destroyed: at process exit a stop that missed its deadline may
// still be blocked in PortAudio, and destroying its record would wait for it.
DriverState& state() {
    static DriverState* s = new DriverState;
    return *s;
}

double deadlineFromNow(double seconds) { return platform::monotonicSeconds() + seconds; }

// A stop of the stream with the deadline; paTimedOut without calling
// PortAudio while an earlier stop of it is still running.
PaError stopBy(double deadline, PortAudioStream& s, PaError (*stop)(PaStream*)) {
    if (s.busy()) return paTimedOut;
    return callBy(deadline, stop, s.stream, s.stuck);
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

PaError paOpenStream(const OpenRequest& request, std::unique_ptr<GatedCallback> callback, PaStream** stream) {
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

PaError paStartStream(PaStream* handle) {
    PortAudioStream& s = streamOf(handle);
    if (s.busy()) return paTimedOut;
    // Pa_StartStream refuses a stream that is not stopped, so the stream's
    // state is touched only while the audio thread is idle.
    if (Pa_IsStreamStopped(s.stream) == 1) s.selectors.restart();
    return Pa_StartStream(s.stream);
}

PaError paAbortStream(PaStream* handle) {
    return stopBy(deadlineFromNow(kStopDeadlineSeconds), streamOf(handle), Pa_AbortStream);
}

// Pa_CloseStream aborts a running stream first; the caller's handle is gone
// whatever it answers, but after a failed close PortAudio's thread may
// still call the stream, so it is kept until terminate.
PaError closeKept(std::unique_ptr<PortAudioStream> s, double deadline) {
    const PaError e = stopBy(deadline, *s, Pa_CloseStream);
    if (e != paNoError) state().retired.push_back(std::move(s));
    return e;
}

PaError paCloseStream(PaStream* handle) {
    state().retired.reserve(state().retired.size() + 1);
    return closeKept(take(streamOf(handle)), deadlineFromNow(kStopDeadlineSeconds));
}

PaError paIsStreamActive(PaStream* handle) {
    PortAudioStream& s = streamOf(handle);
    return s.busy() ? paTimedOut : Pa_IsStreamActive(s.stream);
}

PaError paIsStreamStopped(PaStream* handle) {
    PortAudioStream& s = streamOf(handle);
    return s.busy() ? paTimedOut : Pa_IsStreamStopped(s.stream);
}

PaError terminatePortAudio(PaStream*) { return Pa_Terminate(); }

PaError paTerminate(bool last) {
    if (!last) return paNoError;
    // The closes share the first half of the deadline, Pa_Terminate has the rest.
    const double started = platform::monotonicSeconds();
    state().retired.reserve(state().retired.size() + state().streams.size());
    while (!state().streams.empty()) {
        std::unique_ptr<PortAudioStream> s = std::move(state().streams.back());
        state().streams.pop_back();
        static_cast<void>(closeKept(std::move(s), started + kStopDeadlineSeconds / 2));
    }
    forgetChannelNames();
    for (auto& s : state().retired) {
        // PortAudio is not terminated under a stop that still runs in it; it
        // stays started, and every kept stream stays kept.
        if (s->busy()) {
            state().leftStarted = true;
            return paTimedOut;
        }
    }
    const PaError e = callBy(started + kStopDeadlineSeconds, terminatePortAudio, nullptr, state().terminating);
    if (e == paTimedOut && state().terminating != nullptr) return e;
    // PortAudio calls no stream any more.
    state().retired.clear();
    return e;
}

PaError paInitialize() {
    if (state().terminating != nullptr) {
        if (!state().terminating->finished()) return paTimedOut;
        state().terminating.reset();
        state().retired.clear();
    }
    if (state().leftStarted) {
        state().leftStarted = false;
    } else {
        nameJackClient();
        if (PaError e = Pa_Initialize(); e != paNoError) return e;
    }
    if (PaError e = nameChannels(); e != paNoError) {
        Pa_Terminate();
        return e;
    }
    return paNoError;
}

PaDeviceIndex paGetDeviceCount() { return Pa_GetDeviceCount(); }
const PaDeviceInfo* paGetDeviceInfo(PaDeviceIndex device) { return Pa_GetDeviceInfo(device); }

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

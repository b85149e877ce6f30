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
// A driver that asks for a reset, or changes its buffer size, has its stream
// closed and opened again with the same parameters by the back-end thread
// on its own (driver_messages.h), restarted when it ran, under the same
// handle and callback: the host's records stay attached. A stream that
// cannot be opened again counts as stopped; a start tries again.
//
// Abort, close and terminate wait for PortAudio at most
// kStopDeadlineSeconds. A stop that misses the deadline reports paTimedOut
// and goes on on the back-end thread; every later call waits behind it, so
// a stream is never stopped twice at once and PortAudio is not started
// again under a stop still running in it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/names.h"
#include "backend/backend.h"
#include "backend/driver.h"
#include "backend/gated_callback.h"
#include "backend/notes.h"
#include "backend/open_request.h"
#include "backend/platform/monotonic_clock.h"
#include "backend/portaudio/backend_thread_calls.h"
#include "backend/portaudio/driver_messages.h"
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

// One side's parameters as PortAudio was handed them, with the ASIO record
// and selectors they point to kept here, for opening the stream again.
struct KeptSide {
    bool used = false;
    PaStreamParameters parameters{};
    AsioStreamInfo asio{};
    std::vector<int> selectors;

    // May throw std::bad_alloc.
    void keep(const PaStreamParameters& p) {
        used = true;
        parameters = p;
        if (p.hostApiSpecificStreamInfo == nullptr) return;
        asio = *static_cast<const AsioStreamInfo*>(p.hostApiSpecificStreamInfo);
        selectors.assign(asio.channelSelectors, asio.channelSelectors + p.channelCount);
        asio.channelSelectors = selectors.data();
        parameters.hostApiSpecificStreamInfo = &asio;
    }
    const PaStreamParameters* get() const { return used ? &parameters : nullptr; }
};

struct PortAudioStream {
    // Null once a reset closed it and it could not be opened again.
    PaStream* stream = nullptr;
    // What PortAudio's thread calls for each buffer, through the selectors.
    std::unique_ptr<GatedCallback> callback;
    SelectorAdapter selectors;  // used only where selectors are emulated
    // What it was opened with (never moved: `in` and `out` point into themselves).
    PaDeviceIndex device = paNoDevice;
    KeptSide in, out;
    double sampleRate = 0;
    unsigned long framesPerBuffer = 0;
    PaStreamFlags flags = 0;
    // A reset's close failed: PortAudio may still call it (see `retired`).
    bool mayStillBeCalled = false;

    PortAudioStream() = default;
    PortAudioStream(const PortAudioStream&) = delete;
    PortAudioStream& operator=(const PortAudioStream&) = delete;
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

// Back-end thread: opens the stream with what `s` keeps.
PaError openKept(PortAudioStream& s, PaStream** opened) {
    return Pa_OpenStream(opened, s.in.get(), s.out.get(), s.sampleRate, s.framesPerBuffer, s.flags, streamCallback, &s);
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

        if (input != nullptr) s->in.keep(deviceSide(*input, *s, true));
        if (output != nullptr) s->out.keep(deviceSide(*output, *s, false));
        s->device = input != nullptr ? input->device : output->device;
        s->sampleRate = request.sampleRate;
        s->framesPerBuffer = request.framesPerBuffer;
        s->flags = request.flags;
        state().streams.reserve(state().streams.size() + 1);  // so that keeping it below cannot fail
        PaStream* opened = nullptr;
        if (PaError e = openKept(*s, &opened); e != paNoError) return e;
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

// ---- driver messages (back-end thread, on its own)

// How often the back-end thread looks for driver messages when it has no call to run.
constexpr double kMessagePeriodSeconds = 0.02;

const char* deviceNameOf(const PortAudioStream& s) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(s.device);
    return info != nullptr && info->name != nullptr ? info->name : "(unknown device)";
}

// Why a stream could not be opened again, as the end of a note.
void noteStopped(const PortAudioStream& s, const char* what, PaError e) {
    if (e == paInvalidSampleRate)
        addNote("%s: %s; the stream is stopped: the device no longer runs at %.0f Hz", deviceNameOf(s), what,
                s.sampleRate);
    else if (e == paInvalidChannelCount)
        addNote("%s: %s; the stream is stopped: the device no longer has the channels the stream uses", deviceNameOf(s),
                what);
    else
        addNote("%s: %s; the stream is stopped: it cannot be opened again (%s)", deviceNameOf(s), what,
                base::paErrorName(e));
}

// Closes the stream and opens it again with the same parameters, under the
// same record and callback, and starts it again when it ran. The driver
// tells its new buffer size to the new stream.
void reopen(PortAudioStream& s, const char* what) {
    if (s.stream == nullptr) return;  // stopped by an earlier reset
    const double began = platform::monotonicSeconds();
    const bool ran = Pa_IsStreamStopped(s.stream) == 0;
    const PaError closed = Pa_CloseStream(s.stream);
    // PortAudio drops the handle whatever the close answers.
    s.stream = nullptr;
    if (closed != paNoError) {
        // PortAudio may still call the record: it is kept until terminate.
        s.mayStillBeCalled = true;
        addNote("%s: %s; the stream is stopped: the driver's stream cannot be closed (%s)", deviceNameOf(s), what,
                base::paErrorName(closed));
        return;
    }
    // No pass runs now: the new stream's buffers start a new time line.
    s.callback->dropouts().restart();
    PaStream* opened = nullptr;
    if (PaError e = openKept(s, &opened); e != paNoError) {
        noteStopped(s, what, e);
        return;
    }
    s.stream = opened;
    if (ran) {
        s.selectors.restart();
        if (PaError e = Pa_StartStream(s.stream); e != paNoError) {
            addNote("%s: %s; the stream is stopped: it cannot be started again (%s)", deviceNameOf(s), what,
                    base::paErrorName(e));
            return;
        }
    }
    // From the moment this thread acted: the driver may have stopped
    // delivering up to one message period (kMessagePeriodSeconds) earlier.
    const double lost = (platform::monotonicSeconds() - began) * s.sampleRate;
    if (ran)
        addNote("%s: %s: the stream was opened again and restarted, at least %.0f frames lost", deviceNameOf(s), what,
                lost);
    else
        addNote("%s: %s: the stream was opened again", deviceNameOf(s), what);
}

// The back-end thread's idle task: acts on the messages drivers sent since
// it last looked.
void serveDriverMessages() {
    const DriverMessageCounts news = takeDriverMessages();
    const auto count = [&news](DriverMessage m) { return news[static_cast<std::size_t>(m)]; };
    for (auto& owned : state().streams) {
        PortAudioStream& s = *owned;
        if (std::uint32_t n = count(DriverMessage::ResyncRequest); n > 0)
            addNote("%s: the driver reports %u resync%s (it lost samples); the stream goes on", deviceNameOf(s), n,
                    n == 1 ? "" : "s");
        if (count(DriverMessage::LatenciesChanged) > 0)
            addNote("%s: the driver reports new latencies; the stream goes on as it is", deviceNameOf(s));
        if (count(DriverMessage::ResetRequest) > 0)
            reopen(s, "the driver asked for a reset");
        else if (count(DriverMessage::BufferSizeChange) > 0)
            reopen(s, "the driver changed its buffer size");
    }
}

#if KEMOASIO_WITH_PA_ASIO
// Called by PortAudio's ASIO host API inside the driver's message callback: counts, nothing more.
void asioMessageHook(PaAsioDriverMessage message) {
    switch (message) {
    case paAsioResetRequest: countDriverMessage(DriverMessage::ResetRequest); break;
    case paAsioBufferSizeChange: countDriverMessage(DriverMessage::BufferSizeChange); break;
    case paAsioResyncRequest: countDriverMessage(DriverMessage::ResyncRequest); break;
    case paAsioLatenciesChanged: countDriverMessage(DriverMessage::LatenciesChanged); break;
    }
}
void hearDriverMessages(bool on) { PaAsio_SetDriverMessageHook(on ? asioMessageHook : nullptr); }
#else
void hearDriverMessages(bool) {}
#endif

PaError paStartStream(PaStream* handle) {
    return callOnBackendThread([handle]() -> PaError {
        // A reset asked for while the stream was stopped is carried out
        // before the stream runs with buffers the driver no longer has.
        serveDriverMessages();
        PortAudioStream& s = streamOf(handle);
        // Closed by a reset it did not survive: the device may serve again.
        if (s.stream == nullptr) {
            if (s.mayStillBeCalled) return paDeviceUnavailable;
            PaStream* opened = nullptr;
            if (PaError e = openKept(s, &opened); e != paNoError) return e;
            s.stream = opened;
        }
        // Pa_StartStream refuses a stream that is not stopped, so the
        // stream's state is touched only while the audio thread is idle.
        if (Pa_IsStreamStopped(s.stream) == 1) s.selectors.restart();
        return Pa_StartStream(s.stream);
    });
}

PaError paAbortStream(PaStream* handle) {
    return stopOnBackendThread([handle] {
        PaStream* stream = streamOf(handle).stream;
        return stream != nullptr ? Pa_AbortStream(stream) : paStreamIsStopped;
    });
}

// Back-end thread. Pa_CloseStream aborts a running stream first; after a
// failed close PortAudio's thread may still call the stream, so its record
// is kept until terminate. `s` is never null: the dispatcher passes only
// open streams.
PaError closeOnThread(std::unique_ptr<PortAudioStream> s) {
    if (s->stream == nullptr) {
        // A reset closed it already; after a failed close there, PortAudio may still call it.
        if (s->mayStillBeCalled) state().retired.push_back(std::move(s));
        return paNoError;
    }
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
    return callOnBackendThread([handle] {
        PaStream* stream = streamOf(handle).stream;
        return stream != nullptr ? Pa_IsStreamActive(stream) : 0;
    });
}

PaError paIsStreamStopped(PaStream* handle) {
    return callOnBackendThread([handle] {
        PaStream* stream = streamOf(handle).stream;
        return stream != nullptr ? Pa_IsStreamStopped(stream) : 1;
    });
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
    hearDriverMessages(false);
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
    // Messages sent before this start are not this start's to act on.
    static_cast<void>(takeDriverMessages());
    hearDriverMessages(true);
    if (PaError e = nameChannels(); e != paNoError) {
        hearDriverMessages(false);
        Pa_Terminate();
        return e;
    }
    return paNoError;
}

PaError paInitialize() {
    // paTimedOut while the last start's thread still finishes a stop in PortAudio.
    if (PaError e = startBackendThread(serveDriverMessages, kMessagePeriodSeconds); e != paNoError) return e;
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

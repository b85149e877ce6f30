// The PortAudio driver. Where PortAudio has the ASIO host API, channel names
// and channel selectors are PortAudio's own. Elsewhere (Debian's PortAudio,
// for instance) this driver stands in for them: channels are named
// "Input N" / "Output N", and a stream with selectors opens the device with
// enough channels to reach the highest selector while a callback adapter
// gathers the selected inputs into the compact buffer the caller's callback
// expects and scatters its output onto the selected device channels.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend.h"
#include "backend/driver.h"
#include "backend/stream_checks.h"

#if KEMOASIO_WITH_PA_ASIO
#include <pa_asio.h>
#endif

namespace kemo::backend {
namespace {

PaError paInitialize(const char*) { return Pa_Initialize(); }
PaDeviceIndex paDeviceCount() { return Pa_GetDeviceCount(); }
const PaDeviceInfo* paDeviceInfo(PaDeviceIndex device) { return Pa_GetDeviceInfo(device); }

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

PaError paTerminate(bool last) { return last ? Pa_Terminate() : paNoError; }

PaError paInputChannelName(PaDeviceIndex device, int channel, const char** name) {
    return PaAsio_GetInputChannelName(device, channel, name);
}
PaError paOutputChannelName(PaDeviceIndex device, int channel, const char** name) {
    return PaAsio_GetOutputChannelName(device, channel, name);
}

PaError paOpenStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                     double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags, PaStreamCallback* callback,
                     void* userData) {
    return Pa_OpenStream(stream, input, output, sampleRate, framesPerBuffer, flags, callback, userData);
}
PaError paStartStream(PaStream* stream) { return Pa_StartStream(stream); }
PaError paAbortStream(PaStream* stream) { return Pa_AbortStream(stream); }
PaError paCloseStream(PaStream* stream) { return Pa_CloseStream(stream); }
PaError paIsStreamActive(PaStream* stream) { return Pa_IsStreamActive(stream); }
PaError paIsStreamStopped(PaStream* stream) { return Pa_IsStreamStopped(stream); }

#else

// ---- channel names: "Input N" / "Output N", shared by every device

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

PaError channelName(PaDeviceIndex device, int channel, const char** name, bool input) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info == nullptr) return paInvalidDevice;
    const int channels = input ? info->maxInputChannels : info->maxOutputChannels;
    if (channel < 0 || channel >= channels) return paInvalidChannelCount;
    if (name == nullptr) return paBadBufferPtr;
    *name = (input ? inputNames : outputNames)[static_cast<std::size_t>(channel)].c_str();
    return paNoError;
}

PaError paInputChannelName(PaDeviceIndex device, int channel, const char** name) {
    return channelName(device, channel, name, true);
}
PaError paOutputChannelName(PaDeviceIndex device, int channel, const char** name) {
    return channelName(device, channel, name, false);
}

// ---- streams with emulated channel selectors

// Frames the adapter's scratch buffers hold when the caller leaves the
// buffer size to PortAudio; larger host buffers are passed on in pieces.
constexpr unsigned long kUnspecifiedBufferFrames = 4096;

struct Side {
    int channels = 0;        // the caller's compact channels
    int deviceChannels = 0;  // channels the device is opened with
    std::size_t sampleBytes = 0;
    std::vector<int> selectors;
    bool direct = false;  // selectors 0, 1, 2... on exactly that many channels: no copy
    std::vector<unsigned char> scratch;
};

struct Adapter {
    PaStream* stream = nullptr;
    PaStreamCallback* callback = nullptr;
    void* userData = nullptr;
    unsigned long capacity = 0;  // frames per scratch buffer
    Side in;
    Side out;
    int result = paContinue;  // the caller's last answer, audio thread only
    // The gate that makes "no callback once abort or close has returned"
    // hold whatever the host API's own thread does: the host sets `halted`
    // before stopping and then waits while `inside` is set; the audio thread
    // sets `inside` before it looks at `halted`. Both sides use sequentially
    // consistent accesses, so at least one of them sees the other.
    int inside = 0;
    int halted = 0;
};

std::vector<std::unique_ptr<Adapter> > adapters;

// Audio thread: gathers, calls the caller's callback, scatters. Copies only.
int serve(Adapter& a, const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
          PaStreamCallbackFlags status) {
    const auto* inBytes = static_cast<const unsigned char*>(input);
    auto* outBytes = static_cast<unsigned char*>(output);
    const std::size_t inFrameBytes = static_cast<std::size_t>(a.in.deviceChannels) * a.in.sampleBytes;
    const std::size_t outFrameBytes = static_cast<std::size_t>(a.out.deviceChannels) * a.out.sampleBytes;

    unsigned long done = 0;
    while (done < frames) {
        const unsigned long n = frames - done < a.capacity ? frames - done : a.capacity;
        const unsigned char* deviceIn = inBytes ? inBytes + done * inFrameBytes : nullptr;
        unsigned char* deviceOut = outBytes ? outBytes + done * outFrameBytes : nullptr;
        if (a.result != paContinue) {
            // The caller has ended the stream: silence until PortAudio stops it.
            if (deviceOut) std::memset(deviceOut, 0, n * outFrameBytes);
            done += n;
            continue;
        }

        const void* compactIn = nullptr;
        if (deviceIn != nullptr) {
            if (a.in.direct) {
                compactIn = deviceIn;
            } else {
                unsigned char* to = a.in.scratch.data();
                const std::size_t bytes = a.in.sampleBytes;
                for (unsigned long f = 0; f < n; ++f) {
                    const unsigned char* frame = deviceIn + f * inFrameBytes;
                    for (int k = 0; k < a.in.channels; ++k, to += bytes)
                        std::memcpy(
                            to, frame + static_cast<std::size_t>(a.in.selectors[static_cast<std::size_t>(k)]) * bytes,
                            bytes);
                }
                compactIn = a.in.scratch.data();
            }
        }
        void* compactOut = nullptr;
        if (deviceOut != nullptr) compactOut = a.out.direct ? static_cast<void*>(deviceOut) : a.out.scratch.data();

        a.result = a.callback(compactIn, compactOut, n, time, status, a.userData);

        if (deviceOut != nullptr && !a.out.direct) {
            std::memset(deviceOut, 0, n * outFrameBytes);  // unselected channels stay silent
            const unsigned char* from = a.out.scratch.data();
            const std::size_t bytes = a.out.sampleBytes;
            for (unsigned long f = 0; f < n; ++f) {
                unsigned char* frame = deviceOut + f * outFrameBytes;
                for (int k = 0; k < a.out.channels; ++k, from += bytes)
                    std::memcpy(frame + static_cast<std::size_t>(a.out.selectors[static_cast<std::size_t>(k)]) * bytes,
                                from, bytes);
            }
        }
        done += n;
    }
    return a.result;
}

int adapterCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                    PaStreamCallbackFlags status, void* user) {
    Adapter& a = *static_cast<Adapter*>(user);
    std::atomic_ref<int> inside(a.inside);
    inside.store(1, std::memory_order_seq_cst);
    int result = paContinue;
    if (std::atomic_ref<int>(a.halted).load(std::memory_order_seq_cst) == 0) {
        result = serve(a, input, output, frames, time, status);
    } else if (output != nullptr) {
        // Stopping: silence, and the caller's callback is not called.
        std::memset(output, 0, frames * static_cast<std::size_t>(a.out.deviceChannels) * a.out.sampleBytes);
    }
    inside.store(0, std::memory_order_release);
    return result;
}

// Runs stop (PortAudio's abort or close) with the gate shut, and returns
// only once no pass of the caller's callback is running.
template <typename Stop>
PaError halt(Adapter& a, Stop stop) {
    std::atomic_ref<int>(a.halted).store(1, std::memory_order_seq_cst);
    const PaError e = stop();
    while (std::atomic_ref<int>(a.inside).load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    return e;
}

Adapter* find(PaStream* handle) {
    for (auto& a : adapters) {
        if (a.get() == handle) return a.get();
    }
    return nullptr;
}

void drop(Adapter* a) {
    for (auto it = adapters.begin(); it != adapters.end(); ++it) {
        if (it->get() == a) {
            adapters.erase(it);
            return;
        }
    }
}

int deviceChannels(PaDeviceIndex device, bool input) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info == nullptr) return -1;
    return input ? info->maxInputChannels : info->maxOutputChannels;
}

PaError prepareSide(const SideRequest& request, unsigned long capacity, Side& side) {
    if (!request.used) return paNoError;
    if ((request.format & paNonInterleaved) != 0) return paSampleFormatNotSupported;
    const PaError size = Pa_GetSampleSize(request.format);
    if (size <= 0) return paSampleFormatNotSupported;
    side.channels = request.channels;
    side.sampleBytes = static_cast<std::size_t>(size);
    side.selectors = request.selectors;
    int highest = 0;
    bool identity = true;
    for (int k = 0; k < request.channels; ++k) {
        const int s = request.selectors[static_cast<std::size_t>(k)];
        if (s > highest) highest = s;
        if (s != k) identity = false;
    }
    side.deviceChannels = highest + 1;
    side.direct = identity && side.deviceChannels == side.channels;
    if (!side.direct) side.scratch.assign(capacity * static_cast<std::size_t>(side.channels) * side.sampleBytes, 0);
    return paNoError;
}

PaError paOpenStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                     double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags, PaStreamCallback* callback,
                     void* userData) {
    if (stream == nullptr) return paBadStreamPtr;
    // Blocking streams would bypass the adapter.
    if (callback == nullptr) return paNullCallback;
    try {
        OpenRequest request;
        if (PaError e = checkOpenRequest(input, output, deviceChannels, request); e != paNoError) return e;

        auto a = std::make_unique<Adapter>();
        a->callback = callback;
        a->userData = userData;
        a->capacity = framesPerBuffer != paFramesPerBufferUnspecified ? framesPerBuffer : kUnspecifiedBufferFrames;
        if (PaError e = prepareSide(request.input, a->capacity, a->in); e != paNoError) return e;
        if (PaError e = prepareSide(request.output, a->capacity, a->out); e != paNoError) return e;

        PaStreamParameters in{}, out{};
        if (input != nullptr) {
            in = *input;
            in.channelCount = a->in.deviceChannels;
            in.hostApiSpecificStreamInfo = nullptr;
        }
        if (output != nullptr) {
            out = *output;
            out.channelCount = a->out.deviceChannels;
            out.hostApiSpecificStreamInfo = nullptr;
        }
        adapters.reserve(adapters.size() + 1);  // so that keeping it below cannot fail
        PaStream* opened = nullptr;
        PaError e = Pa_OpenStream(&opened, input ? &in : nullptr, output ? &out : nullptr, sampleRate, framesPerBuffer,
                                  flags, adapterCallback, a.get());
        if (e != paNoError) return e;
        a->stream = opened;
        *stream = a.get();
        adapters.push_back(std::move(a));
        return paNoError;
    } catch (const std::bad_alloc&) {
        return paInsufficientMemory;
    }
}

PaError paStartStream(PaStream* handle) {
    Adapter* a = find(handle);
    if (a == nullptr) return paBadStreamPtr;
    // Pa_StartStream refuses a stream that is not stopped, so the adapter's
    // state is touched only while the audio thread is idle.
    if (Pa_IsStreamStopped(a->stream) == 1) {
        a->result = paContinue;
        std::atomic_ref<int>(a->halted).store(0, std::memory_order_seq_cst);
    }
    return Pa_StartStream(a->stream);
}

PaError paAbortStream(PaStream* handle) {
    Adapter* a = find(handle);
    if (a == nullptr) return paBadStreamPtr;
    return halt(*a, [a] { return Pa_AbortStream(a->stream); });
}

PaError paCloseStream(PaStream* handle) {
    Adapter* a = find(handle);
    if (a == nullptr) return paBadStreamPtr;
    // Pa_CloseStream aborts a running stream first; the handle is gone
    // whatever it answers.
    const PaError e = halt(*a, [a] { return Pa_CloseStream(a->stream); });
    drop(a);
    return e;
}

PaError paIsStreamActive(PaStream* handle) {
    Adapter* a = find(handle);
    return a ? Pa_IsStreamActive(a->stream) : paBadStreamPtr;
}

PaError paIsStreamStopped(PaStream* handle) {
    Adapter* a = find(handle);
    return a ? Pa_IsStreamStopped(a->stream) : paBadStreamPtr;
}

PaError paTerminate(bool last) {
    if (!last) return paNoError;
    for (auto& a : adapters) Pa_CloseStream(a->stream);
    adapters.clear();
    inputNames.clear();
    outputNames.clear();
    return Pa_Terminate();
}

PaError paInitializeAndName(const char* description) {
    if (PaError e = paInitialize(description); e != paNoError) return e;
    if (PaError e = nameChannels(); e != paNoError) {
        Pa_Terminate();
        return e;
    }
    return paNoError;
}

#endif

}  // namespace

const Driver portaudioDriver = {
    "portaudio",
#if KEMOASIO_WITH_PA_ASIO
    paInitialize,
#else
    paInitializeAndName,
#endif
    paTerminate,   paDeviceCount, paDeviceInfo,  paInputChannelName, paOutputChannelName, paOpenStream,
    paStartStream, paAbortStream, paCloseStream, paIsStreamActive,   paIsStreamStopped,
};

}  // namespace kemo::backend

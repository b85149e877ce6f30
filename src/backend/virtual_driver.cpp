// The virtual ASIO drivers: devices read from a description file, streams
// whose inputs carry a known signal and whose callback runs on a clock
// thread of their own, once per 256 frames at 48000 frames per second (or
// by hand, see virtual_clock.h). They behave as PortAudio's front end does
// for every host API, so the library runs unchanged on them.
//
// On the clock thread a stream's callback may not call the back end: a host
// thread stopping the stream holds the driver's lock while it waits for the
// clock thread. On the manual clock (virtual_clock.h) the callback runs on
// the thread that calls runBuffers, under the driver's recursive lock, and
// may call the back end, even to close streams.
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "backend/driver.h"
#include "backend/platform_thread.h"
#include "backend/stream_checks.h"
#include "backend/virtual_clock.h"
#include "backend/virtual_description.h"
#include "backend/virtual_signal.h"
#include "base/atomic.h"
#include "base/constants.h"
#include "base/log.h"

namespace kemo::backend {
namespace {

using base::kFramesPerBuffer;
using base::kSampleRate;
using base::loadAcquire;
using base::storeRelease;

struct VirtualStream {
    const VirtualDevice* device = nullptr;
    PaStreamCallback* callback = nullptr;
    void* userData = nullptr;
    double latency = 0;

    int inChannels = 0;
    int outChannels = 0;
    std::vector<int> inSelectors;  // device channel of each stream channel
    std::vector<int> outSelectors;

    // Scratch buffers, made at open: the clock never allocates.
    std::vector<std::int32_t> input;   // 256 frames x inChannels
    std::vector<std::int16_t> output;  // 256 frames x outChannels
    // "loopback" only: the previous buffer's samples of every device output.
    std::vector<std::int16_t> history;  // 256 frames x device outputs
    int historyChannels = 0;

    // Frames delivered since the stream was opened. Written by whichever
    // thread runs the passes; the host reads it only while no pass can run.
    std::uint64_t frames = 0;

    // Host thread only (under the driver's lock).
    bool running = false;  // started and not yet aborted
    bool manual = false;   // started under the manual clock: no clock thread
    platform::Thread clock;

    // Shared with the pass-running thread.
    int stopRequest = 0;  // host -> clock thread
    int finished = 0;     // set when the callback asked to end the stream
};

struct DriverState {
    platform::Mutex lock;
    bool started = false;
    Description description;
    std::vector<PaDeviceInfo> infos;
    std::vector<std::unique_ptr<VirtualStream>> streams;
};

DriverState& state() {
    static DriverState s;
    return s;
}

int manualClock = 0;

// ---- the audio path: no allocation, no lock, no system call but the clock's sleep

void fillInput(VirtualStream& s) {
    std::int32_t* out = s.input.data();
    const auto channels = static_cast<std::size_t>(s.inChannels);
    if (s.device->signal != Signal::Loopback) {
        for (std::size_t k = 0; k < channels; ++k)
            fillChannel(s.device->signal, s.inSelectors[k], s.frames, out + k, channels, kFramesPerBuffer);
        return;
    }
    for (unsigned long f = 0; f < kFramesPerBuffer; ++f) {
        const std::int16_t* past = s.history.data() + f * static_cast<std::size_t>(s.historyChannels);
        for (std::size_t k = 0; k < channels; ++k) {
            const int c = s.inSelectors[k];
            *out++ = c < s.historyChannels ? loopbackSample(past[c]) : 0;
        }
    }
}

void keepHistory(VirtualStream& s) {
    for (auto& v : s.history) v = 0;
    if (s.outChannels == 0) return;
    const auto channels = static_cast<std::size_t>(s.outChannels);
    for (std::size_t f = 0; f < kFramesPerBuffer; ++f) {
        for (std::size_t k = 0; k < channels; ++k)
            s.history[f * static_cast<std::size_t>(s.historyChannels) + static_cast<std::size_t>(s.outSelectors[k])] =
                s.output[f * channels + k];
    }
}

// One buffer: returns the callback's answer.
int runPass(VirtualStream& s, double now) {
    if (s.inChannels > 0) fillInput(s);
    for (auto& v : s.output) v = 0;
    PaStreamCallbackTimeInfo time{};
    time.currentTime = now;
    time.inputBufferAdcTime = now - s.latency;
    time.outputBufferDacTime = now + s.latency;
    const int result =
        s.callback(s.inChannels > 0 ? s.input.data() : nullptr, s.outChannels > 0 ? s.output.data() : nullptr,
                   kFramesPerBuffer, &time, 0, s.userData);
    if (!s.history.empty()) keepHistory(s);
    s.frames += kFramesPerBuffer;
    return result;
}

void clockThread(void* arg) {
    VirtualStream& s = *static_cast<VirtualStream*>(arg);
    const double period = static_cast<double>(kFramesPerBuffer) / kSampleRate;
    double next = platform::monotonicSeconds();
    while (loadAcquire(s.stopRequest) == 0) {
        if (runPass(s, next) != paContinue) {
            storeRelease(s.finished, 1);
            return;
        }
        next += period;
        // Far behind (a debugger, an overloaded machine): start afresh rather
        // than deliver a burst of late buffers.
        const double now = platform::monotonicSeconds();
        if (now - next > 8 * period) next = now;
        platform::sleepUntil(next);
    }
}

// ---- host side

VirtualStream* find(PaStream* handle) {
    for (auto& s : state().streams) {
        if (s.get() == handle) return s.get();
    }
    return nullptr;
}

// Ends the stream's passes; once this returns no callback runs for it.
void halt(VirtualStream& s) {
    if (!s.running) return;
    storeRelease(s.stopRequest, 1);
    if (!s.clock.isCurrent()) s.clock.join();
    s.running = false;
}

void closeAll() {
    for (auto& s : state().streams) halt(*s);
    state().streams.clear();
}

const VirtualDevice* device(PaDeviceIndex index) {
    const auto& devices = state().description.devices;
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return nullptr;
    return &devices[static_cast<std::size_t>(index)];
}

int channelCount(PaDeviceIndex index, bool input) {
    const VirtualDevice* d = device(index);
    if (d == nullptr) return -1;
    return static_cast<int>(input ? d->inputs.size() : d->outputs.size());
}

PaError vInitialize(const char* path) {
    DriverState& st = state();
    platform::Lock guard(st.lock);
    Description description;
    std::string problem;
    if (!loadDescription(path, description, problem)) {
        log::write("ASIO_Initialize: Error in virtual driver description %s: %s\n", path, problem.c_str());
        return paUnanticipatedHostError;
    }
    if (PaError fault = description.fault(FaultCall::Initialize); fault != paNoError) return fault;
    try {
        std::vector<PaDeviceInfo> infos;
        infos.reserve(description.devices.size());
        st.description = std::move(description);
        for (const auto& d : st.description.devices) {
            PaDeviceInfo info{};
            info.structVersion = 2;
            info.name = d.name.c_str();
            info.hostApi = 0;
            info.maxInputChannels = static_cast<int>(d.inputs.size());
            info.maxOutputChannels = static_cast<int>(d.outputs.size());
            info.defaultLowInputLatency = d.defaultLowInputLatency;
            info.defaultLowOutputLatency = d.defaultLowInputLatency;
            info.defaultHighInputLatency = 4 * d.defaultLowInputLatency;
            info.defaultHighOutputLatency = 4 * d.defaultLowInputLatency;
            info.defaultSampleRate = kSampleRate;
            infos.push_back(info);
        }
        st.infos = std::move(infos);
    } catch (const std::bad_alloc&) {
        st.description = Description{};
        st.infos.clear();
        return paInsufficientMemory;
    }
    st.started = true;
    return paNoError;
}

PaError vTerminate(bool last) {
    DriverState& st = state();
    platform::Lock guard(st.lock);
    const PaError fault = st.description.fault(FaultCall::Terminate);
    if (last) {
        // A failing terminate still stops the driver: the host cannot do
        // more than terminate, and a driver that stayed started would keep
        // its streams running behind a library that considers them gone.
        closeAll();
        st.infos.clear();
        st.description = Description{};
        st.started = false;
    }
    return fault;
}

PaDeviceIndex vDeviceCount() {
    const DriverState& st = state();
    if (PaError fault = st.description.fault(FaultCall::DeviceCount); fault != paNoError) return fault;
    return static_cast<PaDeviceIndex>(st.infos.size());
}

const PaDeviceInfo* vDeviceInfo(PaDeviceIndex index) {
    const auto& infos = state().infos;
    if (index < 0 || static_cast<std::size_t>(index) >= infos.size()) return nullptr;
    return &infos[static_cast<std::size_t>(index)];
}

PaError channelName(PaDeviceIndex index, int channel, const char** name, bool input) {
    const VirtualDevice* d = device(index);
    if (d == nullptr) return paInvalidDevice;
    const auto& names = input ? d->inputs : d->outputs;
    if (channel < 0 || static_cast<std::size_t>(channel) >= names.size()) return paInvalidChannelCount;
    if (name == nullptr) return paBadBufferPtr;
    *name = names[static_cast<std::size_t>(channel)].c_str();
    return paNoError;
}

PaError vInputChannelName(PaDeviceIndex index, int channel, const char** name) {
    return channelName(index, channel, name, true);
}
PaError vOutputChannelName(PaDeviceIndex index, int channel, const char** name) {
    return channelName(index, channel, name, false);
}

PaError vOpenStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                    double sampleRate, unsigned long framesPerBuffer, PaStreamFlags, PaStreamCallback* callback,
                    void* userData) {
    DriverState& st = state();
    platform::Lock guard(st.lock);
    if (stream == nullptr) return paBadStreamPtr;
    if (PaError fault = st.description.fault(FaultCall::OpenStream); fault != paNoError) return fault;

    OpenRequest request;
    try {
        if (PaError e = checkOpenRequest(input, output, channelCount, request); e != paNoError) return e;
    } catch (const std::bad_alloc&) {
        return paInsufficientMemory;
    }
    // One ASIO driver serves both directions of a stream.
    if (request.input.used && request.output.used && request.input.device != request.output.device)
        return paBadIODeviceCombination;
    if (request.input.used && request.input.format != base::kInputFormat) return paSampleFormatNotSupported;
    if (request.output.used && request.output.format != base::kOutputFormat) return paSampleFormatNotSupported;
    if (sampleRate != kSampleRate) return paInvalidSampleRate;
    if (framesPerBuffer != kFramesPerBuffer && framesPerBuffer != paFramesPerBufferUnspecified)
        return framesPerBuffer > kFramesPerBuffer ? paBufferTooBig : paBufferTooSmall;
    // Blocking streams are not offered.
    if (callback == nullptr) return paNullCallback;

    try {
        auto s = std::make_unique<VirtualStream>();
        const PaDeviceIndex index = request.input.used ? request.input.device : request.output.device;
        s->device = device(index);
        s->callback = callback;
        s->userData = userData;
        s->latency = s->device->defaultLowInputLatency;
        s->inChannels = request.input.channels;
        s->outChannels = request.output.channels;
        s->inSelectors = std::move(request.input.selectors);
        s->outSelectors = std::move(request.output.selectors);
        s->input.assign(kFramesPerBuffer * static_cast<std::size_t>(s->inChannels), 0);
        s->output.assign(kFramesPerBuffer * static_cast<std::size_t>(s->outChannels), 0);
        if (s->device->signal == Signal::Loopback) {
            s->historyChannels = static_cast<int>(s->device->outputs.size());
            s->history.assign(kFramesPerBuffer * s->device->outputs.size(), 0);
        }
        st.streams.push_back(std::move(s));
    } catch (const std::bad_alloc&) {
        return paInsufficientMemory;
    }
    *stream = st.streams.back().get();
    return paNoError;
}

// Runs op under the driver's lock on the stream behind handle; a handle the
// driver did not open, or has closed, answers paBadStreamPtr.
template <typename Op>
PaError withStream(PaStream* handle, Op op) {
    DriverState& st = state();
    platform::Lock guard(st.lock);
    VirtualStream* s = find(handle);
    if (s == nullptr) return paBadStreamPtr;
    return op(st, *s);
}

PaError vStartStream(PaStream* handle) {
    return withStream(handle, [](DriverState& st, VirtualStream& s) -> PaError {
        if (PaError fault = st.description.fault(FaultCall::StartStream); fault != paNoError) return fault;
        if (s.running) return paStreamIsNotStopped;
        s.clock.join();  // a thread that halt() could not wait for (it ran the caller)
        s.stopRequest = 0;
        s.finished = 0;
        s.manual = loadAcquire(manualClock) != 0;
        s.running = true;
        if (!s.manual && !s.clock.start(clockThread, &s)) {
            s.running = false;
            return paInsufficientMemory;
        }
        return paNoError;
    });
}

PaError vAbortStream(PaStream* handle) {
    return withStream(handle, [](DriverState& st, VirtualStream& s) -> PaError {
        if (PaError fault = st.description.fault(FaultCall::AbortStream); fault != paNoError) return fault;
        if (!s.running) return paStreamIsStopped;
        halt(s);
        return paNoError;
    });
}

PaError vCloseStream(PaStream* handle) {
    return withStream(handle, [](DriverState& st, VirtualStream& s) -> PaError {
        // A failing close still closes: the caller drops the handle whatever the
        // result, so a stream kept open here could never be closed again.
        halt(s);
        for (auto it = st.streams.begin(); it != st.streams.end(); ++it) {
            if (it->get() == &s) {
                st.streams.erase(it);
                break;
            }
        }
        return st.description.fault(FaultCall::CloseStream);
    });
}

PaError vIsStreamActive(PaStream* handle) {
    return withStream(handle, [](DriverState&, VirtualStream& s) -> PaError {
        return s.running && loadAcquire(s.finished) == 0 ? 1 : 0;
    });
}

PaError vIsStreamStopped(PaStream* handle) {
    return withStream(handle, [](DriverState&, VirtualStream& s) -> PaError { return s.running ? 0 : 1; });
}

}  // namespace

const Driver virtualDriver = {
    .name = "virtual",
    .initialize = vInitialize,
    .terminate = vTerminate,
    .deviceCount = vDeviceCount,
    .deviceInfo = vDeviceInfo,
    .inputChannelName = vInputChannelName,
    .outputChannelName = vOutputChannelName,
    .openStream = vOpenStream,
    .startStream = vStartStream,
    .abortStream = vAbortStream,
    .closeStream = vCloseStream,
    .isStreamActive = vIsStreamActive,
    .isStreamStopped = vIsStreamStopped,
};

namespace virtual_clock {

void useManualClock(bool on) { storeRelease(manualClock, on ? 1 : 0); }

int runBuffers(int buffers) {
    DriverState& st = state();
    platform::Lock guard(st.lock);
    int calls = 0;
    const double period = static_cast<double>(kFramesPerBuffer) / kSampleRate;
    for (int b = 0; b < buffers; ++b) {
        // By index: a callback may close streams (it runs under the recursive lock).
        for (std::size_t i = 0; i < st.streams.size(); ++i) {
            VirtualStream& s = *st.streams[i];
            if (!s.running || !s.manual || s.finished != 0) continue;
            const double now = static_cast<double>(s.frames) * (1.0 / kSampleRate) + period;
            ++calls;
            if (runPass(s, now) != paContinue) storeRelease(s.finished, 1);
        }
    }
    return calls;
}

}  // namespace virtual_clock
}  // namespace kemo::backend

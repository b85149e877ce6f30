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
// may call the back end, even to close other streams (not its own: closing
// waits for the stream's pass to end).
#include "backend/virtual/virtual_driver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "base/atomic.h"
#include "base/constants.h"
#include "base/log.h"
#include "virtual_model/signal.h"
#include "backend/driver.h"
#include "backend/virtual/virtual_clock.h"

namespace kemo::backend {
namespace {

using base::kFramesPerBuffer;
using base::kSampleRate;
using base::loadAcquire;

static_assert(virtual_model::kDeviceRate == kSampleRate, "the virtual devices run at the library's one rate");

using Lock = std::lock_guard<std::recursive_mutex>;

PaError faultOf(const VirtualDriverState& st, virtual_model::FaultCall call) {
    return static_cast<PaError>(st.description.fault(call));
}

// The dispatcher passes only handles of open streams.
VirtualStream& streamOf(PaStream* handle) { return *static_cast<VirtualStream*>(handle); }

void closeAll(VirtualDriverState& st) {
    for (auto& s : st.streams) stopPasses(*s);
    st.streams.clear();
}

const virtual_model::Device& deviceAt(const VirtualDriverState& st, PaDeviceIndex index) {
    return st.description.devices[static_cast<std::size_t>(index)];
}

PaError vInitialize() {
    VirtualDriverState& st = virtualDriverState();
    Lock guard(st.lock);
    // Unset since the back end chose this driver: that is no file either.
    const char* file = virtualDescriptionFile();
    const char* path = file != nullptr ? file : "";
    virtual_model::Description description;
    std::string problem;
    if (!virtual_model::loadDescription(path, description, problem)) {
        log::write("ASIO_Initialize: Error in virtual driver description %s: %s\n", path, problem.c_str());
        return paUnanticipatedHostError;
    }
    if (PaError fault = static_cast<PaError>(description.fault(virtual_model::FaultCall::Initialize));
        fault != paNoError)
        return fault;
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
        st.description = virtual_model::Description{};
        st.infos.clear();
        return paInsufficientMemory;
    }
    st.started = true;
    return paNoError;
}

PaError vTerminate(bool last) {
    VirtualDriverState& st = virtualDriverState();
    Lock guard(st.lock);
    const PaError fault = faultOf(st, virtual_model::FaultCall::Terminate);
    if (last) {
        // A failing terminate still stops the driver: the host cannot do
        // more than terminate, and a driver that stayed started would keep
        // its streams running behind a library that considers them gone.
        closeAll(st);
        st.infos.clear();
        st.description = virtual_model::Description{};
        st.started = false;
    }
    return fault;
}

PaDeviceIndex vDeviceCount() {
    const VirtualDriverState& st = virtualDriverState();
    if (PaError fault = faultOf(st, virtual_model::FaultCall::DeviceCount); fault != paNoError) return fault;
    return static_cast<PaDeviceIndex>(st.infos.size());
}

const PaDeviceInfo* vDeviceInfo(PaDeviceIndex index) {
    const auto& infos = virtualDriverState().infos;
    if (index < 0 || static_cast<std::size_t>(index) >= infos.size()) return nullptr;
    return &infos[static_cast<std::size_t>(index)];
}

PaError vInputChannelName(PaDeviceIndex index, int channel, const char** name) {
    *name = deviceAt(virtualDriverState(), index).inputs[static_cast<std::size_t>(channel)].c_str();
    return paNoError;
}
PaError vOutputChannelName(PaDeviceIndex index, int channel, const char** name) {
    *name = deviceAt(virtualDriverState(), index).outputs[static_cast<std::size_t>(channel)].c_str();
    return paNoError;
}

PaError vOpenStream(const OpenRequest& request, std::unique_ptr<GatedCallback> callback, PaStream** stream) {
    VirtualDriverState& st = virtualDriverState();
    Lock guard(st.lock);
    if (PaError fault = faultOf(st, virtual_model::FaultCall::OpenStream); fault != paNoError) return fault;
    const SideRequest& in = request.input;
    const SideRequest& out = request.output;
    // One ASIO driver serves both directions of a stream.
    if (in.used() && out.used() && in.device != out.device) return paBadIODeviceCombination;
    if (in.used() && in.format != base::kInputFormat) return paSampleFormatNotSupported;
    if (out.used() && out.format != base::kOutputFormat) return paSampleFormatNotSupported;
    if (request.sampleRate != kSampleRate) return paInvalidSampleRate;
    if (request.framesPerBuffer != kFramesPerBuffer && request.framesPerBuffer != paFramesPerBufferUnspecified)
        return request.framesPerBuffer > kFramesPerBuffer ? paBufferTooBig : paBufferTooSmall;

    try {
        auto s = std::make_unique<VirtualStream>();
        s->device = &deviceAt(st, in.used() ? in.device : out.device);
        s->callback = std::move(callback);
        s->callback->setOutputFrameBytes(sizeof(std::int16_t) * static_cast<std::size_t>(out.channels));
        s->latency = s->device->defaultLowInputLatency;
        s->inChannels = in.channels;
        s->outChannels = out.channels;
        s->inSelectors = in.selectors;
        s->outSelectors = out.selectors;
        s->input.assign(kFramesPerBuffer * static_cast<std::size_t>(s->inChannels), 0);
        s->output.assign(kFramesPerBuffer * static_cast<std::size_t>(s->outChannels), 0);
        if (s->device->signal == virtual_model::Signal::Loopback) {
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

// Runs op under the driver's lock on the stream behind handle.
template <typename Op>
PaError withStream(PaStream* handle, Op op) {
    VirtualDriverState& st = virtualDriverState();
    Lock guard(st.lock);
    return op(st, streamOf(handle));
}

PaError vStartStream(PaStream* handle) {
    return withStream(handle, [](VirtualDriverState& st, VirtualStream& s) -> PaError {
        if (PaError fault = faultOf(st, virtual_model::FaultCall::StartStream); fault != paNoError) return fault;
        if (s.running) return paStreamIsNotStopped;
        return startPasses(s) ? paNoError : paInsufficientMemory;
    });
}

PaError vAbortStream(PaStream* handle) {
    return withStream(handle, [](VirtualDriverState& st, VirtualStream& s) -> PaError {
        if (PaError fault = faultOf(st, virtual_model::FaultCall::AbortStream); fault != paNoError) return fault;
        if (!s.running) return paStreamIsStopped;
        stopPasses(s);
        return paNoError;
    });
}

PaError vCloseStream(PaStream* handle) {
    return withStream(handle, [](VirtualDriverState& st, VirtualStream& s) -> PaError {
        // A failing close still closes: the caller drops the handle whatever the
        // result, so a stream kept open here could never be closed again.
        stopPasses(s);
        for (auto it = st.streams.begin(); it != st.streams.end(); ++it) {
            if (it->get() == &s) {
                st.streams.erase(it);
                break;
            }
        }
        return faultOf(st, virtual_model::FaultCall::CloseStream);
    });
}

PaError vIsStreamActive(PaStream* handle) {
    return withStream(handle, [](VirtualDriverState&, VirtualStream& s) -> PaError {
        return s.running && loadAcquire(s.finished) == 0 ? 1 : 0;
    });
}

PaError vIsStreamStopped(PaStream* handle) {
    return withStream(handle, [](VirtualDriverState&, VirtualStream& s) -> PaError { return s.running ? 0 : 1; });
}

}  // namespace

// Never destroyed: a host may end the process with streams running, and
// destroying their records would join clock threads that nothing stops.
VirtualDriverState& virtualDriverState() {
    static VirtualDriverState* s = new VirtualDriverState;
    return *s;
}

const char* virtualDescriptionFile() {
    const char* file = std::getenv("KEMOASIO_VIRTUAL_DRIVERS");
    return file != nullptr && file[0] != '\0' ? file : nullptr;
}

const Driver virtualDriver = {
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

}  // namespace kemo::backend

// The dispatcher: counts the back end's starts, chooses the driver when the
// count goes from 0 to 1, checks every call once for what is the same for
// every driver (driver.h), and holds each stream's callback gate. Until the
// first start (and after the last terminate) every call answers as
// PortAudio does before Pa_Initialize.
#include "backend/backend.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "backend/driver.h"
#include "backend/gated_callback.h"
#include "backend/notes.h"
#include "backend/open_request.h"
#include "backend/platform/monotonic_clock.h"

namespace kemo::backend {
namespace {

// A started stream's callback as the host's calls have seen it run.
struct Watch {
    bool started = false;           // started and not aborted since
    std::uint32_t passes = 0;       // the gate's pass count at the last look
    double lookedAt = 0;            // when the last look was
    double movedAt = 0;             // when the last pass came, as far as the looks can tell
    double pacedFrom = 0;           // a time at which the count was pacedPasses: the
    std::uint32_t pacedPasses = 0;  //   stream's pace is counted on from there
    bool stalled = false;           // a stall has been noted and has not ended
    DropoutCounter::Totals noted;   // the gaps reported so far
};

struct OpenStream {
    PaStream* handle;         // the driver's, handed to the caller as it is
    GatedCallback* callback;  // owned by the driver (driver.h)
    std::string device;       // its name, for the notes
    double stallSeconds;
    double bufferSeconds;  // one buffer's time: the pace of its passes
    Watch watch;
};

const Driver* current = nullptr;
int starts = 0;
// The streams the caller holds handles to. Never destroyed: a host thread
// may still be inside a call while another thread ends the process with
// exit() and the static destructors run.
std::vector<OpenStream>& streams = *new std::vector<OpenStream>;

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

const char* deviceName(const OpenStream& s) { return s.device.c_str(); }

void startWatching(OpenStream& s) {
    Watch& w = s.watch;
    w.started = true;
    w.passes = w.pacedPasses = s.callback->gate().passCount();
    w.lookedAt = w.movedAt = w.pacedFrom = platform::monotonicSeconds();
    w.stalled = false;
}

// When the last of the passes seen at `time` came. The audio thread keeps
// no clock, so the time is inferred: the passes came after the previous
// look and by `time`, and at the stream's pace they would have reached the
// count at pacedFrom + (passes - pacedPasses) buffers. A look that finds
// the pace close to now (a quarter of the stall time) starts the pace
// afresh from now, so a driver clock a little slower or faster than ours,
// or buffers it dropped, cannot add up over hours into a stall that is not
// there; a stall therefore shows at most a quarter of its time late.
double lastPassTime(OpenStream& s, std::uint32_t passes, double time) {
    Watch& w = s.watch;
    const double paced = w.pacedFrom + static_cast<double>(passes - w.pacedPasses) * s.bufferSeconds;
    double last = std::clamp(paced, w.lookedAt, time);
    if (time - last < 0.25 * s.stallSeconds) last = time;
    if (last != paced) {
        w.pacedFrom = last;
        w.pacedPasses = passes;
    }
    return last;
}

// Looks at the stream's callback: notes a stall once when it begins and
// once when it ends, and the gaps counted since the last look.
void look(OpenStream& s) {
    Watch& w = s.watch;
    const DropoutCounter::Totals now = s.callback->dropouts().totals();
    if (now.gaps != w.noted.gaps) {
        const std::uint32_t gaps = now.gaps - w.noted.gaps;
        addNote("%s: %u dropout%s, %u frames lost", deviceName(s), gaps, gaps == 1 ? "" : "s",
                now.frames - w.noted.frames);
        w.noted = now;
    }
    if (!w.started) return;
    const double time = platform::monotonicSeconds();
    const std::uint32_t passes = s.callback->gate().passCount();
    if (passes != w.passes) {
        if (w.stalled) {
            addNote("%s: audio comes from the driver again after %.1f s without", deviceName(s), time - w.movedAt);
            w.stalled = false;
            w.movedAt = w.pacedFrom = time;
            w.pacedPasses = passes;
        } else {
            w.movedAt = lastPassTime(s, passes, time);
        }
        w.passes = passes;
    }
    if (!w.stalled && time - w.movedAt >= s.stallSeconds) {
        // The stall as its rule counts it: the line is the same however late the call that sees it.
        addNote("%s: no audio has come from the driver for %.1f s", deviceName(s), s.stallSeconds);
        w.stalled = true;
    }
    w.lookedAt = time;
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
        gated->dropouts().setSampleRate(sampleRate);
        GatedCallback* kept = gated.get();
        const PaDeviceInfo* info =
            current->deviceInfo(request.input.used() ? request.input.device : request.output.device);
        std::string device = info != nullptr && info->name != nullptr ? info->name : "(unknown device)";
        streams.reserve(streams.size() + 1);  // so that keeping it below cannot fail
        PaStream* opened = nullptr;
        if (PaError e = current->openStream(request, std::move(gated), &opened); e != paNoError) return e;
        streams.push_back({opened, kept, std::move(device), stallSeconds(sampleRate, framesPerBuffer),
                           sampleRate > 0 ? static_cast<double>(framesPerBuffer) / sampleRate : 0, Watch{}});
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
        if (stopped == 1) {
            s.callback->gate().open();
            s.callback->dropouts().restart();
        }
        const PaError e = current->startStream(s.handle);
        if (e == paNoError) startWatching(s);
        return e;
    });
}

PaError abortStream(PaStream* stream) {
    return withStream(stream, [](OpenStream& s) {
        s.callback->gate().shut();
        s.watch.started = false;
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
    return withStream(stream, [](OpenStream& s) {
        const PaError active = current->isStreamActive(s.handle);
        if (active != 1) return active;
        look(s);
        return s.watch.stalled ? 0 : 1;
    });
}

PaError isStreamStopped(PaStream* stream) {
    return withStream(stream, [](OpenStream& s) { return current->isStreamStopped(s.handle); });
}

double stallSeconds(double sampleRate, unsigned long framesPerBuffer) {
    const double buffers = sampleRate > 0 ? 8.0 * static_cast<double>(framesPerBuffer) / sampleRate : 0;
    return std::max(1.0, buffers);
}

void takeNotes(const std::function<void(const char* note)>& deliver) {
    if (current != nullptr)
        for (auto& s : streams) look(s);
    deliverNotes(deliver);
}

std::vector<StreamStats> streamStats() {
    std::vector<StreamStats> stats;
    if (current == nullptr) return stats;
    const double time = platform::monotonicSeconds();
    for (auto& s : streams) {
        look(s);
        const DropoutCounter::Totals t = s.callback->dropouts().totals();
        stats.push_back({deviceName(s), t.gaps, t.frames, s.watch.stalled ? time - s.watch.movedAt : 0.0});
    }
    return stats;
}

}  // namespace kemo::backend

// Soak: the typical road for a long while on a private JACK server (dummy
// driver, 48000 Hz, 256 frames), through the exported functions as a host
// takes it: a generic device of 8 inputs and 8 outputs, four input records
// (pairs 1-2 to 7-8) and four output records, the stream's own output ports
// connected back to its input ports, and a host thread at an irregular pace.
// Each output pair plays a numbered sequence of frames; each input pair must
// bring it back frame after frame.
//
//   soak [--seconds N]   (default 120)
//
// Prints the frames checked, lost, repeated and corrupted; the silent frames
// (an output record the host let run dry); the xruns, as PortAudio's status
// flags handed to the stream callback and as the JACK server's own count;
// and the process's CPU time. Exits 1 when a frame was lost, repeated or
// corrupted, or the audio did not come back.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include <jack/jack.h>
#include <portaudio.h>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"
#include "support/jack_server_fixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kemo::test::streamPorts;

// --- PortAudio's status flags, as the stream callback receives them -------
//
// The program's wrapper of Pa_OpenStream (below) hands PortAudio a callback
// of its own that counts the flags and calls the library's callback; nothing
// else changes.

struct FlagCounts {
    std::atomic<long> inputUnderflow{0}, inputOverflow{0}, outputUnderflow{0}, outputOverflow{0}, priming{0};
    std::atomic<long> callbacks{0};
};
FlagCounts flags;

struct Wrapped {
    PaStreamCallback* callback = nullptr;
    void* userData = nullptr;
};
Wrapped wrapped[32];  // one per stream opened; the library opens one here
std::atomic<int> wrappedCount{0};

void count(std::atomic<long>& c) { c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

int countingCallback(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                     PaStreamCallbackFlags status, void* user) {
    const auto* w = static_cast<const Wrapped*>(user);
    if (status & paInputUnderflow) count(flags.inputUnderflow);
    if (status & paInputOverflow) count(flags.inputOverflow);
    if (status & paOutputUnderflow) count(flags.outputUnderflow);
    if (status & paOutputOverflow) count(flags.outputOverflow);
    if (status & paPrimingOutput) count(flags.priming);
    count(flags.callbacks);
    return w->callback(in, out, frames, time, status, w->userData);
}

}  // namespace

// PortAudio is linked in statically: the link wraps Pa_OpenStream
// (-Wl,--wrap=Pa_OpenStream), so the library's calls come here and
// __real_Pa_OpenStream is PortAudio's own.
extern "C" PaError __real_Pa_OpenStream(PaStream** stream, const PaStreamParameters* input,
                                        const PaStreamParameters* output, double sampleRate,
                                        unsigned long framesPerBuffer, PaStreamFlags streamFlags,
                                        PaStreamCallback* callback, void* userData);

extern "C" PaError __wrap_Pa_OpenStream(PaStream** stream, const PaStreamParameters* input,
                                        const PaStreamParameters* output, double sampleRate,
                                        unsigned long framesPerBuffer, PaStreamFlags streamFlags,
                                        PaStreamCallback* callback, void* userData) {
    const int slot = wrappedCount.load();
    if (callback == nullptr || slot >= 32)
        return __real_Pa_OpenStream(stream, input, output, sampleRate, framesPerBuffer, streamFlags, callback,
                                    userData);
    wrapped[slot] = {callback, userData};
    wrappedCount.store(slot + 1);
    return __real_Pa_OpenStream(stream, input, output, sampleRate, framesPerBuffer, streamFlags, &countingCallback,
                                &wrapped[slot]);
}

namespace {

constexpr int kPairs = 4;
constexpr int kPeriod = 16000;  // the sequence wraps after this many frames

// Frame m of a pair: m's place in the sequence on the left, its negation on the right.
std::int16_t sequenceValue(std::uint64_t m) { return static_cast<std::int16_t>(1 + m % kPeriod); }

// 16-bit samples come back as 32-bit ones, give or take PortAudio's rounding.
long asPlayed(std::int32_t sample) { return std::lround(static_cast<double>(sample) / 65536.0); }

struct Record {
    std::vector<unsigned char> storage;
    Rwbl rwbl{};
    Record(std::int32_t direction, std::int32_t chans, std::int32_t bytes) : storage(static_cast<std::size_t>(bytes)) {
        RingBuffer_Initialize(&rwbl.ring, bytes, storage.data());
        rwbl.direction = direction;
        rwbl.chans = chans;
    }
};

// What one input pair brought back.
struct PairCheck {
    bool started = false;
    long previous = 0;
    long checked = 0, lost = 0, repeated = 0, corrupted = 0, silent = 0;

    void frame(std::int32_t leftSample, std::int32_t rightSample) {
        const long left = asPlayed(leftSample), right = asPlayed(rightSample);
        if (!started) {
            // Until both connections of the pair carry the sequence.
            if (left == 0 || right == 0) return;
            started = true;
            previous = left;
            ++checked;
            return;
        }
        ++checked;
        if (left == 0 && right == 0) {
            ++silent;
            return;
        }
        if (right != -left || left < 1 || left > kPeriod) {
            ++corrupted;
            return;
        }
        const long step = ((left - previous) % kPeriod + kPeriod) % kPeriod;
        if (step == 1) {
        } else if (step == 0 || step > kPeriod / 2) {
            ++repeated;
        } else {
            lost += step - 1;
        }
        previous = left;
    }
};

std::atomic<long> serverXruns{0};
int onXrun(void*) {
    count(serverXruns);
    return 0;
}

double cpuSeconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

int fail(const char* what) {
    std::fprintf(stderr, "soak: %s\n", what);
    ASIO_Terminate();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 120;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: soak [--seconds N]\n");
            return 2;
        }
    }

    kemo::test::JackServer& server = kemo::test::jackServer();
    if (!server.failure().empty()) return fail(server.failure().c_str());
    // A client of the soak's own that only counts the server's xruns.
    jack_status_t status{};
    jack_client_t* watcher = jack_client_open(
        "soak-xruns", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, server.name().c_str());
    if (watcher == nullptr || jack_set_xrun_callback(watcher, onXrun, nullptr) != 0 || jack_activate(watcher) != 0)
        return fail("cannot watch the JACK server's xruns");
    unsetenv("KEMOASIO_VIRTUAL_DRIVERS");
    std::string why;
    const PaDeviceIndex device =
        kemo::test::startWithJackDevice([] { return ASIO_Initialize() == 0; }, [] { ASIO_Terminate(); }, why);
    if (device == paNoDevice || device >= 32) return fail(("no JACK device: " + why).c_str());

    static GenericDeviceInfo info;  // 133 kB: not on the stack
    if (ASIO_GetGenericDeviceInfo(&info) != 0) return fail("ASIO_GetGenericDeviceInfo failed");
    GenericDeviceSetup setup{};
    setup.deviceNumber = device + 1;
    std::memcpy(setup.name, info.devices[device].name, sizeof info.devices[device].name);
    setup.micCount = 8;
    setup.analogOutCount = 8;
    for (int c = 0; c < 8; ++c) {
        setup.micChannels[c] = c + 1;
        setup.analogOutChannels[c] = c + 1;
    }

    // Input records hold 16384 frames (341 ms), output records 8192 (171 ms):
    // more than the host's longest pause.
    std::vector<std::unique_ptr<Record>> inputs, outputs;
    Rwbl* handle = nullptr;
    for (int j = 0; j < kPairs; ++j) {
        inputs.push_back(std::make_unique<Record>(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12 + j, 1 << 17));
        outputs.push_back(std::make_unique<Record>(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12 + j, 1 << 15));
        if (ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG18, &inputs.back()->rwbl, &handle) != 0 ||
            ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG18, &outputs.back()->rwbl, &handle) != 0)
            return fail("an open was refused");
    }

    std::uint64_t played[kPairs] = {};
    auto topUp = [&] {
        std::int16_t frame[2];
        for (int j = 0; j < kPairs; ++j) {
            RingBuffer& ring = outputs[static_cast<std::size_t>(j)]->rwbl.ring;
            for (std::int32_t room = RingBuffer_GetWriteAvailable(&ring) / 4; room > 0; --room) {
                frame[0] = sequenceValue(played[j]);
                frame[1] = static_cast<std::int16_t>(-frame[0]);
                RingBuffer_Write(&ring, frame, 4);
                ++played[j];
            }
        }
    };
    topUp();
    if (ASIO_StartStream(handle) != 0) return fail("ASIO_StartStream failed");

    // The stream's outputs back to its inputs, device channel for channel.
    const std::vector<std::string> outs = streamPorts(server.client(), JackPortIsOutput);
    const std::vector<std::string> ins = streamPorts(server.client(), JackPortIsInput);
    if (outs.size() < 8 || ins.size() < 8) return fail("the stream's JACK ports are missing");
    for (std::size_t c = 0; c < 8; ++c)
        if (jack_connect(server.client(), outs[c].c_str(), ins[c].c_str()) != 0) return fail("jack_connect failed");

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const long xrunsBefore = serverXruns.load();
    PairCheck checks[kPairs];
    std::mt19937 rng(2026);
    std::vector<std::int32_t> samples(1 << 15);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto nextReport = start + 10s;
    while (Clock::now() < end) {
        topUp();
        for (int j = 0; j < kPairs; ++j) {
            RingBuffer& ring = inputs[static_cast<std::size_t>(j)]->rwbl.ring;
            for (;;) {
                const std::int32_t got = RingBuffer_Read(&ring, samples.data(),
                                                         static_cast<std::int32_t>(samples.size() * sizeof samples[0]));
                for (std::int32_t f = 0; f < got / 8; ++f)
                    checks[j].frame(samples[static_cast<std::size_t>(2 * f)],
                                    samples[static_cast<std::size_t>(2 * f + 1)]);
                if (got < static_cast<std::int32_t>(samples.size() * sizeof samples[0])) break;
            }
        }
        // An irregular host: mostly short naps, now and then a long one.
        const int pause = rng() % 20 == 0 ? 40 + static_cast<int>(rng() % 30) : static_cast<int>(rng() % 15);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        if (Clock::now() >= nextReport) {
            long lost = 0, repeated = 0;
            for (const auto& c : checks) {
                lost += c.lost;
                repeated += c.repeated;
            }
            std::printf("soak: %.0f s, lost %ld, repeated %ld\n",
                        std::chrono::duration<double>(Clock::now() - start).count(), lost, repeated);
            std::fflush(stdout);
            nextReport += 10s;
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);

    ASIO_AbortStream(handle);
    for (auto& r : inputs) ASIO_CloseAudioStream(&r->rwbl);
    for (auto& r : outputs) ASIO_CloseAudioStream(&r->rwbl);
    ASIO_Terminate();
    jack_client_close(watcher);

    long checked = 0, lost = 0, repeated = 0, corrupted = 0, silent = 0, minChecked = -1;
    for (const auto& c : checks) {
        checked += c.checked;
        lost += c.lost;
        repeated += c.repeated;
        corrupted += c.corrupted;
        silent += c.silent;
        minChecked = minChecked < 0 ? c.checked : std::min(minChecked, c.checked);
    }
    const double user = cpuSeconds(after.ru_utime) - cpuSeconds(before.ru_utime);
    const double system = cpuSeconds(after.ru_stime) - cpuSeconds(before.ru_stime);
    std::printf("soak: %.1f s on PortAudio/JACK (dummy driver, 48000 Hz, 256 frames), 8+8 channels, %d+%d records\n",
                wall, kPairs, kPairs);
    std::printf("frames checked: %ld (%ld per input pair at least)\n", checked, minChecked);
    std::printf("lost frames: %ld, repeated frames: %ld, corrupted frames: %ld, silent frames: %ld\n", lost, repeated,
                corrupted, silent);
    std::printf(
        "xruns: PortAudio status flags in %ld callbacks: input underflow %ld, input overflow %ld, "
        "output underflow %ld, output overflow %ld, priming %ld; JACK server xruns %ld\n",
        flags.callbacks.load(), flags.inputUnderflow.load(), flags.inputOverflow.load(), flags.outputUnderflow.load(),
        flags.outputOverflow.load(), flags.priming.load(), serverXruns.load() - xrunsBefore);
    std::printf("CPU time: user %.2f s, system %.2f s (%.1f %% of one core)\n", user, system,
                100.0 * (user + system) / wall);

    // At least half the run's frames must have come back on every pair.
    if (static_cast<double>(minChecked) < 0.5 * 48000.0 * seconds) {
        std::fprintf(stderr, "soak: the sequence came back on too few frames\n");
        return 1;
    }
    if (lost != 0 || repeated != 0 || corrupted != 0) {
        std::fprintf(stderr, "soak: frames were lost, repeated or corrupted\n");
        return 1;
    }
    return 0;
}

// What the real ASIO path costs per buffer switch, and how that compares
// with what a buffer switch must cost anyway. The virtual ASIO driver times
// each switch itself, from its call of the host's buffer switch to the
// return (KEMOASIO_ASIO_TIMING), on the typical road widened to a whole
// Fast Track Ultra: 8 inputs and 8 outputs, 256 frames. The hosts run it
// in turn, in rounds of 1 s each, so that a change in the machine's load
// falls on each:
//   the driver alone:  an ASIO host whose switch returns at once;
//   the copy:          an ASIO host whose switch copies the driver's 16
//                      buffers plainly (what any host must at least do);
//   PortAudio's:       PortAudio's ASIO host API with an empty callback and
//                      the library's stream settings;
//   PortAudio copying: the same with a callback that does the library's
//                      job plainly: each input pair's frames into a ring
//                      buffer of its own, each output pair's from one,
//                      zeros where a ring buffer ran short, the ring buffers
//                      drained and filled by a host thread;
//   ours:              the library (KemoASIO.dll) with 4 input and 4 output
//                      records, the same host thread draining and filling
//                      them;
//   ours before:       when KemoASIO_before.dll (an earlier build of the
//                      library) lies beside the program, the same with it.
// Each round's median switch is taken per host; a ratio is taken within
// each round, and printed with its median, least and greatest over the
// rounds, one line a figure:  <what>: = R median (min A, max B)
//
// Run under Wine with the driver registered from ftu.json:
//   virtual_asio/bench/run-asio-bench [seconds per host]
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <pa_asio.h>
#include <portaudio.h>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"
#include "raw_asio_host.h"

namespace {

using kemo::asio_bench::SwitchWork;

constexpr const char* kDriverName = "M-Audio USB 2.0 ASIO";
constexpr int kChannels = 8;
constexpr int kPairs = 4;
constexpr std::int32_t kRingBytes = 1 << 20;
constexpr unsigned long kFrames = 256;
constexpr unsigned kRoundMilliseconds = 1000;

enum Host { kDriverAlone, kCopy, kPortAudio, kPortAudioCopying, kOurs, kOursBefore, kHosts };
const char* const kHostFiles[kHosts] = {"driver-alone",      "copy", "portaudio",
                                        "portaudio-copying", "ours", "ours-before"};
const char* const kHostNames[kHosts] = {
    "the driver alone (empty switch)", "the copy (driver buffers copied plainly)",
    "PortAudio (empty callback)",      "PortAudio copying into ring buffers",
    "ours (PortAudio + the library)",  "ours before (an earlier build of the library)"};

struct Record {
    Rwbl rwbl{};
    std::vector<unsigned char> storage = std::vector<unsigned char>(kRingBytes);
};

// PortAudio's ASIO host API on the same device with the library's stream
// settings (formats, selectors, latency, paClipOff) and a callback that
// does nothing.
int emptyCallback(const void*, void*, unsigned long, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void*) {
    return paContinue;
}

// The library's job done plainly: input pair p's frames (8 bytes at 8p of
// each 32-byte frame) go into ring buffer p, output pair p's (4 bytes at 4p
// of each 16-byte frame) come from output ring buffer p, zeros where it
// holds too little. Every transfer is of whole frames, so each region holds
// whole frames too.
struct CopyingHost {
    std::vector<Record>* in;
    std::vector<Record>* out;
};

int copyingCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* userData) {
    const auto& host = *static_cast<const CopyingHost*>(userData);
    const auto* from = static_cast<const unsigned char*>(input);
    auto* to = static_cast<unsigned char*>(output);
    const auto want = static_cast<std::int32_t>(frames);
    for (std::size_t p = 0; p < kPairs; ++p) {
        RingBuffer& ring = (*host.in)[p].rwbl.ring;
        void* data[2];
        std::int32_t size[2];
        RingBuffer_GetWriteRegions(&ring, want * 8, &data[0], &size[0], &data[1], &size[1]);
        std::size_t f = 0;
        for (int r = 0; r < 2; ++r) {
            auto* d = static_cast<unsigned char*>(data[r]);
            for (std::int32_t k = 0; k < size[r] / 8; ++k, ++f) std::memcpy(d + k * 8, from + f * 32 + p * 8, 8);
        }
        RingBuffer_AdvanceWriteIndex(&ring, static_cast<std::int32_t>(f * 8));
    }
    for (std::size_t p = 0; p < kPairs; ++p) {
        RingBuffer& ring = (*host.out)[p].rwbl.ring;
        void* data[2];
        std::int32_t size[2];
        RingBuffer_GetReadRegions(&ring, want * 4, &data[0], &size[0], &data[1], &size[1]);
        std::size_t f = 0;
        for (int r = 0; r < 2; ++r) {
            const auto* d = static_cast<const unsigned char*>(data[r]);
            for (std::int32_t k = 0; k < size[r] / 4; ++k, ++f) std::memcpy(to + f * 16 + p * 4, d + k * 4, 4);
        }
        RingBuffer_AdvanceReadIndex(&ring, static_cast<std::int32_t>(f * 4));
        for (; f < frames; ++f) std::memset(to + f * 16 + p * 4, 0, 4);
    }
    return paContinue;
}

// The host thread of the library's records and of the copying host's ring
// buffers alike: drains the input ones and fills the output ones every 2 ms.
void hostThreadFor(std::vector<Record>& in, std::vector<Record>& out, unsigned milliseconds) {
    std::vector<unsigned char> scratch(kRingBytes, 0);
    const DWORD begin = GetTickCount();
    while (GetTickCount() - begin < milliseconds) {
        for (std::size_t p = 0; p < kPairs; ++p) {
            Rwbl& i = in[p].rwbl;
            Rwbl& o = out[p].rwbl;
            RingBuffer_Read(&i.ring, scratch.data(), RingBuffer_GetReadAvailable(&i.ring));
            RingBuffer_Write(&o.ring, scratch.data(), RingBuffer_GetWriteAvailable(&o.ring));
        }
        Sleep(2);
    }
}

void initializeRecords(std::vector<Record>& in, std::vector<Record>& out) {
    for (std::size_t p = 0; p < kPairs; ++p) {
        for (auto* r : {&in[p], &out[p]}) {
            r->rwbl = Rwbl{};
            RingBuffer_Initialize(&r->rwbl.ring, kRingBytes, r->storage.data());
            r->rwbl.chans = static_cast<int32_t>(p);
        }
        in[p].rwbl.direction = KEMO_DIRECTION_INPUT;
        out[p].rwbl.direction = KEMO_DIRECTION_OUTPUT;
    }
}

// PortAudio with the empty callback, or with the copying one and the host
// thread.
bool runPortAudio(bool copying, std::vector<Record>& in, std::vector<Record>& out, unsigned milliseconds) {
    if (Pa_Initialize() != paNoError) return false;
    PaDeviceIndex device = paNoDevice;
    for (PaDeviceIndex d = 0; d < Pa_GetDeviceCount(); ++d) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
        if (info != nullptr && std::strcmp(info->name, kDriverName) == 0) device = d;
    }
    bool ok = device != paNoDevice;
    if (ok) {
        int selectors[kChannels];
        for (int c = 0; c < kChannels; ++c) selectors[c] = c;
        PaAsioStreamInfo asio{sizeof(PaAsioStreamInfo), paASIO, 1, paAsioUseChannelSelectors, selectors};
        const PaTime latency = Pa_GetDeviceInfo(device)->defaultLowInputLatency;
        const PaStreamParameters inParameters{device, kChannels, paInt32, latency, &asio};
        const PaStreamParameters outParameters{device, kChannels, paInt16, latency, &asio};
        initializeRecords(in, out);
        CopyingHost host{&in, &out};
        PaStream* stream = nullptr;
        ok = Pa_OpenStream(&stream, &inParameters, &outParameters, 48000.0, kFrames, paClipOff,
                           copying ? copyingCallback : emptyCallback, &host) == paNoError;
        if (ok && Pa_StartStream(stream) == paNoError) {
            if (copying) {
                hostThreadFor(in, out, milliseconds);
            } else {
                Sleep(milliseconds);
            }
            Pa_AbortStream(stream);
        } else {
            ok = false;
        }
        if (stream != nullptr) Pa_CloseStream(stream);
    }
    Pa_Terminate();
    if (!ok) std::fprintf(stderr, "asio_path_bench: PortAudio would not run \"%s\"\n", kDriverName);
    return ok;
}

// The library's exports the bench calls: the DLL it is linked with, or an
// earlier build loaded beside it.
struct Library {
    decltype(&ASIO_Initialize) initialize;
    decltype(&ASIO_OpenGenericAudioStream) openGeneric;
    decltype(&ASIO_StartStream) start;
    decltype(&ASIO_AbortStream) abort;
    decltype(&ASIO_CloseAudioStream) close;
    decltype(&ASIO_Terminate) terminate;
};

const Library kLinked{ASIO_Initialize,  ASIO_OpenGenericAudioStream, ASIO_StartStream,
                      ASIO_AbortStream, ASIO_CloseAudioStream,       ASIO_Terminate};

template <class F>
bool bind(HMODULE module, const char* name, F& f) {
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return f != nullptr;
}

// KemoASIO_before.dll beside the program, when it is there.
bool loadBefore(Library& l) {
    HMODULE m = LoadLibraryA("KemoASIO_before.dll");
    return m != nullptr && bind(m, "ASIO_Initialize", l.initialize) &&
           bind(m, "ASIO_OpenGenericAudioStream", l.openGeneric) && bind(m, "ASIO_StartStream", l.start) &&
           bind(m, "ASIO_AbortStream", l.abort) && bind(m, "ASIO_CloseAudioStream", l.close) &&
           bind(m, "ASIO_Terminate", l.terminate);
}

// The library on the same device, the host thread draining the input
// records and keeping the output records full, as a host does.
bool runLibrary(const Library& lib, std::vector<Record>& in, std::vector<Record>& out, unsigned milliseconds) {
    if (lib.initialize() != 0) {
        std::fprintf(stderr, "asio_path_bench: ASIO_Initialize failed\n");
        return false;
    }
    GenericDeviceSetup setup{};
    setup.deviceNumber = 1;
    std::strcpy(setup.name, kDriverName);
    setup.micCount = kChannels;
    setup.analogOutCount = kChannels;
    for (int c = 0; c < kChannels; ++c) setup.micChannels[c] = setup.analogOutChannels[c] = c + 1;
    Rwbl* handle = nullptr;
    bool ok = true;
    initializeRecords(in, out);
    for (std::size_t p = 0; p < kPairs; ++p) {
        ok = ok && lib.openGeneric(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG18, &in[p].rwbl, &handle) == 0 &&
             lib.openGeneric(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG18, &out[p].rwbl, &handle) == 0;
    }
    if (ok && lib.start(handle) == 0) {
        hostThreadFor(in, out, milliseconds);
        lib.abort(handle);
    } else {
        std::fprintf(stderr, "asio_path_bench: the library would not open or start the stream\n");
        ok = false;
    }
    for (std::size_t p = 0; p < kPairs; ++p) {
        lib.close(&in[p].rwbl);
        lib.close(&out[p].rwbl);
    }
    lib.terminate();
    return ok;
}

std::vector<double> readDurations(const std::string& path) {
    std::vector<double> v;
    std::ifstream file(path);
    for (long long ns; file >> ns;) v.push_back(static_cast<double>(ns));
    return v;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[i];
}

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {percentile(v, 0.5), v.front(), v.back()};
}

void printRatio(const char* what, const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = a[i] / b[i];
    const Spread s = spread(r);
    std::printf("%s: = %.2f median (min %.2f, max %.2f)\n", what, s.median, s.min, s.max);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const char* timing = std::getenv("KEMOASIO_ASIO_TIMING");
    if (timing == nullptr || std::getenv("KEMOASIO_ASIO_DRIVERS") == nullptr) {
        std::fprintf(stderr, "asio_path_bench: set KEMOASIO_ASIO_DRIVERS and KEMOASIO_ASIO_TIMING (run-asio-bench)\n");
        return 2;
    }
    Library before{};
    const bool hasBefore = loadBefore(before);
    const int hosts = hasBefore ? kHosts : kOursBefore;
    const int rounds = std::max(1, static_cast<int>(seconds * 1000.0 / kRoundMilliseconds + 0.5));
    std::vector<Record> in(kPairs), out(kPairs);
    // medians[host][round]: the median switch of each host's round. The
    // driver reads the variable at every start: each run gets a file.
    std::vector<double> medians[kHosts];
    std::vector<double> all[kHosts];
    for (int round = 0; round < rounds; ++round) {
        for (int h = 0; h < hosts; ++h) {
            const std::string file = std::string(timing) + "." + kHostFiles[h] + "." + std::to_string(round);
            DeleteFileA(file.c_str());
            SetEnvironmentVariableA("KEMOASIO_ASIO_TIMING", file.c_str());
            bool ok = false;
            switch (h) {
            case kDriverAlone: ok = runRawHost(kDriverName, SwitchWork::Nothing, kRoundMilliseconds); break;
            case kCopy: ok = runRawHost(kDriverName, SwitchWork::PlainCopy, kRoundMilliseconds); break;
            case kPortAudio: ok = runPortAudio(false, in, out, kRoundMilliseconds); break;
            case kPortAudioCopying: ok = runPortAudio(true, in, out, kRoundMilliseconds); break;
            case kOurs: ok = runLibrary(kLinked, in, out, kRoundMilliseconds); break;
            default: ok = runLibrary(before, in, out, kRoundMilliseconds); break;
            }
            if (!ok) return 1;
            const std::vector<double> d = readDurations(file);
            if (d.size() < 50) {
                std::fprintf(stderr, "asio_path_bench: only %zu switches recorded in %s\n", d.size(), file.c_str());
                return 1;
            }
            medians[h].push_back(percentile(d, 0.5));
            all[h].insert(all[h].end(), d.begin(), d.end());
        }
    }

    std::printf(
        "buffer switches in %d interleaved rounds of %u ms a host (8 in, 8 out, 256 frames; the library with "
        "4 + 4 records)\n",
        rounds, kRoundMilliseconds);
    for (int h = 0; h < hosts; ++h) {
        const Spread s = spread(medians[h]);
        std::printf("switch time of %s: = %.0f ns median (min %.0f, max %.0f; p99 of all %zu switches %.0f ns)\n",
                    kHostNames[h], s.median, s.min, s.max, all[h].size(), percentile(all[h], 0.99));
    }
    printRatio("ASIO switch vs copying PortAudio host", medians[kOurs], medians[kPortAudioCopying]);
    printRatio("ASIO switch vs plain copy in the switch", medians[kOurs], medians[kCopy]);
    printRatio("copying PortAudio host vs plain copy in the switch", medians[kPortAudioCopying], medians[kCopy]);
    if (hasBefore) {
        printRatio("ASIO switch before vs copying PortAudio host", medians[kOursBefore], medians[kPortAudioCopying]);
        printRatio("ASIO switch vs ASIO switch before", medians[kOurs], medians[kOursBefore]);
    }
    // Shares of the switch, per round: what PortAudio adds to the driver,
    // and what the library's callback and the copying callback add to it.
    std::vector<double> library(static_cast<std::size_t>(rounds)), copying(static_cast<std::size_t>(rounds));
    for (std::size_t r = 0; r < library.size(); ++r) {
        library[r] = medians[kOurs][r] - medians[kPortAudio][r];
        copying[r] = medians[kPortAudioCopying][r] - medians[kPortAudio][r];
    }
    const Spread l = spread(library);
    const Spread c = spread(copying);
    std::printf("library callback's share of the switch: = %.0f ns median (min %.0f, max %.0f)\n", l.median, l.min,
                l.max);
    std::printf("copying callback's share of the switch: = %.0f ns median (min %.0f, max %.0f)\n", c.median, c.min,
                c.max);
    return 0;
}

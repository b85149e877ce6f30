// What the real ASIO path costs per buffer switch, and how that compares
// with what a buffer switch must cost anyway. The virtual ASIO driver times
// each switch itself, from its call of the host's buffer switch to the
// return (KEMOASIO_ASIO_TIMING), on the typical road widened to a whole
// Fast Track Ultra: 8 inputs and 8 outputs, 256 frames. Four hosts run it
// in turn, in rounds, so that a change in the machine's load falls on each:
//   the driver alone:  an ASIO host whose switch returns at once;
//   the copy:          an ASIO host whose switch copies the driver's 16
//                      buffers plainly (what any host must at least do);
//   PortAudio's:       PortAudio's ASIO host API with an empty callback and
//                      the library's stream settings;
//   ours:              the library (KemoASIO.dll) with 4 input and 4 output
//                      records, a host thread draining and filling them.
// PortAudio's own share is its switch minus the driver alone; the library
// callback's share is ours minus PortAudio's.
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

enum Host { kDriverAlone, kCopy, kPortAudio, kOurs, kHosts };
const char* const kHostFiles[kHosts] = {"driver-alone", "copy", "portaudio", "ours"};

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

bool runPortAudio(unsigned milliseconds) {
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
        const PaStreamParameters in{device, kChannels, paInt32, latency, &asio};
        const PaStreamParameters out{device, kChannels, paInt16, latency, &asio};
        PaStream* stream = nullptr;
        ok = Pa_OpenStream(&stream, &in, &out, 48000.0, kFrames, paClipOff, emptyCallback, nullptr) == paNoError;
        if (ok && Pa_StartStream(stream) == paNoError) {
            Sleep(milliseconds);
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

// The library on the same device, the host draining the input records and
// keeping the output records full, as a host does.
bool runLibrary(std::vector<Record>& in, std::vector<Record>& out, unsigned milliseconds) {
    if (ASIO_Initialize() != 0) {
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
    for (std::size_t p = 0; p < kPairs; ++p) {
        for (auto* r : {&in[p], &out[p]}) {
            RingBuffer_Initialize(&r->rwbl.ring, kRingBytes, r->storage.data());
            r->rwbl.chans = static_cast<int32_t>(p);
        }
        in[p].rwbl.direction = KEMO_DIRECTION_INPUT;
        out[p].rwbl.direction = KEMO_DIRECTION_OUTPUT;
        ok = ok && ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG18, &in[p].rwbl, &handle) == 0 &&
             ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG18, &out[p].rwbl, &handle) == 0;
    }
    if (ok && ASIO_StartStream(handle) == 0) {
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
        ASIO_AbortStream(handle);
    } else {
        std::fprintf(stderr, "asio_path_bench: the library would not open or start the stream\n");
        ok = false;
    }
    for (std::size_t p = 0; p < kPairs; ++p) {
        ASIO_CloseAudioStream(&in[p].rwbl);
        ASIO_CloseAudioStream(&out[p].rwbl);
    }
    ASIO_Terminate();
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

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const char* timing = std::getenv("KEMOASIO_ASIO_TIMING");
    if (timing == nullptr || std::getenv("KEMOASIO_ASIO_DRIVERS") == nullptr) {
        std::fprintf(stderr, "asio_path_bench: set KEMOASIO_ASIO_DRIVERS and KEMOASIO_ASIO_TIMING (run-asio-bench)\n");
        return 2;
    }
    // The driver reads the variable at every start: each host gets a file.
    std::string files[kHosts];
    for (int h = 0; h < kHosts; ++h) {
        files[h] = std::string(timing) + "." + kHostFiles[h];
        DeleteFileA(files[h].c_str());
    }
    const int rounds = std::max(1, static_cast<int>(seconds * 1000.0 / kRoundMilliseconds + 0.5));
    std::vector<Record> in(kPairs), out(kPairs);
    for (int round = 0; round < rounds; ++round) {
        for (int h = 0; h < kHosts; ++h) {
            SetEnvironmentVariableA("KEMOASIO_ASIO_TIMING", files[h].c_str());
            const bool ok = h == kDriverAlone ? runRawHost(kDriverName, SwitchWork::Nothing, kRoundMilliseconds)
                            : h == kCopy      ? runRawHost(kDriverName, SwitchWork::PlainCopy, kRoundMilliseconds)
                            : h == kPortAudio ? runPortAudio(kRoundMilliseconds)
                                              : runLibrary(in, out, kRoundMilliseconds);
            if (!ok) return 1;
        }
    }

    double median[kHosts], p99[kHosts];
    std::size_t count[kHosts];
    for (int h = 0; h < kHosts; ++h) {
        const std::vector<double> d = readDurations(files[h]);
        if (d.size() < 100) {
            std::fprintf(stderr, "asio_path_bench: only %zu switches recorded in %s\n", d.size(), files[h].c_str());
            return 1;
        }
        count[h] = d.size();
        median[h] = percentile(d, 0.5);
        p99[h] = percentile(d, 0.99);
    }
    std::printf(
        "buffer switches: %zu, %zu, %zu and %zu in %d interleaved rounds of %u ms "
        "(8 in, 8 out, 256 frames; the library with 4 + 4 records)\n",
        count[kDriverAlone], count[kCopy], count[kPortAudio], count[kOurs], rounds, kRoundMilliseconds);
    std::printf("per switch, median and p99:\n");
    std::printf("  the driver alone (empty switch):          %7.0f ns %7.0f ns\n", median[kDriverAlone],
                p99[kDriverAlone]);
    std::printf("  the copy (driver buffers copied plainly): %7.0f ns %7.0f ns\n", median[kCopy], p99[kCopy]);
    std::printf("  PortAudio's (empty callback):             %7.0f ns %7.0f ns\n", median[kPortAudio], p99[kPortAudio]);
    std::printf("  ours (PortAudio + the library):           %7.0f ns %7.0f ns\n", median[kOurs], p99[kOurs]);
    const double portAudioShare = median[kPortAudio] - median[kDriverAlone];
    const double callbackShare = median[kOurs] - median[kPortAudio];
    std::printf(
        "shares of the median switch: the copy %.0f ns, PortAudio's own %.0f ns, the library callback %.0f ns\n",
        median[kCopy] - median[kDriverAlone], portAudioShare, callbackShare);
    std::printf("ASIO path vs plain copy in the switch = %.2f median (%.2f p99)\n", median[kOurs] / median[kCopy],
                p99[kOurs] / p99[kCopy]);
    std::printf("library callback vs PortAudio's own share = %.2f median\n", callbackShare / portAudioShare);
    return 0;
}

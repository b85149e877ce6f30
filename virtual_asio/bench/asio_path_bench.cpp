// What the real ASIO path costs per buffer switch: the time from the
// virtual ASIO driver's call of bufferSwitchTimeInfo to its return, which
// is PortAudio's ASIO host API (format conversion, buffer processor) plus
// the library's callback moving the records, on the typical road widened to
// a whole Fast Track Ultra: 8 inputs and 8 outputs, 4 input and 4 output
// records, for 10 seconds. The driver records the durations itself
// (KEMOASIO_ASIO_TIMING); this host reads them after the stream stops and
// sets them against a plain copy of the same bytes, timed the same way.
//
// Run under Wine with the driver registered from ftu.json:
//   virtual_asio/bench/run-asio-bench
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"

namespace {

constexpr int kPairs = 4;
constexpr std::int32_t kRingBytes = 1 << 20;
constexpr std::size_t kFrames = 256;
// The bytes one switch moves between the device and the records: 8 input
// channels of 32-bit samples and 8 output channels of 16-bit samples.
constexpr std::size_t kInBytes = kFrames * 8 * 4;
constexpr std::size_t kOutBytes = kFrames * 8 * 2;

struct Record {
    Rwbl rwbl{};
    std::vector<unsigned char> storage = std::vector<unsigned char>(kRingBytes);
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[i];
}

// A plain copy of one switch's bytes, timed as the driver times a switch:
// one clock reading before and one after. Batches of 64 copies spread the
// clock's own cost and resolution; the figure is per copy.
std::vector<double> plainCopyNanoseconds(std::size_t batches) {
    std::vector<unsigned char> from(kInBytes + kOutBytes, 1), to(kInBytes + kOutBytes);
    std::vector<double> out;
    constexpr int kBatch = 64;
    for (std::size_t b = 0; b < batches; ++b) {
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            std::memcpy(to.data(), from.data(), kInBytes + kOutBytes);
            from[static_cast<std::size_t>(i)] = to[static_cast<std::size_t>(i) + 1];  // keeps the copy
        }
        const auto end = std::chrono::steady_clock::now();
        out.push_back(std::chrono::duration<double, std::nano>(end - begin).count() / kBatch);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const char* timing = std::getenv("KEMOASIO_ASIO_TIMING");
    if (timing == nullptr || std::getenv("KEMOASIO_ASIO_DRIVERS") == nullptr) {
        std::fprintf(stderr, "asio_path_bench: set KEMOASIO_ASIO_DRIVERS and KEMOASIO_ASIO_TIMING (run-asio-bench)\n");
        return 2;
    }
    DeleteFileA(timing);
    if (ASIO_Initialize() != 0) {
        std::fprintf(stderr, "asio_path_bench: ASIO_Initialize failed\n");
        return 1;
    }
    GenericDeviceSetup setup{};
    setup.deviceNumber = 1;
    std::strcpy(setup.name, "M-Audio USB 2.0 ASIO");
    setup.micCount = 8;
    setup.analogOutCount = 8;
    for (int c = 0; c < 8; ++c) setup.micChannels[c] = setup.analogOutChannels[c] = c + 1;
    std::vector<Record> in(kPairs), out(kPairs);
    Rwbl* handle = nullptr;
    for (int p = 0; p < kPairs; ++p) {
        for (auto* r : {&in[static_cast<std::size_t>(p)], &out[static_cast<std::size_t>(p)]}) {
            RingBuffer_Initialize(&r->rwbl.ring, kRingBytes, r->storage.data());
            r->rwbl.chans = p;
        }
        in[static_cast<std::size_t>(p)].rwbl.direction = KEMO_DIRECTION_INPUT;
        out[static_cast<std::size_t>(p)].rwbl.direction = KEMO_DIRECTION_OUTPUT;
        if (ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG18, &in[static_cast<std::size_t>(p)].rwbl,
                                        &handle) != 0 ||
            ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG18,
                                        &out[static_cast<std::size_t>(p)].rwbl, &handle) != 0) {
            std::fprintf(stderr, "asio_path_bench: open failed\n");
            ASIO_Terminate();
            return 1;
        }
    }
    if (ASIO_StartStream(handle) != 0) {
        std::fprintf(stderr, "asio_path_bench: start failed\n");
        ASIO_Terminate();
        return 1;
    }
    // The host's side: drain the inputs, keep the outputs full, as a host does.
    std::vector<unsigned char> scratch(kRingBytes, 0);
    const DWORD begin = GetTickCount();
    while (GetTickCount() - begin < static_cast<DWORD>(seconds * 1000)) {
        for (int p = 0; p < kPairs; ++p) {
            Rwbl& i = in[static_cast<std::size_t>(p)].rwbl;
            Rwbl& o = out[static_cast<std::size_t>(p)].rwbl;
            RingBuffer_Read(&i.ring, scratch.data(), RingBuffer_GetReadAvailable(&i.ring));
            RingBuffer_Write(&o.ring, scratch.data(), RingBuffer_GetWriteAvailable(&o.ring));
        }
        Sleep(2);
    }
    ASIO_AbortStream(handle);  // the driver writes its timing record as it stops
    for (int p = 0; p < kPairs; ++p) {
        ASIO_CloseAudioStream(&in[static_cast<std::size_t>(p)].rwbl);
        ASIO_CloseAudioStream(&out[static_cast<std::size_t>(p)].rwbl);
    }
    ASIO_Terminate();

    std::vector<double> switches;
    std::ifstream file(timing);
    for (long long ns; file >> ns;) switches.push_back(static_cast<double>(ns));
    if (switches.size() < 100) {
        std::fprintf(stderr, "asio_path_bench: only %zu switches recorded in %s\n", switches.size(), timing);
        return 1;
    }
    const std::vector<double> copies = plainCopyNanoseconds(switches.size());
    const double median = percentile(switches, 0.5), p99 = percentile(switches, 0.99);
    const double copyMedian = percentile(copies, 0.5), copyP99 = percentile(copies, 0.99);
    std::printf("buffer switches: %zu over %.1f s (8 in, 8 out, 4 + 4 records, 256 frames)\n", switches.size(),
                seconds);
    std::printf("per switch, PortAudio's ASIO host API + KemoASIO callback: median %.0f ns, p99 %.0f ns\n", median,
                p99);
    std::printf("plain copy of the same %zu bytes: median %.0f ns, p99 %.0f ns\n", kInBytes + kOutBytes, copyMedian,
                copyP99);
    std::printf("ratio: median %.1f, p99 %.1f\n", median / copyMedian, p99 / copyP99);
    return 0;
}

// One buffer of 256 frames with 8 input and 8 output channels, four input
// and four output records with room and data: the production callback, the
// frame-by-frame reference (one ring buffer call per pair and frame), and
// the limit, a plain strided copy of the same bytes into and out of flat
// arrays. Prints how the production callback compares with both.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ratio_reporter.h"
#include "reference_transfer.h"
#include "audio/io_info.h"
#include "audio/transfer_callback.h"
#include "test_record.h"

namespace {

using kemo::audio::IoInfo;
using kemo::test::TestRecord;

constexpr unsigned long kFrames = 256;
constexpr int kChannels = 8;
constexpr int kPairs = 4;
constexpr int32_t kInRing = 4096;   // room for 2048 bytes a buffer, and more
constexpr int32_t kOutRing = 2048;  // 1024 bytes held for every buffer
constexpr int64_t kBytesPerBuffer = kPairs * static_cast<int64_t>(kFrames) * (8 + 4);

struct Device {
    Device() : input(kFrames * kChannels), output(kFrames * kChannels) {
        for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int32_t>(i * 2654435761u);
        for (int j = 0; j < kPairs; ++j) {
            in.push_back(std::make_unique<TestRecord>(kInRing));
            out.push_back(std::make_unique<TestRecord>(kOutRing, KEMO_DIRECTION_OUTPUT));
            for (size_t b = 0; b < out.back()->storage.size(); ++b) {
                out.back()->storage[b] = static_cast<unsigned char>(b * 7 + static_cast<size_t>(j));
            }
            io.inStreams[j] = &in.back()->rwbl;
            io.outStreams[j] = &out.back()->rwbl;
        }
        io.inChannels = kChannels;
        io.outChannels = kChannels;
    }

    // The host's part between buffers: it has read every input record and
    // written a buffer's worth into every output record (indices only; the
    // positions keep moving, so the ring buffers wrap now and then).
    void hostTurn() {
        for (int j = 0; j < kPairs; ++j) {
            RingBuffer& i = in[static_cast<size_t>(j)]->rwbl.ring;
            i.readIndex = i.writeIndex;
            RingBuffer& o = out[static_cast<size_t>(j)]->rwbl.ring;
            o.writeIndex = (o.readIndex + static_cast<int32_t>(kFrames * 4)) & o.bigMask;
        }
    }

    std::vector<int32_t> input;
    std::vector<int16_t> output;
    std::vector<std::unique_ptr<TestRecord>> in;
    std::vector<std::unique_ptr<TestRecord>> out;
    IoInfo io{};
};

void production(benchmark::State& state) {
    Device d;
    for (auto _ : state) {
        d.hostTurn();
        kemo::audio::transferCallback(d.input.data(), d.output.data(), kFrames, nullptr, 0, &d.io);
        benchmark::DoNotOptimize(d.output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerBuffer);
}

void perFrameReference(benchmark::State& state) {
    Device d;
    for (auto _ : state) {
        d.hostTurn();
        kemo::test::referenceTransfer(d.input.data(), d.output.data(), kFrames, d.io);
        benchmark::DoNotOptimize(d.output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerBuffer);
}

void plainStridedCopy(benchmark::State& state) {
    Device d;
    std::vector<unsigned char> flatIn(kPairs * kFrames * 8);
    std::vector<unsigned char> flatOut(kPairs * kFrames * 4, 1);
    for (auto _ : state) {
        const auto* in = reinterpret_cast<const unsigned char*>(d.input.data());
        auto* out = reinterpret_cast<unsigned char*>(d.output.data());
        for (int j = 0; j < kPairs; ++j) {
            unsigned char* dst = flatIn.data() + static_cast<size_t>(j) * kFrames * 8;
            const unsigned char* src = in + j * 8;
            for (unsigned long f = 0; f < kFrames; ++f) std::memcpy(dst + f * 8, src + f * kChannels * 4, 8);
        }
        for (int j = 0; j < kPairs; ++j) {
            const unsigned char* src = flatOut.data() + static_cast<size_t>(j) * kFrames * 4;
            unsigned char* dst = out + j * 4;
            for (unsigned long f = 0; f < kFrames; ++f) std::memcpy(dst + f * kChannels * 2, src + f * 4, 4);
        }
        benchmark::DoNotOptimize(flatIn.data());
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerBuffer);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("callback/production", production);
    benchmark::RegisterBenchmark("callback/per_frame_reference", perFrameReference);
    benchmark::RegisterBenchmark("callback/plain_strided_copy", plainStridedCopy);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kemo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("production vs plain copy (target at most 2)", "callback/production", "callback/plain_strided_copy");
    reporter.ratio("reference vs production (target at least 10)", "callback/per_frame_reference",
                   "callback/production");
    benchmark::Shutdown();
    return 0;
}

// One buffer of 256 frames through the production callback, the
// frame-by-frame reference (one ring buffer call per pair and frame), and
// the limit, a plain strided copy of the records' bytes into and out of flat
// arrays (the copy neither touches ring buffer indices nor writes the
// channels no record serves). The main case is 8 input and 8 output
// channels with four input and four output records with room and data;
// besides it, 2, 18 and 32 channels with as many records as the channels
// hold (at most four a direction), 1 to 3 records a direction with 8
// channels, and the main case with cold caches, as a buffer switch meets
// them every 5.33 ms. Prints how the production callback compares with the
// copy in each case and with the reference in the main case.
//
// Repetitions of all cases run in random order, so that a change in the
// machine's load falls on each alike; the ratios are of medians.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/io_info.h"
#include "audio/transfer_callback.h"
#include "ratio_reporter.h"
#include "reference_transfer.h"
#include "test_record.h"

namespace {

using kemo::audio::IoInfo;
using kemo::test::TestRecord;

constexpr unsigned long kFrames = 256;
constexpr int32_t kInRing = 4096;   // room for 2048 bytes a buffer, and more
constexpr int32_t kOutRing = 2048;  // 1024 bytes held for every buffer

// Channels per direction and records per direction of one case.
struct Shape {
    int channels;
    int pairs;
    int64_t bytesPerBuffer() const { return pairs * static_cast<int64_t>(kFrames) * (8 + 4); }
};

struct Device {
    explicit Device(Shape s)
        : shape(s),
          input(kFrames * static_cast<size_t>(s.channels)),
          output(kFrames * static_cast<size_t>(s.channels)),
          flatIn(static_cast<size_t>(s.pairs) * kFrames * 8),
          flatOut(static_cast<size_t>(s.pairs) * kFrames * 4, 1) {
        for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int32_t>(i * 2654435761u);
        for (int j = 0; j < s.pairs; ++j) {
            in.push_back(std::make_unique<TestRecord>(kInRing));
            out.push_back(std::make_unique<TestRecord>(kOutRing, KEMO_DIRECTION_OUTPUT));
            for (size_t b = 0; b < out.back()->storage.size(); ++b) {
                out.back()->storage[b] = static_cast<unsigned char>(b * 7 + static_cast<size_t>(j));
            }
            io.inStreams[j] = &in.back()->rwbl;
            io.outStreams[j] = &out.back()->rwbl;
        }
        io.inChannels = s.channels;
        io.outChannels = s.channels;
    }

    // The host's part between buffers: it has read every input record and
    // written a buffer's worth into every output record (indices only; the
    // positions keep moving, so the ring buffers wrap now and then).
    void hostTurn() {
        for (size_t j = 0; j < in.size(); ++j) {
            RingBuffer& i = in[j]->rwbl.ring;
            i.readIndex = i.writeIndex;
            RingBuffer& o = out[j]->rwbl.ring;
            o.writeIndex = (o.readIndex + static_cast<int32_t>(kFrames * 4)) & o.bigMask;
        }
    }

    void production() { kemo::audio::transferCallback(input.data(), output.data(), kFrames, nullptr, 0, &io); }
    void reference() { kemo::test::referenceTransfer(input.data(), output.data(), kFrames, io); }

    // The records' bytes moved as plainly as they can be: each pair's frames
    // from the interleaved input to a flat array, each pair's frames from a
    // flat array into the interleaved output. The shape is a constant, as
    // it would be in a copy written for one device, so that the compiler
    // makes the best of it.
    template <int Channels, int Pairs>
    void plainCopy() {
        const auto* from = reinterpret_cast<const unsigned char*>(input.data());
        auto* to = reinterpret_cast<unsigned char*>(output.data());
        for (size_t j = 0; j < Pairs; ++j) {
            unsigned char* dst = flatIn.data() + j * kFrames * 8;
            const unsigned char* src = from + j * 8;
            for (unsigned long f = 0; f < kFrames; ++f) std::memcpy(dst + f * 8, src + f * Channels * 4, 8);
        }
        for (size_t j = 0; j < Pairs; ++j) {
            const unsigned char* src = flatOut.data() + j * kFrames * 4;
            unsigned char* dst = to + j * 4;
            for (unsigned long f = 0; f < kFrames; ++f) std::memcpy(dst + f * Channels * 2, src + f * 4, 4);
        }
        benchmark::DoNotOptimize(flatIn.data());
        benchmark::DoNotOptimize(to);
    }

    Shape shape;
    std::vector<int32_t> input;
    std::vector<int16_t> output;
    std::vector<unsigned char> flatIn;
    std::vector<unsigned char> flatOut;
    std::vector<std::unique_ptr<TestRecord>> in;
    std::vector<std::unique_ptr<TestRecord>> out;
    IoInfo io{};
};

void production(benchmark::State& state, Shape shape) {
    Device d(shape);
    for (auto _ : state) {
        d.hostTurn();
        d.production();
        benchmark::DoNotOptimize(d.output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * shape.bytesPerBuffer());
}

void perFrameReference(benchmark::State& state, Shape shape) {
    Device d(shape);
    for (auto _ : state) {
        d.hostTurn();
        d.reference();
        benchmark::DoNotOptimize(d.output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * shape.bytesPerBuffer());
}

template <int Channels, int Pairs>
void plainStridedCopy(benchmark::State& state) {
    const Shape shape{Channels, Pairs};
    Device d(shape);
    for (auto _ : state) {
        d.plainCopy<Channels, Pairs>();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * shape.bytesPerBuffer());
}

// Cold: before each timed buffer, 4 MiB (several times a core's own caches)
// are written, so the buffers and records come from the shared cache or
// memory as they do for a buffer switch every 5.33 ms. Only the buffer
// itself is timed.
constexpr size_t kTrashBytes = size_t{4} << 20;

void trashCaches(std::vector<unsigned char>& trash, unsigned char round) {
    for (size_t i = 0; i < trash.size(); i += 64) trash[i] = round;
    benchmark::DoNotOptimize(trash.data());
    benchmark::ClobberMemory();
}

template <class Work>
void cold(benchmark::State& state, Shape shape, Work work) {
    Device d(shape);
    std::vector<unsigned char> trash(kTrashBytes);
    unsigned char round = 0;
    for (auto _ : state) {
        d.hostTurn();
        trashCaches(trash, ++round);
        const auto begin = std::chrono::steady_clock::now();
        work(d);
        benchmark::DoNotOptimize(d.output.data());
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    state.SetBytesProcessed(state.iterations() * shape.bytesPerBuffer());
}

std::string caseName(const char* what, Shape s, const char* suffix = "") {
    return std::string("callback/") + what + "/" + std::to_string(s.channels) + "ch/" + std::to_string(s.pairs) + "+" +
           std::to_string(s.pairs) + suffix;
}

// One line per case: the production callback against the plain copy.
void printRatio(const kemo::bench::RatioReporter& reporter, Shape s, const char* suffix, const char* cold) {
    const std::string label = "production vs plain copy, " + std::to_string(s.channels) + " channels, " +
                              std::to_string(s.pairs) + "+" + std::to_string(s.pairs) + " records" + cold;
    reporter.ratio(label.c_str(), caseName("production", s, suffix), caseName("plain_strided_copy", s, suffix));
}

// The plain copy of each shape, its channel and pair counts constants.
struct CopyCase {
    Shape shape;
    void (*copy)(benchmark::State&);
};

}  // namespace

int main(int argc, char** argv) {
    const Shape main{8, 4};
    const CopyCase cases[] = {
        {{2, 1}, plainStridedCopy<2, 1>},   {main, plainStridedCopy<8, 4>},   {{18, 4}, plainStridedCopy<18, 4>},
        {{32, 4}, plainStridedCopy<32, 4>}, {{8, 1}, plainStridedCopy<8, 1>}, {{8, 2}, plainStridedCopy<8, 2>},
        {{8, 3}, plainStridedCopy<8, 3>},
    };
    std::vector<benchmark::internal::Benchmark*> all;
    for (const CopyCase& c : cases) {
        all.push_back(benchmark::RegisterBenchmark(caseName("production", c.shape).c_str(), production, c.shape));
        all.push_back(benchmark::RegisterBenchmark(caseName("plain_strided_copy", c.shape).c_str(), c.copy));
    }
    all.push_back(benchmark::RegisterBenchmark(caseName("per_frame_reference", main).c_str(), perFrameReference, main));
    for (auto* b :
         {benchmark::RegisterBenchmark(
              caseName("production", main, "/cold").c_str(),
              [](benchmark::State&st, Shape s) { cold(st, s, [](Device& d) { d.production(); }); }, main),
          benchmark::RegisterBenchmark(
              caseName("plain_strided_copy", main, "/cold").c_str(),
              [](benchmark::State&st, Shape s) { cold(st, s, [](Device& d) { d.plainCopy<8, 4>(); }); }, main)}) {
        all.push_back(b->UseManualTime()->Iterations(2000));
    }
    for (auto* b : all) b->Repetitions(10);

    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    kemo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("production vs plain copy (target at most 0.6)", caseName("production", main),
                   caseName("plain_strided_copy", main));
    reporter.ratio("reference vs production (target at least 20)", caseName("per_frame_reference", main),
                   caseName("production", main));
    for (const CopyCase& c : cases) printRatio(reporter, c.shape, "", "");
    printRatio(reporter, main, "/cold", " cold");
    benchmark::Shutdown();
    return 0;
}

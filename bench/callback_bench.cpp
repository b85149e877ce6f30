// The transfer callback's cost per pass of 256 frames, in the build that
// runs it: this file builds as the x86-64 Release build, as the i686 code
// of the DLL natively (-m32) and with the DLL's MinGW toolchain as a .exe
// that runs under Wine (scripts/bench builds all three). No Google
// Benchmark, which has no i686 or MinGW package: the harness is its own.
//
// Against copies of the records' bytes, none but the last of which touches
// ring buffer indices:
//   generic strided copy:  each pair's frames gathered from the interleaved
//                          input into a flat array and scattered from a
//                          flat array into the interleaved output, with the
//                          channel and pair counts known at run time only;
//                          the channels no record serves are not written;
//   generic strided copy with silence: the same, and zeros in the output
//                          channels no record serves (a fill of each row's
//                          bytes behind the served pairs), which the
//                          callback has to write too; only for the shapes
//                          that have such channels;
//   specialised copy:      the generic copy's loops with the counts as
//                          constants, as in a copy written for one device;
//   generic copy through the records' rings: the generic copy's loops, but
//                          each pair's frames go into and come out of its
//                          record's ring buffer, through the regions that
//                          the ring buffer's own functions grant and with
//                          its index advanced after, record by record:
//                          what a host's own copy into rings touches (each
//                          head before its storage), with no routing block
//                          and no prefetching.
// Shapes: 2, 3, 8, 18, 32 and 64 channels a direction with 1+1 to 4+4
// records (as many as the channels hold); each record's ring buffer has
// room for the pass (input) and holds a pass's worth (output).
//
// Caches: hot (the pass runs again and again), L3-warm (before each pass
// the core's own caches are walked over with four times the L2's size, so
// the data comes from the shared L3) and DRAM-cold (before each pass every
// cache line the pass touches, buffers, records, ring storage and routing
// block, is flushed from every level with clflush).
//
// Time: CPU time of the thread (CLOCK_THREAD_CPUTIME_ID) on Linux. Wine's
// thread CPU clock advances in 10 ms steps, so under Wine the pinned
// thread's time stamp counter is read instead (wall time: a pass the
// scheduler interrupted shows as an outlier, which the medians discard).
// Hot trials time a batch of passes and divide; warm and cold trials time
// single passes and subtract the clock's own cost, measured in the same
// trial. The thread is pinned to one CPU. All cases run in each round, in
// a new random order every round, so that a change in the machine's load
// falls on each alike; a ratio is taken within each round, and its median,
// least and greatest over the rounds are printed, one line a figure:
//   <what>, <build>, <shape>, <caches>: = R median (min A, max B)
//
// Built with KEMO_BENCH_BEFORE (scripts/bench), the callback of an earlier
// revision (callback_before.cpp) runs in the same rounds, for figures
// before and after a change.
//
//   callback_bench [--quick] [--cpu N]
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <x86intrin.h>
#else
#include <sched.h>
#include <time.h>
#include <unistd.h>
#endif

#include "KemoASIO_RingBuffer.h"
#include "audio/io_info.h"
#include "audio/transfer_callback.h"
#include "test_record.h"

#if defined(KEMO_BENCH_BEFORE)
// callback_before.cpp: the earlier revision's callback and routing block,
// behind plain functions (its types live in a namespace of their own).
extern "C" void* kemoBeforeMake(Rwbl* const* in, Rwbl* const* out, int32_t inChannels, int32_t outChannels);
extern "C" size_t kemoBeforeSize();
extern "C" void kemoBeforePass(const void* input, void* output, unsigned long frames, void* io);
#endif

// clflush, mfence and lfence are SSE2, which the i686 build's default
// target lacks; every machine that runs this has it.
#if defined(__i386__) && !defined(__SSE2__) && defined(__GNUC__) && !defined(__clang__)
#define KEMO_SSE2_FUNCTION __attribute__((target("sse2")))
#else
#define KEMO_SSE2_FUNCTION
#endif

#if defined(__clang__)
#define KEMO_NO_SPECIALISING __attribute__((noinline))
#else
// noipa: neither inlined nor cloned for the constant arguments of a call.
#define KEMO_NO_SPECIALISING __attribute__((noipa))
#endif

namespace {

using kemo::test::TestRecord;

constexpr unsigned long kFrames = 256;
constexpr int32_t kInRing = 4096;   // room for 2048 bytes a pass, and more
constexpr int32_t kOutRing = 2048;  // 1024 bytes held for every pass

#if defined(_WIN32)
constexpr const char* kBuild = "i686 DLL build under Wine";
#elif defined(__i386__)
constexpr const char* kBuild = "i686";
#else
constexpr const char* kBuild = "x86-64";
#endif

struct Shape {
    int channels;
    int pairs;
};

constexpr Shape kShapes[] = {{2, 1},  {3, 1},  {8, 1},  {8, 2},  {8, 3},  {8, 4},  {18, 1}, {18, 2}, {18, 3},
                             {18, 4}, {32, 1}, {32, 2}, {32, 3}, {32, 4}, {64, 1}, {64, 2}, {64, 3}, {64, 4}};
constexpr size_t kShapeCount = std::size(kShapes);

// ---- clocks ---------------------------------------------------------------

#if defined(_WIN32)
double gTicksPerNs = 1;

KEMO_SSE2_FUNCTION uint64_t ticks() {
    _mm_lfence();
    const uint64_t t = __rdtsc();
    _mm_lfence();
    return t;
}

// The time stamp counter against the performance counter, over 50 ms.
void calibrateClock() {
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    const uint64_t t0 = ticks();
    do QueryPerformanceCounter(&b);
    while (static_cast<double>(b.QuadPart - a.QuadPart) < 0.05 * static_cast<double>(f.QuadPart));
    const uint64_t t1 = ticks();
    const double ns = static_cast<double>(b.QuadPart - a.QuadPart) * 1e9 / static_cast<double>(f.QuadPart);
    gTicksPerNs = static_cast<double>(t1 - t0) / ns;
}

double nowNs() { return static_cast<double>(ticks()) / gTicksPerNs; }

void pinTo(int cpu) {
    if (cpu < 0) cpu = static_cast<int>(GetCurrentProcessorNumber());
    SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << cpu);
}

size_t l2Bytes() {
    DWORD bytes = 0;
    GetLogicalProcessorInformation(nullptr, &bytes);
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
    size_t l2 = 0;
    if (GetLogicalProcessorInformation(info.data(), &bytes)) {
        for (const auto& i : info) {
            if (i.Relationship == RelationCache && i.Cache.Level == 2) l2 = std::max<size_t>(l2, i.Cache.Size);
        }
    }
    return l2;
}
#else
void calibrateClock() {}

double nowNs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

void pinTo(int cpu) {
    if (cpu < 0) cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<unsigned>(cpu), &set);
    sched_setaffinity(0, sizeof set, &set);
}

size_t l2Bytes() {
    const long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    return l2 > 0 ? static_cast<size_t>(l2) : 0;
}
#endif

// ---- caches -----------------------------------------------------------------

KEMO_SSE2_FUNCTION void flushLines(const void* p, size_t bytes) {
    const auto* c = static_cast<const char*>(p);
    for (size_t i = 0; i < bytes; i += 64) __builtin_ia32_clflush(c + i);
    __builtin_ia32_clflush(c + bytes - 1);
}

KEMO_SSE2_FUNCTION void fence() { __builtin_ia32_mfence(); }

// Walks a buffer four times the L2's size, evicting the core's own caches
// while the shared L3 keeps what they held.
struct Evictor {
    Evictor() : bytes(4 * std::max<size_t>(l2Bytes(), size_t{1} << 20)) {}
    void evict() {
        ++round;
        for (size_t i = 0; i < bytes.size(); i += 64) bytes[i] = round;
        sum = sum + bytes[round % bytes.size()];
    }
    std::vector<unsigned char> bytes;
    unsigned char round = 0;
    volatile unsigned sum = 0;
};

// ---- the work -----------------------------------------------------------------

enum Variant { kCallback, kGeneric, kGenericSilence, kSpecialised, kThroughRings, kBefore, kVariants };

// The plain copy with the counts known at run time only: the compiler
// neither inlines it into a caller with constants nor clones it for them.
// One pair's frames, gathered from interleaved rows of inStride bytes into
// packed 8-byte frames, and scattered from packed 4-byte frames into rows
// of outStride bytes.
inline void gatherPair(unsigned char* dst, const unsigned char* src, size_t inStride, size_t frames) {
    for (size_t f = 0; f < frames; ++f) std::memcpy(dst + f * 8, src + f * inStride, 8);
}

inline void scatterPair(unsigned char* dst, const unsigned char* src, size_t outStride, size_t frames) {
    for (size_t f = 0; f < frames; ++f) std::memcpy(dst + f * outStride, src + f * 4, 4);
}

KEMO_NO_SPECIALISING void genericCopy(const unsigned char* input, unsigned char* output, size_t channels, size_t pairs,
                                      size_t frames, unsigned char* flatIn, const unsigned char* flatOut) {
    for (size_t j = 0; j < pairs; ++j) gatherPair(flatIn + j * frames * 8, input + j * 8, channels * 4, frames);
    for (size_t j = 0; j < pairs; ++j) scatterPair(output + j * 4, flatOut + j * frames * 4, channels * 2, frames);
}

// The generic copy with each pair's packed frames in its record's ring
// buffer: the regions granted for the pass (whole frames: the passes move
// whole buffers, so the ring buffers wrap between frames), then the index
// advanced, one record after the other.
KEMO_NO_SPECIALISING void copyThroughRings(const unsigned char* input, unsigned char* output, size_t channels,
                                           size_t frames, const std::vector<std::unique_ptr<TestRecord>>& in,
                                           const std::vector<std::unique_ptr<TestRecord>>& out) {
    for (size_t j = 0; j < in.size(); ++j) {
        RingBuffer* ring = &in[j]->rwbl.ring;
        void* data[2];
        int32_t size[2];
        RingBuffer_GetWriteRegions(ring, static_cast<int32_t>(frames * 8), &data[0], &size[0], &data[1], &size[1]);
        const unsigned char* src = input + j * 8;
        for (int r = 0; r < 2; ++r) {
            const size_t n = static_cast<size_t>(size[r]) / 8;
            gatherPair(static_cast<unsigned char*>(data[r]), src, channels * 4, n);
            src += n * channels * 4;
        }
        RingBuffer_AdvanceWriteIndex(ring, size[0] + size[1]);
    }
    for (size_t j = 0; j < out.size(); ++j) {
        RingBuffer* ring = &out[j]->rwbl.ring;
        void* data[2];
        int32_t size[2];
        RingBuffer_GetReadRegions(ring, static_cast<int32_t>(frames * 4), &data[0], &size[0], &data[1], &size[1]);
        unsigned char* dst = output + j * 4;
        for (int r = 0; r < 2; ++r) {
            const size_t n = static_cast<size_t>(size[r]) / 4;
            scatterPair(dst, static_cast<const unsigned char*>(data[r]), channels * 2, n);
            dst += n * channels * 2;
        }
        RingBuffer_AdvanceReadIndex(ring, size[0] + size[1]);
    }
}

// The generic copy, and zeros in each output row behind the served pairs.
KEMO_NO_SPECIALISING void genericCopyWithSilence(const unsigned char* input, unsigned char* output, size_t channels,
                                                 size_t pairs, size_t frames, unsigned char* flatIn,
                                                 const unsigned char* flatOut) {
    genericCopy(input, output, channels, pairs, frames, flatIn, flatOut);
    const size_t stride = channels * 2;
    const size_t served = pairs * 4;
    for (size_t f = 0; f < frames; ++f) std::memset(output + f * stride + served, 0, stride - served);
}

// The generic copy with the shape as constants.
template <int Channels, int Pairs>
void specialisedCopy(const unsigned char* input, unsigned char* output, unsigned char* flatIn,
                     const unsigned char* flatOut) {
    for (size_t j = 0; j < Pairs; ++j) {
        unsigned char* dst = flatIn + j * kFrames * 8;
        const unsigned char* src = input + j * 8;
        for (unsigned long f = 0; f < kFrames; ++f) std::memcpy(dst + f * 8, src + f * Channels * 4, 8);
    }
    for (size_t j = 0; j < Pairs; ++j) {
        const unsigned char* src = flatOut + j * kFrames * 4;
        unsigned char* dst = output + j * 4;
        for (unsigned long f = 0; f < kFrames; ++f) std::memcpy(dst + f * Channels * 2, src + f * 4, 4);
    }
}

using SpecialisedCopy = void (*)(const unsigned char*, unsigned char*, unsigned char*, const unsigned char*);

template <size_t... I>
constexpr std::array<SpecialisedCopy, sizeof...(I)> specialisedCopies(std::index_sequence<I...>) {
    return {&specialisedCopy<kShapes[I].channels, kShapes[I].pairs>...};
}
constexpr auto kSpecialisedCopies = specialisedCopies(std::make_index_sequence<kShapeCount>());

// One shape's buffers and records, for one variant.
struct Device {
    Device(size_t shapeIndex, Variant v)
        : shape(kShapes[shapeIndex]),
          variant(v),
          copy(kSpecialisedCopies[shapeIndex]),
          input(kFrames * static_cast<size_t>(shape.channels)),
          output(kFrames * static_cast<size_t>(shape.channels)),
          flatIn(static_cast<size_t>(shape.pairs) * kFrames * 8),
          flatOut(static_cast<size_t>(shape.pairs) * kFrames * 4, 1) {
        for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int32_t>(i * 2654435761u);
        Rwbl* inSlots[4] = {};
        Rwbl* outSlots[4] = {};
        for (int j = 0; j < shape.pairs; ++j) {
            in.push_back(std::make_unique<TestRecord>(kInRing));
            out.push_back(std::make_unique<TestRecord>(kOutRing, KEMO_DIRECTION_OUTPUT));
            for (size_t b = 0; b < out.back()->storage.size(); ++b) {
                out.back()->storage[b] = static_cast<unsigned char>(b * 7 + static_cast<size_t>(j));
            }
            inSlots[j] = io.inStreams[j] = &in.back()->rwbl;
            outSlots[j] = io.outStreams[j] = &out.back()->rwbl;
        }
        io.inChannels = shape.channels;
        io.outChannels = shape.channels;
#if defined(KEMO_BENCH_BEFORE)
        if (variant == kBefore) before = kemoBeforeMake(inSlots, outSlots, shape.channels, shape.channels);
#else
        (void)inSlots;
        (void)outSlots;
#endif
        hostTurn();
    }

    // The host's part between passes: it has read every input record and
    // written a pass's worth into every output record (indices only; the
    // positions keep moving, so the ring buffers wrap now and then).
    void hostTurn() {
        if (variant != kCallback && variant != kThroughRings && variant != kBefore) return;
        for (size_t j = 0; j < in.size(); ++j) {
            RingBuffer& i = in[j]->rwbl.ring;
            i.readIndex = i.writeIndex;
            RingBuffer& o = out[j]->rwbl.ring;
            o.writeIndex = (o.readIndex + static_cast<int32_t>(kFrames * 4)) & o.bigMask;
        }
    }

    void pass() {
        auto* from = reinterpret_cast<const unsigned char*>(input.data());
        auto* to = reinterpret_cast<unsigned char*>(output.data());
        switch (variant) {
        case kCallback: kemo::audio::transferCallback(from, to, kFrames, nullptr, 0, &io); break;
        case kGeneric:
            genericCopy(from, to, static_cast<size_t>(shape.channels), static_cast<size_t>(shape.pairs), kFrames,
                        flatIn.data(), flatOut.data());
            break;
        case kGenericSilence:
            genericCopyWithSilence(from, to, static_cast<size_t>(shape.channels), static_cast<size_t>(shape.pairs),
                                   kFrames, flatIn.data(), flatOut.data());
            break;
        case kSpecialised: copy(from, to, flatIn.data(), flatOut.data()); break;
        case kThroughRings: copyThroughRings(from, to, static_cast<size_t>(shape.channels), kFrames, in, out); break;
        case kBefore:
#if defined(KEMO_BENCH_BEFORE)
            kemoBeforePass(from, to, kFrames, before);
#endif
            break;
        case kVariants: break;
        }
    }

    // Every line the pass may touch, out of every cache level.
    void flush() {
        flushLines(input.data(), input.size() * sizeof input[0]);
        flushLines(output.data(), output.size() * sizeof output[0]);
        flushLines(flatIn.data(), flatIn.size());
        flushLines(flatOut.data(), flatOut.size());
        for (auto* records : {&in, &out}) {
            for (auto& r : *records) {
                flushLines(&r->rwbl, sizeof r->rwbl);
                flushLines(r->storage.data(), r->storage.size());
            }
        }
        flushLines(&io, sizeof io);
#if defined(KEMO_BENCH_BEFORE)
        if (before != nullptr) flushLines(before, kemoBeforeSize());
#endif
        fence();
    }

    Shape shape;
    Variant variant;
    SpecialisedCopy copy;
    std::vector<int32_t> input;
    std::vector<int16_t> output;
    std::vector<unsigned char> flatIn;
    std::vector<unsigned char> flatOut;
    std::vector<std::unique_ptr<TestRecord>> in;
    std::vector<std::unique_ptr<TestRecord>> out;
    kemo::audio::IoInfo io{};
    void* before = nullptr;
};

enum Caches { kHot, kWarm, kCold, kCacheStates };
const char* const kCacheNames[kCacheStates] = {"hot", "L3-warm", "DRAM-cold"};

struct Settings {
    int rounds[kCacheStates];
    int hotBatch;      // passes a hot trial times together
    int singlePasses;  // passes a warm or cold trial times one by one (median)
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What reading the clock twice costs, to take off single-pass times.
double clockCost() {
    std::vector<double> d(15);
    for (double& x : d) {
        const double a = nowNs();
        x = nowNs() - a;
    }
    return median(d);
}

// One trial: CPU time per pass in ns.
double trial(Device& d, Caches caches, const Settings& s, Evictor& evictor) {
    if (caches == kHot) {
        d.hostTurn();
        d.pass();  // warms what the batch uses
        const double begin = nowNs();
        for (int k = 0; k < s.hotBatch; ++k) {
            d.hostTurn();
            d.pass();
        }
        return (nowNs() - begin) / s.hotBatch;
    }
    const double cost = clockCost();
    std::vector<double> t(static_cast<size_t>(s.singlePasses));
    for (double& x : t) {
        d.hostTurn();
        if (caches == kWarm) {
            evictor.evict();
        } else {
            d.flush();
        }
        const double begin = nowNs();
        d.pass();
        x = nowNs() - begin - cost;
    }
    return median(t);
}

struct Figure {
    double median, min, max;
};

Figure spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {median(v), v.front(), v.back()};
}

void printRatio(const std::string& what, const std::string& shape, Caches caches, const std::vector<double>& a,
                const std::vector<double>& b) {
    std::vector<double> r(a.size());
    for (size_t i = 0; i < a.size(); ++i) r[i] = a[i] / b[i];
    const Figure f = spread(r);
    std::printf("%s, %s, %s, %s: = %.2f median (min %.2f, max %.2f)\n", what.c_str(), kBuild, shape.c_str(),
                kCacheNames[caches], f.median, f.min, f.max);
}

void printTime(const std::string& what, const std::string& shape, Caches caches, const std::vector<double>& a) {
    const Figure f = spread(a);
    std::printf("%s %s per pass, %s, %s, %s: = %.0f ns median (min %.0f, max %.0f)\n", what.c_str(),
#if defined(_WIN32)
                "time",
#else
                "CPU time",
#endif
                kBuild, shape.c_str(), kCacheNames[caches], f.median, f.min, f.max);
}

std::string shapeName(Shape s) {
    return std::to_string(s.channels) + " channels, " + std::to_string(s.pairs) + "+" + std::to_string(s.pairs) +
           " records";
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    int cpu = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--cpu") == 0 && i + 1 < argc) {
            cpu = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: callback_bench [--quick] [--cpu N]\n");
            return 2;
        }
    }
    // Quick: a check that the harness builds and runs, not a measurement.
    const Settings settings = quick ? Settings{{3, 3, 3}, 4, 1} : Settings{{41, 21, 21}, 32, 5};
    pinTo(cpu);
    calibrateClock();

#if defined(KEMO_BENCH_BEFORE)
    constexpr size_t variants = kVariants;
#else
    constexpr size_t variants = kBefore;
#endif
    std::vector<std::unique_ptr<Device>> devices;
    for (size_t s = 0; s < kShapeCount; ++s) {
        for (size_t v = 0; v < variants; ++v) devices.push_back(std::make_unique<Device>(s, static_cast<Variant>(v)));
    }
    Evictor evictor;
    std::mt19937 rng(29);
    // times[caches][device][round]
    std::vector<std::vector<std::vector<double>>> times(kCacheStates);
    for (size_t c = 0; c < kCacheStates; ++c) {
        const auto caches = static_cast<Caches>(c);
        times[c].assign(devices.size(), {});
        std::vector<size_t> order(devices.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        for (int round = 0; round < settings.rounds[c]; ++round) {
            std::shuffle(order.begin(), order.end(), rng);
            for (size_t i : order) times[c][i].push_back(trial(*devices[i], caches, settings, evictor));
        }
    }

    auto at = [&](size_t c, size_t shape, Variant v) -> const std::vector<double>& {
        return times[c][shape * variants + static_cast<size_t>(v)];
    };
    for (size_t c = 0; c < kCacheStates; ++c) {
        const auto caches = static_cast<Caches>(c);
        for (size_t s = 0; s < kShapeCount; ++s) {
            const std::string shape = shapeName(kShapes[s]);
            printTime("callback", shape, caches, at(c, s, kCallback));
            printRatio("callback vs generic strided copy", shape, caches, at(c, s, kCallback), at(c, s, kGeneric));
            printRatio("callback vs specialised copy", shape, caches, at(c, s, kCallback), at(c, s, kSpecialised));
            printRatio("callback vs generic copy through the records' rings", shape, caches, at(c, s, kCallback),
                       at(c, s, kThroughRings));
            const bool unserved = kShapes[s].channels > 2 * kShapes[s].pairs;
            if (unserved) {
                printRatio("callback vs generic strided copy with silence", shape, caches, at(c, s, kCallback),
                           at(c, s, kGenericSilence));
            }
            if (variants > kBefore) {
                printTime("callback before", shape, caches, at(c, s, kBefore));
                printRatio("callback before vs generic strided copy", shape, caches, at(c, s, kBefore),
                           at(c, s, kGeneric));
                printRatio("callback before vs specialised copy", shape, caches, at(c, s, kBefore),
                           at(c, s, kSpecialised));
                if (unserved) {
                    printRatio("callback before vs generic strided copy with silence", shape, caches, at(c, s, kBefore),
                               at(c, s, kGenericSilence));
                }
                printRatio("callback vs callback before", shape, caches, at(c, s, kCallback), at(c, s, kBefore));
            }
        }
        // The step from one channel count to the next with the same records.
        for (size_t s = 0; s < kShapeCount; ++s) {
            for (size_t n = s + 1; n < kShapeCount; ++n) {
                if (kShapes[n].pairs != kShapes[s].pairs) continue;
                const std::string step = "callback step from " + std::to_string(kShapes[s].channels) + " to " +
                                         std::to_string(kShapes[n].channels) + " channels";
                const std::string records =
                    std::to_string(kShapes[s].pairs) + "+" + std::to_string(kShapes[s].pairs) + " records";
                printRatio(step, records, caches, at(c, n, kCallback), at(c, s, kCallback));
                if (variants > kBefore) {
                    printRatio("callback before" + step.substr(8), records, caches, at(c, n, kBefore),
                               at(c, s, kBefore));
                }
                break;
            }
        }
    }
    return 0;
}

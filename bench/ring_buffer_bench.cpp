// One producer and one consumer thread stream 64 MiB through a ring buffer
// in transfers of 4, 8 and 4096 bytes; the consumer checks every byte
// against the stream position it has reached.
// KemoASIO's ring buffer (the hosts' static library) against JACK's
// jack_ringbuffer and boost::lockfree::spsc_queue, each with 64 KiB.
// The same transfers again on one thread (a write, then a read of what it
// wrote): no cache line moves between cores, so the figures show what each
// ring buffer's own code costs per transfer.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>
#include <jack/ringbuffer.h>

#include "KemoASIO_RingBuffer.h"
#include "ratio_reporter.h"

namespace {

// The bytes each run streams; --smoke (a check that the benchmark still
// builds and runs, not a measurement) streams 1 MiB once per ring buffer.
size_t gTotal = size_t{64} << 20;
constexpr int32_t kRingBytes = 1 << 16;

// The bytes streamed: a random pattern of kPeriod bytes, repeated. The
// period is no multiple of any transfer size nor of a page, and it fits the
// shared cache, so the figures measure the ring buffers rather than memory.
// pattern() holds one period and one largest transfer more, so the bytes at
// any stream position p are the contiguous pattern() + p % kPeriod.
constexpr size_t kPeriod = (size_t{1} << 20) + 40;
constexpr size_t kLargestTransfer = 4096;

const std::vector<unsigned char>& pattern() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> v(kPeriod + kLargestTransfer);
        std::mt19937 rng(7);
        for (size_t i = 0; i < kPeriod; i += 4) {
            const auto r = static_cast<uint32_t>(rng());
            std::memcpy(&v[i], &r, 4);
        }
        std::memcpy(&v[kPeriod], &v[0], kLargestTransfer);
        return v;
    }();
    return bytes;
}

// KEMO_BENCH_CPUS=c,p pins the consumer to CPU c and the producer to CPU p
// for every ring buffer alike: on machines with several core complexes the
// cost of sharing a cache line depends on where the two threads land. By
// default the threads are left to the scheduler.
void pinTo(int which) {
#if defined(__linux__)
    const char* cpus = std::getenv("KEMO_BENCH_CPUS");
    unsigned consumer = 0;
    unsigned producer = 0;
    if (cpus == nullptr || std::sscanf(cpus, "%u,%u", &consumer, &producer) != 2) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(which == 0 ? consumer : producer, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
#else
    (void)which;
#endif
}

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

struct KemoRing {
    KemoRing() : storage(kRingBytes) { RingBuffer_Initialize(&rb, kRingBytes, storage.data()); }
    size_t write(const unsigned char* p, size_t n) {
        return static_cast<size_t>(RingBuffer_Write(&rb, p, static_cast<int32_t>(n)));
    }
    size_t read(unsigned char* p, size_t n) {
        return static_cast<size_t>(RingBuffer_Read(&rb, p, static_cast<int32_t>(n)));
    }
    std::vector<unsigned char> storage;
    // The head in a cache line of its own, as jack_ringbuffer_create gives
    // jack's: on the consumer's stack it would otherwise share a line with
    // the consumer's own variables, and every store to them would cost the
    // producer a miss on the indices.
    alignas(64) RingBuffer rb{};
    unsigned char pad[64 - sizeof(RingBuffer)] = {};
};

struct JackRing {
    JackRing() : rb(jack_ringbuffer_create(kRingBytes)) {}
    ~JackRing() { jack_ringbuffer_free(rb); }
    JackRing(const JackRing&) = delete;
    JackRing& operator=(const JackRing&) = delete;
    size_t write(const unsigned char* p, size_t n) {
        return jack_ringbuffer_write(rb, reinterpret_cast<const char*>(p), n);
    }
    size_t read(unsigned char* p, size_t n) { return jack_ringbuffer_read(rb, reinterpret_cast<char*>(p), n); }
    jack_ringbuffer_t* rb;
};

struct BoostRing {
    size_t write(const unsigned char* p, size_t n) { return q.push(p, n); }
    size_t read(unsigned char* p, size_t n) { return q.pop(p, n); }
    boost::lockfree::spsc_queue<unsigned char> q{kRingBytes};
};

template <class Ring>
void stream(benchmark::State& state, size_t transfer) {
    const unsigned char* src = pattern().data();
    bool intact = true;
    pinTo(0);
    for (auto _ : state) {
        Ring ring;
        std::thread producer([&] {
            pinTo(1);
            for (size_t sent = 0; sent < gTotal;) {
                const size_t n = ring.write(src + sent % kPeriod, std::min(transfer, gTotal - sent));
                if (n == 0) pause();
                sent += n;
            }
        });
        std::vector<unsigned char> chunk(transfer);
        for (size_t received = 0; received < gTotal;) {
            const size_t n = ring.read(chunk.data(), std::min(transfer, gTotal - received));
            if (n == 0) {
                pause();
                continue;
            }
            if (std::memcmp(chunk.data(), src + received % kPeriod, n) != 0) intact = false;
            received += n;
        }
        producer.join();
    }
    if (!intact) state.SkipWithError("bytes arrived changed or out of order");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gTotal));
}

// One thread writes a transfer and reads it back, through the whole stream.
template <class Ring>
void oneThread(benchmark::State& state, size_t transfer) {
    const unsigned char* src = pattern().data();
    bool intact = true;
    pinTo(0);
    std::vector<unsigned char> chunk(transfer);
    for (auto _ : state) {
        Ring ring;
        for (size_t moved = 0; moved < gTotal;) {
            const size_t n = std::min(transfer, gTotal - moved);
            if (ring.write(src + moved % kPeriod, n) != n || ring.read(chunk.data(), n) != n) {
                intact = false;
                break;
            }
            if (chunk[n - 1] != src[(moved + n - 1) % kPeriod]) intact = false;
            moved += n;
        }
    }
    if (!intact) state.SkipWithError("bytes arrived changed or out of order");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gTotal));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    bool smoke = false;
    for (auto it = args.begin() + 1; it != args.end(); ++it)
        if (std::strcmp(*it, "--smoke") == 0) {
            smoke = true;
            gTotal = size_t{1} << 20;
            args.erase(it);
            break;
        }
    pattern();  // made once, before any timing
    const size_t transfers[] = {4, 8, 4096};
    for (size_t t : transfers) {
        const std::string size = std::to_string(t);
        for (auto* b : {benchmark::RegisterBenchmark(("ring/kemoasio/" + size).c_str(), stream<KemoRing>, t),
                        benchmark::RegisterBenchmark(("ring/jack/" + size).c_str(), stream<JackRing>, t),
                        benchmark::RegisterBenchmark(("ring/boost_spsc/" + size).c_str(), stream<BoostRing>, t)}) {
            b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(smoke ? 1 : 15);
        }
        for (auto* b :
             {benchmark::RegisterBenchmark(("ring/kemoasio/" + size + "/one_thread").c_str(), oneThread<KemoRing>, t),
              benchmark::RegisterBenchmark(("ring/jack/" + size + "/one_thread").c_str(), oneThread<JackRing>, t),
              benchmark::RegisterBenchmark(("ring/boost_spsc/" + size + "/one_thread").c_str(), oneThread<BoostRing>,
                                           t)}) {
            b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(smoke ? 1 : 15);
        }
    }
    // Repetitions of all eighteen run in random order, so that a change in the
    // machine's load falls on every ring buffer alike.
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    kemo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (size_t t : transfers) {
        const std::string size = std::to_string(t);
        reporter.ratio(("time, kemoasio vs jack, " + size + "-byte transfers (target at most 1)").c_str(),
                       "ring/kemoasio/" + size, "ring/jack/" + size);
        reporter.ratio(("time, kemoasio vs boost spsc, " + size + "-byte transfers").c_str(), "ring/kemoasio/" + size,
                       "ring/boost_spsc/" + size);
    }
    for (size_t t : transfers) {
        const std::string size = std::to_string(t);
        reporter.ratio(("time, kemoasio vs jack, " + size + "-byte transfers, one thread").c_str(),
                       "ring/kemoasio/" + size + "/one_thread", "ring/jack/" + size + "/one_thread");
        reporter.ratio(("time, kemoasio vs boost spsc, " + size + "-byte transfers, one thread").c_str(),
                       "ring/kemoasio/" + size + "/one_thread", "ring/boost_spsc/" + size + "/one_thread");
    }
    benchmark::Shutdown();
    return 0;
}

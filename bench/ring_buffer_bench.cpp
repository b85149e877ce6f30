// The hosts' ring buffer (KemoASIO's static library) against JACK's
// jack_ringbuffer and boost::lockfree::spsc_queue, each with 64 KiB, in
// transfers of 4, 8, 256 and 4096 bytes:
//   two threads:  a producer writes a stream (1 MiB for the smallest
//                 transfers, up to 16 MiB for the largest, so that each
//                 trial takes a few ms), a consumer reads it into a buffer
//                 of its own; the bytes are compared with what was sent
//                 after the trial, outside the timed part;
//   one thread:   a write, then a read of what it wrote, through the same
//                 stream: no cache line moves between cores, so the figure
//                 is what each ring buffer's own code costs per transfer
//                 (CPU time of the thread).
// Two-thread trials are short (a few ms) and many: all ring buffers and
// sizes run in each round, in a new random order, the producer and the
// consumer pinned to two fixed CPUs (--cpus C,P; by default the last two
// the process may use), so that where the threads land and what the
// machine does meet every ring buffer alike. A ratio is taken within each
// round; the line gives its median, least and greatest over the rounds,
// the rounds whose own time was in the slowest fifth of any of the two
// ring buffers' trials left out (a trial the scheduler interrupted):
//   <what>: = R median (min A, max B)
//
//   ring_buffer_bench [--smoke] [--cpus C,P]
#include <algorithm>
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
#include <time.h>
#include <vector>

#include <boost/lockfree/spsc_queue.hpp>
#include <jack/ringbuffer.h>

#include "KemoASIO_RingBuffer.h"

namespace {

constexpr int32_t kRingBytes = 1 << 16;
constexpr size_t kTransfers[] = {4, 8, 256, 4096};
// Bytes a trial streams: a few ms whatever the transfer size.
constexpr size_t kMaxStreamBytes = size_t{16} << 20;
size_t streamBytes(size_t transfer) {
    return transfer >= 4096 ? kMaxStreamBytes : transfer >= 256 ? 8u << 20 : 1u << 20;
}

// The bytes streamed: random, fixed, made before any timing.
const std::vector<unsigned char>& pattern() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> v(kMaxStreamBytes);
        std::mt19937 rng(7);
        for (auto& b : v) b = static_cast<unsigned char>(rng());
        return v;
    }();
    return bytes;
}

void pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<unsigned>(cpu), &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

double wallNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double cpuNs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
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

// One two-thread trial: wall time of the stream, in ns; false in *intact
// when the bytes that arrived are not the ones sent.
template <class Ring>
double streamTrial(size_t transfer, int consumerCpu, int producerCpu, std::vector<unsigned char>& received,
                   bool& intact) {
    const unsigned char* src = pattern().data();
    const size_t total = streamBytes(transfer);
    Ring ring;
    std::atomic<int> state{0};  // 1: the producer is pinned and waiting; 2: go
    std::thread producer([&] {
        pinTo(producerCpu);
        state.store(1, std::memory_order_release);
        while (state.load(std::memory_order_acquire) != 2) pause();
        for (size_t sent = 0; sent < total;) {
            const size_t n = ring.write(src + sent, std::min(transfer, total - sent));
            if (n == 0) pause();
            sent += n;
        }
    });
    pinTo(consumerCpu);
    while (state.load(std::memory_order_acquire) != 1) pause();
    unsigned char* dst = received.data();
    const double begin = wallNs();
    state.store(2, std::memory_order_release);
    for (size_t got = 0; got < total;) {
        const size_t n = ring.read(dst + got, std::min(transfer, total - got));
        if (n == 0) pause();
        got += n;
    }
    const double end = wallNs();
    producer.join();
    if (std::memcmp(received.data(), src, total) != 0) intact = false;
    return end - begin;
}

// One one-thread trial: CPU time of the stream, in ns.
template <class Ring>
double oneThreadTrial(size_t transfer, std::vector<unsigned char>& received, bool& intact) {
    const unsigned char* src = pattern().data();
    const size_t total = streamBytes(transfer);
    Ring ring;
    const double begin = cpuNs();
    for (size_t moved = 0; moved < total;) {
        const size_t n = std::min(transfer, total - moved);
        if (ring.write(src + moved, n) != n || ring.read(received.data() + moved, n) != n) {
            intact = false;
            break;
        }
        moved += n;
    }
    const double end = cpuNs();
    if (std::memcmp(received.data(), src, total) != 0) intact = false;
    return end - begin;
}

enum RingKind { kKemo, kJack, kBoost, kRings };
const char* const kRingNames[kRings] = {"kemoasio", "jack", "boost spsc"};

struct Case {
    RingKind ring;
    size_t transfer;
    bool twoThreads;
    std::vector<double> times;  // one a round
};

double run(Case& c, int consumerCpu, int producerCpu, std::vector<unsigned char>& received, bool& intact) {
    std::fill_n(received.begin(), streamBytes(c.transfer), 0);
    if (c.twoThreads) {
        switch (c.ring) {
        case kKemo: return streamTrial<KemoRing>(c.transfer, consumerCpu, producerCpu, received, intact);
        case kJack: return streamTrial<JackRing>(c.transfer, consumerCpu, producerCpu, received, intact);
        default: return streamTrial<BoostRing>(c.transfer, consumerCpu, producerCpu, received, intact);
        }
    }
    pinTo(consumerCpu);
    switch (c.ring) {
    case kKemo: return oneThreadTrial<KemoRing>(c.transfer, received, intact);
    case kJack: return oneThreadTrial<JackRing>(c.transfer, received, intact);
    default: return oneThreadTrial<BoostRing>(c.transfer, received, intact);
    }
}

// The ratio a / b of each round, leaving out the rounds in which either
// trial was among the slowest fifth of its own case's trials.
void printRatio(const std::string& what, const Case& a, const Case& b) {
    auto limit = [](const std::vector<double>& t) {
        std::vector<double> s = t;
        std::sort(s.begin(), s.end());
        return s[std::min(s.size() - 1, s.size() * 4 / 5)];
    };
    const double la = limit(a.times);
    const double lb = limit(b.times);
    std::vector<double> r;
    for (size_t i = 0; i < a.times.size(); ++i) {
        if (a.times.size() >= 5 && (a.times[i] > la || b.times[i] > lb)) continue;
        r.push_back(a.times[i] / b.times[i]);
    }
    if (r.empty()) return;
    std::sort(r.begin(), r.end());
    const size_t n = r.size();
    const double median = n % 2 == 1 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    std::printf("%s: = %.2f median (min %.2f, max %.2f)\n", what.c_str(), median, r.front(), r.back());
}

// The last two CPUs the process may run on.
bool defaultCpus(int& consumer, int& producer) {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
    int found = 0;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && found < 2; --cpu) {
        if (!CPU_ISSET(static_cast<unsigned>(cpu), &set)) continue;
        (found++ == 0 ? producer : consumer) = cpu;
    }
    return found == 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool smoke = false;
    int consumer = 0;
    int producer = 0;
    bool pinned = defaultCpus(consumer, producer);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0 || std::strcmp(argv[i], "--quick") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--cpus") == 0 && i + 1 < argc &&
                   std::sscanf(argv[++i], "%d,%d", &consumer, &producer) == 2) {
            pinned = true;
        } else {
            std::fprintf(stderr, "usage: ring_buffer_bench [--smoke] [--cpus C,P]\n");
            return 2;
        }
    }
    if (!pinned) {
        std::fprintf(stderr, "ring_buffer_bench: needs two CPUs (--cpus C,P)\n");
        return 2;
    }
    // Smoke: a check that the benchmark builds and runs, not a measurement.
    const int rounds = smoke ? 1 : 101;
    pattern();
    std::vector<unsigned char> received(kMaxStreamBytes);
    std::vector<Case> cases;
    for (bool two : {true, false}) {
        for (size_t t : kTransfers) {
            for (int r = 0; r < kRings; ++r) cases.push_back({static_cast<RingKind>(r), t, two, {}});
        }
    }
    std::mt19937 rng(29);
    std::vector<size_t> order(cases.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    bool intact = true;
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t i : order) cases[i].times.push_back(run(cases[i], consumer, producer, received, intact));
    }
    if (!intact) {
        std::fprintf(stderr, "ring_buffer_bench: bytes arrived changed or out of order\n");
        return 1;
    }
    std::printf("ring buffers: %d rounds, 1 to 16 MiB a trial, consumer on CPU %d, producer on CPU %d\n", rounds,
                consumer, producer);
    auto find = [&](RingKind r, size_t t, bool two) -> const Case& {
        for (const Case& c : cases) {
            if (c.ring == r && c.transfer == t && c.twoThreads == two) return c;
        }
        return cases.front();
    };
    for (bool two : {true, false}) {
        for (size_t t : kTransfers) {
            for (RingKind other : {kJack, kBoost}) {
                const std::string what = std::string("ring buffer time, kemoasio vs ") + kRingNames[other] + ", " +
                                         std::to_string(t) + "-byte transfers, " +
                                         (two ? "two threads (wall)" : "one thread (CPU)");
                printRatio(what, find(kKemo, t, two), find(other, t, two));
            }
        }
    }
    return 0;
}

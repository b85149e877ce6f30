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
// Two-thread trials are short (a few ms) and many. The producer is one
// thread for the whole run and the consumer the main thread, each pinned
// once to a fixed CPU (--cpus C,P; by default the last two the process may
// use), so every trial of every ring buffer runs on the same pair of cores
// with no thread started in between. Each trial streams a ring's worth
// first, untimed, so that both threads are running and the ring's lines
// have been through both cores before the clock starts. Every round runs
// all sizes in a new random order, and for each size the three ring
// buffers back to back, also in a random order, so that a change in the
// machine's load meets the three alike. A ratio is taken within each
// round; the line gives its median, least and greatest over the rounds,
// the rounds whose own time was in the slowest fifth of either of the two
// ring buffers' trials left out (a trial the scheduler interrupted):
//   <what>: = R median (min A, max B)
// Before each size's three trials the two threads time a few hundred round
// trips of a store, and the two-thread lines are given apart for each level
// of that round trip seen in the run (see levels()): on a virtual machine
// the two CPUs are near or far apart from one second to the next.
// Each ring buffer's head lies at the start of a cache line of its own
// (jack's a copy of the one jack_ringbuffer_create made): where a head
// shared a line with something else, or lay across two, the figures moved
// with where the stack or malloc had put it.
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
// Streamed before each two-thread trial's timed part.
constexpr size_t kWarmUpBytes = kRingBytes;
constexpr size_t kTransfers[] = {4, 8, 256, 4096};
// Bytes a trial streams: a few ms whatever the transfer size.
constexpr size_t kMaxStreamBytes = size_t{16} << 20;
constexpr size_t kPatternBytes = kWarmUpBytes + kMaxStreamBytes;
size_t streamBytes(size_t transfer) {
    return transfer >= 4096 ? kMaxStreamBytes : transfer >= 256 ? 8u << 20 : 1u << 20;
}

// The bytes streamed: random, fixed, made before any timing.
const std::vector<unsigned char>& pattern() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> v(kPatternBytes);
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
    JackRing() : made(jack_ringbuffer_create(kRingBytes)), rb(*made) {}
    ~JackRing() { jack_ringbuffer_free(made); }
    JackRing(const JackRing&) = delete;
    JackRing& operator=(const JackRing&) = delete;
    size_t write(const unsigned char* p, size_t n) {
        return jack_ringbuffer_write(&rb, reinterpret_cast<const char*>(p), n);
    }
    size_t read(unsigned char* p, size_t n) { return jack_ringbuffer_read(&rb, reinterpret_cast<char*>(p), n); }
    // jack_ringbuffer_create's head is wherever malloc puts 48 bytes: at
    // some offsets its two indices share a cache line, at others they lie
    // in two, and every transfer then misses on both (jack's 4-byte
    // transfers took twice the time). A copy of it, taken before any
    // transfer, at the start of a line of its own as the other two heads
    // are, is the head every transfer uses; the original keeps the storage
    // and is what is freed.
    jack_ringbuffer_t* made;
    alignas(64) jack_ringbuffer_t rb;
    unsigned char pad[64 - sizeof(jack_ringbuffer_t)] = {};
};

struct BoostRing {
    size_t write(const unsigned char* p, size_t n) { return q.push(p, n); }
    size_t read(unsigned char* p, size_t n) { return q.pop(p, n); }
    // From the start of a cache line, with the lines to itself, as the other
    // two are: boost's queue pads its two indices apart but is not aligned,
    // so where it lay decided what shared the reader's index line with it
    // (the size and storage pointer that every write reads, or not). On the
    // consumer's stack that moved with the stack's random placement from
    // run to run, and the two-thread figures against it with it, between
    // two levels some 25 % apart.
    alignas(64) boost::lockfree::spsc_queue<unsigned char> q{kRingBytes};
};

// The producer thread: pinned once, it waits for a trial, writes its
// stream and waits for the next. Trials are numbered; each of the flags
// below holds the number of the last trial it was set for, in a line of its
// own so that no ring buffer's line is touched by the hand-over.
class Producer {
  public:
    explicit Producer(int cpu) : thread_([this, cpu] { run(cpu); }) {}
    ~Producer() {
        job_ = {};
        posted_.n.store(++trial_, std::memory_order_release);
        thread_.join();
    }
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    // Hands the producer a stream of total bytes through ring and returns
    // once it waits for go().
    template <class Ring>
    void post(Ring& ring, size_t transfer, size_t total) {
        job_ = {&produce<Ring>, &ring, transfer, total};
        posted_.n.store(++trial_, std::memory_order_release);
        while (ready_.n.load(std::memory_order_acquire) != trial_) pause();
    }
    void go() { go_.n.store(trial_, std::memory_order_release); }

    // The mean time a store of one thread takes to be seen by the other and
    // answered, over n round trips, in ns: how far apart the two cores are
    // at the moment.
    double roundTripNs(size_t n) {
        job_ = {&answer, this, n, 0};
        posted_.n.store(++trial_, std::memory_order_release);
        while (ready_.n.load(std::memory_order_acquire) != trial_) pause();
        go();
        const double begin = wallNs();
        for (uint64_t i = 1; i <= n; ++i) {
            ping_.n.store(i, std::memory_order_release);
            while (pong_.n.load(std::memory_order_acquire) != i) pause();
        }
        const double end = wallNs();
        waitDone();
        ping_.n.store(0, std::memory_order_relaxed);
        pong_.n.store(0, std::memory_order_relaxed);
        return (end - begin) / static_cast<double>(n);
    }
    void waitDone() {
        while (done_.n.load(std::memory_order_acquire) != trial_) pause();
    }

  private:
    struct Job {
        void (*produce)(void* ring, size_t transfer, size_t total);
        void* ring;
        size_t transfer;
        size_t total;
    };
    struct alignas(64) Flag {
        std::atomic<uint64_t> n{0};
    };

    static void answer(void* p, size_t n, size_t) {
        auto& self = *static_cast<Producer*>(p);
        for (uint64_t i = 1; i <= n; ++i) {
            while (self.ping_.n.load(std::memory_order_acquire) != i) pause();
            self.pong_.n.store(i, std::memory_order_release);
        }
    }

    template <class Ring>
    static void produce(void* r, size_t transfer, size_t total) {
        Ring& ring = *static_cast<Ring*>(r);
        const unsigned char* src = pattern().data();
        for (size_t sent = 0; sent < total;) {
            const size_t n = ring.write(src + sent, std::min(transfer, total - sent));
            if (n == 0) pause();
            sent += n;
        }
    }

    void run(int cpu) {
        pinTo(cpu);
        for (uint64_t seen = 0;;) {
            uint64_t n;
            while ((n = posted_.n.load(std::memory_order_acquire)) == seen) pause();
            seen = n;
            const Job job = job_;
            if (job.produce == nullptr) return;
            ready_.n.store(n, std::memory_order_release);
            while (go_.n.load(std::memory_order_acquire) != n) pause();
            job.produce(job.ring, job.transfer, job.total);
            done_.n.store(n, std::memory_order_release);
        }
    }

    Job job_{};
    uint64_t trial_ = 0;  // the main thread's own count
    Flag posted_, ready_, go_, done_, ping_, pong_;
    std::thread thread_;
};

// Reads total bytes from ring into dst.
template <class Ring>
void consume(Ring& ring, unsigned char* dst, size_t transfer, size_t total) {
    for (size_t got = 0; got < total;) {
        const size_t n = ring.read(dst + got, std::min(transfer, total - got));
        if (n == 0) pause();
        got += n;
    }
}

// One two-thread trial, on the calling thread (the consumer) and the
// producer: wall time of the stream after the warm-up, in ns; false in
// *intact when the bytes that arrived are not the ones sent.
template <class Ring>
double streamTrial(size_t transfer, Producer& producer, std::vector<unsigned char>& received, bool& intact) {
    const size_t total = streamBytes(transfer);
    Ring ring;
    producer.post(ring, transfer, kWarmUpBytes + total);
    unsigned char* dst = received.data();
    producer.go();
    consume(ring, dst, transfer, kWarmUpBytes);
    const double begin = wallNs();
    consume(ring, dst + kWarmUpBytes, transfer, total);
    const double end = wallNs();
    producer.waitDone();
    if (std::memcmp(received.data(), pattern().data(), kWarmUpBytes + total) != 0) intact = false;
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
    std::vector<double> apart;  // the cores' round trip before the round's trial (two threads)
};

double run(Case& c, Producer& producer, std::vector<unsigned char>& received, bool& intact) {
    std::fill_n(received.begin(), kWarmUpBytes + streamBytes(c.transfer), 0);
    if (c.twoThreads) {
        switch (c.ring) {
        case kKemo: return streamTrial<KemoRing>(c.transfer, producer, received, intact);
        case kJack: return streamTrial<JackRing>(c.transfer, producer, received, intact);
        default: return streamTrial<BoostRing>(c.transfer, producer, received, intact);
        }
    }
    switch (c.ring) {
    case kKemo: return oneThreadTrial<KemoRing>(c.transfer, received, intact);
    case kJack: return oneThreadTrial<JackRing>(c.transfer, received, intact);
    default: return oneThreadTrial<BoostRing>(c.transfer, received, intact);
    }
}

// The ratio a / b of each of the given rounds, leaving out those in which
// either trial was among the slowest fifth of its own case's trials there.
void printRatio(const std::string& what, const Case& a, const Case& b, const std::vector<size_t>& rounds) {
    auto pick = [&](const Case& c) {
        std::vector<double> t;
        for (size_t i : rounds) t.push_back(c.times[i]);
        return t;
    };
    const std::vector<double> ta = pick(a);
    const std::vector<double> tb = pick(b);
    auto limit = [](std::vector<double> t) {
        std::sort(t.begin(), t.end());
        return t[std::min(t.size() - 1, t.size() * 4 / 5)];
    };
    const double la = limit(ta);
    const double lb = limit(tb);
    std::vector<double> r;
    for (size_t i = 0; i < ta.size(); ++i) {
        if (ta.size() >= 5 && (ta[i] > la || tb[i] > lb)) continue;
        r.push_back(ta[i] / tb[i]);
    }
    if (r.empty()) return;
    std::sort(r.begin(), r.end());
    const size_t n = r.size();
    const double median = n % 2 == 1 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    std::printf("%s: = %.2f median (min %.2f, max %.2f)\n", what.c_str(), median, r.front(), r.back());
}

// How far apart the two cores are is not fixed: on a virtual machine the
// host moves the virtual CPUs between its cores, and the same pair measured
// a round trip of about 100 ns (a shared cache) in one second and 400-500
// ns in the next. The ring buffers do not slow down alike when the cores
// move apart (each moves its lines between the cores a different number of
// times a transfer), so a ratio over rounds that mix the two is as
// unstable as the mix; within one placement it holds. The round trips
// measured before the rounds fall into levels: sorted, they are split
// wherever one is more than twice the one before it.
struct Level {
    double roundTrip;  // its median, ns
    double upTo;       // the greatest round trip in it
};

std::vector<Level> levels(std::vector<double> trips) {
    std::sort(trips.begin(), trips.end());
    std::vector<Level> out;
    size_t first = 0;
    for (size_t i = 1; i <= trips.size(); ++i) {
        if (i < trips.size() && trips[i] <= 2 * trips[i - 1]) continue;
        out.push_back({trips[first + (i - first) / 2], trips[i - 1]});
        first = i;
    }
    return out;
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
    std::vector<unsigned char> received(kPatternBytes);
    // Cases in groups of the three ring buffers for one size and thread count.
    std::vector<Case> cases;
    for (bool two : {true, false}) {
        for (size_t t : kTransfers) {
            for (int r = 0; r < kRings; ++r) cases.push_back({static_cast<RingKind>(r), t, two, {}, {}});
        }
    }
    pinTo(consumer);
    Producer producerThread(producer);
    std::mt19937 rng(29);
    std::vector<size_t> groups(cases.size() / kRings);
    for (size_t i = 0; i < groups.size(); ++i) groups[i] = i;
    size_t rings[kRings] = {0, 1, 2};
    bool intact = true;
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(groups.begin(), groups.end(), rng);
        for (size_t g : groups) {
            std::shuffle(std::begin(rings), std::end(rings), rng);
            const double apart = cases[g * kRings].twoThreads ? producerThread.roundTripNs(200) : 0;
            for (size_t r : rings) {
                Case& c = cases[g * kRings + r];
                c.times.push_back(run(c, producerThread, received, intact));
                c.apart.push_back(apart);
            }
        }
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
    std::vector<double> trips;
    for (const Case& c : cases) {
        if (c.twoThreads && c.ring == kKemo) trips.insert(trips.end(), c.apart.begin(), c.apart.end());
    }
    // A level of fewer rounds than this a size gives no figure.
    const size_t minRounds = smoke ? 1 : 10;
    double below = 0;
    for (const Level& level : levels(trips)) {
        const std::string where = "two threads, cores " + std::to_string(std::lround(level.roundTrip / 10) * 10) +
                                  " ns round trip apart (wall)";
        for (size_t t : kTransfers) {
            const Case& kemo = find(kKemo, t, true);
            std::vector<size_t> at;
            for (size_t i = 0; i < kemo.apart.size(); ++i) {
                if (kemo.apart[i] > below && kemo.apart[i] <= level.upTo) at.push_back(i);
            }
            std::printf("ring buffers: %zu of %d rounds of %zu-byte transfers with the %s\n", at.size(), rounds, t,
                        where.c_str());
            if (at.size() < minRounds) continue;
            for (RingKind other : {kJack, kBoost}) {
                printRatio(std::string("ring buffer time, kemoasio vs ") + kRingNames[other] + ", " +
                               std::to_string(t) + "-byte transfers, " + where,
                           kemo, find(other, t, true), at);
            }
        }
        below = level.upTo;
    }
    std::vector<size_t> all(static_cast<size_t>(rounds));
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    for (size_t t : kTransfers) {
        for (RingKind other : {kJack, kBoost}) {
            printRatio(std::string("ring buffer time, kemoasio vs ") + kRingNames[other] + ", " + std::to_string(t) +
                           "-byte transfers, one thread (CPU)",
                       find(kKemo, t, false), find(other, t, false), all);
        }
    }
    return 0;
}

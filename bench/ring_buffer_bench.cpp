// The hosts' ring buffer (KemoASIO's static library) against JACK's
// jack_ringbuffer and boost::lockfree::spsc_queue, each with 64 KiB, in
// transfers of 4, 8, 256 and 4096 bytes:
//   two threads:  a producer writes a stream (256 KiB for the smallest
//                 transfers, up to 8 MiB for the largest, so that each
//                 trial takes about a ms), a consumer reads it into a
//                 buffer of its own (wall time); the bytes are compared
//                 with what was sent after the trial, outside the timed
//                 part;
//   one thread:   a write, then a read of what it wrote, through the same
//                 stream (1 to 16 MiB): no cache line moves between cores,
//                 so the figure is what each ring buffer's own code costs
//                 per transfer (CPU time of the thread).
// The producer is one thread for the whole run and the consumer the main
// thread, each pinned once to a fixed CPU (--cpus C,P; by default the last
// two the process may use), so every trial of every ring buffer runs on
// the same pair of cores with no thread started in between. Each
// two-thread trial streams a ring's worth first, untimed, so that both
// threads are running and the ring's lines have been through both cores
// before the clock starts.
// On a virtual machine the host moves the virtual CPUs: the same pair is
// about 100 ns apart (a store's round trip) one second and 400-600 ns the
// next, and the ring buffers slow down differently when far apart. So the
// two-thread figures come from many short groups (see runGroup()): the
// three ring buffers of one size in the mirrored order A B C C B A, a few
// ms in all, with the cores' round trip timed just before and just after.
// A group whose two round trips do not lie in one level of all the round
// trips seen (see levels()) is left out: the cores moved during it. The
// rest give a ratio each (kemoasio's two trials over the other's), and
// each level's line gives the median of its groups' ratios, with the least
// and greatest of the middle 80 %:
//   <what>: = R median (min A, max B)
// the level named in <what>. 2000 groups of each size, the sizes in a new
// random order each round. The one-thread trials run after, in 101 rounds
// of all sizes in a random order and the three ring buffers of a size back
// to back, also in a random order; a ratio is taken within each round, the
// rounds whose own time was in the slowest fifth of either ring buffer's
// left out (a trial the scheduler interrupted).
// Over 18 runs at far cores (500-580 ns, the machine's load 2-10) the
// runs' medians held within 10 % of their overall median at 256 bytes
// (vs jack 0.96-1.00, vs boost 1.05-1.26) and at 4 bytes vs boost
// (0.75-0.86); at 4 bytes vs jack 17 of 18 did (0.77-0.94, median 0.885).
// The near level (140-150 ns) came in two of them, about 330 groups each:
// 4 bytes 0.77 and 0.84 vs jack, 1.15 and 1.16 vs boost; 256 bytes 1.08
// and 1.08, 1.13 and 0.94. What is left moves with the host's state over
// seconds to minutes, which the round trip does not show.
// Each ring buffer's head lies at the start of a cache line of its own
// (jack's a copy of the one jack_ringbuffer_create made): where a head
// shared a line with something else, or lay across two, the figures moved
// with where the stack or malloc had put it.
//
//   ring_buffer_bench [--smoke] [--cpus C,P] [--raw FILE]
//     --raw: each group's round trips and times into FILE, one line a group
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
// Bytes a two-thread trial streams after its warm-up: about a ms whatever
// the transfer size, and several rings' worth, so that the producer waits
// for room as often as the consumer waits for bytes.
size_t groupStreamBytes(size_t transfer) {
    return transfer >= 4096 ? 8u << 20 : transfer >= 256 ? 2u << 20 : transfer >= 8 ? 512u << 10 : 256u << 10;
}
// Groups of each size (two threads), and the share of a level's
// per-group ratios set aside at each end for the least and greatest
// printed.
constexpr int kGroupRounds = 2000;
constexpr double kTrim = 0.1;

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

    // The time a store of one thread takes to be seen by the other and
    // answered, in ns: how far apart the two cores are at the moment. The
    // round trips are timed in batches and the median batch's mean taken,
    // so that an interrupted batch, or the first trips' cold lines, do not
    // move it; both sides spin without a pause, whose own length would
    // blur a round trip of tens of ns.
    double roundTripNs() {
        constexpr int kBatches = 9;
        constexpr uint64_t kTrips = 16;
        job_ = {&answer, this, kBatches * kTrips, 0};
        posted_.n.store(++trial_, std::memory_order_release);
        while (ready_.n.load(std::memory_order_acquire) != trial_) pause();
        go();
        double batches[kBatches];
        for (uint64_t i = 1, b = 0; b < kBatches; ++b) {
            const double begin = wallNs();
            for (const uint64_t last = i + kTrips; i < last; ++i) {
                ping_.n.store(i, std::memory_order_release);
                while (pong_.n.load(std::memory_order_acquire) != i) {
                }
            }
            batches[b] = (wallNs() - begin) / static_cast<double>(kTrips);
        }
        waitDone();
        ping_.n.store(0, std::memory_order_relaxed);
        pong_.n.store(0, std::memory_order_relaxed);
        std::nth_element(batches, batches + kBatches / 2, batches + kBatches);
        return batches[kBatches / 2];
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
            while (self.ping_.n.load(std::memory_order_acquire) != i) {
            }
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

// One two-thread trial of total bytes, on the calling thread (the
// consumer) and the producer: wall time of the stream after the warm-up,
// in ns; false in *intact when the bytes that arrived are not the ones
// sent.
template <class Ring>
double streamTrial(size_t transfer, size_t total, Producer& producer, std::vector<unsigned char>& received,
                   bool& intact) {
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

double twoThreads(RingKind ring, size_t transfer, Producer& producer, std::vector<unsigned char>& received,
                  bool& intact) {
    const size_t total = groupStreamBytes(transfer);
    std::fill_n(received.begin(), kWarmUpBytes + total, 0);
    switch (ring) {
    case kKemo: return streamTrial<KemoRing>(transfer, total, producer, received, intact);
    case kJack: return streamTrial<JackRing>(transfer, total, producer, received, intact);
    default: return streamTrial<BoostRing>(transfer, total, producer, received, intact);
    }
}

double oneThread(RingKind ring, size_t transfer, std::vector<unsigned char>& received, bool& intact) {
    std::fill_n(received.begin(), streamBytes(transfer), 0);
    switch (ring) {
    case kKemo: return oneThreadTrial<KemoRing>(transfer, received, intact);
    case kJack: return oneThreadTrial<JackRing>(transfer, received, intact);
    default: return oneThreadTrial<BoostRing>(transfer, received, intact);
    }
}

// The line of a figure: the median of the ratios, with the least and
// greatest of those left when the outer trim of them at each end is set
// aside (a trial the scheduler interrupted, for one).
void printRatios(const std::string& what, std::vector<double> r, double trim) {
    if (r.empty()) return;
    std::sort(r.begin(), r.end());
    const size_t n = r.size();
    const double median = n % 2 == 1 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    const auto cut = static_cast<size_t>(static_cast<double>(n) * trim);
    std::printf("%s: = %.2f median (min %.2f, max %.2f)\n", what.c_str(), median, r[cut], r[n - 1 - cut]);
}

// One thread: the trials of one ring buffer and transfer size, one a round.
struct Case {
    RingKind ring;
    size_t transfer;
    std::vector<double> times;
};

// The ratio a / b of each round, leaving out those in which either trial
// was among the slowest fifth of its own case's trials.
std::vector<double> roundRatios(const Case& a, const Case& b) {
    auto limit = [](std::vector<double> t) {
        std::sort(t.begin(), t.end());
        return t[std::min(t.size() - 1, t.size() * 4 / 5)];
    };
    const double la = limit(a.times);
    const double lb = limit(b.times);
    std::vector<double> r;
    for (size_t i = 0; i < a.times.size(); ++i) {
        if (a.times.size() >= 5 && (a.times[i] > la || b.times[i] > lb)) continue;
        r.push_back(a.times[i] / b.times[i]);
    }
    return r;
}

// Two threads: a group is the three ring buffers' trials of one transfer
// size in a mirrored order (A B C C B A, the order of A, B and C going
// through all six in turn), so that each ring buffer's two trials lie
// around the same middle and a change in speed that is steady across the
// group meets the three alike, with the cores' round trip timed just
// before and just after it. The whole group takes a few ms, well under the
// time in which the host moves the virtual CPUs.
struct Group {
    size_t transfer;
    double before;        // the cores' round trip before the group, ns
    double after;         // and after it
    double time[kRings];  // each ring buffer's two trials together, wall ns
};

Group runGroup(size_t transfer, unsigned order, Producer& producer, std::vector<unsigned char>& received,
               bool& intact) {
    static constexpr RingKind kOrders[6][kRings] = {{kKemo, kJack, kBoost}, {kJack, kBoost, kKemo},
                                                    {kBoost, kKemo, kJack}, {kKemo, kBoost, kJack},
                                                    {kBoost, kJack, kKemo}, {kJack, kKemo, kBoost}};
    const RingKind* rings = kOrders[order % 6];
    Group g{transfer, producer.roundTripNs(), 0, {}};
    for (int i = 0; i < 2 * kRings; ++i) {
        const RingKind r = rings[i < kRings ? i : 2 * kRings - 1 - i];
        g.time[r] += twoThreads(r, transfer, producer, received, intact);
    }
    g.after = producer.roundTripNs();
    return g;
}

// How far apart the two cores are is not fixed: on a virtual machine the
// host moves the virtual CPUs between its cores, and the same pair measured
// a round trip of about 100 ns (a shared cache) in one second and 400-550
// ns in the next. The ring buffers do not slow down alike when the cores
// move apart (each moves its lines between the cores a different number of
// times a transfer), so a ratio over groups that mix the two is as
// unstable as the mix; within one placement it holds. The round trips
// measured around the groups fall into levels: sorted, they are split
// wherever one is more than a quarter above the one before it, and a run
// of them holding less than a fiftieth of all is no level (a measurement
// the scheduler interrupted, or one across a move), so that a few such
// round trips between two levels do not join them into one.
struct Level {
    double roundTrip;  // its median, ns
    double from;       // the least round trip in it
    double upTo;       // the greatest
};

std::vector<Level> levels(std::vector<double> trips) {
    std::sort(trips.begin(), trips.end());
    std::vector<Level> out;
    size_t first = 0;
    for (size_t i = 1; i <= trips.size(); ++i) {
        if (i < trips.size() && trips[i] <= 1.25 * trips[i - 1]) continue;
        if ((i - first) * 50 >= trips.size())
            out.push_back({trips[first + (i - first) / 2], trips[first], trips[i - 1]});
        first = i;
    }
    return out;
}

// The level a group ran at: the one both its round trips lie in, if they
// do and agree to a quarter (else the cores moved during the group, or a
// round trip was interrupted); in.size() if none.
size_t levelOf(const std::vector<Level>& in, const Group& g) {
    auto find = [&](double trip) {
        size_t i = 0;
        while (i < in.size() && !(trip >= in[i].from && trip <= in[i].upTo)) ++i;
        return i;
    };
    const size_t l = find(g.before);
    const bool agree = g.after <= 1.25 * g.before && g.before <= 1.25 * g.after;
    return agree && find(g.after) == l ? l : in.size();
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
    const char* raw = nullptr;
    int consumer = 0;
    int producer = 0;
    bool pinned = defaultCpus(consumer, producer);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0 || std::strcmp(argv[i], "--quick") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--cpus") == 0 && i + 1 < argc &&
                   std::sscanf(argv[++i], "%d,%d", &consumer, &producer) == 2) {
            pinned = true;
        } else if (std::strcmp(argv[i], "--raw") == 0 && i + 1 < argc) {
            raw = argv[++i];
        } else {
            std::fprintf(stderr, "usage: ring_buffer_bench [--smoke] [--cpus C,P] [--raw FILE]\n");
            return 2;
        }
    }
    if (!pinned) {
        std::fprintf(stderr, "ring_buffer_bench: needs two CPUs (--cpus C,P)\n");
        return 2;
    }
    // Smoke: a check that the benchmark builds and runs, not a measurement.
    const int rounds = smoke ? 1 : 101;
    const int groupRounds = smoke ? 1 : kGroupRounds;
    pattern();
    std::vector<unsigned char> received(kPatternBytes);
    pinTo(consumer);
    Producer producerThread(producer);
    std::mt19937 rng(29);
    bool intact = true;

    // Two threads: every round a group of each size, the sizes in a new
    // random order.
    std::vector<size_t> sizes(std::begin(kTransfers), std::end(kTransfers));
    std::vector<Group> groups;
    for (int round = 0; round < groupRounds; ++round) {
        std::shuffle(sizes.begin(), sizes.end(), rng);
        for (size_t t : sizes) {
            groups.push_back(runGroup(t, static_cast<unsigned>(round), producerThread, received, intact));
        }
    }

    // One thread: every round all sizes in a new random order, and for each
    // size the three ring buffers back to back, also in a random order.
    std::vector<Case> cases;
    for (size_t t : kTransfers) {
        for (int r = 0; r < kRings; ++r) cases.push_back({static_cast<RingKind>(r), t, {}});
    }
    std::vector<size_t> order(cases.size() / kRings);
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    size_t rings[kRings] = {0, 1, 2};
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t g : order) {
            std::shuffle(std::begin(rings), std::end(rings), rng);
            for (size_t r : rings) {
                Case& c = cases[g * kRings + r];
                c.times.push_back(oneThread(c.ring, c.transfer, received, intact));
            }
        }
    }
    if (!intact) {
        std::fprintf(stderr, "ring_buffer_bench: bytes arrived changed or out of order\n");
        return 1;
    }

    std::printf(
        "ring buffers: two threads %d groups of each size (%zu to %zu KiB a trial), one thread %d rounds, "
        "consumer on CPU %d, producer on CPU %d\n",
        groupRounds, groupStreamBytes(kTransfers[0]) >> 10, groupStreamBytes(4096) >> 10, rounds, consumer, producer);
    if (raw != nullptr) {
        // One line a group, in the order they ran: the transfer size, the
        // round trips before and after, and each ring buffer's time.
        if (FILE* f = std::fopen(raw, "w")) {
            std::fprintf(f, "bytes before_ns after_ns kemoasio_ns jack_ns boost_ns\n");
            for (const Group& g : groups) {
                std::fprintf(f, "%zu %.1f %.1f %.0f %.0f %.0f\n", g.transfer, g.before, g.after, g.time[kKemo],
                             g.time[kJack], g.time[kBoost]);
            }
            std::fclose(f);
        }
    }
    std::vector<double> trips;
    for (const Group& g : groups) {
        trips.push_back(g.before);
        trips.push_back(g.after);
    }
    const std::vector<Level> found = levels(trips);
    size_t moved = 0;
    for (const Group& g : groups) moved += levelOf(found, g) == found.size();
    std::printf("ring buffers: %zu of %zu groups left out, the round trips before and after them not in one level\n",
                moved, groups.size());
    // A level of fewer groups than this a size gives no figure.
    const size_t minGroups = smoke ? 1 : 20;
    for (size_t l = 0; l < found.size(); ++l) {
        const std::string where = "two threads, cores " + std::to_string(std::lround(found[l].roundTrip / 10) * 10) +
                                  " ns round trip apart (wall)";
        for (size_t t : kTransfers) {
            std::vector<const Group*> at;
            for (const Group& g : groups) {
                if (g.transfer == t && levelOf(found, g) == l) at.push_back(&g);
            }
            std::printf("ring buffers: %zu of %d groups of %zu-byte transfers with the %s\n", at.size(), groupRounds, t,
                        where.c_str());
            if (at.size() < minGroups) continue;
            for (RingKind other : {kJack, kBoost}) {
                std::vector<double> r;
                for (const Group* g : at) r.push_back(g->time[kKemo] / g->time[other]);
                printRatios(std::string("ring buffer time, kemoasio vs ") + kRingNames[other] + ", " +
                                std::to_string(t) + "-byte transfers, " + where,
                            r, kTrim);
            }
        }
    }
    auto find = [&](RingKind r, size_t t) -> const Case& {
        for (const Case& c : cases) {
            if (c.ring == r && c.transfer == t) return c;
        }
        return cases.front();
    };
    for (size_t t : kTransfers) {
        for (RingKind other : {kJack, kBoost}) {
            printRatios(std::string("ring buffer time, kemoasio vs ") + kRingNames[other] + ", " + std::to_string(t) +
                            "-byte transfers, one thread (CPU)",
                        roundRatios(find(kKemo, t), find(other, t)), 0);
        }
    }
    return 0;
}

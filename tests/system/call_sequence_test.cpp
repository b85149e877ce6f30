// A host that calls the exported functions in random order, with valid and
// invalid arguments, on the virtual drivers with their clock threads
// running: fixed seeds, a bounded number of calls, a watchdog.
//
// The promise under test: once ASIO_CloseAudioStream has returned, whatever
// it returned, the library never touches that record again (nor, once
// ASIO_Terminate has returned, any record). The host copies each such
// record and its storage when the call returns and compares them some calls
// later, then frees them: a pass that wrote into one shows as a changed
// byte, under AddressSanitizer as a use after free once it is freed, under
// ThreadSanitizer as a race with the host's comparison. What the input
// records hold is checked too: on the counter signal both samples of a
// frame carry the same frame number, so a torn frame shows at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"
#include "backend/backend.h"
#include "support/test_env.h"

namespace kemo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kCallsPerSeed = 5000;
constexpr auto kStallLimit = 60s;  // no call may take longer (ThreadSanitizer included)

// Aborts the program, naming the call, when a call does not return in time:
// a hang is a failure, not a test that never ends.
class Watchdog {
  public:
    Watchdog()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              std::uint64_t seen = progress_.load();
              auto since = std::chrono::steady_clock::now();
              while (!stop_) {
                  wake_.wait_for(lock, 200ms);
                  const std::uint64_t now = progress_.load();
                  if (now != seen) {
                      seen = now;
                      since = std::chrono::steady_clock::now();
                  } else if (std::chrono::steady_clock::now() - since > kStallLimit) {
                      std::fprintf(stderr, "watchdog: %s did not return within %lld s (seed %u, call %llu)\n",
                                   call_.load(), static_cast<long long>(kStallLimit.count()), seed_.load(),
                                   static_cast<unsigned long long>(now));
                      std::abort();
                  }
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void enter(const char* call, unsigned seed) {
        call_.store(call);
        seed_.store(seed);
        progress_.fetch_add(1);
    }

  private:
    std::atomic<const char*> call_{"(none)"};
    std::atomic<unsigned> seed_{0};
    std::atomic<std::uint64_t> progress_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

void KEMOASIO_CALL checkLine(const char* line) {
    if (line == nullptr || std::strlen(line) > 255) std::abort();  // past the 256-byte line buffer
}

enum class Family { None, Kemo, Asio };

// One host record on the heap, with its storage, so that AddressSanitizer
// knows when the library touches it after it is freed.
struct Record {
    std::unique_ptr<Rwbl> rwbl = std::make_unique<Rwbl>();
    std::unique_ptr<unsigned char[]> storage;
    std::size_t storageSize = 0;
    bool headValid = false;
    bool handedOver = false;  // passed to an open call since it was made
    Family family = Family::None;
    int device = -1;                     // the table entry its first accepted open used
    bool counter = false;                // an input record on the counter signal: frames checked
    std::vector<unsigned char> partial;  // bytes read of a frame not yet complete
    // Closed (or terminated): the copy taken as the call returned, and how
    // many more host calls before it is compared and freed.
    bool closed = false;
    std::vector<unsigned char> rwblCopy, storageCopy;
    int quarantine = 0;
    std::string closedBy;

    void copy() {
        rwblCopy.assign(reinterpret_cast<unsigned char*>(rwbl.get()),
                        reinterpret_cast<unsigned char*>(rwbl.get()) + sizeof(Rwbl));
        storageCopy.assign(storage.get(), storage.get() + storageSize);
    }
    // What changed since the copy; empty when nothing did.
    std::string changes() const {
        std::string what;
        const auto* now = reinterpret_cast<const unsigned char*>(rwbl.get());
        for (std::size_t i = 0; i < sizeof(Rwbl); ++i) {
            if (now[i] != rwblCopy[i]) {
                what += "record byte " + std::to_string(i) + " ";
                break;
            }
        }
        if (std::memcmp(storage.get(), storageCopy.data(), storageSize) != 0) what += "storage ";
        return what;
    }
};

std::unique_ptr<Record> makeRecord(std::mt19937& rng, bool hostile) {
    auto r = std::make_unique<Record>();
    const int sizes[] = {0, 8, 64, 1024, 4096, 16384};
    const int size = sizes[rng() % 6];
    r->storageSize = static_cast<std::size_t>(size > 0 ? size : 1);
    r->storage = std::make_unique<unsigned char[]>(r->storageSize);
    RingBuffer_Initialize(&r->rwbl->ring, size, r->storage.get());
    r->headValid = true;
    r->rwbl->direction = static_cast<int32_t>(rng() % 2);
    r->rwbl->chans = static_cast<int32_t>(rng() % 8);
    if (rng() % 10 == 0) r->rwbl->direction = static_cast<int32_t>(rng());
    if (rng() % 10 == 0) r->rwbl->chans = static_cast<int32_t>(rng());
    if (hostile) {
        // Heads no RingBuffer_Initialize makes: the open calls must refuse them.
        RingBuffer& h = r->rwbl->ring;
        switch (rng() % 4) {
        case 0: h.buffer = nullptr; break;
        case 1: h = {48, 0, 0, 95, 47, r->storage.get()}; break;
        case 2: h = {INT_MIN, 0, 0, -1, INT_MAX, r->storage.get()}; break;
        default: h.writeIndex = h.bigMask + 5; break;
        }
        r->headValid = false;
    }
    return r;
}

// Descriptions: the shipped presets and a few with faults.
std::string preset(const char* name) { return std::string(KEMO_PRESET_DIR) + "/" + name + ".json"; }

class Host {
  public:
    Host(unsigned seed, Watchdog& watchdog) : rng_(seed), seed_(seed), watchdog_(watchdog) {
        const std::string ftu = R"({"name": "M-Audio USB 2.0 ASIO",
            "inputs": ["Mic/Inst 1", "Mic/Inst 2", "Mic/Inst 3", "Mic/Inst 4", "Line 5", "Line 6", "S/PDIF In L", "S/PDIF In R"],
            "outputs": ["Output 1", "Output 2", "Output 3", "Output 4", "Output 5", "Output 6", "S/PDIF Out L", "S/PDIF Out R"]})";
        faultFiles_.push_back(
            std::make_unique<TempFile>(R"({"devices": [)" + ftu + R"(], "faults": {"openStream": -9985}})"));
        faultFiles_.push_back(
            std::make_unique<TempFile>(R"({"devices": [)" + ftu + R"(], "faults": {"deviceCount": -9999}})"));
        faultFiles_.push_back(std::make_unique<TempFile>(
            R"({"devices": [)" + ftu + R"(], "faults": {"closeStream": -9999, "abortStream": -9999}})"));
    }
    ~Host() { finish(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void run() {
        for (calls_ = 0; calls_ < kCallsPerSeed && !::testing::Test::HasFatalFailure(); ++calls_) {
            step();
            ageQuarantine();
        }
    }

    // Terminates, waits for nothing, compares and frees every record.
    void finish() {
        enter("ASIO_Terminate");
        ASIO_SetLogging(0, nullptr);
        ASIO_Terminate();
        for (int guard = 0; guard < 64 && backend::terminate() != paNotInitialized; ++guard) {
        }
        for (auto& r : live_) closeRecord(*r, "the final terminate");
        std::this_thread::sleep_for(20ms);  // a few buffers of the clock
        for (auto& r : live_) release(*r);
        live_.clear();
    }

    int closesChecked() const { return checked_; }
    int accepted() const { return accepted_; }

  private:
    void enter(const char* call) { watchdog_.enter(call, seed_); }
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    // Mostly in the range a host uses, sometimes anything.
    int32_t arg(int low, int high) {
        if (chance(90)) return low + pick(high - low + 1);
        const int32_t odd[] = {INT_MIN, INT_MAX, -1, 32, 33, 256};
        return chance(50) ? odd[pick(6)] : static_cast<int32_t>(rng_());
    }

    Record* anyRecord() {
        return live_.empty() ? nullptr : live_[static_cast<std::size_t>(pick(static_cast<int>(live_.size())))].get();
    }
    // A record for an open call on (family, device): a new one, or one
    // already bound to that same entry (never to two devices' streams, which
    // would give its ring buffer two writers).
    Record* recordFor(Family family, int device) {
        std::vector<Record*> bound;
        for (auto& r : live_)
            if (!r->closed && r->family == family && r->device == device) bound.push_back(r.get());
        if (!bound.empty() && chance(50)) return bound[static_cast<std::size_t>(pick(static_cast<int>(bound.size())))];
        if (live_.size() >= 32) return nullptr;
        live_.push_back(makeRecord(rng_, chance(4)));
        return live_.back().get();
    }

    void step() {
        const int roll = pick(100);
        if (roll < 3) {
            // Mostly a good description; now and then one with faults, or none.
            const std::string good[] = {preset("ftu"), preset("generic-loopback"), preset("studio")};
            const std::string bad[] = {faultFiles_[0]->path(), faultFiles_[1]->path(), faultFiles_[2]->path(),
                                       preset("no-such-preset")};
            setEnv("KEMOASIO_VIRTUAL_DRIVERS", chance(85) ? good[pick(3)] : bad[pick(4)]);
            enter("ASIO_Initialize");
            ASIO_Initialize();
        } else if (roll < 4) {
            enter("ASIO_Terminate");
            ASIO_Terminate();
            // The back end has closed every stream: no record may be touched now.
            for (auto& r : live_) closeRecord(*r, "ASIO_Terminate");
        } else if (roll < 8) {
            enter("ASIO_GetGenericDeviceInfo");
            haveInfo_ = ASIO_GetGenericDeviceInfo(&info_) == 0;
        } else if (roll < 10) {
            enter("ASIO_FindKemoDevice");
            ASIO_FindKemoDevice(arg(-1, 6));
        } else if (roll < 11) {
            enter("ASIO_SetLogging");
            ASIO_SetLogging(pick(2), checkLine);
        } else if (roll < 26) {
            openKemo();
        } else if (roll < 41) {
            openGeneric();
        } else if (roll < 64) {
            streamCall();
        } else if (roll < 88) {
            transfer();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(pick(3000)));
        }
    }

    // Three opens in four as a host means them (a model of the studio set,
    // a source and destination it has); the rest with any arguments.
    void openKemo() {
        int32_t devId = 0, src = 0, dest = 0;
        if (chance(75)) {
            const int32_t models[] = {KEMO_DEVICE_FTU, KEMO_DEVICE_FTU, KEMO_DEVICE_TRAVELER, KEMO_DEVICE_USBPRE2};
            const int32_t sources[] = {KEMO_SRC_NONE, KEMO_SRC_MIC, KEMO_SRC_MIC, KEMO_SRC_LINE, KEMO_SRC_SPDIF};
            const int32_t dests[] = {KEMO_DEST_NONE, KEMO_DEST_ANALOG12, KEMO_DEST_ANALOG12, KEMO_DEST_ANALOG14,
                                     KEMO_DEST_SPDIF};
            devId = models[pick(4)];
            src = sources[pick(5)];
            dest = dests[pick(5)];
        } else {
            devId = arg(0, 5);
            src = arg(0, 5);
            dest = arg(0, 8);
        }
        Record* r = recordFor(Family::Kemo, devId);
        Rwbl* handle = nullptr;
        enter("ASIO_OpenKemoAudioStream");
        const int result = ASIO_OpenKemoAudioStream(devId, src, dest, r ? r->rwbl.get() : nullptr, &handle);
        opened(r, result, Family::Kemo, devId);
    }

    void openGeneric() {
        GenericDeviceSetup s{};
        int32_t src = 0, dest = 0;
        const int devices = haveInfo_ ? std::min(info_.deviceCount, 32) : 0;
        if (devices > 0 && chance(75)) {
            // Microphone channels and analog outputs of a listed device.
            s.deviceNumber = 1 + pick(devices);
            const GenericDevice& d = info_.devices[s.deviceNumber - 1];
            std::memcpy(s.name, d.name, sizeof d.name);
            s.micCount = std::min(d.maxInputChannels, 2 * (1 + pick(4))) & ~1;
            for (int i = 0; i < s.micCount; ++i) s.micChannels[i] = 1 + pick(d.maxInputChannels);
            s.analogOutCount = std::min(d.maxOutputChannels, 2 * (1 + pick(4))) & ~1;
            for (int i = 0; i < s.analogOutCount; ++i) s.analogOutChannels[i] = 1 + pick(d.maxOutputChannels);
            src = chance(80) ? KEMO_SRC_MIC : KEMO_SRC_NONE;
            dest = chance(80) ? KEMO_DEST_ANALOG12 + pick(4) : KEMO_DEST_NONE;
        } else {
            s.deviceNumber = arg(1, 4);
            if (haveInfo_ && s.deviceNumber >= 1 && s.deviceNumber <= 32 && chance(90))
                std::memcpy(s.name, info_.devices[s.deviceNumber - 1].name, sizeof info_.devices[0].name);
            auto list = [&](int32_t& count, int32_t* channels, int size) {
                count = chance(90) ? pick(size / 2 + 1) * 2 : arg(0, size + 2);
                for (int i = 0; i < size && i < count; ++i) channels[i] = arg(1, 8);
            };
            list(s.micCount, s.micChannels, 8);
            list(s.lineCount, s.lineChannels, 2);
            list(s.digitalCount, s.digitalChannels, 2);
            list(s.analogOutCount, s.analogOutChannels, 8);
            src = arg(0, 5);
            dest = arg(0, 8);
        }
        const int device = s.deviceNumber >= 1 && s.deviceNumber <= 32 ? s.deviceNumber - 1 : -1;
        Record* r = recordFor(Family::Asio, device);
        Rwbl* handle = nullptr;
        enter("ASIO_OpenGenericAudioStream");
        const int result = ASIO_OpenGenericAudioStream(&s, src, dest, r ? r->rwbl.get() : nullptr, &handle);
        opened(r, result, Family::Asio, device);
    }

    // Every device of these descriptions carries the counter signal but the
    // loopback device, which no known model matches.
    static bool countsFrames(Family family, int device) {
        if (family == Family::Kemo) return true;
        const PaDeviceInfo* info = backend::deviceInfo(device);
        return info != nullptr && std::strcmp(info->name, "Generic Loopback 8x8") != 0;
    }

    void opened(Record* r, int result, Family family, int device) {
        if (r == nullptr) return;
        r->handedOver = true;
        if (result == 0 && r->family == Family::None) {
            ++accepted_;
            r->family = family;
            r->device = device;
            r->counter = r->rwbl->direction == KEMO_DIRECTION_INPUT && r->headValid && countsFrames(family, device);
        } else if (result != 0 && r->family == Family::None && chance(70)) {
            // A host whose open was refused closes the record before it frees it.
            enter("ASIO_CloseAudioStream");
            ASIO_CloseAudioStream(r->rwbl.get());
            closeRecord(*r, "ASIO_CloseAudioStream after a refused open");
        }
    }

    void streamCall() {
        Record* r = chance(95) ? anyRecord() : nullptr;
        Rwbl* rwbl = r ? r->rwbl.get() : nullptr;
        switch (pick(5)) {
        case 0:
            enter("ASIO_StartStream");
            ASIO_StartStream(rwbl);
            break;
        case 1:
            enter("ASIO_StreamActive");
            ASIO_StreamActive(rwbl);
            break;
        case 2:
            enter("ASIO_AbortStream");
            ASIO_AbortStream(rwbl);
            break;
        case 3:
            enter("ASIO_FlushStream");
            // An accepted flush empties the ring buffer: frames start afresh after it.
            if (ASIO_FlushStream(rwbl) == 0 && r != nullptr) r->partial.clear();
            break;
        default:
            if (r == nullptr) break;
            enter("ASIO_CloseAudioStream");
            ASIO_CloseAudioStream(rwbl);
            closeRecord(*r, "ASIO_CloseAudioStream");
            return;
        }
        // A closed record handed to a call again may be read (and a flush
        // may mark it) during the call; the promise holds from its return.
        if (r != nullptr && r->closed) r->copy();
    }

    void closeRecord(Record& r, const char* by) {
        if (r.closed) {
            r.copy();
            return;
        }
        r.closed = true;
        r.closedBy = by;
        r.quarantine = 3 + pick(40);
        r.copy();
    }

    // The host's end of the ring buffer, by the rules: not while its own
    // flush request is pending, and only on a head of its own making.
    void transfer() {
        // Drawn first, so that the sequence of calls does not depend on the clock.
        Record* r = anyRecord();
        const int32_t count = chance(70) ? 8 * pick(512) : pick(4096);
        if (r == nullptr || r->closed || !r->headValid) return;
        if (std::atomic_ref<int32_t>(r->rwbl->flushRequest).load(std::memory_order_acquire) != 0) return;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(count));
        if (r->rwbl->direction == KEMO_DIRECTION_INPUT) {
            const int32_t got = RingBuffer_Read(&r->rwbl->ring, bytes.data(), count);
            if (r->counter) checkFrames(*r, bytes.data(), got);
        } else {
            for (auto& b : bytes) b = static_cast<unsigned char>(++sent_);
            RingBuffer_Write(&r->rwbl->ring, bytes.data(), count);
        }
    }

    // Every whole frame read holds two samples of one frame number.
    void checkFrames(Record& r, const unsigned char* bytes, int32_t n) {
        r.partial.insert(r.partial.end(), bytes, bytes + n);
        std::size_t at = 0;
        for (; at + 8 <= r.partial.size(); at += 8) {
            int32_t left = 0, right = 0;
            std::memcpy(&left, &r.partial[at], 4);
            std::memcpy(&right, &r.partial[at + 4], 4);
            if ((left & 0xFFFFFF) != (right & 0xFFFFFF) && !frameReported_) {
                frameReported_ = true;
                ADD_FAILURE() << "seed " << seed_ << ", call " << calls_ << ": a torn input frame (" << std::hex << left
                              << ", " << right << ")";
            }
        }
        r.partial.erase(r.partial.begin(), r.partial.begin() + static_cast<std::ptrdiff_t>(at));
    }

    void ageQuarantine() {
        for (std::size_t i = 0; i < live_.size();) {
            Record& r = *live_[i];
            if (r.closed && --r.quarantine <= 0) {
                release(r);
                live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }

    void release(Record& r) {
        if (!r.closed) return;  // still the library's: freed after the final terminate
        const std::string changed = r.changes();
        if (!changed.empty() && !touchReported_) {
            touchReported_ = true;
            ADD_FAILURE() << "seed " << seed_ << ", call " << calls_ << ": a record was written after " << r.closedBy
                          << " had returned (" << changed << ")";
        }
        ++checked_;
    }

    std::mt19937 rng_;
    unsigned seed_;
    Watchdog& watchdog_;
    int calls_ = 0;
    std::vector<std::unique_ptr<TempFile>> faultFiles_;
    std::vector<std::unique_ptr<Record>> live_;
    bool haveInfo_ = false;
    bool frameReported_ = false;
    bool touchReported_ = false;
    int checked_ = 0;
    int accepted_ = 0;
    unsigned char sent_ = 0;
    static GenericDeviceInfo info_;  // 133 kB: not on the stack
};

GenericDeviceInfo Host::info_;

class CallSequence : public ::testing::TestWithParam<unsigned> {};

TEST_P(CallSequence, NoRecordTouchedAfterCloseNoHangNoTornFrame) {
    ScopedEnv env("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
    Watchdog watchdog;
    Host host(GetParam(), watchdog);
    host.run();
    host.finish();
    RecordProperty("accepted_opens", host.accepted());
    RecordProperty("records_checked", host.closesChecked());
    std::printf("seed %u: %d opens accepted, %d closed records compared\n", GetParam(), host.accepted(),
                host.closesChecked());
    // The sequence must have reached the library's streams, not only its refusals.
    EXPECT_GT(host.accepted(), 20) << "too few opens accepted for the sequence to mean much";
}

INSTANTIATE_TEST_SUITE_P(Seeds, CallSequence, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
}  // namespace kemo::test

// The host of the call sequence: it draws the library's calls, one at a
// time, from a seeded generator, keeps its ends of the ring buffers, and
// holds each record the library may no longer touch until it has compared
// it. Its scenarios are in their own files: the library's start and stop
// and the calls around them (host.cpp), the open calls (host_opens.cpp), the
// stream calls (host_streams.cpp), the host's ends of the ring buffers
// (host_transfers.cpp).
#pragma once
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KemoASIO.h"
#include "record.h"
#include "support/test_env.h"
#include "watchdog.h"

namespace kemo::test::call_sequence {

constexpr int kCallsPerSeed = 5000;

class Host {
  public:
    Host(unsigned seed, Watchdog& watchdog);
    ~Host() { finish(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void run();
    // Terminates, waits for nothing, compares and frees every record.
    void finish();

    int closesChecked() const { return checked_; }
    int accepted() const { return accepted_; }

  private:
    void enter(const char* call) { watchdog_.enter(call, seed_); }
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    // Mostly in the range a host uses, sometimes anything.
    int32_t arg(int low, int high);

    Record* anyRecord();
    // A record for an open call on (family, device): a new one, or one
    // already bound to that same entry (never to two devices' streams, which
    // would give its ring buffer two writers).
    Record* recordFor(Family family, int device);

    // One host call, drawn; the scenarios below.
    void step();

    // The open calls: three in four as a host means them (a model of the
    // studio set, a source and destination it has); the rest with any arguments.
    void openKemo();
    void openGeneric();
    // Every device of these descriptions carries the counter signal but the
    // loopback device, which no known model matches.
    static bool countsFrames(Family family, int device);
    void opened(Record* r, int result, Family family, int device);

    // The stream calls, and the records they leave to the host.
    void streamCall();
    void closeRecord(Record& r, const char* by);

    // The host's end of the ring buffer, by the rules: not while its own
    // flush request is pending, and only on a head of its own making.
    void transfer();
    // Every whole frame read holds two samples of one frame number.
    void checkFrames(Record& r, const unsigned char* bytes, int32_t n);

    // The closed records: compared and freed some calls after they were closed.
    void ageQuarantine();
    void release(Record& r);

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

}  // namespace kemo::test::call_sequence

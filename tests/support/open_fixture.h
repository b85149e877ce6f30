// Shared by the open, stream control and end-to-end tests: virtual devices
// described in the test, a library started on them, and the host's records.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"
#include "support/virtual_env.h"

namespace kemo::test {

struct Device {
    std::string name;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::string signal = "counter";
    std::uint64_t silentAfterFrames = 0;  // 0: the callback never stops coming
};

// The models as the detection recognises them.
Device fastTrackUltra(const std::string& signal = "counter");     // 8 in, 8 out
Device motu4PreMicGuitar(const std::string& signal = "counter");  // "Mic/Guitar 1" first, 12 in, 8 out
Device usbPre2(const std::string& signal = "counter");            // 2 in, 2 out
Device usbPre(const std::string& signal = "counter");
Device plain(const std::string& name, int inputs, int outputs, const std::string& signal = "counter");

// A host record: the ring buffer head over its own storage.
struct HostRecord {
    HostRecord(int32_t direction, int32_t chans, int32_t bytes = 1 << 16);
    HostRecord(const HostRecord&) = delete;
    HostRecord& operator=(const HostRecord&) = delete;
    Rwbl* get() { return &rwbl; }

    std::vector<unsigned char> storage;
    Rwbl rwbl{};
};

// Reads every whole input frame the record holds: two samples per frame.
std::vector<int32_t> drainInput(HostRecord& r);
// Waits up to `within` for a started stream to put something in the input
// record; true once it holds data.
bool waitForInput(HostRecord& r, std::chrono::milliseconds within);
// Writes output frames (two samples each) as far as they fit; returns frames written.
int writeOutput(HostRecord& r, const std::vector<int16_t>& samples);

// What the counter signal puts on device channel c at frame n.
inline int32_t counterSample(int channel, uint64_t frame) {
    return static_cast<int32_t>((static_cast<uint32_t>(channel) << 24) | static_cast<uint32_t>(frame & 0xFFFFFFu));
}

// Checks that an input record holds `frames` consecutive counter frames of
// device channels a and b, beginning at frame `first`.
void expectCounterPair(HostRecord& r, int a, int b, uint64_t first, size_t frames);

// The exact text the log prints for a record address ("%8x" / "%x").
std::string addr8(const void* p);
std::string addr(const void* p);

// Starts the library on the described devices and stops it (and the back
// end, however often it was started) afterwards.
class LibraryOn : public ::testing::Test {
  protected:
    void TearDown() override;
    // manualClock: streams run only when the test calls runBuffers.
    void start(const std::vector<Device>& devices, bool manualClock = true,
               const std::map<std::string, int>& faults = {});

  private:
    std::unique_ptr<VirtualDrivers> drivers_;
};

// The 1-based setup for a generic device; counts and lists filled by the test.
GenericDeviceSetup genericSetup(int deviceNumber, const std::string& name);
// The same with one microphone pair and one analog output pair (1-based channels).
GenericDeviceSetup genericPairSetup(int deviceNumber, const std::string& name, int micFirst, int outFirst);

// Keeps an output record topped up with a numbered sequence of frames:
// frame m carries value(m) on the left and -value(m) on the right, so a
// frame that comes back shows both its place and its pairing.
class SequencePlayer {
  public:
    explicit SequencePlayer(int16_t (*value)(size_t)) : value_(value) {}
    void topUp(HostRecord& out);

  private:
    int16_t (*value_)(size_t);
    size_t played_ = 0;
};

// A slot choice or its refusal, for the routing tables of both open calls.
struct RouteCase {
    int32_t direction;
    int src;
    int dest;
    int32_t chans;
    int slot;  // -1: refused with `line`
    const char* line;
};
void PrintTo(const RouteCase& c, std::ostream* os);

}  // namespace kemo::test

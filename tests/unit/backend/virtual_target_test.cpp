// The shared behaviour table on the virtual drivers (with their clock
// threads), and what only the virtual drivers do: injected faults of the
// stream calls and the pace of the clock.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "backend/backend.h"
#include "backend_target.h"
#include "support/virtual_env.h"

namespace kemo::test {
namespace {

// Device 1 is the one to test with; device 0 is there so that the index matters.
const char* kDevices = R"({"devices": [
    { "name": "Small", "inputs": ["In 1"], "outputs": ["Out 1"] },
    { "name": "Virtual 8x8", "inputs": ["1","2","3","4","5","6","7","8"],
      "outputs": ["1","2","3","4","5","6","7","8"] }
  ]})";

// Supplies the device that the shared Behaviour tests run on. start sets up the drivers and the
// back end, while finish only drops the drivers, since the fixture has already called terminate
// until it failed.
class VirtualTarget : public BackendTarget {
  public:
    const char* name() const override { return "virtual drivers"; }
    PaDeviceIndex start() override {
        // The drivers must exist before initialize, which is to find their devices.
        drivers_ = std::make_unique<VirtualDrivers>(kDevices);
        if (backend::initialize() != paNoError) return paNoDevice;
        // Index 1 is the device with 8 inputs and 8 outputs. Device 0 has one of each, too few for
        // the selectors that the shared tests use.
        return 1;
    }
    void finish() override { drivers_.reset(); }

  private:
    std::unique_ptr<VirtualDrivers> drivers_;
};

}  // namespace

// Outside the unnamed namespace, because the shared tests link to it. The target is built on the
// first call and then kept until the program ends.
BackendTarget& backendTarget() {
    static VirtualTarget target;
    return target;
}

namespace {

using namespace std::chrono_literals;

// Shared by the tests below and never reset, so each compares against a value it read itself.
std::atomic<int> calls{0};
int countCalls(const void*, void*, unsigned long, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void*) {
    calls.fetch_add(1);
    return paContinue;
}

// One channel each way on device 0, which fits every device list in these tests.
PaError openOn(PaStream** s) {
    PaStreamParameters in{0, 1, paInt32, 0.005, nullptr};
    PaStreamParameters out{0, 1, paInt16, 0.005, nullptr};
    return backend::openStream(s, &in, &out, 48000, 256, paClipOff, countCalls, nullptr);
}

class VirtualFaults : public ::testing::Test {
  protected:
    void TearDown() override {
        while (backend::terminate() == paNoError) {
        }
    }
};

TEST_F(VirtualFaults, StreamCallsFailWithTheirCode) {
    VirtualDrivers drivers(R"({"devices": [{ "name": "A", "inputs": ["1"], "outputs": ["1"] }],
        "faults": { "openStream": -9985 }})");
    ASSERT_EQ(backend::initialize(), paNoError);
    PaStream* s = nullptr;
    EXPECT_EQ(openOn(&s), -9985);
    // The fault is not used up by the first call: a repeated open fails with the same code.
    EXPECT_EQ(openOn(&s), -9985);
    EXPECT_EQ(s, nullptr);
}

TEST_F(VirtualFaults, FailingStartLeavesTheStreamStopped) {
    VirtualDrivers drivers(R"({"devices": [{ "name": "A", "inputs": ["1"], "outputs": ["1"] }],
        "faults": { "startStream": -9986 }})");
    ASSERT_EQ(backend::initialize(), paNoError);
    PaStream* s = nullptr;
    ASSERT_EQ(openOn(&s), paNoError);
    EXPECT_EQ(backend::startStream(s), -9986);
    EXPECT_EQ(backend::isStreamStopped(s), 1);
    EXPECT_EQ(backend::startStream(nullptr), paBadStreamPtr) << "a bad handle is still named as such";
    EXPECT_EQ(backend::closeStream(s), paNoError);
}

TEST_F(VirtualFaults, FailingAbortLeavesTheStreamRunningUntilClosed) {
    VirtualDrivers drivers(R"({"devices": [{ "name": "A", "inputs": ["1"], "outputs": ["1"] }],
        "faults": { "abortStream": -9999 }})");
    ASSERT_EQ(backend::initialize(), paNoError);
    PaStream* s = nullptr;
    ASSERT_EQ(openOn(&s), paNoError);
    ASSERT_EQ(backend::startStream(s), paNoError);
    EXPECT_EQ(backend::abortStream(s), -9999);
    // The injected fault replaces the abort, so the stream goes on running and only the close ends
    // it.
    EXPECT_EQ(backend::isStreamActive(s), 1);
    EXPECT_EQ(backend::closeStream(s), paNoError);
    const int after = calls.load();
    // 30 ms covers more than five buffers of about 5.3 ms, enough for a stream that still ran to
    // show itself.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.load(), after);
}

TEST_F(VirtualFaults, FailingCloseStillClosesTheStream) {
    VirtualDrivers drivers(R"({"devices": [{ "name": "A", "inputs": ["1"], "outputs": ["1"] }],
        "faults": { "closeStream": -9999 }})");
    ASSERT_EQ(backend::initialize(), paNoError);
    PaStream* s = nullptr;
    ASSERT_EQ(openOn(&s), paNoError);
    ASSERT_EQ(backend::startStream(s), paNoError);
    EXPECT_EQ(backend::closeStream(s), -9999);
    const int after = calls.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.load(), after) << "the stream is gone, not left running";
    // The close reports its fault, yet the handle is used up as after a successful close.
    EXPECT_EQ(backend::isStreamActive(s), paBadStreamPtr);
}

TEST(VirtualClock, IsNeverFasterThan48000FramesPerSecond) {
    VirtualDrivers drivers(kDevices);
    ASSERT_EQ(backend::initialize(), paNoError);
    PaStream* s = nullptr;
    ASSERT_EQ(openOn(&s), paNoError);
    const int before = calls.load();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(backend::startStream(s), paNoError);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(backend::abortStream(s), paNoError);
    // The span runs from before the start until after the abort, so it is never shorter than the
    // time streamed and a slow machine only raises the limit. At 0.2 s the limit is 1 + 37 + 1 =
    // 39 buffers.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int made = calls.load() - before;
    EXPECT_GE(made, 1);
    // The first buffer comes at once, then one per 256 frames.
    EXPECT_LE(made, 1 + static_cast<int>(seconds * 48000.0 / 256.0) + 1) << made << " buffers in " << seconds << " s";
    // Also closes the stream, which was aborted but is still open.
    EXPECT_EQ(backend::terminate(), paNoError);
}

}  // namespace
}  // namespace kemo::test

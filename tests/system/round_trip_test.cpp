// The round trip, on each back end: a generic device opened with the host's
// channel lists, the host's frames played on its output pair and coming back
// on its input record, in order and with their pairs intact. On the virtual
// drivers the loop is the device's own and exact; on a private JACK server
// (not on Windows) the stream's own output ports are connected back to its
// input ports, through PortAudio's conversions.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <portaudio.h>

#include "KemoASIO.h"
#include "support/open_fixture.h"
#include "support/test_env.h"

#if KEMO_TEST_WITH_JACK
#include <jack/jack.h>

#include "support/jack_server_fixture.h"
#include "support/stop_library.h"
#endif

namespace kemo::test {
namespace {

using namespace std::chrono_literals;

// The host's frames: a sequence that never is zero, so silence tells itself
// apart from them.
int16_t sequenceValue(size_t m) { return static_cast<int16_t>(1000 + m % 20000); }
long followingValue(long value) { return 1000 + (value - 1000 + 1) % 20000; }

constexpr size_t kFrames = 48000;  // a second of audio
// What a sample that no frame played maps to: outside the 16-bit range.
constexpr long kNotPlayed = 1L << 20;
constexpr auto kDeadline = 30s;

// The virtual drivers' loopback device: output pair 0 loops into input pair
// 0, the first buffer (256 frames) coming back one buffer later, every
// sample as it was played.
class VirtualLoop : public LibraryOn {
  public:
    static constexpr std::optional<size_t> kLatency = 256;
    static size_t allowedJumps(size_t /*frames*/) { return 0; }
    // 16-bit samples come back as 32-bit ones, shifted and nothing else.
    static long played(int32_t sample) { return (sample & 0xFFFF) == 0 ? sample / 65536 : kNotPlayed; }

  protected:
    void SetUp() override { start({plain("Loop Interface", 4, 4, "loopback")}, /*manualClock=*/false); }
    // Device channels 3 and 4 both ways.
    GenericDeviceSetup deviceSetup() { return genericPairSetup(1, "Loop Interface", 3, 3); }
    void connectLoop() {}
};

#if KEMO_TEST_WITH_JACK
// The PortAudio driver on the program's JACK server. A test that fails
// half-way leaves nothing behind: the teardown terminates the library (and
// the back end), so the next test, or the next repeat, starts afresh.
class JackLoop : public ::testing::Test {
  public:
    // The two connections are made one after the other and, on a loaded
    // machine, may take effect a cycle apart: the first frame back is not known.
    static constexpr std::optional<size_t> kLatency = std::nullopt;
    // A JACK server without real-time scheduling may miss a cycle under load,
    // which shows as a jump in the sequence: a few are tolerated.
    static size_t allowedJumps(size_t frames) { return frames / 256 / 20; }
    // 16-bit samples come back as 32-bit ones, give or take PortAudio's rounding.
    static long played(int32_t sample) { return std::lround(static_cast<double>(sample) / 65536.0); }

  protected:
    void SetUp() override {
        noVirtual_ = std::make_unique<ScopedEnv>("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
        std::string why;
        devId_ = startWithJackDevice([] { return ASIO_Initialize() == 0; }, stopLibrary, why);
        ASSERT_GE(devId_, 0) << "no JACK device: " << why;
        ASSERT_LT(devId_, 32);
    }
    void TearDown() override {
        stopLibrary();
        noVirtual_.reset();
    }
    // Device inputs 4 and 5, outputs 7 and 8: not the first channels either way.
    GenericDeviceSetup deviceSetup() {
        static GenericDeviceInfo info;  // 133 kB: not on the stack
        EXPECT_EQ(ASIO_GetGenericDeviceInfo(&info), 0);
        return genericPairSetup(devId_ + 1, info.devices[devId_].name, 4, 7);
    }
    // The stream's ports: the device's channels up to the highest selector.
    void connectLoop() {
        jack_client_t* client = jackServer().client();
        const std::vector<std::string> outs = streamPorts(client, JackPortIsOutput);
        const std::vector<std::string> ins = streamPorts(client, JackPortIsInput);
        ASSERT_GE(outs.size(), 8u);
        ASSERT_GE(ins.size(), 5u);
        ASSERT_EQ(jack_connect(client, outs[6].c_str(), ins[3].c_str()), 0);
        ASSERT_EQ(jack_connect(client, outs[7].c_str(), ins[4].c_str()), 0);
    }

  private:
    int devId_ = -1;
    std::unique_ptr<ScopedEnv> noVirtual_;
};
#endif

// The records belong to the fixture, so they outlive the teardown's
// terminate and the audio thread never writes into freed storage.
template <class Loop>
class RoundTrip : public Loop {
  protected:
    HostRecord in{KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 18};
    HostRecord out{KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, 1 << 16};
};

// The JACK loop comes second: its cases (RoundTrip/1) run under the JACK lock.
#if KEMO_TEST_WITH_JACK
using Loops = ::testing::Types<VirtualLoop, JackLoop>;
#else
using Loops = ::testing::Types<VirtualLoop>;
#endif
TYPED_TEST_SUITE(RoundTrip, Loops);

TYPED_TEST(RoundTrip, HostFramesComeBackInOrderWithTheirPairs) {
    using Loop = TypeParam;
    GenericDeviceSetup setup = this->deviceSetup();
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, this->in.get(), &h), 0);
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, this->out.get(), &h), 0);

    SequencePlayer player(sequenceValue);
    auto topUp = [&] { player.topUp(this->out); };
    topUp();
    ASSERT_EQ(ASIO_StartStream(h), 0);
    this->connectLoop();
    if (this->HasFatalFailure()) return;

    std::vector<int32_t> got;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (got.size() < 2 * kFrames && std::chrono::steady_clock::now() < deadline) {
        topUp();
        const std::vector<int32_t> chunk = drainInput(this->in);
        got.insert(got.end(), chunk.begin(), chunk.end());
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(ASIO_AbortStream(h), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(this->in.get()), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(this->out.get()), 0);
    ASSERT_GE(got.size(), 2 * kFrames) << "the stream did not run";

    // Silence until the host's frames come back on both channels; from then
    // on every frame with its pair intact (the right channel the negated
    // left) and in the order played.
    const size_t frames = got.size() / 2;
    size_t first = 0;
    while (first < frames && (Loop::played(got[2 * first]) == 0 || Loop::played(got[2 * first + 1]) == 0)) ++first;
    ASSERT_LT(first + kFrames / 2, frames) << "the host's frames never came back";
    if (Loop::kLatency) {
        EXPECT_EQ(first, *Loop::kLatency) << "the first frame came back after " << first << " frames";
        EXPECT_EQ(Loop::played(got[2 * first]), sequenceValue(0)) << "the first frame back is not the first played";
    }
    size_t brokenPairs = 0;
    size_t jumps = 0;
    long previous = Loop::played(got[2 * first]);
    for (size_t f = first; f < frames; ++f) {
        const long left = Loop::played(got[2 * f]);
        if (Loop::played(got[2 * f + 1]) != -left) ++brokenPairs;
        if (f > first && left != followingValue(previous)) ++jumps;
        previous = left;
    }
    EXPECT_EQ(brokenPairs, 0u) << "of " << frames - first << " frames from frame " << first;
    EXPECT_LE(jumps, Loop::allowedJumps(frames - first)) << "sequence jumps in " << frames - first << " frames";
    EXPECT_EQ(ASIO_Terminate(), 0);
}

}  // namespace
}  // namespace kemo::test

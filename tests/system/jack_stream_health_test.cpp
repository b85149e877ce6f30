// Stream health on PortAudio's JACK host API, on the program's own JACK
// server: a frozen server's stream reads as inactive after a second and as
// active again once the server runs on; driver messages (here counted by
// the test, as PortAudio's ASIO host API counts a driver's) make the
// back-end thread reopen the stream, or are logged and change nothing.
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"
#include "backend/portaudio/driver_messages.h"
#include "support/jack_server_fixture.h"
#include "support/log_capture.h"
#include "support/open_fixture.h"
#include "support/stop_library.h"
#include "support/test_env.h"

namespace kemo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using backend::DriverMessage;

int linesWith(const LogCapture& log, const std::string& part) {
    int n = 0;
    for (const auto& line : log.lines()) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// Asks ASIO_StreamActive every 10 ms until it answers `wanted`; true when it did within `within`.
bool activeBecomes(Rwbl* h, int wanted, std::chrono::seconds within) {
    const auto start = Clock::now();
    while (Clock::now() - start < within) {
        if (ASIO_StreamActive(h) == wanted) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class JackHealth : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        devId_ = startWithJackDevice([] { return ASIO_Initialize() == 0; }, stopLibrary, why);
        ASSERT_GE(devId_, 0) << "no JACK device: " << why;
        GenericDeviceSetup setup = genericPairSetup(devId_ + 1, "jack", 1, 1);
        ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, in.get(), &h), 0);
        ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, out.get(), &h), 0);
        ASSERT_EQ(ASIO_StartStream(in.get()), 0);
        ASSERT_TRUE(waitForInput(in, 5s)) << "the stream never ran";
    }
    void TearDown() override {
        ASIO_CloseAudioStream(in.get());
        ASIO_CloseAudioStream(out.get());
        stopLibrary();
    }

    ScopedEnv noVirtual_{"KEMOASIO_VIRTUAL_DRIVERS", std::nullopt};
    LogCapture log;
    HostRecord in{KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 22};
    HostRecord out{KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12};
    Rwbl* h = nullptr;
    int devId_ = -1;
};

TEST_F(JackHealth, AFrozenServerReadsInactiveAfterASecondAndActiveOnceItRunsOn) {
    log.clear();
    const auto frozen = Clock::now();
    jackServer().pause();
    ASSERT_TRUE(activeBecomes(h, 0, 10s)) << log.transcript();
    const std::chrono::duration<double> shown = Clock::now() - frozen;
    std::printf("stall shown %.3f s after the server was frozen\n", shown.count());
    EXPECT_GE(shown.count(), 0.9);
    EXPECT_EQ(linesWith(log, ": no audio has come from the driver for 1.0 s"), 1) << log.transcript();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(ASIO_StreamActive(h), 0);
    EXPECT_EQ(linesWith(log, "no audio has come from the driver"), 1) << log.transcript();

    log.clear();
    jackServer().resume();
    ASSERT_TRUE(activeBecomes(h, 1, 10s)) << log.transcript();
    EXPECT_EQ(linesWith(log, ": audio comes from the driver again after "), 1) << log.transcript();
    // The server's frames went on while it was frozen: the buffers after the
    // thaw lie past the last one before it (or come flagged as an xrun).
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ASIO_StreamActive(h), 1);
    EXPECT_GE(linesWith(log, " frames lost"), 1) << log.transcript();
    log.clear();
    ASIO_ShowStats();
    std::printf("%s", log.transcript().c_str());
    EXPECT_EQ(linesWith(log, "no audio has come"), 0) << log.transcript();
    EXPECT_EQ(linesWith(log, "ASIO_ShowStats: system: "), 1) << log.transcript();
}

struct MessageCase {
    const char* name;
    DriverMessage message;
    const char* line;  // what the next export call logs
    bool reopens;
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class JackMessages : public JackHealth, public ::testing::WithParamInterface<MessageCase> {};

// The records stay attached through a reopen and keep what they hold: the
// input record's content only grows, and audio goes on coming.
TEST_P(JackMessages, AreActedOnByTheBackEndAndLoggedByTheNextCall) {
    const MessageCase& c = GetParam();
    std::this_thread::sleep_for(100ms);
    const int32_t heldBefore = RingBuffer_GetReadAvailable(&in.rwbl.ring);
    log.clear();
    backend::countDriverMessage(c.message);
    // The back-end thread acts within its period (20 ms) on its own; no host call is needed.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(log.lines().empty()) << "lines outside a call: " << log.transcript();
    EXPECT_GE(RingBuffer_GetReadAvailable(&in.rwbl.ring), heldBefore);
    EXPECT_EQ(ASIO_StreamActive(h), 1) << log.transcript();
    EXPECT_EQ(linesWith(log, c.line), 1) << log.transcript();
    EXPECT_EQ(linesWith(log, "opened again"), c.reopens ? 1 : 0) << log.transcript();
    std::printf("%s", log.transcript().c_str());
    const int32_t heldAfter = RingBuffer_GetReadAvailable(&in.rwbl.ring);
    std::this_thread::sleep_for(200ms);
    EXPECT_GT(RingBuffer_GetReadAvailable(&in.rwbl.ring), heldAfter) << "no audio after the message";
    // Logged once: the next call has nothing more to say.
    log.clear();
    EXPECT_EQ(ASIO_StreamActive(h), 1);
    EXPECT_EQ(linesWith(log, c.line), 0) << log.transcript();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JackMessages,
    ::testing::Values(
        MessageCase{"ResetRequest", DriverMessage::ResetRequest,
                    ": the driver asked for a reset: the stream was opened again and restarted, at least ", true},
        MessageCase{"BufferSizeChange", DriverMessage::BufferSizeChange,
                    ": the driver changed its buffer size: the stream was opened again and restarted, at least ", true},
        MessageCase{"ResyncRequest", DriverMessage::ResyncRequest,
                    ": the driver reports 1 resync (it lost samples); the stream goes on", false},
        MessageCase{"LatenciesChanged", DriverMessage::LatenciesChanged,
                    ": the driver reports new latencies; the stream goes on as it is", false}),
    [](const auto& param) { return std::string(param.param.name); });

// A reset of a stopped stream reopens it without starting it.
TEST_F(JackHealth, AResetOfAStoppedStreamLeavesItStopped) {
    ASSERT_EQ(ASIO_AbortStream(in.get()), 0);
    log.clear();
    backend::countDriverMessage(DriverMessage::ResetRequest);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ASIO_StreamActive(h), 0);
    EXPECT_EQ(linesWith(log, ": the driver asked for a reset: the stream was opened again\n"), 1) << log.transcript();
    ASSERT_EQ(ASIO_StartStream(in.get()), 0) << log.transcript();
    EXPECT_EQ(ASIO_StreamActive(h), 1);
}

}  // namespace
}  // namespace kemo::test

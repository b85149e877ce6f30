// A driver whose callback stops coming while its stream still counts as
// running: ASIO_StreamActive reads 0 once no audio has come for a second,
// with one line, and 1 again once the callback is back; ASIO_ShowStats
// tells the stall and nothing when there is nothing to tell.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "backend/virtual/virtual_clock.h"
#include "support/log_capture.h"
#include "support/open_fixture.h"

namespace kemo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using backend::virtual_clock::runBuffers;

const std::string kStallLine = "ASIO_StreamActive: Quiet Box: no audio has come from the driver for 1.0 s";

int linesWith(const LogCapture& log, const std::string& part) {
    int n = 0;
    for (const auto& line : log.lines()) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// Asks ASIO_StreamActive every 10 ms until it answers `wanted`; the time that took.
std::chrono::duration<double> untilActiveIs(Rwbl* h, int wanted, std::chrono::seconds within) {
    const auto start = Clock::now();
    while (ASIO_StreamActive(h) != wanted && Clock::now() - start < within) std::this_thread::sleep_for(10ms);
    return Clock::now() - start;
}

class StreamHealth : public LibraryOn {
  protected:
    // One pair each way on the quiet box, attached and started.
    void openAndStart(bool manualClock, std::uint64_t silentAfterFrames) {
        Device quiet = plain("Quiet Box", 2, 2);
        quiet.silentAfterFrames = silentAfterFrames;
        start({quiet}, manualClock);
        GenericDeviceSetup setup = genericPairSetup(1, "quiet", 1, 1);
        ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, in.get(), &h), 0);
        ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, out.get(), &h), 0);
        ASSERT_EQ(ASIO_StartStream(h), 0);
    }
    HostRecord in{KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12};
    HostRecord out{KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12};
    Rwbl* h = nullptr;
};

// The device falls silent after 0.1 s; a second later the stream reads as
// stopped, one line says so, and a restart brings the callback back.
TEST_F(StreamHealth, ASilentDriverReadsInactiveOnceASecondHasPassed) {
    LogCapture log;
    const auto started = Clock::now();
    openAndStart(false, 4800);
    ASSERT_TRUE(waitForInput(in, 5s));
    const auto silentFor = untilActiveIs(h, 0, 10s);
    const std::chrono::duration<double> sinceStart = Clock::now() - started;
    ASSERT_EQ(ASIO_StreamActive(h), 0) << log.transcript();
    // 19 buffers (the last begins 96 ms after the start), then at least the second without.
    EXPECT_GE(sinceStart.count(), 1.09);
    EXPECT_LT(sinceStart.count(), 3.0);
    std::printf("stall shown %.3f s after the start, %.3f s after the first input\n", sinceStart.count(),
                silentFor.count());
    EXPECT_TRUE(log.contains(kStallLine + "\n")) << log.transcript();
    for (int k = 0; k < 5; ++k) ASIO_StreamActive(h);
    EXPECT_EQ(linesWith(log, "no audio has come from the driver"), 1) << log.transcript();

    log.clear();
    ASIO_ShowStats();
    ASSERT_EQ(log.lines().size(), 1u) << log.transcript();
    EXPECT_EQ(log.lines()[0].rfind("ASIO_ShowStats: Quiet Box: no audio has come from the driver for ", 0), 0u)
        << log.transcript();

    ASSERT_EQ(ASIO_AbortStream(h), 0);
    EXPECT_EQ(ASIO_StreamActive(h), 0);
    ASSERT_EQ(ASIO_StartStream(h), 0);
    EXPECT_EQ(ASIO_StreamActive(h), 1) << log.transcript();
    EXPECT_EQ(ASIO_CloseAudioStream(in.get()), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(out.get()), 0);
}

// A host that asks once, well after the device fell silent, is told at
// that one call: the stall is counted from the last buffer, not from the
// call that first sees no new one.
TEST_F(StreamHealth, OneCallWellAfterTheLastBufferReadsInactive) {
    LogCapture log;
    openAndStart(false, 4800);
    std::this_thread::sleep_for(1500ms);  // no call of any export meanwhile
    EXPECT_EQ(ASIO_StreamActive(h), 0) << log.transcript();
    EXPECT_TRUE(log.contains(kStallLine + "\n")) << log.transcript();
    EXPECT_EQ(ASIO_CloseAudioStream(in.get()), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(out.get()), 0);
}

// On the manual clock the test is the driver: no pass for a second is a
// stall, the next pass ends it, with a line each; a stream that is not
// started never stalls.
TEST_F(StreamHealth, TheStreamReadsActiveAgainOnceTheCallbackComesBack) {
    LogCapture log;
    openAndStart(true, 0);
    ASSERT_EQ(runBuffers(4), 4);
    EXPECT_EQ(ASIO_StreamActive(h), 1);
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(ASIO_StreamActive(h), 0) << log.transcript();
    EXPECT_TRUE(log.contains(kStallLine + "\n")) << log.transcript();
    ASSERT_EQ(runBuffers(1), 1);
    EXPECT_EQ(ASIO_StreamActive(h), 1) << log.transcript();
    EXPECT_EQ(linesWith(log, "Quiet Box: audio comes from the driver again after 1."), 1) << log.transcript();

    ASSERT_EQ(ASIO_AbortStream(h), 0);
    std::this_thread::sleep_for(1100ms);
    log.clear();
    EXPECT_EQ(ASIO_StreamActive(h), 0);
    ASIO_ShowStats();
    EXPECT_EQ(linesWith(log, "no audio has come"), 0) << log.transcript();
    EXPECT_TRUE(log.contains("ASIO_ShowStats: Nothing to show at present\n")) << log.transcript();
}

TEST_F(StreamHealth, AHealthyStreamHasNothingToShow) {
    LogCapture log;
    openAndStart(true, 0);
    ASSERT_EQ(runBuffers(100), 100);
    log.clear();
    ASIO_ShowStats();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ASIO_ShowStats: Nothing to show at present\n"}));
}

}  // namespace
}  // namespace kemo::test

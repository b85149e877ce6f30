// What wineasio tells the host, or lets it find out: a new buffer size
// (the driver sends a reset request when the JACK server's changes) and
// buffers the host missed (its process late for JACK).
#include <cstdio>

#include "wineasio_host.h"

namespace {

using namespace wineasio_test;
using asio_test::Logging;

// The next test's set-up restarts a server left at another buffer size.
class DriverEvents : public OnWineASIO {};

// jack_bufsize 512 1.5 s into a 5 s stream. The stream either resumes,
// saying so with the frames lost, and then delivers the pattern again at
// 48000 frames a second; or it stops (ASIO_StreamActive 0) with a line
// saying why. Either way every frame delivered is one that was played,
// but for what wineasio loops back of its own buffers at the change: from
// the first period at the new size until the host has made new buffers, it
// copies 512 frames at 512 * index into channel buffers laid out for
// 2 * 256, so that its outputs play stale halves and other channels'
// buffers, which the JACK routes bring back to the inputs a period later.
// The reopened stream may receive those (seen once in thirteen runs): such
// frames may come only after the change, within two periods of 512.
TEST_F(DriverEvents, BufferSizeChangeMidStreamResumesWithALoggedGapOrStopsWithALine) {
    const Pattern pattern(8 * 48000, 0x7654321u);
    startDelivering(pattern);
    if (HasFatalFailure()) return;
    Logging log;
    run->pump(1500);
    const std::size_t framesBeforeChange = run->received(0).size() / 2;
    server("bufsize 512");
    std::size_t before = 0;
    // The library's lines come with its calls: one every half second.
    for (int i = 0; i < 7; ++i) {
        run->pump(500);
        run->active();
        if (i == 3) before = run->received(0).size();
    }
    const std::size_t lastSecond = (run->received(0).size() - before) / 2;
    const int active = run->active();
    EXPECT_EQ(run->abort(), 0);
    EXPECT_EQ(run->close(), 0);
    const Arrival a = arrival(pattern, run->received(0));
    std::printf("after jack_bufsize 512: stream active %d, %zu frames in the last 1.5 s; %s\n", active, lastSecond,
                describe(a).c_str());
    std::printf("library lines:\n%s", log.all().c_str());
    if (a.wrong > 0) {
        EXPECT_GE(a.firstWrong, framesBeforeChange) << "frames delivered that were never played, before the change";
        EXPECT_LT(a.lastWrong - a.firstWrong, 2u * 512u)
            << "frames delivered that were never played, more than the driver's two periods at the change";
    }
    auto said = linesWith(log, "buffer size");
    for (const auto& line : linesWith(log, "reset")) said.push_back(line);
    EXPECT_FALSE(said.empty()) << "the buffer-size change went by without a line";
    if (active == 1) {
        EXPECT_LE(a.jumps, 1u) << "more than the one gap of the reset";
        EXPECT_GE(lastSecond, 48000u * 3 / 2 * 95 / 100) << "the resumed stream runs slow";
        bool lost = false;
        for (const auto& line : said) lost = lost || line.find("lost") != std::string::npos;
        EXPECT_TRUE(lost) << "the line of the reset does not give the frames lost";
    } else {
        EXPECT_EQ(active, 0);
        EXPECT_EQ(a.jumps, 0u) << "a stopped stream delivered frames out of order before it stopped";
    }
}

// The host's process stopped for 150 ms (SIGSTOP): the buffers it missed
// are reported as a dropout by the next call, and by ASIO_ShowStats.
TEST_F(DriverEvents, BuffersTheHostMissedAreReportedAsADropout) {
    const Pattern pattern(6 * 48000, 0x3141592u);
    startDelivering(pattern);
    if (HasFatalFailure()) return;
    run->pump(500);
    Logging log;
    server("freeze-host 150");
    run->pump(300);
    EXPECT_EQ(run->active(), 1);
    ASIO_ShowStats();
    EXPECT_EQ(run->abort(), 0);
    EXPECT_EQ(run->close(), 0);
    std::printf("library lines:\n%s", log.all().c_str());
    EXPECT_FALSE(linesWith(log, "dropout").empty()) << "150 ms of missed buffers went unreported";
    EXPECT_FALSE(log.has("ASIO_ShowStats: Nothing to show at present\n"));
}

}  // namespace

// The library when wineasio's JACK server misbehaves: killed mid-stream and
// started again, frozen (SIGSTOP) and thawed, running at another rate. The
// host lives through each, every call returns, a stream that gets no audio
// says so, and the library streams again soon after the server is back.
#include <windows.h>
#include <cstdio>

#include "wineasio_host.h"

namespace {

using namespace wineasio_test;
using asio_test::Logging;

// The longest a call may take while the server is gone or frozen: the
// library gives up on a back-end call that hangs after 2 s.
constexpr double kCallMs = 2500;
// The library back after the server: a first input frame within this.
constexpr int kBackMs = 2000;

class ServerTrouble : public OnWineASIO {
  protected:
    // The loopback on inputs 5,6, delivering, then `request` to run.sh and
    // `ms` of the stream after it; the time of the request.
    Clock::time_point trouble(const std::string& request, int ms) {
        startDelivering(pattern);
        if (HasFatalFailure()) return Clock::now();
        run->pump(300);
        server(request);
        const auto at = Clock::now();
        run->pump(ms);
        std::printf("%.0f ms after '%s':\n", msSince(at), request.c_str());
        return at;
    }
    // `call` returns within kCallMs; its result.
    template <typename Call>
    int timed(const char* what, Call call) {
        const auto start = Clock::now();
        const int result = call();
        const double ms = msSince(start);
        std::printf("  %s: %d after %.0f ms\n", what, result, ms);
        EXPECT_LT(ms, kCallMs) << what;
        return result;
    }
    // The host's way back once the server is up again: close what it had,
    // open and start the stream anew until input comes (the driver calls
    // back), for kBackMs at most.
    // The milliseconds from `serverUp` to the first input frame, or -1.
    double backAfter(Clock::time_point serverUp) {
        if (run) run->close();
        while (msSince(serverUp) < kBackMs) {
            run = pairLoopback(pattern);
            if (run->open() == 0 && run->start() == 0 &&
                run->waitForInput(static_cast<int>(kBackMs - msSince(serverUp))) >= 0)
                return msSince(serverUp);
            run->close();
            Sleep(50);
        }
        return -1;
    }
    Pattern pattern{20 * 48000, 0x5a5a5a5u};
};

// SIGKILL mid-stream: the stream reads 0 once a stall shows, every call
// returns, and after the server's restart the library streams within 2 s.
TEST_F(ServerTrouble, KilledMidStreamAndRestarted) {
    trouble("kill", 1500);
    if (HasFatalFailure()) return;
    EXPECT_EQ(timed("ASIO_StreamActive", [&] { return run->active(); }), 0)
        << "no audio for 1.5 s, yet the stream reads active";
    timed("ASIO_AbortStream", [&] { return run->abort(); });
    timed("ASIO_CloseAudioStream", [&] { return run->close(); });
    server("start 48000 " + std::to_string(kPeriod));
    const double back = backAfter(Clock::now());
    std::printf("library back %.0f ms after the server\n", back);
    EXPECT_GE(back, 0) << "no input within " << kBackMs << " ms of the restarted server";
}

// Frozen for 8 s: the calls made meanwhile return, and after the thaw the
// library streams within 2 s.
TEST_F(ServerTrouble, Frozen8Seconds) {
    const auto frozen = trouble("freeze", 500);
    if (HasFatalFailure()) return;
    timed("ASIO_StreamActive", [&] { return run->active(); });
    timed("ASIO_AbortStream", [&] { return run->abort(); });
    timed("ASIO_CloseAudioStream", [&] { return run->close(); });
    timed("ASIO_Terminate", [&] { return ASIO_Terminate(); });
    initialized = false;
    while (msSince(frozen) < 8000) Sleep(20);
    server("thaw");
    const auto thawed = Clock::now();
    initialized = ASIO_Initialize() == 0;
    ASSERT_TRUE(initialized);
    devId = wineasioDevice();
    ASSERT_GE(devId, 0);
    const double back = backAfter(thawed);
    std::printf("library back %.0f ms after the thaw\n", back);
    EXPECT_GE(back, 0) << "no input within " << kBackMs << " ms of the thaw";
}

// A stall shows after 1 s (8 buffers are less): ASIO_StreamActive reads 1
// before, 0 after with one line saying no audio came, and 1 again once the
// thawed server calls back.
TEST_F(ServerTrouble, StallReportedWhileFrozenAndClearedOnThaw) {
    Logging log;
    const auto frozen = trouble("freeze", 400);
    if (HasFatalFailure()) return;
    EXPECT_EQ(run->active(), 1) << "a stall reported after " << msSince(frozen) << " ms, before 1 s";
    run->pump(1200);
    EXPECT_EQ(run->active(), 0) << "no audio for " << msSince(frozen) << " ms, yet the stream reads active";
    run->pump(500);
    EXPECT_EQ(run->active(), 0);
    EXPECT_EQ(linesWith(log, "no audio").size(), 1u) << log.all();
    server("thaw");
    const auto thawed = Clock::now();
    int active = 0;
    while (msSince(thawed) < kBackMs && (active = run->active()) != 1) run->pump(20);
    std::printf("stream active again %.0f ms after the thaw\n", msSince(thawed));
    EXPECT_EQ(active, 1) << "callbacks resumed, yet the stream reads stalled";
    EXPECT_GE(run->waitForSound(kBackMs), 0) << "no input after the thaw";
    EXPECT_EQ(run->abort(), 0);
    EXPECT_EQ(run->close(), 0);
}

// A server at 44100 Hz: streams run at 48000 Hz, so the stream is refused,
// and a line of the library's, as the host lists the devices or opens the
// stream, names both rates.
TEST_F(ServerTrouble, ServerAt44100HzRefusedNamingBothRates) {
    server("start 44100 " + std::to_string(kPeriod));
    Logging log;
    restartLibrary();
    if (HasFatalFailure()) return;
    run = pairLoopback(pattern);
    const int opened = run->open();
    const int started = opened == 0 ? run->start() : -1;
    EXPECT_TRUE(opened != 0 || started != 0) << "a stream at 48000 Hz started on a server at 44100 Hz";
    bool named = false;
    for (const auto& line : linesWith(log, "44100")) named = named || line.find("48000") != std::string::npos;
    EXPECT_TRUE(named) << "no line names 44100 and 48000 Hz:\n" << log.all();
    run->close();
    server("start 48000 " + std::to_string(kPeriod));
}

}  // namespace

// A back end that dies or hangs under a running stream: the JACK server is
// killed, or frozen for a second, while the library streams on it. Abort,
// close and terminate must still return by their deadline (PortAudio's own
// stop would wait ten minutes for a dead server), no record may be touched
// once close or terminate has returned, and the library must work again
// soon after the server is back.
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "support/jack_server_fixture.h"
#include "support/log_capture.h"
#include "support/open_fixture.h"
#include "support/stop_library.h"
#include "support/test_env.h"

namespace kemo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the host may wait at most: the library's two seconds and some room
// for a loaded machine. Far below PortAudio's ten minutes.
constexpr auto kPrompt = 5s;

template <typename Call>
std::chrono::duration<double> timed(Call call) {
    const auto start = Clock::now();
    call();
    return Clock::now() - start;
}

TEST(DeadJackServer, StopsReturnPromptlyAndRecordsAreLeftAlone) {
    ScopedEnv noVirtual("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
    std::string why;
    const int devId = startWithJackDevice([] { return ASIO_Initialize() == 0; }, stopLibrary, why);
    ASSERT_GE(devId, 0) << "no JACK device: " << why;

    HostRecord in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 18);
    HostRecord out(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, 1 << 16);
    GenericDeviceSetup setup = genericPairSetup(devId + 1, "jack", 1, 1);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, in.get(), &h), 0);
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, out.get(), &h), 0);
    ASSERT_EQ(ASIO_StartStream(in.get()), 0);
    ASSERT_TRUE(waitForInput(in, 5s)) << "the stream never ran";

    jackServer().crash();

    EXPECT_LT(timed([&] { ASIO_AbortStream(in.get()); }), kPrompt);
    EXPECT_LT(timed([&] { ASIO_CloseAudioStream(in.get()); }), kPrompt);
    const int32_t writeIndex = in.rwbl.ring.writeIndex;
    EXPECT_LT(timed([&] { ASIO_CloseAudioStream(out.get()); }), kPrompt);
    const int32_t readIndex = out.rwbl.ring.readIndex;
    EXPECT_LT(timed([] { ASIO_Terminate(); }), kPrompt);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(in.rwbl.ring.writeIndex, writeIndex);
    EXPECT_EQ(out.rwbl.ring.readIndex, readIndex);
    EXPECT_LT(timed(stopLibrary), kPrompt);
}

// The server killed while the library is started on it, with no stream
// running, so that the stops reach PortAudio's JACK host API, which calls
// into the dead server and gets errors back. The host must live through
// every one of them: each call returns, succeeds or reports its failure
// with its line, and the library starts and stops again afterwards. Each
// case kills its program's server, so ctest runs each in a program of its own.
enum class LeftOpen { Nothing, AStreamTerminateCloses, AStreamTheHostCloses };

struct DeadServerCase {
    const char* name;
    LeftOpen open;
};
void PrintTo(const DeadServerCase& c, std::ostream* os) { *os << c.name; }

class DeadJackServerStops : public ::testing::TestWithParam<DeadServerCase> {
  protected:
    void TearDown() override { stopLibrary(); }
};

TEST_P(DeadJackServerStops, TerminateReturnsAndTheHostLives) {
    ScopedEnv noVirtual("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
    LogCapture log;
    std::string why;
    const int devId = startWithJackDevice([] { return ASIO_Initialize() == 0; }, stopLibrary, why);
    ASSERT_GE(devId, 0) << "no JACK device: " << why;

    HostRecord in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    if (GetParam().open != LeftOpen::Nothing) {
        GenericDeviceSetup setup = genericPairSetup(devId + 1, "jack", 1, 1);
        Rwbl* h = nullptr;
        ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_NONE, in.get(), &h), 0)
            << log.transcript();
    }

    jackServer().crash();
    log.clear();

    if (GetParam().open == LeftOpen::AStreamTheHostCloses) {
        int closed = 0;
        EXPECT_LT(timed([&] { closed = ASIO_CloseAudioStream(in.get()); }), kPrompt);
        EXPECT_TRUE(closed == 0 ||
                    (closed == -1 && log.transcript().find("ASIO_CloseAudioStream: Error ") != std::string::npos))
            << "ASIO_CloseAudioStream returned " << closed << "\n"
            << log.transcript();
    }
    int terminated = 0;
    EXPECT_LT(timed([&] { terminated = ASIO_Terminate(); }), kPrompt);
    EXPECT_TRUE(terminated == 0 ||
                (terminated == -1 &&
                 log.transcript().find("ASIO_Terminate: Error terminating PortAudio (") != std::string::npos))
        << "ASIO_Terminate returned " << terminated << "\n"
        << log.transcript();

    // Still here: the library starts and stops again on what is left.
    EXPECT_EQ(ASIO_Initialize(), 0) << log.transcript();
    EXPECT_EQ(ASIO_Terminate(), 0) << log.transcript();
}

INSTANTIATE_TEST_SUITE_P(Cases, DeadJackServerStops,
                         ::testing::Values(DeadServerCase{"NothingOpen", LeftOpen::Nothing},
                                           DeadServerCase{"AStreamTerminateCloses", LeftOpen::AStreamTerminateCloses},
                                           DeadServerCase{"AStreamTheHostCloses", LeftOpen::AStreamTheHostCloses}),
                         [](const auto& param) { return std::string(param.param.name); });

// The server in trouble while a stream runs, and back afterwards: frozen
// (SIGSTOP) for a second that begins as the host aborts, or killed and
// started again. The host aborts, closes its input record, and leaves its
// output record for terminate to close.
enum class Trouble { Frozen, Killed };

struct TroubleCase {
    const char* name;
    Trouble trouble;
};
void PrintTo(const TroubleCase& c, std::ostream* os) { *os << c.name; }

// A stop answers by the library's deadline of two seconds; the rest is room
// for a loaded machine to schedule the caller.
constexpr auto kStopDeadline = 2s;
constexpr auto kStopSlack = 500ms;
// The library works again this soon after the server is back.
constexpr auto kBackWithin = 2s;

// One try at the whole road on the server: started, a JACK device, an input
// stream opened and started that delivers, closed and stopped again. The
// library is left stopped whatever happened.
bool roadWorks(std::string& why) {
    if (ASIO_Initialize() != 0) {
        why = "ASIO_Initialize failed";
        return false;
    }
    bool works = false;
    const PaDeviceIndex device = findJackDevice();
    if (device == paNoDevice) {
        why = "no JACK device";
    } else {
        HostRecord in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 16);
        GenericDeviceSetup setup = genericPairSetup(device + 1, "jack", 1, 1);
        Rwbl* h = nullptr;
        if (ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_NONE, in.get(), &h) != 0) {
            why = "the open failed";
        } else {
            if (ASIO_StartStream(in.get()) != 0) {
                why = "the start failed";
            } else {
                works = waitForInput(in, 1s);
                if (!works) why = "no input arrived";
            }
            ASIO_CloseAudioStream(in.get());
        }
    }
    ASIO_Terminate();
    return works;
}

// The host tries the road again every 50 ms, as a host would, from `back`
// (when the server ran again) for up to 30 s; fails the test unless it
// worked within kBackWithin, and says how soon it did.
void expectTheRoadBackSoon(Clock::time_point back, const char* since, const LogCapture& log) {
    std::string lastWhy;
    Clock::time_point worked{};
    while (Clock::now() < back + 30s) {
        if (roadWorks(lastWhy)) {
            worked = Clock::now();
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(worked, Clock::time_point{}) << "never worked again: " << lastWhy << "\n" << log.transcript();
    const std::chrono::duration<double> after = worked - back;
    std::printf("the road worked again %.3f s after the server %s\n", after.count(), since);
    EXPECT_LT(after, kBackWithin) << log.transcript();
}

class JackServerInTrouble : public ::testing::TestWithParam<TroubleCase> {
  protected:
    void TearDown() override {
        if (resumer_.joinable()) resumer_.join();
        stopLibrary();
    }
    std::thread resumer_;
};

TEST_P(JackServerInTrouble, StopsKeepTheirDeadlineRecordsAreLeftAloneAndTheLibraryComesBack) {
    ScopedEnv noVirtual("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
    LogCapture log;
    std::string why;
    const int devId = startWithJackDevice([] { return ASIO_Initialize() == 0; }, stopLibrary, why);
    ASSERT_GE(devId, 0) << "no JACK device: " << why;

    HostRecord in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 20);
    HostRecord out(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, 1 << 20);
    std::vector<int16_t> played(2 * (1 << 18), 1000);  // five seconds, never drained before the trouble
    ASSERT_EQ(writeOutput(out, played), 1 << 18);
    GenericDeviceSetup setup = genericPairSetup(devId + 1, "jack", 1, 1);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, in.get(), &h), 0)
        << log.transcript();
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, out.get(), &h), 0)
        << log.transcript();
    ASSERT_EQ(ASIO_StartStream(in.get()), 0) << log.transcript();
    ASSERT_TRUE(waitForInput(in, 5s)) << "the stream never ran";

    Clock::time_point back{};
    if (GetParam().trouble == Trouble::Frozen) {
        jackServer().pause();
        resumer_ = std::thread([&back] {
            std::this_thread::sleep_for(1s);
            jackServer().resume();
            back = Clock::now();
        });
    } else {
        jackServer().crash();
    }
    log.clear();

    EXPECT_LT(timed([&] { ASIO_AbortStream(in.get()); }), kStopDeadline + kStopSlack) << log.transcript();
    EXPECT_LT(timed([&] { ASIO_CloseAudioStream(in.get()); }), kStopDeadline + kStopSlack) << log.transcript();
    const int32_t writeIndex = in.rwbl.ring.writeIndex;
    EXPECT_LT(timed([] { ASIO_Terminate(); }), kStopDeadline + kStopSlack) << log.transcript();
    const int32_t readIndex = out.rwbl.ring.readIndex;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(in.rwbl.ring.writeIndex, writeIndex) << "the input record was written after its close";
    EXPECT_EQ(out.rwbl.ring.readIndex, readIndex) << "the output record was read after terminate";

    if (GetParam().trouble == Trouble::Frozen) {
        resumer_.join();
    } else {
        ASSERT_TRUE(jackServer().restart(20s, why)) << why;
        back = Clock::now();
    }
    expectTheRoadBackSoon(back, "was back", log);
    EXPECT_EQ(in.rwbl.ring.writeIndex, writeIndex);
    EXPECT_EQ(out.rwbl.ring.readIndex, readIndex);
}

INSTANTIATE_TEST_SUITE_P(Cases, JackServerInTrouble,
                         ::testing::Values(TroubleCase{"Frozen", Trouble::Frozen},
                                           TroubleCase{"Killed", Trouble::Killed}),
                         [](const auto& param) { return std::string(param.param.name); });

// A server that hangs for longer than every deadline (frozen until the test
// lets it go): the stops answer paTimedOut by their deadline and go on
// inside the library, the calls behind them answer paTimedOut too,
// ASIO_Initialize answers -3 with its line while the stuck stop holds the
// back end, and once the server runs again the stop returns and the next
// ASIO_Initialize starts afresh.
TEST(JackServerHung, CallsTimeOutUntilTheStuckStopReturnsThenTheLibraryStartsAfresh) {
    ScopedEnv noVirtual("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
    LogCapture log;
    std::string why;
    const int devId = startWithJackDevice([] { return ASIO_Initialize() == 0; }, stopLibrary, why);
    ASSERT_GE(devId, 0) << "no JACK device: " << why;
    HostRecord in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 20);
    GenericDeviceSetup setup = genericPairSetup(devId + 1, "jack", 1, 1);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_NONE, in.get(), &h), 0) << log.transcript();
    ASSERT_EQ(ASIO_StartStream(in.get()), 0) << log.transcript();
    ASSERT_TRUE(waitForInput(in, 5s)) << "the stream never ran";

    jackServer().pause();
    log.clear();
    int result = 0;
    EXPECT_LT(timed([&] { result = ASIO_AbortStream(in.get()); }), kStopDeadline + kStopSlack);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(log.contains("ASIO_AbortStream: Error -9987 (paTimedOut) calling Pa_AbortStream()\n"))
        << log.transcript();
    // Behind the stuck abort: a query and a start answer paTimedOut, each by one deadline.
    EXPECT_LT(timed([&] { result = ASIO_StreamActive(in.get()); }), kStopDeadline + kStopSlack);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(log.contains("ASIO_StreamActive: Error -9987 (paTimedOut) calling Pa_IsStreamActive()\n"))
        << log.transcript();
    EXPECT_LT(timed([&] { result = ASIO_StartStream(in.get()); }), kStopDeadline + kStopSlack);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(log.contains("ASIO_StartStream: Error -9987 (paTimedOut) calling Pa_StartStream()\n"))
        << log.transcript();
    EXPECT_LT(timed([&] { result = ASIO_Terminate(); }), kStopDeadline + kStopSlack);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(log.contains("ASIO_Terminate: Error terminating PortAudio (paTimedOut)\n")) << log.transcript();
    const int32_t writeIndex = in.rwbl.ring.writeIndex;

    log.clear();
    EXPECT_LT(timed([&] { result = ASIO_Initialize(); }), kStopDeadline + kStopSlack);
    EXPECT_EQ(result, -3);
    EXPECT_TRUE(log.contains("ASIO_Initialize: Error initializing PortAudio (paTimedOut)\n")) << log.transcript();
    EXPECT_TRUE(log.contains("ASIO_Initialize: Error...the back end is still stopping\n")) << log.transcript();

    jackServer().resume();
    expectTheRoadBackSoon(Clock::now(), "ran again", log);
    EXPECT_EQ(in.rwbl.ring.writeIndex, writeIndex) << "the record was written after terminate returned";
    stopLibrary();
}

}  // namespace
}  // namespace kemo::test

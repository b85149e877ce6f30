// A back end that dies under a running stream: the JACK server is killed
// while the library streams on it. Abort, close and terminate must still
// return promptly (PortAudio's own stop would wait ten minutes for the
// dead server), and no record may be touched once close has returned.
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "backend/backend.h"
#include "support/jack_server_fixture.h"
#include "support/log_capture.h"
#include "support/open_fixture.h"
#include "support/test_env.h"

namespace kemo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the host may wait at most: the library's two seconds and some room
// for a loaded machine. Far below PortAudio's ten minutes.
constexpr auto kPrompt = 5s;

void stopLibrary() {
    ASIO_Terminate();
    for (int guard = 0; guard < 64 && backend::terminate() != paNotInitialized; ++guard) {
    }
}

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
    const auto until = Clock::now() + 5s;
    while (RingBuffer_GetReadAvailable(&in.rwbl.ring) == 0 && Clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_GT(RingBuffer_GetReadAvailable(&in.rwbl.ring), 0) << "the stream never ran";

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

}  // namespace
}  // namespace kemo::test

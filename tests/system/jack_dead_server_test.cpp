// A back end that dies under a running stream: the JACK server is killed
// while the library streams on it. Abort, close and terminate must still
// return promptly (PortAudio's own stop would wait ten minutes for the
// dead server), and no record may be touched once close has returned.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "KemoASIO.h"
#include "backend/backend.h"
#include "support/jack_server_fixture.h"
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

}  // namespace
}  // namespace kemo::test

// A host that calls the exports from three threads, one at a time, on a
// private JACK server, and where the library's PortAudio calls ran: every
// one of them (portaudio_call_record.h sees each) on the back-end thread,
// one thread per start of the library, never on a host thread.
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "portaudio_call_record.h"
#include "support/jack_server_fixture.h"
#include "support/log_capture.h"
#include "support/open_fixture.h"
#include "support/stop_library.h"
#include "support/test_env.h"

namespace kemo::test {
namespace {

using namespace std::chrono_literals;

// Runs `work` on a new thread, waits for it, and returns that thread's id.
std::thread::id onThread(const std::function<void()>& work) {
    std::thread::id id;
    std::thread([&] {
        id = std::this_thread::get_id();
        work();
    }).join();
    return id;
}

std::string describe(const std::vector<PortAudioCall>& calls) {
    std::string text;
    for (const auto& c : calls) text += std::string(c.function) + " ";
    return text;
}

class PortAudioThread : public ::testing::Test {
  protected:
    void SetUp() override { forgetPortAudioCalls(); }
    void TearDown() override { stopLibrary(); }
};

TEST_F(PortAudioThread, ThreeHostThreadsAndEveryPortAudioCallOnTheBackEndThread) {
    ScopedEnv noVirtual("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
    LogCapture log;
    const std::thread::id host = std::this_thread::get_id();
    std::string why;
    const int devId = startWithJackDevice([] { return ASIO_Initialize() == 0; }, stopLibrary, why);
    ASSERT_GE(devId, 0) << "no JACK device: " << why;
    // What a start that found no JACK device did is not this test's road.
    const std::vector<PortAudioCall> beforeRoad = portAudioCalls();
    std::size_t roadFrom = 0;
    for (std::size_t i = 0; i < beforeRoad.size(); ++i) {
        if (std::string(beforeRoad[i].function) == "PaJack_SetClientName") roadFrom = i;
    }

    HostRecord in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 18);
    HostRecord out(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, 1 << 16);
    GenericDeviceSetup setup = genericPairSetup(devId + 1, "jack", 1, 1);
    int results[6] = {-2, -2, -2, -2, -2, -2};
    const std::thread::id second = onThread([&] {
        Rwbl* h = nullptr;
        results[0] = ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, in.get(), &h);
        results[1] = ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, out.get(), &h);
        results[2] = ASIO_StartStream(in.get());
        results[3] = ASIO_StreamActive(in.get());
    });
    const bool ran = waitForInput(in, 5s);
    const std::thread::id third = onThread([&] {
        results[4] = ASIO_AbortStream(in.get());
        results[5] = ASIO_CloseAudioStream(in.get()) + ASIO_CloseAudioStream(out.get());
    });
    EXPECT_EQ(ASIO_Terminate(), 0) << log.transcript();
    for (int r : {0, 1, 2, 4, 5}) EXPECT_EQ(results[r], 0) << "call " << r << "\n" << log.transcript();
    EXPECT_EQ(results[3], 1);
    EXPECT_TRUE(ran) << "the stream never delivered";

    const std::vector<PortAudioCall> all = portAudioCalls();
    const std::vector<PortAudioCall> calls(all.begin() + static_cast<std::ptrdiff_t>(roadFrom), all.end());
    ASSERT_FALSE(calls.empty());
    // The road made each of these calls at least once.
    std::set<std::string> made;
    for (const auto& c : calls) made.insert(c.function);
    for (const char* f : {"PaJack_SetClientName", "Pa_Initialize", "Pa_GetDeviceCount", "Pa_GetDeviceInfo",
                          "Pa_GetSampleSize", "Pa_OpenStream", "Pa_IsStreamStopped", "Pa_StartStream",
                          "Pa_IsStreamActive", "Pa_AbortStream", "Pa_CloseStream", "Pa_Terminate"})
        EXPECT_EQ(made.count(f), 1u) << f << " was not called: " << describe(calls);
    // All of them on one thread, which is none of the host's three.
    const std::thread::id backEnd = calls.front().thread;
    for (const auto& c : calls) {
        EXPECT_EQ(c.thread, backEnd) << c.function << " ran on another thread";
        EXPECT_NE(c.thread, host) << c.function << " ran on the host's first thread";
        EXPECT_NE(c.thread, second) << c.function << " ran on the host's second thread";
        EXPECT_NE(c.thread, third) << c.function << " ran on the host's third thread";
    }
    EXPECT_EQ(std::string(calls.front().function), "PaJack_SetClientName");
    EXPECT_EQ(std::string(calls.back().function), "Pa_Terminate");
}

}  // namespace
}  // namespace kemo::test

// Two host threads that break the "one call at a time" rule: both call
// every export in random order, on the same records, for several hundred
// calls each, with the streams' audio threads running. The library takes
// the calls in turn, so nothing is corrupted (AddressSanitizer and
// UndefinedBehaviorSanitizer see no bad access, ThreadSanitizer no race),
// no call hangs, a call made from inside the log callback is refused at
// once, and afterwards a whole clean cycle works: on the virtual devices
// and, on Linux, on a private JACK server (the JACK case carries the label
// "jack").
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "support/log_capture.h"
#include "support/open_fixture.h"
#include "support/stop_library.h"
#include "support/test_env.h"

#if KEMO_TEST_WITH_JACK
#include "support/jack_server_fixture.h"
#endif

namespace kemo::test {
namespace {

using namespace std::chrono_literals;

// Calls from inside the log callback: how many were made and how many did
// not fail at once. Every line of a call reaches the callback, on the
// thread of that call.
std::atomic<int> callsFromCallback{0};
std::atomic<int> callbackCallsNotRefused{0};

void KEMOASIO_CALL callingCallback(const char* line) {
    // Every 16th line or so: one export from inside the callback.
    if (std::strlen(line) % 16 != 0) return;
    ++callsFromCallback;
    if (ASIO_FindKemoDevice(KEMO_DEVICE_FTU) != -1) ++callbackCallsNotRefused;
}

// What the two threads share: the device to open, and four records that
// live until both threads are done.
struct Shared {
    bool knownModel = false;  // the device is a Fast Track Ultra (the virtual devices)
    GenericDeviceSetup setup{};
    HostRecord in12{KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12};
    HostRecord in34{KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34};
    HostRecord out12{KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12};
    HostRecord out34{KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG34};
    Rwbl* record(unsigned k) {
        Rwbl* all[] = {in12.get(), in34.get(), out12.get(), out34.get(), nullptr};
        return all[k % 5];
    }
};

enum Call {
    Initialize,
    Terminate,
    FindKemoDevice,
    GetGenericDeviceInfo,
    OpenKemo,
    OpenGeneric,
    Start,
    Abort,
    Active,
    Flush,
    Close,
    ShowStats,
    SetLogging,
    Version,
    kCalls
};

// One thread's share: `calls` exports chosen at random, each with one of
// the shared records; how many Initialize returned 0.
int hammer(Shared& shared, unsigned seed, int calls) {
    std::mt19937 rng(seed);
    auto info = std::make_unique<GenericDeviceInfo>();
    int starts = 0;
    for (int i = 0; i < calls; ++i) {
        Rwbl* r = shared.record(static_cast<unsigned>(rng()));
        Rwbl* handle = nullptr;
        const int src = rng() % 2 == 0 ? KEMO_SRC_MIC : KEMO_SRC_LINE;
        const int dest = rng() % 2 == 0 ? KEMO_DEST_ANALOG12 : KEMO_DEST_ANALOG14;
        switch (static_cast<Call>(rng() % kCalls)) {
        case Initialize: starts += ASIO_Initialize() == 0; break;
        case Terminate:
            // Rarer than the rest, so that streams get opened between stops.
            if (rng() % 3 == 0) ASIO_Terminate();
            break;
        case FindKemoDevice: ASIO_FindKemoDevice(static_cast<int>(rng() % 7)); break;
        case GetGenericDeviceInfo: ASIO_GetGenericDeviceInfo(info.get()); break;
        case OpenKemo:
            if (r != nullptr && shared.knownModel) ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, src, dest, r, &handle);
            break;
        case OpenGeneric:
            if (r != nullptr) ASIO_OpenGenericAudioStream(&shared.setup, src, dest, r, &handle);
            break;
        case Start: ASIO_StartStream(r); break;
        case Abort: ASIO_AbortStream(r); break;
        case Active: ASIO_StreamActive(r); break;
        case Flush: ASIO_FlushStream(r); break;
        case Close: ASIO_CloseAudioStream(r); break;
        case ShowStats: ASIO_ShowStats(); break;
        case SetLogging: ASIO_SetLogging(rng() % 4 != 0, callingCallback); break;
        case Version: EXPECT_STREQ(ASIO_Version(), "2.36.0.3"); break;
        case kCalls: break;
        }
    }
    return starts;
}

// Both threads at once, then the library stopped.
void hammerFromTwoThreads(Shared& shared, int callsEach) {
    callsFromCallback = 0;
    callbackCallsNotRefused = 0;
    int starts[2] = {0, 0};
    std::thread second([&] { starts[1] = hammer(shared, 2, callsEach); });
    starts[0] = hammer(shared, 1, callsEach);
    second.join();
    ASIO_SetLogging(0, nullptr);
    stopLibrary();
    std::printf("%d and %d starts; %d calls from inside the log callback\n", starts[0], starts[1],
                callsFromCallback.load());
    EXPECT_GT(starts[0] + starts[1], 10) << "too few starts for the race to mean much";
    EXPECT_GT(callsFromCallback.load(), 0);
    EXPECT_EQ(callbackCallsNotRefused.load(), 0) << "a call from inside the log callback was not refused";
}

// A whole cycle afterwards, on one thread: every call succeeds and the
// input arrives.
void expectCleanCycle(Shared& shared) {
    LogCapture log;
    ASSERT_EQ(ASIO_Initialize(), 0) << log.transcript();
    HostRecord in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 18);
    HostRecord out(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&shared.setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, in.get(), &h), 0)
        << log.transcript();
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&shared.setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, out.get(), &h), 0)
        << log.transcript();
    ASSERT_EQ(ASIO_StartStream(h), 0) << log.transcript();
    EXPECT_TRUE(waitForInput(in, 5s)) << "no input after the race";
    EXPECT_EQ(ASIO_StreamActive(h), 1) << log.transcript();
    EXPECT_EQ(ASIO_AbortStream(h), 0) << log.transcript();
    EXPECT_EQ(ASIO_CloseAudioStream(in.get()), 0) << log.transcript();
    EXPECT_EQ(ASIO_CloseAudioStream(out.get()), 0) << log.transcript();
    EXPECT_EQ(ASIO_Terminate(), 0) << log.transcript();
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("Error"), std::string::npos) << line;
}

constexpr int kCallsEach = 600;

class TwoThreads : public LibraryOn {};

TEST_F(TwoThreads, EveryExportAtOnceOnTheVirtualDevicesThenACleanCycle) {
    start({fastTrackUltra("counter")}, /*manualClock=*/false);
    stopLibrary();  // the threads start it themselves
    Shared shared;
    shared.knownModel = true;
    shared.setup = genericPairSetup(1, "Fast Track Ultra", 1, 1);
    hammerFromTwoThreads(shared, kCallsEach);
    expectCleanCycle(shared);
}

#if KEMO_TEST_WITH_JACK

TEST(TwoThreadsOnJack, EveryExportAtOnceThenACleanCycle) {
    ScopedEnv noVirtual("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
    std::string why;
    const int devId = startWithJackDevice([] { return ASIO_Initialize() == 0; }, stopLibrary, why);
    ASSERT_GE(devId, 0) << "no JACK device: " << why;
    stopLibrary();
    Shared shared;
    shared.setup = genericPairSetup(devId + 1, "jack", 1, 1);
    hammerFromTwoThreads(shared, kCallsEach / 2);
    // PortAudio lists the JACK device only when its client got in at start.
    ASSERT_TRUE(jackServer().answers(20s, why)) << why;
    expectCleanCycle(shared);
    stopLibrary();
}

#endif

}  // namespace
}  // namespace kemo::test

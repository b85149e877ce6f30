// Two host threads that break the "one call at a time" rule: both call
// every export in random order, on the same records, for several hundred
// calls each, with the streams' audio threads running. The library takes
// the calls in turn, so nothing is corrupted (AddressSanitizer and
// UndefinedBehaviorSanitizer see no bad access, ThreadSanitizer no race),
// no call hangs, a call made from inside the log callback is refused at
// once, and afterwards a whole clean cycle works: on the virtual devices
// and, on Linux, on a private JACK server (the JACK case carries the label
// "jack").
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "support/call_hammer.h"
#include "support/log_capture.h"
#include "support/open_fixture.h"
#include "support/stop_library.h"
#include "support/test_env.h"

#if KEMO_TEST_WITH_JACK
#include "support/jack_server_fixture.h"
#endif

#if KEMO_TEST_WITH_JACK && defined(__SANITIZE_THREAD__)
// PulseAudio's client library, which ALSA's pulse plugin loads whenever
// PortAudio's ALSA host API lists its devices (at every start of the back
// end on PortAudio, dozens of times here), is not instrumented: its own
// threads' use of the locks it allocates shows as races that are not ours.
extern "C" const char* __tsan_default_suppressions() { return "race:libpulsecommon\nrace:libpulse.so\n"; }
#endif

namespace kemo::test {
namespace {

using namespace std::chrono_literals;

// Both threads at once on four records of the device, then the library stopped.
void hammerFromTwoThreads(const GenericDeviceSetup& setup, bool fastTrackUltra, int callsEach) {
    HostRecord in12(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    HostRecord in34(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34);
    HostRecord out12(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12);
    HostRecord out34(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG34);
    hammer::Target target{{in12.get(), in34.get(), out12.get(), out34.get()}, setup, fastTrackUltra};
    const hammer::Outcome outcome = hammer::fromTwoThreads(target, callsEach);
    stopLibrary();
    hammer::expectSoundRace(outcome);
}

// A whole cycle afterwards, on one thread: every call succeeds and the
// input arrives.
void expectCleanCycle(GenericDeviceSetup setup) {
    LogCapture log;
    ASSERT_EQ(ASIO_Initialize(), 0) << log.transcript();
    HostRecord in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 18);
    HostRecord out(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, in.get(), &h), 0)
        << log.transcript();
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, out.get(), &h), 0)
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

constexpr int kCallsEach = 2000;

class TwoThreads : public LibraryOn {};

TEST_F(TwoThreads, EveryExportAtOnceOnTheVirtualDevicesThenACleanCycle) {
    start({fastTrackUltra("counter")}, /*manualClock=*/false);
    stopLibrary();  // the threads start it themselves
    const GenericDeviceSetup setup = genericPairSetup(1, "Fast Track Ultra", 1, 1);
    hammerFromTwoThreads(setup, true, kCallsEach);
    expectCleanCycle(setup);
}

#if KEMO_TEST_WITH_JACK

TEST(TwoThreadsOnJack, EveryExportAtOnceThenACleanCycle) {
    ScopedEnv noVirtual("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
    std::string why;
    const int devId = startWithJackDevice([] { return ASIO_Initialize() == 0; }, stopLibrary, why);
    ASSERT_GE(devId, 0) << "no JACK device: " << why;
    stopLibrary();
    const GenericDeviceSetup setup = genericPairSetup(devId + 1, "jack", 1, 1);
    hammerFromTwoThreads(setup, false, kCallsEach / 2);
    // PortAudio lists the JACK device only when its client got in at start.
    ASSERT_TRUE(jackServer().answers(20s, why)) << why;
    expectCleanCycle(setup);
    stopLibrary();
}

#endif

}  // namespace
}  // namespace kemo::test

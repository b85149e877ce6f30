// ASIO_Initialize and ASIO_Terminate: the states Loaded, Ready and
// Half-started, with the back end made to fail where the table branches.
#include "front/start_stop.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "backend/backend.h"
#include "devices/device_tables.h"
#include "support/log_capture.h"
#include "support/virtual_set.h"

namespace kemo::test {
using namespace kemo::devices;
using namespace kemo::front;

namespace {

constexpr const char* kStartPrefix = "ASIO_Initialize: KemoASIO (Rev 2.36.0.3) Started on: ";

// Uses the fact that a stopped back end has no device 0. It works only with a set that describes
// at least one device; with an empty set it could not tell the two states apart.
bool backendStarted() { return backend::deviceInfo(0) != nullptr; }

// Marks both tables so a test can tell whether they were reset.
void markTables() {
    // The first and the last entry of each table are marked, so a reset that stops short of the
    // end can be seen in the last entry.
    kemoDevInfo[0].streamOpen = 1;
    kemoDevInfo[31].src = 3;
    asioDevInfo[0].streamOpen = 1;
    asioDevInfo[31].inputSelectors[7] = 5;
}
// True means that both marks survived. False means that at least one is gone, not that the whole
// table was reset.
bool kemoTableMarked() { return kemoDevInfo[0].streamOpen == 1 && kemoDevInfo[31].src == 3; }
bool asioTableMarked() { return asioDevInfo[0].streamOpen == 1 && asioDevInfo[31].inputSelectors[7] == 5; }

// The size check guards lines[1]. A fatal assertion in a helper leaves only the helper, so the
// calling test carries on after a failure here.
void expectStartLines(const std::vector<std::string>& lines) {
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ASIO_Initialize:\n");
    const std::string& start = lines[1];
    EXPECT_EQ(start.rfind(kStartPrefix, 0), 0u) << start;
    // asctime's text: "Www Mmm dd hh:mm:ss yyyy\n", its newline the only one.
    EXPECT_EQ(start.size(), std::string(kStartPrefix).size() + 25) << start;
    EXPECT_EQ(start.find('\n'), start.size() - 1) << start;
}

std::vector<std::string> after(const std::vector<std::string>& lines, std::size_t skip) {
    // The skip is clamped to the size, so a log with one line and a skip of 2 gives an empty
    // vector instead of an iterator past the end.
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(skip, lines.size())), lines.end()};
}

TEST_F(StoppedLibrary, InitializeFromLoadedReachesReady) {
    VirtualSet set({plainDevice("M-Audio USB ASIO", 8, 8)});
    // Both tables and apiMode are set to values a start must overwrite, so that each reset becomes
    // visible.
    markTables();
    apiMode = ApiMode::Asio;
    LogCapture log;
    ASSERT_EQ(ASIO_Initialize(), 0);
    expectStartLines(log.lines());
    EXPECT_EQ(log.lines().back(), "ASIO_Initialize: Successfully initialized ASIO\n");
    EXPECT_EQ(initialized, 1);
    EXPECT_EQ(apiMode, ApiMode::Kemo);
    EXPECT_FALSE(kemoTableMarked());
    EXPECT_FALSE(asioTableMarked());
    // A reset selector is -1, not 0, so clearing the table to zero bytes would not be enough.
    EXPECT_EQ(asioDevInfo[31].inputSelectors[7], -1);
    // Model 3, the Fast Track Ultra, was recognised by its driver name and given back-end device
    // 0, the only one in the set.
    EXPECT_EQ(kemoDevInfo[3].paDevice, 0);
}

TEST_F(StoppedLibrary, InitializeWhenReadyOnlyWritesTheStartLines) {
    VirtualSet set({plainDevice("M-Audio USB ASIO", 8, 8)});
    ASSERT_EQ(ASIO_Initialize(), 0);
    // The marks are set after the first start, so finding them later proves that the second start
    // reset nothing.
    markTables();
    apiMode = ApiMode::Asio;
    LogCapture log;
    EXPECT_EQ(ASIO_Initialize(), 0);
    // Only the two start lines appear: the success line belongs to a start that did the work.
    EXPECT_EQ(log.lines().size(), 2u) << log.transcript();
    expectStartLines(log.lines());
    EXPECT_TRUE(kemoTableMarked());
    EXPECT_TRUE(asioTableMarked());
    EXPECT_EQ(apiMode, ApiMode::Asio);
    // Still one start to undo: a single terminate stops the back end.
    EXPECT_EQ(ASIO_Terminate(), 0);
    EXPECT_FALSE(backendStarted());
}

// The back end closed every stream: the tables say so (an open on an entry
// still marked open would report success on a stream that is gone) and
// keep everything else.
TEST_F(StoppedLibrary, TerminateFromReadyStopsMarksStreamsClosedAndKeepsTheRest) {
    VirtualSet set({plainDevice("x"), plainDevice("USBPre 2.0 ASIO driver")});
    ASSERT_EQ(ASIO_Initialize(), 0);
    markTables();
    // Any non-null pointer will do here; it only has to differ from the nullptr expected after the
    // terminate.
    kemoDevInfo[0].paStream = &kemoDevInfo[0];
    asioDevInfo[0].paStream = &asioDevInfo[0];
    LogCapture log;
    EXPECT_EQ(ASIO_Terminate(), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ASIO_Terminate: Terminating ASIO operations\n"});
    EXPECT_EQ(initialized, 0);
    EXPECT_FALSE(backendStarted());
    EXPECT_EQ(kemoDevInfo[0].streamOpen, 0);
    EXPECT_EQ(kemoDevInfo[0].paStream, nullptr);
    EXPECT_EQ(asioDevInfo[0].streamOpen, 0);
    EXPECT_EQ(asioDevInfo[0].paStream, nullptr);
    EXPECT_EQ(kemoDevInfo[31].src, 3);
    EXPECT_EQ(asioDevInfo[31].inputSelectors[7], 5);
    // The detection result outlives the back end: model 5 is still reported at device 1 although
    // no device can be queried any more.
    EXPECT_EQ(ASIO_FindKemoDevice(5), 1);
}

TEST_F(StoppedLibrary, TerminateWithoutInitializeOnlyLogs) {
    LogCapture log;
    EXPECT_EQ(ASIO_Terminate(), 0);
    EXPECT_EQ(ASIO_Terminate(), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>(2, "ASIO_Terminate: Terminating ASIO operations\n"));
}

TEST_F(StoppedLibrary, InitializeAfterTerminateDetectsAgain) {
    {
        // The inner scope ends the first set before the second one is installed, so the second
        // start reads a different list of devices.
        VirtualSet first({plainDevice("USBPre 2.0 ASIO driver")});
        ASSERT_EQ(ASIO_Initialize(), 0);
        ASSERT_EQ(ASIO_Terminate(), 0);
    }
    markTables();
    VirtualSet second({plainDevice("x"), plainDevice("M-Audio USB 2.0 ASIO", 8, 8)});
    ASSERT_EQ(ASIO_Initialize(), 0);
    EXPECT_FALSE(kemoTableMarked());
    EXPECT_FALSE(asioTableMarked());
    // Model 5 was found at device 0 in the first run. The -1 shows that the old finding was
    // dropped and not just added to.
    EXPECT_EQ(ASIO_FindKemoDevice(5), -1);
    EXPECT_EQ(ASIO_FindKemoDevice(3), 1);
}

TEST_F(StoppedLibrary, BackEndRefusesToStart) {
    // The second argument makes the named back-end call fail with the given code; here it is the
    // very first step of the start.
    VirtualSet set({plainDevice("M-Audio USB ASIO", 8, 8)}, {{"initialize", paUnanticipatedHostError}});
    markTables();
    apiMode = ApiMode::Asio;
    LogCapture log;
    // This failure has its own result, -3, while a failure to get the device information returns
    // -1. Only after the latter is the back end left running.
    EXPECT_EQ(ASIO_Initialize(), -3);
    expectStartLines(log.lines());
    EXPECT_EQ(after(log.lines(), 2),
              std::vector<std::string>{"ASIO_Initialize: Error initializing PortAudio (paUnanticipatedHostError)\n"});
    // Nothing changed: still Loaded, back end not started, tables as they were.
    EXPECT_EQ(initialized, 0);
    EXPECT_EQ(apiMode, ApiMode::Asio);
    EXPECT_TRUE(kemoTableMarked());
    EXPECT_TRUE(asioTableMarked());
    EXPECT_FALSE(backendStarted());
    // The back end's own terminate confirms that the failed call left no start to undo.
    EXPECT_EQ(backend::terminate(), paNotInitialized);
}

TEST_F(StoppedLibrary, DeviceCountFailureLeavesHalfStarted) {
    // Here the back end starts and the next step fails: the device count comes back as an error
    // code, -9999.
    VirtualSet set({plainDevice("M-Audio USB ASIO", 8, 8)}, {{"deviceCount", paUnanticipatedHostError}});
    markTables();
    // The device list gets a mark too, since it should be refilled only once a valid count is
    // known.
    std::memset(deviceList[0].name, 0, sizeof deviceList[0].name);
    std::strcpy(deviceList[0].name, "kept");
    apiMode = ApiMode::Asio;
    LogCapture log;
    EXPECT_EQ(ASIO_Initialize(), -1);
    expectStartLines(log.lines());
    const std::vector<std::string> expected = {
        "ASIO_GetKemoDevInfo: Getting ASIO device information\n",
        "ASIO_GetKemoDevInfo: -9999 devices present\n",
        "ASIO_Initialize: Error getting ASIO device info\n",
    };
    EXPECT_EQ(after(log.lines(), 2), expected);
    EXPECT_EQ(initialized, 0);
    // The checks from here trace how far the start got. apiMode and the known-model table were
    // reset before the count was asked for; the generic table and the device list come later and
    // are untouched. The error code itself is stored as the count.
    EXPECT_EQ(apiMode, ApiMode::Kemo);
    EXPECT_FALSE(kemoTableMarked());
    EXPECT_STREQ(kemoDevInfo[0].name, "MOTU Traveler");
    EXPECT_TRUE(asioTableMarked());
    EXPECT_STREQ(deviceList[0].name, "kept");
    EXPECT_EQ(paDeviceCount, -9999);
    EXPECT_EQ(ASIO_FindKemoDevice(3), -1);
    EXPECT_TRUE(backendStarted());

    // Half-started: terminate logs as ever and stops the back end the failed
    // start left running, so the next initialise reads the description again.
    log.clear();
    EXPECT_EQ(ASIO_Terminate(), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ASIO_Terminate: Terminating ASIO operations\n"});
    EXPECT_FALSE(backendStarted());

    log.clear();
    // The injected failure still applies, so the restart ends half-started again with the same
    // lines.
    EXPECT_EQ(ASIO_Initialize(), -1);
    EXPECT_EQ(after(log.lines(), 2), expected);
    EXPECT_TRUE(backendStarted());
    EXPECT_EQ(ASIO_Initialize(), -1);  // a second half start: one terminate stops both
    EXPECT_EQ(ASIO_Terminate(), 0);
    EXPECT_FALSE(backendStarted());

    // A set without failures shows that the earlier half starts leave nothing behind that would
    // hinder a normal start.
    VirtualSet good({plainDevice("M-Audio USB ASIO", 8, 8)});
    EXPECT_EQ(ASIO_Initialize(), 0);
    EXPECT_EQ(ASIO_FindKemoDevice(3), 0);
    EXPECT_EQ(ASIO_Terminate(), 0);
    EXPECT_FALSE(backendStarted());
}

TEST_F(StoppedLibrary, TerminateFailureReportedAndLibraryStopped) {
    VirtualSet set({plainDevice("x")}, {{"terminate", paInternalError}});
    ASSERT_EQ(ASIO_Initialize(), 0);
    LogCapture log;
    // The error is reported once, but the library counts as stopped anyway. The second terminate
    // therefore has nothing to stop and returns 0 with only its first line.
    EXPECT_EQ(ASIO_Terminate(), -1);
    const std::vector<std::string> expected = {
        "ASIO_Terminate: Terminating ASIO operations\n",
        "ASIO_Terminate: Error terminating PortAudio (paInternalError)\n",
    };
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(initialized, 0);
    log.clear();
    EXPECT_EQ(ASIO_Terminate(), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ASIO_Terminate: Terminating ASIO operations\n"});
}

TEST_F(StoppedLibrary, NothingLoggedWithLoggingOff) {
    VirtualSet set({plainDevice("x")});
    int calls = 0;
    // A lambda converts to a plain function pointer only if it captures nothing, so it reaches the
    // local count through this static pointer.
    static int* counter = nullptr;
    counter = &calls;
    // The callback is valid and only the switch is off, so a count of 0 is due to the switch.
    // Start, lookup and terminate each write lines when it is on.
    ASIO_SetLogging(0, [](const char*) { ++*counter; });
    EXPECT_EQ(ASIO_Initialize(), 0);
    EXPECT_EQ(ASIO_FindKemoDevice(0), -1);
    EXPECT_EQ(ASIO_Terminate(), 0);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace kemo::test

// A host that calls the exports from three threads, one at a time, as a
// real one does: start-up on its first thread, the stream opened and
// started on a second, stopped and closed on a third, and the library
// stopped on the first again. The ASIO driver is a COM object bound to the
// apartment of the thread that loaded it, so this works only if the
// library makes every driver call on one thread of its own, whichever
// thread the host calls from. Runs on the Fast Track Ultra preset.
#include <windows.h>
#include <cstdio>
#include <functional>
#include <objbase.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "asio_host.h"
#include "support/call_hammer.h"

namespace {

using asio_test::counter;
using asio_test::Logging;
using asio_test::readFrames;
using asio_test::Record;

// Runs `work` on a new thread and waits for it: each step of the host runs
// on a thread that has ended before the next one begins.
void onThread(const std::function<void()>& work) { std::thread(work).join(); }

// What COM says of the calling thread once the library has returned: S_OK
// when COM was not initialised on it (the probe initialises it and undoes
// that at once), so the library left nothing of COM behind on the host's
// thread.
HRESULT comLeftOnThisThread() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(hr)) CoUninitialize();
    return hr;
}

// The lines that report a failure; every export of the road below succeeds.
std::string errorLines(const Logging& log) {
    std::string errors;
    for (const auto& line : log.lines()) {
        if (line.find("Error") != std::string::npos) errors += line;
    }
    return errors;
}

TEST(ThreeThreads, InitializeOpenStopAndTerminateEachOnTheirOwnThread) {
    ASSERT_EQ(asio_test::presetName(), "ftu.json") << "run on_preset.sh with ftu.json";
    Logging log;
    // The first thread: the host's main thread, which also terminates.
    ASSERT_EQ(ASIO_Initialize(), 0) << log.all();
    EXPECT_EQ(comLeftOnThisThread(), S_OK);

    Record in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 20);
    Record out(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, 1 << 16);
    Rwbl* inHandle = nullptr;
    Rwbl* outHandle = nullptr;
    int opened[2] = {-2, -2};
    int startedStream = -2;
    HRESULT comOnSecond = E_FAIL;
    onThread([&] {
        opened[0] = ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &in.rwbl, &inHandle);
        opened[1] = ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &out.rwbl, &outHandle);
        startedStream = ASIO_StartStream(inHandle);
        comOnSecond = comLeftOnThisThread();
    });
    EXPECT_EQ(opened[0], 0) << log.all();
    EXPECT_EQ(opened[1], 0) << log.all();
    ASSERT_EQ(startedStream, 0) << log.all();
    EXPECT_EQ(comOnSecond, S_OK);

    // The stream runs with no host thread inside the library.
    constexpr std::size_t kFrames = 48000;
    std::vector<std::int32_t> frames;
    const bool read = readFrames(in.rwbl, frames, kFrames, 10000);

    int aborted = -2;
    int closed[2] = {-2, -2};
    HRESULT comOnThird = E_FAIL;
    onThread([&] {
        aborted = ASIO_AbortStream(inHandle);
        closed[0] = ASIO_CloseAudioStream(inHandle);
        closed[1] = ASIO_CloseAudioStream(outHandle);
        comOnThird = comLeftOnThisThread();
    });
    EXPECT_EQ(aborted, 0) << log.all();
    EXPECT_EQ(closed[0], 0) << log.all();
    EXPECT_EQ(closed[1], 0) << log.all();
    EXPECT_EQ(comOnThird, S_OK);

    EXPECT_EQ(ASIO_Terminate(), 0) << log.all();
    EXPECT_EQ(comLeftOnThisThread(), S_OK);
    EXPECT_EQ(errorLines(log), "");

    ASSERT_TRUE(read) << "fewer than " << kFrames << " frames arrived";
    std::size_t wrong = 0;
    for (std::size_t f = 0; f < kFrames; ++f) {
        if (frames[2 * f] != counter(0, f) || frames[2 * f + 1] != counter(1, f)) {
            if (wrong++ < 3) ADD_FAILURE() << "frame " << f << ": " << frames[2 * f] << ", " << frames[2 * f + 1];
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// The library started, used and stopped twice, every step on a thread that
// has ended before the next begins (the stream closed and the library
// stopped on the same one): each start loads the driver afresh, whichever
// thread calls it.
TEST(ThreeThreads, EveryStepOnAThreadOfItsOwnTwice) {
    ASSERT_EQ(asio_test::presetName(), "ftu.json") << "run on_preset.sh with ftu.json";
    Logging log;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start" : "second start");
        int initialized = -2;
        onThread([&] { initialized = ASIO_Initialize(); });
        ASSERT_EQ(initialized, 0) << log.all();
        Record in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 16);
        Rwbl* handle = nullptr;
        int opened = -2;
        int startedStream = -2;
        onThread([&] {
            opened = ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_NONE, &in.rwbl, &handle);
            if (opened == 0) startedStream = ASIO_StartStream(handle);
        });
        EXPECT_EQ(opened, 0) << log.all();
        EXPECT_EQ(startedStream, 0) << log.all();
        std::vector<std::int32_t> frames;
        EXPECT_TRUE(readFrames(in.rwbl, frames, 256, 5000));
        EXPECT_EQ(frames[0], counter(0, 0));
        int closed = -2;
        int terminated = -2;
        onThread([&] {
            closed = ASIO_CloseAudioStream(handle);
            terminated = ASIO_Terminate();
        });
        EXPECT_EQ(closed, 0) << log.all();
        EXPECT_EQ(terminated, 0) << log.all();
    }
    EXPECT_EQ(errorLines(log), "");
}

// Two host threads calling every export at once on the same records (the
// rule broken): the library takes them in turn, and afterwards a whole
// cycle works; the driver is not left wedged (no -9985, paDeviceUnavailable,
// on the next open).
TEST(TwoThreads, EveryExportAtOnceThenACleanCycle) {
    ASSERT_EQ(asio_test::presetName(), "ftu.json") << "run on_preset.sh with ftu.json";
    {
        Record in12(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 16);
        Record in34(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34, 1 << 16);
        Record out12(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, 1 << 16);
        Record out34(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG34, 1 << 16);
        kemo::test::hammer::Target target{{&in12.rwbl, &in34.rwbl, &out12.rwbl, &out34.rwbl}, {}, true};
        target.setup.deviceNumber = 1;
        std::snprintf(target.setup.name, sizeof target.setup.name, "M-Audio USB 2.0 ASIO");
        target.setup.micCount = 2;
        target.setup.micChannels[0] = 1;
        target.setup.micChannels[1] = 2;
        target.setup.analogOutCount = 2;
        target.setup.analogOutChannels[0] = 1;
        target.setup.analogOutChannels[1] = 2;
        const auto outcome = kemo::test::hammer::fromTwoThreads(target, 1000);
        // Stopped, however the race left it (every start the library made).
        ASIO_Terminate();
        kemo::test::hammer::expectSoundRace(outcome);
    }
    Logging log;
    ASSERT_EQ(ASIO_Initialize(), 0) << log.all();
    Record in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 16);
    Record out(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, 1 << 16);
    Rwbl* handle = nullptr;
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &in.rwbl, &handle), 0)
        << log.all();
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &out.rwbl, &handle), 0)
        << log.all();
    ASSERT_EQ(ASIO_StartStream(handle), 0) << log.all();
    std::vector<std::int32_t> frames;
    EXPECT_TRUE(readFrames(in.rwbl, frames, 256, 5000));
    EXPECT_EQ(ASIO_AbortStream(handle), 0) << log.all();
    EXPECT_EQ(ASIO_CloseAudioStream(&in.rwbl), 0) << log.all();
    EXPECT_EQ(ASIO_CloseAudioStream(&out.rwbl), 0) << log.all();
    EXPECT_EQ(ASIO_Terminate(), 0) << log.all();
    EXPECT_EQ(errorLines(log), "");
}

}  // namespace

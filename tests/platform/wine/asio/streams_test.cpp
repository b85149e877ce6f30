// Streams on the real ASIO path: the library's DLL on PortAudio's ASIO host
// API, the virtual ASIO driver's clock thread calling the buffer switches.
// Each suite names the preset it runs on (tests/platform/wine/asio/CMakeLists.txt).
#include <windows.h>
#include <cstring>

#include <gtest/gtest.h>

#include "asio_host.h"

namespace {

using asio_test::counter;
using asio_test::expectInputOpenRefused;
using asio_test::firstSound;
using asio_test::Logging;
using asio_test::readFrames;
using asio_test::Record;

void requirePreset(const char* name) { ASSERT_EQ(asio_test::presetName(), name) << "run on_preset.sh with " << name; }

class OnPreset : public ::testing::Test {
  protected:
    void start(const char* preset) {
        requirePreset(preset);
        if (HasFatalFailure()) return;
        ASSERT_EQ(ASIO_Initialize(), 0);
        started = true;
    }
    void TearDown() override {
        if (started) ASIO_Terminate();
    }
    bool started = false;
};

// ---- the typical road: Fast Track Ultra, microphone pair 1-2 in, analog 1-2 out

class TypicalRoad : public OnPreset {};

TEST_F(TypicalRoad, CounterArrivesBitExactFromTheFirstFrameWithoutAGap) {
    start("ftu.json");
    if (HasFatalFailure()) return;
    Record in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 20);
    Record out(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, 1 << 16);
    std::vector<std::int16_t> tone(2 * 8192, 1000);
    ASSERT_EQ(RingBuffer_Write(&out.rwbl.ring, tone.data(), 8192 * 4), 8192 * 4);
    Rwbl* inHandle = nullptr;
    Rwbl* outHandle = nullptr;
    ASSERT_EQ(ASIO_FindKemoDevice(KEMO_DEVICE_FTU), 0);
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &in.rwbl, &inHandle), 0);
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &out.rwbl, &outHandle), 0);
    ASSERT_EQ(ASIO_StartStream(inHandle), 0);
    EXPECT_EQ(ASIO_StreamActive(inHandle), 1);

    // Two seconds: 375 buffer switches.
    constexpr std::size_t kFrames = 96000;
    std::vector<std::int32_t> frames;
    ASSERT_TRUE(readFrames(in.rwbl, frames, kFrames, 10000));
    std::size_t wrong = 0;
    for (std::size_t f = 0; f < kFrames; ++f) {
        if (frames[2 * f] != counter(0, f) || frames[2 * f + 1] != counter(1, f)) {
            if (wrong++ < 3) ADD_FAILURE() << "frame " << f << ": " << frames[2 * f] << ", " << frames[2 * f + 1];
        }
    }
    EXPECT_EQ(wrong, 0u);
    // The output record was played: the 8192 frames are all taken.
    EXPECT_EQ(RingBuffer_GetReadAvailable(&out.rwbl.ring), 0);

    EXPECT_EQ(ASIO_AbortStream(inHandle), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(inHandle), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(outHandle), 0);
}

// ---- loopback: what the host plays comes back unchanged, a fixed time later

class Loopback : public OnPreset {};

// The round trip through the virtual driver is one buffer: output frame n
// of a switch is input frame n + 256 of the next.
constexpr std::size_t kRoundTripFrames = 256;

std::vector<std::int16_t> noise(std::size_t frames) { return asio_test::noise(frames, 0x12345678u); }

// The loopback device of the presets, outputs `outs` played back on inputs `ins`.
void roundTrip(const std::vector<std::int16_t>& pattern, const int (&ins)[2], const int (&outs)[2],
               std::vector<std::int32_t>& frames, std::size_t recordFrames) {
    asio_test::roundTrip("Generic Loopback 8x8", pattern, ins, outs, frames, recordFrames, 10000);
}

// Every played sample s is back as s * 65536 from frame `latency` on, and
// silence before it and after the pattern.
void expectPatternBack(const std::vector<std::int16_t>& pattern, const std::vector<std::int32_t>& frames,
                       std::size_t latency) {
    const std::size_t played = pattern.size() / 2;
    std::size_t wrong = 0;
    for (std::size_t f = 0; 2 * f < frames.size(); ++f) {
        const bool inside = f >= latency && f - latency < played;
        for (std::size_t c = 0; c < 2; ++c) {
            const std::int32_t want = inside ? pattern[2 * (f - latency) + c] * 65536 : 0;
            if (frames[2 * f + c] != want && wrong++ < 3)
                ADD_FAILURE() << "frame " << f << " channel " << c << ": " << frames[2 * f + c] << ", expected "
                              << want;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(Loopback, PatternComesBackUnchangedOneBufferLater) {
    start("generic-loopback.json");
    if (HasFatalFailure()) return;
    const auto pattern = noise(8192);
    std::vector<std::int32_t> frames;
    roundTrip(pattern, {1, 2}, {1, 2}, frames, 8192 + 2048);
    if (HasFatalFailure()) return;
    const std::size_t latency = firstSound(frames);
    std::printf("round-trip latency: %zu frames (%.3f ms)\n", latency, static_cast<double>(latency) / 48.0);
    EXPECT_EQ(latency, kRoundTripFrames);
    expectPatternBack(pattern, frames, kRoundTripFrames);
}

// ---- a generic device on channels that are neither contiguous nor in order

class GenericDevice : public OnPreset {};

// Outputs 6 and 2 come back on inputs 6 and 2: both selector lists reach the
// driver as the host gave them.
TEST_F(GenericDevice, NonContiguousOutputAndInputSelectors) {
    start("generic-loopback.json");
    if (HasFatalFailure()) return;
    const auto pattern = noise(2048);
    std::vector<std::int32_t> frames;
    roundTrip(pattern, {6, 2}, {6, 2}, frames, 4096);
    if (HasFatalFailure()) return;
    expectPatternBack(pattern, frames, kRoundTripFrames);
}

// The other way round (outputs 6, 2 into inputs 2, 6) swaps the channels.
TEST_F(GenericDevice, CrossedSelectorsSwapTheChannels) {
    start("generic-loopback.json");
    if (HasFatalFailure()) return;
    auto pattern = noise(2048);
    std::vector<std::int32_t> frames;
    roundTrip(pattern, {2, 6}, {6, 2}, frames, 4096);
    if (HasFatalFailure()) return;
    for (std::size_t f = 0; 2 * f < pattern.size(); ++f) std::swap(pattern[2 * f], pattern[2 * f + 1]);
    expectPatternBack(pattern, frames, kRoundTripFrames);
}

// Input selectors alone, on the counter device: each record carries the
// device channels the host named, in the host's order.
TEST_F(GenericDevice, InputPairsOnScatteredChannels) {
    start("ftu.json");
    if (HasFatalFailure()) return;
    GenericDeviceSetup setup{};
    setup.deviceNumber = 1;
    std::strcpy(setup.name, "M-Audio USB 2.0 ASIO");
    setup.micCount = 4;
    const int channels[4] = {8, 3, 5, 1};  // 1-based
    for (int i = 0; i < 4; ++i) setup.micChannels[i] = channels[i];
    Record first(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 16);
    Record second(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34, 1 << 16);
    Rwbl* a = nullptr;
    Rwbl* b = nullptr;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_NONE, &first.rwbl, &a), 0);
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_NONE, &second.rwbl, &b), 0);
    ASSERT_EQ(ASIO_StartStream(a), 0);
    std::vector<std::int32_t> x, y;
    ASSERT_TRUE(readFrames(first.rwbl, x, 1024, 5000));
    ASSERT_TRUE(readFrames(second.rwbl, y, 1024, 5000));
    EXPECT_EQ(ASIO_AbortStream(a), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(a), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(b), 0);
    for (std::size_t f = 0; f < 1024; ++f) {
        ASSERT_EQ(x[2 * f], counter(7, f)) << f;
        ASSERT_EQ(x[2 * f + 1], counter(2, f)) << f;
        ASSERT_EQ(y[2 * f], counter(4, f)) << f;
        ASSERT_EQ(y[2 * f + 1], counter(0, f)) << f;
    }
}

// ---- stream control while the driver's clock runs

class Control : public OnPreset {
  protected:
    // The typical road on the Fast Track Ultra preset, running and delivering.
    void startTypical() {
        start("ftu.json");
        if (HasFatalFailure()) return;
        ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &in.rwbl, &inHandle), 0);
        ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &out.rwbl, &outHandle),
                  0);
        ASSERT_EQ(ASIO_StartStream(inHandle), 0);
        ASSERT_TRUE(asio_test::waitForReadable(in.rwbl, 1024 * 8, 5000));
    }
    // Input frames that arrive within `ms`.
    std::int32_t arriving(int ms) {
        const std::int32_t before = RingBuffer_GetReadAvailable(&in.rwbl.ring);
        Sleep(static_cast<DWORD>(ms));
        return (RingBuffer_GetReadAvailable(&in.rwbl.ring) - before) / 8;
    }
    Record in{KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 20};
    Record out{KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, 1 << 12};
    Rwbl* inHandle = nullptr;
    Rwbl* outHandle = nullptr;
};

// Abort stops the switches at once; a new start counts from frame 0 again;
// closing both records while running ends the stream.
TEST_F(Control, StartAbortRestartAndCloseWhileRunning) {
    startTypical();
    if (HasFatalFailure()) return;
    EXPECT_EQ(ASIO_AbortStream(inHandle), 0);
    EXPECT_EQ(ASIO_StreamActive(inHandle), 0);
    EXPECT_EQ(arriving(100), 0) << "input arrived after the abort";

    RingBuffer_Flush(&in.rwbl.ring);
    ASSERT_EQ(ASIO_StartStream(inHandle), 0);
    EXPECT_EQ(ASIO_StreamActive(inHandle), 1);
    std::vector<std::int32_t> frames;
    ASSERT_TRUE(readFrames(in.rwbl, frames, 512, 5000));
    EXPECT_EQ(frames[0], counter(0, 0));
    EXPECT_EQ(frames[2 * 511 + 1], counter(1, 511));

    // Closing while running: the last record's close ends the stream.
    EXPECT_EQ(ASIO_CloseAudioStream(outHandle), 0);
    EXPECT_GT(arriving(100), 0) << "the input record's stream stopped with the output record's close";
    EXPECT_EQ(ASIO_CloseAudioStream(inHandle), 0);
    EXPECT_EQ(arriving(100), 0) << "input arrived after the close";
    EXPECT_EQ(ASIO_StreamActive(inHandle), -1);
    // The driver is free again: the device opens anew.
    Record again(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 16);
    Rwbl* handle = nullptr;
    EXPECT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_NONE, &again.rwbl, &handle), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(handle), 0);
}

// Terminate with a running stream closes it; the library starts again and
// the driver serves the device again.
TEST_F(Control, TerminateWithARunningStream) {
    startTypical();
    if (HasFatalFailure()) return;
    EXPECT_EQ(ASIO_Terminate(), 0);
    started = false;
    EXPECT_EQ(arriving(100), 0) << "input arrived after terminate";

    ASSERT_EQ(ASIO_Initialize(), 0);
    started = true;
    Record again(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 16);
    Rwbl* handle = nullptr;
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_NONE, &again.rwbl, &handle), 0);
    ASSERT_EQ(ASIO_StartStream(handle), 0);
    std::vector<std::int32_t> frames;
    ASSERT_TRUE(readFrames(again.rwbl, frames, 256, 5000));
    EXPECT_EQ(frames[0], counter(0, 0));
    EXPECT_EQ(ASIO_AbortStream(handle), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(handle), 0);
}

// ---- selectors the device lacks

class Refusals : public OnPreset {};

// The Fast Track Ultra has no AES/EBU inputs: the selectors hold -1, and
// PortAudio's ASIO host API refuses them with paInvalidChannelCount.
TEST_F(Refusals, ASelectorTheDeviceLacksIsRefusedByTheHostApi) {
    start("ftu.json");
    if (HasFatalFailure()) return;
    expectInputOpenRefused(KEMO_DEVICE_FTU, KEMO_SRC_AESEBU,
                           "ASIO_OpenKemoAudioStream: Error -9998 (paInvalidChannelCount) opening stream\n");
}

// ---- PortAudio's ASIO host API opens one driver at a time

class OneDriverAtATime : public OnPreset {};

struct SecondOpen {
    const char* what;
    int first;   // the model whose stream runs
    int second;  // opened meanwhile
};

// Another device's driver, and another model on the same driver: both are
// refused while a stream is open, with the error line naming why; once the
// first stream is closed the same open succeeds.
TEST_F(OneDriverAtATime, ASecondStreamIsRefusedWhileOneIsOpen) {
    start("studio.json");
    if (HasFatalFailure()) return;
    const SecondOpen cases[] = {
        {"USBPre2 while the Fast Track Ultra runs", KEMO_DEVICE_FTU, KEMO_DEVICE_USBPRE2},
        {"Traveler while the Fast Track Ultra runs", KEMO_DEVICE_FTU, KEMO_DEVICE_TRAVELER},
        {"4Pre while the Traveler runs, both on the MOTU driver", KEMO_DEVICE_TRAVELER, KEMO_DEVICE_4PRE},
    };
    for (const SecondOpen& c : cases) {
        SCOPED_TRACE(c.what);
        Record first(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 16);
        Record second(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 16);
        Rwbl* a = nullptr;
        Rwbl* b = reinterpret_cast<Rwbl*>(&second);
        ASSERT_EQ(ASIO_OpenKemoAudioStream(c.first, KEMO_SRC_MIC, KEMO_DEST_NONE, &first.rwbl, &a), 0);
        ASSERT_EQ(ASIO_StartStream(a), 0);
        {
            Logging log;
            EXPECT_EQ(ASIO_OpenKemoAudioStream(c.second, KEMO_SRC_MIC, KEMO_DEST_NONE, &second.rwbl, &b), -1);
            EXPECT_TRUE(log.has("ASIO_OpenKemoAudioStream: Error -9985 (paDeviceUnavailable) opening stream\n"))
                << log.all();
        }
        EXPECT_EQ(b, nullptr);
        // The open stream runs on.
        EXPECT_EQ(ASIO_StreamActive(a), 1);
        EXPECT_TRUE(asio_test::waitForReadable(first.rwbl, 512 * 8, 5000));
        EXPECT_EQ(ASIO_AbortStream(a), 0);
        EXPECT_EQ(ASIO_CloseAudioStream(a), 0);

        ASSERT_EQ(ASIO_OpenKemoAudioStream(c.second, KEMO_SRC_MIC, KEMO_DEST_NONE, &second.rwbl, &b), 0);
        EXPECT_EQ(ASIO_CloseAudioStream(b), 0);
    }
}

}  // namespace

// The library on the real ASIO path with drivers that behave as real ones
// do: other sample types, other buffer sizes, a rate the library does not
// use, a reset request while running, and a registration made with
// regsvr32 /i:PATH seen by a process without KEMOASIO_ASIO_DRIVERS. Each
// test registers a description of its own (the "asio" object of its
// device) and leaves the preset registered again.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "asio_host.h"
#include "driver_access.h"

namespace {

using asio_test::counter;
using asio_test::expectInputOpenRefused;
using asio_test::firstSound;
using asio_test::Logging;
using asio_test::readFrames;
using asio_test::Record;

// The Fast Track Ultra of ftu.json with an "asio" object.
std::string fastTrackUltra(const std::string& asio) {
    return "{\"devices\": [{\"name\": \"M-Audio USB 2.0 ASIO\","
           " \"inputs\": [\"Mic/Inst 1\", \"Mic/Inst 2\", \"Mic/Inst 3\", \"Mic/Inst 4\", \"Line 5\", \"Line 6\","
           " \"S/PDIF In L\", \"S/PDIF In R\"],"
           " \"outputs\": [\"Output 1\", \"Output 2\", \"Output 3\", \"Output 4\", \"Output 5\", \"Output 6\","
           " \"S/PDIF Out L\", \"S/PDIF Out R\"]" +
           (asio.empty() ? std::string() : ", \"asio\": " + asio) + "}]}";
}

constexpr const char* kLoopbackName = "Loopback 2x2";

std::string loopbackDevice(const std::string& asio) {
    return std::string("{\"devices\": [{\"name\": \"") + kLoopbackName +
           "\", \"inputs\": [\"In 1\", \"In 2\"],"
           " \"outputs\": [\"Out 1\", \"Out 2\"], \"signal\": \"loopback\"" +
           (asio.empty() ? std::string() : ", \"asio\": " + asio) + "}]}";
}

std::string fixedBufferSize(long frames) {
    const std::string n = std::to_string(frames);
    return "{\"bufferSizes\": {\"min\": " + n + ", \"max\": " + n + ", \"preferred\": " + n + "}}";
}

class Variant : public ::testing::Test {
  protected:
    void SetUp() override {
        preset = asio_test::presetPath();
        ASSERT_TRUE(dll.loaded());
    }
    void TearDown() override {
        stop();
        asio_test::useDescription(preset);
        EXPECT_EQ(dll.call("DllRegisterServer"), S_OK);
    }
    // Registers `text` and starts the library on it.
    void serve(const std::string& text) {
        stop();
        asio_test::useDescription(asio_test::tempFile("kemo-asio-variant.json", text));
        ASSERT_EQ(dll.call("DllRegisterServer"), S_OK) << text;
        ASSERT_EQ(ASIO_Initialize(), 0) << text;
        started = true;
    }
    void stop() {
        if (started) {
            EXPECT_EQ(ASIO_Terminate(), 0);
        }
        started = false;
    }
    asio_test::DriverDll dll;
    std::string preset;
    bool started = false;
};

// The typical road: microphone pair 1-2 in, analog 1-2 out, for `frames`.
void typicalRoad(std::vector<std::int32_t>& frames, std::size_t count) {
    Record in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 20);
    Record out(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, 1 << 16);
    // Less than the shortest road takes, so that all of it is played.
    std::vector<std::int16_t> tone(2 * 2048, 1000);
    ASSERT_EQ(RingBuffer_Write(&out.rwbl.ring, tone.data(), 2048 * 4), 2048 * 4);
    ASSERT_EQ(ASIO_FindKemoDevice(KEMO_DEVICE_FTU), 0);
    Rwbl* inHandle = nullptr;
    Rwbl* outHandle = nullptr;
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &in.rwbl, &inHandle), 0);
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &out.rwbl, &outHandle), 0);
    ASSERT_EQ(ASIO_StartStream(inHandle), 0);
    const bool read = readFrames(in.rwbl, frames, count, 15000);
    EXPECT_EQ(RingBuffer_GetReadAvailable(&out.rwbl.ring), 0) << "the output record was not played";
    EXPECT_EQ(ASIO_AbortStream(inHandle), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(inHandle), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(outHandle), 0);
    ASSERT_TRUE(read);
}

// The largest distance of each sample from want(channel, frame); counts
// the samples further than `tolerance`, naming the first three.
std::int64_t compare(const std::vector<std::int32_t>& frames, std::int64_t tolerance,
                     std::int32_t (*want)(int, std::uint64_t), std::size_t& wrong) {
    std::int64_t largest = 0;
    wrong = 0;
    for (std::size_t f = 0; 2 * f < frames.size(); ++f) {
        for (int c = 0; c < 2; ++c) {
            const std::int64_t d =
                std::llabs(static_cast<std::int64_t>(frames[2 * f + static_cast<std::size_t>(c)]) - want(c, f));
            if (d > largest) largest = d;
            if (d > tolerance && wrong++ < 3)
                ADD_FAILURE() << "frame " << f << " channel " << c << ": "
                              << frames[2 * f + static_cast<std::size_t>(c)] << ", expected " << want(c, f);
        }
    }
    return largest;
}

// ---- sample types on the typical road

class Formats : public Variant {};

std::int32_t counterAsIs(int c, std::uint64_t f) { return counter(c, f); }
// What PortAudio's Int16 and Int24 to Int32 conversions give for what the
// driver stored: the value's top 16 or 24 bits, the rest zero.
std::int32_t counterTop16(int c, std::uint64_t f) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(counter(c, f)) & 0xFFFF0000u);
}
std::int32_t counterTop24(int c, std::uint64_t f) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(counter(c, f)) & 0xFFFFFF00u);
}

TEST_F(Formats, TheTypicalRoadCarriesWhatTheConversionGives) {
    struct Case {
        const char* asio;
        std::int32_t (*want)(int, std::uint64_t);
        std::int64_t tolerance;
    } cases[] = {
        {"{\"sampleType\": \"Int16LSB\"}", counterTop16, 0},
        {"{\"sampleType\": \"Int24LSB\"}", counterTop24, 0},
        // float holds 24 bits of the value, and PortAudio dithers its
        // Float32 to Int32 conversion (paDitherOff is not asked for).
        {"{\"sampleType\": \"Float32LSB\"}", counterAsIs, 8},
        {"{\"timeInfo\": false, \"outputReady\": true}", counterAsIs, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asio);
        serve(fastTrackUltra(c.asio));
        if (HasFatalFailure()) return;
        // Two seconds: 375 buffer switches.
        std::vector<std::int32_t> frames;
        typicalRoad(frames, 96000);
        if (HasFatalFailure()) return;
        std::size_t wrong = 0;
        const std::int64_t largest = compare(frames, c.tolerance, c.want, wrong);
        std::printf("%s: largest distance from the expected sample %lld\n", c.asio, static_cast<long long>(largest));
        EXPECT_EQ(wrong, 0u);
    }
}

// ---- loopback: what the host plays, and how long it takes to come back

std::vector<std::int16_t> noise(std::size_t frames) { return asio_test::noise(frames, 0x9E3779B9u); }

// Plays `pattern` on the loopback device's outputs 1-2 and records inputs
// 1-2 for `count` frames.
void playAndRecord(const std::vector<std::int16_t>& pattern, std::vector<std::int32_t>& frames, std::size_t count) {
    asio_test::roundTrip(kLoopbackName, pattern, {1, 2}, {1, 2}, frames, count, 15000);
}

// Every played sample s is back as s * 65536 (within `tolerance`) from
// frame `latency` on, with silence before it and after the pattern; the
// largest distance seen.
std::int64_t expectPatternBack(const std::vector<std::int16_t>& pattern, const std::vector<std::int32_t>& frames,
                               std::size_t latency, std::int64_t tolerance) {
    const std::size_t played = pattern.size() / 2;
    std::size_t wrong = 0;
    std::int64_t largest = 0;
    for (std::size_t f = 0; 2 * f < frames.size(); ++f) {
        const bool inside = f >= latency && f - latency < played;
        for (std::size_t c = 0; c < 2; ++c) {
            const std::int64_t want = inside ? std::int64_t{pattern[2 * (f - latency) + c]} * 65536 : 0;
            const std::int64_t d = std::llabs(frames[2 * f + c] - want);
            if (d > largest) largest = d;
            if (d > tolerance && wrong++ < 3)
                ADD_FAILURE() << "frame " << f << " channel " << c << ": " << frames[2 * f + c] << ", expected "
                              << want;
        }
    }
    EXPECT_EQ(wrong, 0u);
    return largest;
}

TEST_F(Formats, LoopbackReturnsTheHostsSamplesUnchanged) {
    struct Case {
        const char* type;
        std::int64_t tolerance;  // in the 32-bit input; < 32768 keeps the 16-bit sample
    } cases[] = {{"Int16LSB", 0}, {"Int24LSB", 0}, {"Float32LSB", 8}};
    const auto pattern = noise(8192);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        serve(loopbackDevice(std::string("{\"sampleType\": \"") + c.type + "\"}"));
        if (HasFatalFailure()) return;
        std::vector<std::int32_t> frames;
        playAndRecord(pattern, frames, 8192 + 2048);
        if (HasFatalFailure()) return;
        const std::size_t latency = firstSound(frames);
        EXPECT_EQ(latency, 256u);
        const std::int64_t largest = expectPatternBack(pattern, frames, latency, c.tolerance);
        std::printf("%s loopback: largest distance from s * 65536: %lld\n", c.type, static_cast<long long>(largest));
    }
}

// ---- buffer sizes other than the library's 256 frames

class BufferSizes : public Variant {};

// What PortAudio's ASIO host API does with each size, as measured: a
// driver buffer that is a multiple of 256 frames is split into callbacks
// within its switch, so the round trip is the driver's own one buffer; a
// smaller one is gathered, four switches of 64 frames to a callback, which
// delays the input by the 192 frames that are missing at the start and
// makes the round trip 256 frames.
TEST_F(BufferSizes, CounterInOrderAndTheRoundTripAtEachSize) {
    struct Case {
        long size;
        std::size_t silentFrames;
        std::size_t roundTripFrames;
    } cases[] = {{64, 192, 256}, {512, 0, 512}, {2048, 0, 2048}};
    for (const auto& [size, silentFrames, roundTripFrames] : cases) {
        SCOPED_TRACE(size);
        serve(fastTrackUltra(fixedBufferSize(size)));
        if (HasFatalFailure()) return;
        std::vector<std::int32_t> frames;
        typicalRoad(frames, 96000);
        if (HasFatalFailure()) return;
        // Where PortAudio's buffer processor gathers several driver buffers
        // for one callback, the record begins with silence: the counter
        // then runs from 0 without a gap.
        const std::size_t silent = firstSound(frames);
        std::printf("driver buffer %ld frames: %zu silent frames before the counter\n", size, silent);
        EXPECT_EQ(silent, silentFrames);
        std::vector<std::int32_t> sounding(frames.begin() + static_cast<std::ptrdiff_t>(2 * silent), frames.end());
        std::size_t wrong = 0;
        compare(sounding, 0, counterAsIs, wrong);
        EXPECT_EQ(wrong, 0u);

        serve(loopbackDevice(fixedBufferSize(size)));
        if (HasFatalFailure()) return;
        const auto pattern = noise(8192);
        playAndRecord(pattern, frames, 8192 + 3 * 2048);
        if (HasFatalFailure()) return;
        const std::size_t latency = firstSound(frames);
        std::printf("driver buffer %ld frames: round trip %zu frames (%.3f ms)\n", size, latency,
                    static_cast<double>(latency) / 48.0);
        EXPECT_EQ(latency, roundTripFrames);
        expectPatternBack(pattern, frames, latency, 0);
    }
}

// ---- a rate the library does not use

class Rates : public Variant {};

TEST_F(Rates, ADeviceOfferingOnly44100IsRefusedAtOpen) {
    serve(fastTrackUltra("{\"sampleRates\": [44100]}"));
    if (HasFatalFailure()) return;
    ASSERT_EQ(ASIO_FindKemoDevice(KEMO_DEVICE_FTU), 0);
    expectInputOpenRefused(KEMO_DEVICE_FTU, KEMO_SRC_MIC,
                           "ASIO_OpenKemoAudioStream: Error -9997 (paInvalidSampleRate) opening stream\n");
}

// ---- a reset request while running

class Reset : public Variant {};

TEST_F(Reset, ARequestWhileRunningChangesNothing) {
    // A tenth of a second in.
    serve(fastTrackUltra("{\"resetRequestAfterFrames\": 4800}"));
    if (HasFatalFailure()) return;
    std::vector<std::int32_t> frames;
    typicalRoad(frames, 48000);
    if (HasFatalFailure()) return;
    std::size_t wrong = 0;
    compare(frames, 0, counterAsIs, wrong);
    EXPECT_EQ(wrong, 0u) << "the stream was disturbed by the reset request";
    EXPECT_EQ(ASIO_Terminate(), 0);
    started = false;
}

// ---- a host process started without KEMOASIO_ASIO_DRIVERS (on_installed.sh)

TEST(Installed, TheDevicesRegisteredWithAPathAreFound) {
    char value[8];
    ASSERT_EQ(GetEnvironmentVariableA("KEMOASIO_ASIO_DRIVERS", value, sizeof value), 0u)
        << "run by on_installed.sh, without the variable";
    EXPECT_NE(asio_test::registryString(HKEY_LOCAL_MACHINE, asio_test::asioKey(0), "DescriptionFile"), "(none)");
    ASSERT_EQ(ASIO_Initialize(), 0);
    ASSERT_EQ(ASIO_FindKemoDevice(KEMO_DEVICE_FTU), 0);
    std::vector<std::int32_t> frames;
    typicalRoad(frames, 4800);
    std::size_t wrong = 0;
    if (!HasFatalFailure()) compare(frames, 0, counterAsIs, wrong);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(ASIO_Terminate(), 0);
}

}  // namespace

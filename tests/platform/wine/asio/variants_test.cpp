// The library on the real ASIO path with drivers that behave as real ones
// do: other sample types, other buffer sizes, a rate the library does not
// use, reset requests, messages, stalls and dropped buffers, and a registration made with
// regsvr32 /i:PATH seen by a process without KEMOASIO_ASIO_DRIVERS. Each
// test registers a description of its own (the "asio" object of its
// device) and leaves the preset registered again.
#include <windows.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
using asio_test::waitForReadable;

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
    Logging log;
    serve(fastTrackUltra("{\"sampleRates\": [44100]}"));
    if (HasFatalFailure()) return;
    // The listing gives the rate the device runs at, not the library's.
    EXPECT_TRUE(
        log.has("ASIO_GetKemoDevInfo: device 0 runs at 44100 Hz, at which the library cannot stream (it "
                "streams at 48000 Hz)\n"))
        << log.all();
    ASSERT_EQ(ASIO_FindKemoDevice(KEMO_DEVICE_FTU), 0);
    expectInputOpenRefused(KEMO_DEVICE_FTU, KEMO_SRC_MIC,
                           "ASIO_OpenKemoAudioStream: Error -9997 (paInvalidSampleRate) opening stream\n");
}

// ---- what the driver does on its own: reset requests, messages, stalls,
// dropped buffers. Each input frame must be a frame of the counter (never
// one of an old buffer setting); where the stream was reopened or the
// driver dropped buffers, the counter may jump, and nowhere else.

struct CounterRun {
    std::uint64_t first;  // the counter's frame number at the run's start
    std::size_t frames;
};

// Splits recorded mic 1-2 frames into runs of consecutive counter frames;
// false (naming the frame) for a frame that is no counter frame at all.
bool counterRuns(const std::vector<std::int32_t>& frames, std::vector<CounterRun>& runs) {
    runs.clear();
    for (std::size_t f = 0; 2 * f < frames.size(); ++f) {
        const auto n = static_cast<std::uint64_t>(static_cast<std::uint32_t>(frames[2 * f]) & 0xFFFFFFu);
        if (frames[2 * f] != counter(0, n) || frames[2 * f + 1] != counter(1, n)) {
            ADD_FAILURE() << "frame " << f << " is no counter frame: " << frames[2 * f] << ", " << frames[2 * f + 1];
            return false;
        }
        if (!runs.empty() && runs.back().first + runs.back().frames == n)
            ++runs.back().frames;
        else
            runs.push_back({n, 1});
    }
    return true;
}

int linesWith(const Logging& log, const std::string& part) {
    int count = 0;
    for (const auto& l : log.lines()) count += l.find(part) != std::string::npos ? 1 : 0;
    return count;
}

// The one line that holds `part`, or "" (with a failure) when none or several do.
std::string lineWith(const Logging& log, const std::string& part) {
    if (linesWith(log, part) != 1) {
        ADD_FAILURE() << linesWith(log, part) << " lines hold \"" << part << "\":\n" << log.all();
        return {};
    }
    for (const auto& l : log.lines())
        if (l.find(part) != std::string::npos) return l;
    return {};
}

bool activeBecomes(Rwbl* handle, int wanted, int ms) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < static_cast<DWORD>(ms)) {
        if (ASIO_StreamActive(handle) == wanted) return true;
        Sleep(10);
    }
    return false;
}

class DriverEvents : public Variant {
  protected:
    // Serves the Fast Track Ultra with `asio` and starts its road; false on a fatal failure.
    bool serveAndStart(const std::string& asio) {
        serve(fastTrackUltra(asio));
        if (!HasFatalFailure()) startRoad();
        return !HasFatalFailure();
    }
    // Mic 1-2 in and analog 1-2 out of the Fast Track Ultra, started.
    void startRoad() {
        ASSERT_EQ(ASIO_FindKemoDevice(KEMO_DEVICE_FTU), 0);
        ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &in.rwbl, &h), 0);
        ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &out.rwbl, &h), 0);
        ASSERT_EQ(ASIO_StartStream(h), 0);
    }
    void TearDown() override {
        ASIO_AbortStream(&in.rwbl);
        ASIO_CloseAudioStream(&in.rwbl);
        ASIO_CloseAudioStream(&out.rwbl);
        Variant::TearDown();
    }
    Record in{KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 22};
    Record out{KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, 1 << 16};
    Rwbl* h = nullptr;
};

class Reset : public DriverEvents {};

struct ReopenCase {
    const char* name;
    const char* asio;  // the device's "asio" object
    const char* line;  // what a later call logs
    bool reopens;
};

// A tenth of a second in, the driver asks for a reset (and then reports
// other buffers) or sends a message: the stream is opened again, or goes
// on, and the records see counter frames only, in one piece or two.
TEST_F(Reset, TheStreamIsOpenedAgainOrGoesOnAndEveryFrameIsRight) {
    const std::string reopened =
        "M-Audio USB 2.0 ASIO: the driver asked for a reset: the stream was opened again and "
        "restarted, at least ";
    const ReopenCase cases[] = {
        {"reset", "{\"resetRequestAfterFrames\": 4800}", reopened.c_str(), true},
        {"reset to 512-frame buffers",
         "{\"resetRequestAfterFrames\": 4800, \"bufferSizesAfterReset\": {\"min\": 512, \"max\": 512, "
         "\"preferred\": 512}}",
         reopened.c_str(), true},
        {"buffer size change", "{\"messageAfterFrames\": {\"frames\": 4800, \"selector\": \"bufferSizeChange\"}}",
         "M-Audio USB 2.0 ASIO: the driver changed its buffer size: the stream was opened again and restarted, at "
         "least ",
         true},
        {"resync", "{\"messageAfterFrames\": {\"frames\": 4800, \"selector\": \"resync\", \"value\": 3}}",
         "M-Audio USB 2.0 ASIO: the driver reports 1 resync (it lost samples); the stream goes on", false},
        {"latencies", "{\"messageAfterFrames\": {\"frames\": 4800, \"selector\": \"latenciesChanged\"}}",
         "M-Audio USB 2.0 ASIO: the driver reports new latencies; the stream goes on as it is", false},
    };
    for (const ReopenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Logging log;
        if (!serveAndStart(c.asio)) return;
        std::vector<std::int32_t> frames;
        ASSERT_TRUE(readFrames(in.rwbl, frames, 24000, 15000)) << log.all();
        EXPECT_EQ(ASIO_StreamActive(h), 1) << log.all();
        const std::string line = lineWith(log, c.line);
        EXPECT_EQ(linesWith(log, "opened again"), c.reopens ? 1 : 0) << log.all();
        std::vector<CounterRun> runs;
        ASSERT_TRUE(counterRuns(frames, runs));
        ASSERT_EQ(runs.size(), c.reopens ? 2u : 1u) << log.all();
        EXPECT_EQ(runs[0].first, 0u);
        EXPECT_GE(runs[0].frames, 4800u);
        std::printf("%s: %s", c.name, line.c_str());
        EXPECT_EQ(ASIO_AbortStream(h), 0);
        EXPECT_EQ(ASIO_CloseAudioStream(&in.rwbl), 0);
        EXPECT_EQ(ASIO_CloseAudioStream(&out.rwbl), 0);
        RingBuffer_Flush(&in.rwbl.ring);
    }
}

// After the reset the device runs at 44100 Hz only: the stream is stopped,
// says why, and what the records got before is right.
TEST_F(Reset, ADeviceThatNoLongerRunsAt48000IsStopped) {
    Logging log;
    if (!serveAndStart("{\"resetRequestAfterFrames\": 4800, \"sampleRatesAfterReset\": [44100]}")) return;
    ASSERT_TRUE(activeBecomes(h, 0, 10000)) << log.all();
    lineWith(log,
             "M-Audio USB 2.0 ASIO: the driver asked for a reset; the stream is stopped: the device no longer "
             "runs at 48000 Hz");
    const std::int32_t held = RingBuffer_GetReadAvailable(&in.rwbl.ring);
    Sleep(200);
    EXPECT_EQ(RingBuffer_GetReadAvailable(&in.rwbl.ring), held) << "input after the stop";
    std::vector<std::int32_t> frames;
    ASSERT_TRUE(readFrames(in.rwbl, frames, static_cast<std::size_t>(held) / 8, 1000));
    std::vector<CounterRun> runs;
    ASSERT_TRUE(counterRuns(frames, runs));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GE(runs[0].frames, 4800u);
    // A start opens it again, and is refused as the device still runs at 44100 Hz.
    EXPECT_EQ(ASIO_StartStream(h), -1);
    EXPECT_TRUE(log.has("ASIO_StartStream: Error -9997 (paInvalidSampleRate) calling Pa_StartStream()\n")) << log.all();
}

class Health : public DriverEvents {};

// The driver stops calling back a tenth of a second in, while it answers
// every call as if it ran: one second later the stream reads inactive.
TEST_F(Health, AStalledDriverReadsInactiveAfterASecond) {
    Logging log;
    if (!serveAndStart("{\"silentAfterFrames\": 4800}")) return;
    ASSERT_TRUE(waitForReadable(in.rwbl, 8, 5000));
    const DWORD first = GetTickCount();
    ASSERT_TRUE(activeBecomes(h, 0, 10000)) << log.all();
    const DWORD shown = GetTickCount() - first;
    std::printf("stall shown %lu ms after the first input\n", static_cast<unsigned long>(shown));
    EXPECT_GE(shown, 900u);
    lineWith(log, "ASIO_StreamActive: M-Audio USB 2.0 ASIO: no audio has come from the driver for 1.0 s");
    Logging stats;
    ASIO_ShowStats();
    ASSERT_EQ(stats.lines().size(), 1u) << stats.all();
    EXPECT_EQ(stats.lines()[0].rfind("ASIO_ShowStats: M-Audio USB 2.0 ASIO: no audio has come from the driver for ", 0),
              0u)
        << stats.all();
    // Stopped and started again, the driver calls back again.
    EXPECT_EQ(ASIO_AbortStream(h), 0);
    EXPECT_EQ(ASIO_StartStream(h), 0);
    EXPECT_EQ(ASIO_StreamActive(h), 1);
}

// The driver drops three buffers a tenth of a second in: the records see
// the counter jump by them, a call reports the dropout, and ASIO_ShowStats
// tells it; before it had nothing to show.
TEST_F(Health, DroppedBuffersAreReportedWithTheFramesLost) {
    Logging log;
    if (!serveAndStart("{\"skipBuffersAfterFrames\": {\"frames\": 4800, \"buffers\": 3}}")) return;
    ASIO_ShowStats();
    EXPECT_TRUE(log.has("ASIO_ShowStats: Nothing to show at present\n")) << log.all();
    std::vector<std::int32_t> frames;
    ASSERT_TRUE(readFrames(in.rwbl, frames, 24000, 15000)) << log.all();
    EXPECT_EQ(ASIO_StreamActive(h), 1);
    lineWith(log, "ASIO_StreamActive: M-Audio USB 2.0 ASIO: 1 dropout, 768 frames lost\n");
    std::vector<CounterRun> runs;
    ASSERT_TRUE(counterRuns(frames, runs));
    ASSERT_EQ(runs.size(), 2u) << log.all();
    EXPECT_EQ(runs[1].first, runs[0].first + runs[0].frames + 768);
    Logging stats;
    ASIO_ShowStats();
    EXPECT_EQ(stats.lines(), (std::vector<std::string>{"ASIO_ShowStats: M-Audio USB 2.0 ASIO: 1 dropout, 768 frames "
                                                       "lost since the stream was opened\n"}));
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

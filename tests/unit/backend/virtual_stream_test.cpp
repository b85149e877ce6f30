// Virtual streams driven by the manual clock: what the inputs carry, how
// selectors pick device channels, frame counting across restarts, and the
// callback's own end of a stream.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "backend/backend.h"
#include "backend/virtual/virtual_clock.h"
#include "support/virtual_env.h"

namespace kemo::backend {
namespace {

// Frames in one buffer, used to work out sizes and positions. The open calls pass 256 as a
// literal, so the two must change together.
constexpr unsigned long kFrames = 256;

// Collects what the callback sees and plays a pattern of its own.
struct Recorder {
    int inChannels = 0;
    int outChannels = 0;
    std::vector<std::int32_t> input;  // every frame received, interleaved
    int calls = 0;
    unsigned long lastFrameCount = 0;
    bool sawNullInput = false;
    bool sawNullOutput = false;
    // Returned by each pass; a test changes it to make the callback end the stream.
    int answer = paContinue;
    // Output channel k of output frame m plays pattern(k, m).
    static std::int16_t pattern(int k, std::uint64_t m) {
        // Stays within -15000 to 14999, so the cast to 16 bits loses nothing. For example,
        // pattern(0, 0) is -15000, pattern(1, 0) is -14000 and pattern(0, 1) is -14993.
        // Neighbouring channels and frames differ, so a swap or a shift shows up.
        return static_cast<std::int16_t>(static_cast<int>((m * 7 + static_cast<std::uint64_t>(k) * 1000) % 30000) -
                                         15000);
    }
    // Runs on across buffers and restarts, so the pattern does not begin again with each call.
    std::uint64_t outFrames = 0;

    // Fields are plain and not atomic: the tests drive passes with runBuffers and read the results
    // after it returns.
    static int callback(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto& r = *static_cast<Recorder*>(user);
        ++r.calls;
        r.lastFrameCount = frames;
        if (in == nullptr) r.sawNullInput = true;
        if (out == nullptr) r.sawNullOutput = true;
        if (in != nullptr) {
            const auto* samples = static_cast<const std::int32_t*>(in);
            // The length comes from inChannels, which must equal the channel count the stream was
            // opened with; a larger value would read past the buffer. Three channels give 768
            // samples a pass.
            r.input.insert(r.input.end(), samples, samples + frames * static_cast<unsigned long>(r.inChannels));
        }
        if (out != nullptr) {
            auto* samples = static_cast<std::int16_t*>(out);
            for (unsigned long f = 0; f < frames; ++f, ++r.outFrames)
                for (int k = 0; k < r.outChannels; ++k) *samples++ = pattern(k, r.outFrames);
        }
        return r.answer;
    }
    // Interleaved lookup without a range check: with 3 channels, frame 10 of channel 2 is element
    // 32. Check the size of input, or the number of buffers run, first.
    std::int32_t in(std::size_t frame, int k) const {
        return input[frame * static_cast<std::size_t>(inChannels) + static_cast<std::size_t>(k)];
    }
};

// Builds the JSON for one device whose channels are named from 1, "In 1" and so on. A count of 0
// gives an empty list. The signal is pasted in unescaped, so it must hold no quotes.
std::string device(const char* signal, int inputs = 8, int outputs = 8) {
    std::string json = R"({"devices": [{"name": "Virtual", "signal": ")" + std::string(signal) + R"(", "inputs": [)";
    for (int i = 0; i < inputs; ++i) json += std::string(i ? "," : "") + "\"In " + std::to_string(i + 1) + "\"";
    json += R"(], "outputs": [)";
    for (int i = 0; i < outputs; ++i) json += std::string(i ? "," : "") + "\"Out " + std::to_string(i + 1) + "\"";
    return json + "]}]}";
}

class VirtualStream : public ::testing::Test {
  protected:
    // The manual clock is switched on before the test body calls initialize; passes then come from
    // runBuffers, which makes frame numbers exact.
    void SetUp() override { virtual_clock::useManualClock(true); }
    void TearDown() override {
        while (terminate() == paNoError) {
        }
        virtual_clock::useManualClock(false);
    }
    // Opens on device 0 with the given selectors (empty: that side not passed).
    PaStream* open(std::vector<int> inSelectors, std::vector<int> outSelectors) {
        // Kept in members because the stream information points at their storage, which would
        // otherwise end with this call. A second open replaces both lists.
        inSel_ = std::move(inSelectors);
        outSel_ = std::move(outSelectors);
        rec.inChannels = static_cast<int>(inSel_.size());
        rec.outChannels = static_cast<int>(outSel_.size());
        inInfo_ = {sizeof(AsioStreamInfo), paASIO, kAsioStreamInfoVersion, kAsioUseChannelSelectors, inSel_.data()};
        outInfo_ = {sizeof(AsioStreamInfo), paASIO, kAsioStreamInfoVersion, kAsioUseChannelSelectors, outSel_.data()};
        PaStreamParameters in{0, rec.inChannels, paInt32, 0.005, &inInfo_};
        PaStreamParameters out{0, rec.outChannels, paInt16, 0.005, &outInfo_};
        PaStream* s = nullptr;
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. After a refusal the caller gets whatever s holds, null unless openStream wrote
        // to it.
        EXPECT_EQ(openStream(&s, inSel_.empty() ? nullptr : &in, outSel_.empty() ? nullptr : &out, 48000, 256,
                             paClipOff, &Recorder::callback, &rec),
                  paNoError);
        return s;
    }
    Recorder rec;

  private:
    std::vector<int> inSel_, outSel_;
    AsioStreamInfo inInfo_{}, outInfo_{};
};

TEST_F(VirtualStream, CounterCarriesDeviceChannelAndFrameSinceOpen) {
    test::VirtualDrivers drivers(device("counter"));
    ASSERT_EQ(initialize(), paNoError);
    // The selectors are out of order on purpose: stream channel 0 must carry device channel 5, not
    // the lowest one.
    PaStream* s = open({5, 2, 7}, {0, 1});
    // runBuffers returns how many callback passes it made, not how many buffers were asked for.
    EXPECT_EQ(virtual_clock::runBuffers(3), 0) << "not started yet";
    ASSERT_EQ(startStream(s), paNoError);
    EXPECT_EQ(virtual_clock::runBuffers(2), 2);
    EXPECT_EQ(rec.lastFrameCount, kFrames);
    // Frames keep counting across an abort and a new start.
    ASSERT_EQ(abortStream(s), paNoError);
    // A buffer run while the stream is aborted makes no pass and must not advance the count: the
    // third recorded buffer has to begin at frame 512.
    EXPECT_EQ(virtual_clock::runBuffers(1), 0);
    ASSERT_EQ(startStream(s), paNoError);
    EXPECT_EQ(virtual_clock::runBuffers(1), 1);
    // Three passes of 256 frames with 3 channels make 2304 samples.
    ASSERT_EQ(rec.input.size(), 3 * kFrames * 3);
    // A sample is the device channel times 2 to the 24th plus the frame number, so frame 10 on
    // channel 5 reads 83886090.
    const int channels[] = {5, 2, 7};
    for (std::size_t f = 0; f < 3 * kFrames; ++f)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(rec.in(f, k), channels[k] * 16777216 + static_cast<std::int32_t>(f))
                << "frame " << f << " k " << k;
    EXPECT_EQ(closeStream(s), paNoError);
}

TEST_F(VirtualStream, CounterWrapsAfter2To24Frames) {
    test::VirtualDrivers drivers(device("counter", 1, 0));
    ASSERT_EQ(initialize(), paNoError);
    PaStream* s = open({0}, {});
    ASSERT_EQ(startStream(s), paNoError);
    // 16777216 / 256 is 65536 buffers up to the wrap, so 65537 are run. Channel 0 adds nothing to
    // the value, which leaves the bare frame count to compare.
    const int buffers = 16777216 / 256 + 1;  // one buffer past the wrap
    // Room for about 16.8 million samples at once, so that the vector does not regrow and copy as
    // the passes append to it.
    rec.input.reserve(static_cast<std::size_t>(buffers) * kFrames);
    EXPECT_EQ(virtual_clock::runBuffers(buffers), buffers);
    EXPECT_EQ(rec.in(16777215, 0), 16777215);
    EXPECT_EQ(rec.in(16777216, 0), 0);
    EXPECT_TRUE(rec.sawNullOutput) << "no output side: null output buffer";
    EXPECT_FALSE(rec.sawNullInput);
}

TEST_F(VirtualStream, LoopbackReturnsThePreviousBuffersDeviceOutputs) {
    // Fewer outputs than inputs, so that input 7 exists but has no output to loop back.
    test::VirtualDrivers drivers(device("loopback", 8, 6));
    ASSERT_EQ(initialize(), paNoError);
    // Stream outputs 0,1 play on device outputs 4,1; inputs read device channels 1, 4, 0 and 7.
    PaStream* s = open({1, 4, 0, 7}, {4, 1});
    ASSERT_EQ(startStream(s), paNoError);
    EXPECT_EQ(virtual_clock::runBuffers(3), 3);
    for (std::size_t f = 0; f < 3 * kFrames; ++f) {
        const bool first = f < kFrames;  // no earlier buffer
        // The expected input is the pattern one buffer earlier, with the 16-bit sample moved to
        // the top of 32 bits. At frame 256 stream output 1 gives pattern(1, 0), -14000 * 65536 =
        // -917504000. Frames 0 to 255 are zero.
        const auto played = [&](int k) {
            return first ? 0 : static_cast<std::int32_t>(Recorder::pattern(k, f - kFrames)) * 65536;
        };
        ASSERT_EQ(rec.in(f, 0), played(1)) << f;  // device output 1 is stream output 1
        ASSERT_EQ(rec.in(f, 1), played(0)) << f;  // device output 4 is stream output 0
        ASSERT_EQ(rec.in(f, 2), 0) << f;          // device output 0 is not played
        ASSERT_EQ(rec.in(f, 3), 0) << f;          // the device has no output 7
    }
}

TEST_F(VirtualStream, LoopbackWithoutOutputSideIsSilent) {
    test::VirtualDrivers drivers(device("loopback", 2, 2));
    ASSERT_EQ(initialize(), paNoError);
    // The device has outputs, but the stream opens none, so there is nothing to return.
    PaStream* s = open({0, 1}, {});
    ASSERT_EQ(startStream(s), paNoError);
    EXPECT_EQ(virtual_clock::runBuffers(2), 2);
    for (auto v : rec.input) ASSERT_EQ(v, 0);
}

TEST_F(VirtualStream, SilenceAndSine) {
    {
        test::VirtualDrivers drivers(device("silence", 2, 2));
        ASSERT_EQ(initialize(), paNoError);
        PaStream* s = open({0, 1}, {0});
        ASSERT_EQ(startStream(s), paNoError);
        EXPECT_EQ(virtual_clock::runBuffers(2), 2);
        ASSERT_EQ(rec.input.size(), 2 * kFrames * 2);
        for (auto v : rec.input) ASSERT_EQ(v, 0);
        // Ends the first start before its drivers leave scope, so that the initialize below begins
        // anew with the sine device.
        ASSERT_EQ(terminate(), paNoError);
    }
    // Clears the recorded silence; otherwise frame 0 below would still be a sample of the first
    // stream.
    rec = Recorder{};
    test::VirtualDrivers drivers(device("sine", 2, 2));
    ASSERT_EQ(initialize(), paNoError);
    PaStream* s = open({1, 0}, {});
    ASSERT_EQ(startStream(s), paNoError);
    // 48000 / 256 rounds down to 187, so 188 buffers are run: 48128 frames, enough for the 48000
    // examined.
    const int buffers = 48000 / 256 + 1;  // just over one second
    EXPECT_EQ(virtual_clock::runBuffers(buffers), buffers);
    std::int32_t peak = 0;
    int upward = 0;  // zero crossings from below
    for (std::size_t f = 0; f < 48000; ++f) {
        ASSERT_EQ(rec.in(f, 0), rec.in(f, 1)) << "the same tone on every channel";
        peak = std::max(peak, std::abs(rec.in(f, 0)));
        // Counts one crossing per period, from a negative sample to one at or above zero. A tone
        // that starts at zero has no negative sample before it, hence the tolerance of 1 in the
        // count.
        if (f > 0 && rec.in(f - 1, 0) < 0 && rec.in(f, 0) >= 0) ++upward;
    }
    EXPECT_NEAR(static_cast<double>(peak), 0.5 * 2147483647.0, 0.5 * 2147483647.0 * 1e-3) << "-6 dBFS";
    EXPECT_NEAR(upward, 997, 1) << "997 Hz";
}

TEST_F(VirtualStream, WithoutSelectorsTheFirstChannelsAreUsed) {
    test::VirtualDrivers drivers(device("counter", 4, 4));
    ASSERT_EQ(initialize(), paNoError);
    // Set by hand because this test bypasses the fixture's open, which cannot leave out the
    // selectors.
    rec.inChannels = 3;
    PaStreamParameters in{0, 3, paInt32, 0.005, nullptr};
    PaStream* s = nullptr;
    ASSERT_EQ(openStream(&s, &in, nullptr, 48000, 256, paClipOff, &Recorder::callback, &rec), paNoError);
    ASSERT_EQ(startStream(s), paNoError);
    EXPECT_EQ(virtual_clock::runBuffers(1), 1);
    EXPECT_EQ(rec.in(10, 0), 10);
    // Channel 2 at frame 10 is 2 * 16777216 + 10 = 33554442, which shows the third channel is
    // device channel 2.
    EXPECT_EQ(rec.in(10, 2), 2 * 16777216 + 10);
}

TEST_F(VirtualStream, CallbackEndingTheStreamLeavesItActiveUntilAborted) {
    test::VirtualDrivers drivers(device("counter", 2, 2));
    ASSERT_EQ(initialize(), paNoError);
    PaStream* s = open({0, 1}, {0, 1});
    ASSERT_EQ(startStream(s), paNoError);
    // Takes effect in the first pass, as none has run since the start. That pass counts, and the
    // other four buffers asked for find a finished stream.
    rec.answer = paComplete;
    EXPECT_EQ(virtual_clock::runBuffers(5), 1) << "no pass after the callback ended the stream";
    // A finished stream is neither active nor stopped. Until it is aborted, a new start is refused
    // as if it were still running.
    EXPECT_EQ(isStreamActive(s), 0);
    EXPECT_EQ(isStreamStopped(s), 0) << "finished, but not stopped until aborted";
    EXPECT_EQ(startStream(s), paStreamIsNotStopped);
    EXPECT_EQ(abortStream(s), paNoError);
    EXPECT_EQ(isStreamStopped(s), 1);
    // Without this the restarted stream would end after one pass again, and the count below would
    // be 1.
    rec.answer = paContinue;
    ASSERT_EQ(startStream(s), paNoError);
    EXPECT_EQ(virtual_clock::runBuffers(2), 2);
}

TEST_F(VirtualStream, RunBuffersDrivesEveryStartedStream) {
    std::string json = R"({"devices": [{"name": "A", "inputs": ["1","2"], "outputs": ["1","2"]},
                                        {"name": "B", "inputs": ["1","2"], "outputs": ["1","2"]}]})";
    test::VirtualDrivers drivers(json);
    ASSERT_EQ(initialize(), paNoError);
    Recorder a, b;
    a.inChannels = b.inChannels = 2;
    PaStreamParameters inA{0, 2, paInt32, 0.005, nullptr};
    PaStreamParameters inB{1, 2, paInt32, 0.005, nullptr};
    PaStream *sa = nullptr, *sb = nullptr, *sc = nullptr;
    ASSERT_EQ(openStream(&sa, &inA, nullptr, 48000, 256, 0, &Recorder::callback, &a), paNoError);
    ASSERT_EQ(openStream(&sb, &inB, nullptr, 48000, 256, 0, &Recorder::callback, &b), paNoError);
    // Opened but never started, and it shares recorder b with sb: if it were driven too, b.calls
    // would go past 4.
    ASSERT_EQ(openStream(&sc, &inB, nullptr, 48000, 256, 0, &Recorder::callback, &b), paNoError);
    ASSERT_EQ(startStream(sa), paNoError);
    ASSERT_EQ(startStream(sb), paNoError);
    // The result adds up the passes of all streams: two started streams times 4 buffers.
    EXPECT_EQ(virtual_clock::runBuffers(4), 8);
    EXPECT_EQ(a.calls, 4);
    EXPECT_EQ(b.calls, 4);
    ASSERT_EQ(closeStream(sa), paNoError);
    EXPECT_EQ(virtual_clock::runBuffers(1), 1);
    EXPECT_EQ(a.calls, 4);
}

}  // namespace
}  // namespace kemo::backend

namespace kemo::backend {
namespace {

// What the virtual drivers refuse beyond the selector checks that every driver makes.
TEST(VirtualOpen, RefusesWhatAnAsioDriverCannotDo) {
    test::VirtualDrivers drivers(R"({"devices": [{"name": "A", "inputs": ["1","2"], "outputs": ["1","2"]},
                                                  {"name": "B", "inputs": ["1","2"], "outputs": ["1","2"]}]})");
    ASSERT_EQ(initialize(), paNoError);
    struct Case {
        const char* what;
        PaDeviceIndex outDevice;
        PaSampleFormat inFormat, outFormat;
        double rate;
        unsigned long frames;
        bool callback;
        PaError expected;
    };
    // Each refused case changes one thing in a request that is otherwise good. The last case is
    // accepted, which also shows that the common part of the requests is not what gets refused.
    const Case cases[] = {
        {"input and output on two drivers", 1, paInt32, paInt16, 48000, 256, true, paBadIODeviceCombination},
        {"float input", 0, paFloat32, paInt16, 48000, 256, true, paSampleFormatNotSupported},
        {"32-bit output", 0, paInt32, paInt32, 48000, 256, true, paSampleFormatNotSupported},
        {"non-interleaved input", 0, paInt32 | paNonInterleaved, paInt16, 48000, 256, true, paSampleFormatNotSupported},
        {"44100 Hz", 0, paInt32, paInt16, 44100, 256, true, paInvalidSampleRate},
        {"512 frames", 0, paInt32, paInt16, 48000, 512, true, paBufferTooBig},
        {"128 frames", 0, paInt32, paInt16, 48000, 128, true, paBufferTooSmall},
        {"no callback", 0, paInt32, paInt16, 48000, 256, false, paNullCallback},
        {"buffer size left to the driver", 0, paInt32, paInt16, 48000, paFramesPerBufferUnspecified, true, paNoError},
    };
    for (const auto& c : cases) {
        PaStreamParameters in{0, 2, c.inFormat, 0.005, nullptr};
        PaStreamParameters out{c.outDevice, 2, c.outFormat, 0.005, nullptr};
        PaStream* s = nullptr;
        // The user pointer is null although Recorder::callback dereferences it; this works only
        // because no stream here is started.
        EXPECT_EQ(
            openStream(&s, &in, &out, c.rate, c.frames, paClipOff, c.callback ? &Recorder::callback : nullptr, nullptr),
            c.expected)
            << c.what;
        // The handle must be written exactly when the open succeeds.
        EXPECT_EQ(s != nullptr, c.expected == paNoError) << c.what;
        if (s != nullptr) {
            EXPECT_EQ(closeStream(s), paNoError);
        }
    }
    // There is no fixture to undo the start, so the test does it itself.
    EXPECT_EQ(terminate(), paNoError);
}

}  // namespace
}  // namespace kemo::backend

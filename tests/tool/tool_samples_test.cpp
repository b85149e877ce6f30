// Every sample exact in every format: the counter recorded into each
// container, sample format and channel count, read back and compared
// sample by sample (integers exactly as rounding to the file's bits gives
// them, floats as value / 2^31 within one 16-bit step), then the same file
// played through a loopback and compared with what its samples are at 16
// bits. Two recordings are decoded by sox too, so that a mistake that the
// tool and libsndfile would share cannot pass.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "descriptions.h"
#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

constexpr int64_t kFrames = 4800;      // 0.1 s
constexpr int64_t kLoopbackLag = 256;  // the loopback signal's one buffer
constexpr double kStep16 = 65536.0;    // one 16-bit step in 32-bit units

struct SampleCase {
    std::string bits;  // --bits
    int subtype;       // libsndfile's
    int intBits;       // of an integer sample; 0 for float
};

struct ContainerCase {
    std::string name;  // --format and extension
    int major;         // libsndfile's container of a file that is not plain WAV
    std::vector<SampleCase> samples;
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

const SampleCase k16{"16", SF_FORMAT_PCM_16, 16};
const SampleCase k24{"24", SF_FORMAT_PCM_24, 24};
const SampleCase k32{"32", SF_FORMAT_PCM_32, 32};
const SampleCase kFloat{"float", SF_FORMAT_FLOAT, 0};

// The file's format word as libsndfile reports it: WAV files of one or two
// 16-bit channels have the plain header, the others the extensible one.
int expectedFormat(const ContainerCase& c, const SampleCase& s, int channels) {
    if (c.name == "wav" && channels <= 2 && s.intBits == 16) return SF_FORMAT_WAV | s.subtype;
    return c.major | s.subtype;
}

// What the file holds for device channel ch at frame n, in 32-bit units.
double expectedInFile(const SampleCase& s, int ch, int64_t n) {
    const int32_t counter = counterSample(ch, n);
    return s.intBits ? static_cast<double>(keptIn(counter, s.intBits)) : static_cast<double>(counter);
}

// A sample of the file as the 16-bit output plays it: rounded, saturated.
int32_t playedAs16(double value32) {
    const double steps = std::floor(value32 / kStep16 + 0.5);
    return static_cast<int32_t>(std::clamp(steps, -32768.0, 32767.0)) * 65536;
}

class ToolSamples : public testing::TestWithParam<ContainerCase> {};

TEST_P(ToolSamples, RecordedAndPlayedSampleBySample) {
    const ContainerCase& container = GetParam();
    WorkDir dir;
    const auto counter = dir.write("counter.json", twoDevices("counter"));
    const auto loop = dir.write("loop.json", twoDevices("loopback"));
    for (const SampleCase& s : container.samples)
        for (const int channels : {2, 4}) {
            const std::string file = s.bits + "-" + std::to_string(channels) + "." + container.name;
            SCOPED_TRACE(file);
            const std::string pairs = channels == 2 ? "1-2" : "all";
            const RunOutcome r = runTool(dir, {"record", "--virtual", counter, "--model", "ftu", "--pairs", pairs,
                                               "--one-file", "--seconds", "0.1", "--bits", s.bits, "-o", file});
            ASSERT_EQ(r.status, 0) << describe(r);
            const auto ints = readWav(dir.file(file));
            const auto floats = readFloats(dir.file(file));
            ASSERT_TRUE(ints && floats) << "libsndfile cannot read " << file;
            EXPECT_EQ(ints->format, expectedFormat(container, s, channels));
            ASSERT_EQ(ints->channels, channels);
            ASSERT_EQ(ints->frames(), kFrames);
            // The file as 32-bit values: integers as libsndfile gives them,
            // floats scaled by 2^31.
            std::vector<double> held(ints->samples.size());
            for (size_t i = 0; i < held.size(); ++i)
                held[i] = s.intBits ? static_cast<double>(ints->samples[i]) : (*floats)[i] * 2147483648.0;
            for (int64_t n = 0; n < kFrames; ++n)
                for (int ch = 0; ch < channels; ++ch) {
                    const double got = held[static_cast<size_t>(n * channels + ch)];
                    if (s.intBits)
                        ASSERT_EQ(got, expectedInFile(s, ch, n)) << "frame " << n << " channel " << ch;
                    else
                        ASSERT_NEAR(got, expectedInFile(s, ch, n), kStep16) << "frame " << n << " channel " << ch;
                }

            // The file played through the loopback comes back as its 16-bit samples.
            const RunOutcome p =
                runTool(dir, {"record", "--virtual", loop, "--model", "ftu", "--pairs", pairs, "--one-file", "--play",
                              file, "--dest", channels == 2 ? "analog12" : "analog14", "-o", "back.wav", "-q"});
            ASSERT_EQ(p.status, 0) << describe(p);
            const auto back = readWav(dir.file("back.wav"));
            ASSERT_TRUE(back);
            ASSERT_GE(back->frames(), kFrames + kLoopbackLag);
            for (int64_t n = 0; n < kFrames; ++n)
                for (int ch = 0; ch < channels; ++ch)
                    ASSERT_EQ(back->samples[static_cast<size_t>((n + kLoopbackLag) * channels + ch)],
                              playedAs16(held[static_cast<size_t>(n * channels + ch)]))
                        << "played frame " << n << " channel " << ch;
        }
}

INSTANTIATE_TEST_SUITE_P(Containers, ToolSamples,
                         testing::Values(ContainerCase{"wav", SF_FORMAT_WAVEX, {k16, k24, k32, kFloat}},
                                         ContainerCase{"flac", SF_FORMAT_FLAC, {k16, k24}},
                                         ContainerCase{"w64", SF_FORMAT_W64, {k16, k24, k32, kFloat}},
                                         ContainerCase{"rf64", SF_FORMAT_RF64, {k16, k24, k32, kFloat}}),
                         [](const testing::TestParamInfo<ContainerCase>& param) { return param.param.name; });

// sox, a reader of its own, decodes a float and a 24-bit FLAC recording to
// raw floats: the counter's level is the level the file says it has.
TEST(ToolSamplesInSox, FloatAndFlacReadAtTheirLevel) {
    WorkDir dir;
    const auto counter = dir.write("counter.json", twoDevices("counter"));
    for (const auto& [file, bits, intBits] : {std::tuple{"f.wav", "float", 0}, std::tuple{"i.flac", "24", 24}}) {
        SCOPED_TRACE(file);
        const RunOutcome r = runTool(dir, {"record", "--virtual", counter, "--model", "ftu", "--seconds", "0.1",
                                           "--bits", bits, "-o", file, "-q"});
        ASSERT_EQ(r.status, 0) << describe(r);
        const std::string command = "cd '" + dir.path().string() + "' && sox " + file +
                                    " -t raw -e floating-point -b 32 -L decoded.f32 2> sox.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << slurp(dir.file("sox.txt"));
        const std::string raw = slurp(dir.file("decoded.f32"));
        ASSERT_EQ(raw.size(), static_cast<size_t>(kFrames) * 2 * 4);
        for (int64_t n = 0; n < kFrames; ++n)
            for (int ch = 0; ch < 2; ++ch) {
                float value = 0;
                std::memcpy(&value, raw.data() + (n * 2 + ch) * 4, 4);
                const double expected = intBits ? keptIn(counterSample(ch, n), intBits) : counterSample(ch, n);
                ASSERT_NEAR(value, expected / 2147483648.0, 1.0 / 32768) << "frame " << n << " channel " << ch;
            }
    }
}

}  // namespace

// --gain scales what is recorded or played, rounded, and saturates at full
// scale, where each sample pushed there counts as a clip.
TEST(ToolSamplesGain, RecordAndPlayScaleAndSaturate) {
    WorkDir dir;
    const auto counter = dir.write("counter.json", twoDevices("counter"));
    const auto loop = dir.write("loop.json", twoDevices("loopback"));
    const auto scaled = [](double value, double db, double top) {
        return std::clamp(std::nearbyint(value * std::pow(10.0, db / 20.0)), -top - 1, top);
    };
    for (const double db : {-6.0, 60.0}) {
        SCOPED_TRACE(db);
        const RunOutcome r = runTool(dir, {"record", "--virtual", counter, "--model", "ftu", "--seconds", "0.1",
                                           "--gain", std::to_string(db), "-o", "gain.wav"});
        ASSERT_EQ(r.status, 0) << describe(r);
        const auto wav = readWav(dir.file("gain.wav"));
        ASSERT_TRUE(wav);
        ASSERT_EQ(wav->frames(), kFrames);
        int64_t atFullScale = 0;
        for (int64_t n = 0; n < kFrames; ++n)
            for (int ch = 0; ch < 2; ++ch) {
                const int32_t got = wav->samples[static_cast<size_t>(n * 2 + ch)];
                ASSERT_EQ(got, scaled(counterSample(ch, n), db, 2147483647.0)) << "frame " << n;
                atFullScale += got == INT32_MAX ? 1 : 0;
            }
        if (db > 0) {
            EXPECT_GT(atFullScale, 0);
            EXPECT_NE(r.err.find("clips " + std::to_string(atFullScale)), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("clips"), std::string::npos) << r.err;
        }
    }
    // play --gain: the level and the clips of what is played.
    std::vector<int16_t> tone(2 * 4800);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i * 7919) % 60000 - 30000);
    writeWav16(dir.file("tone.wav"), 2, 48000, tone);
    const RunOutcome played = runTool(dir, {"play", "tone.wav", "--virtual", loop, "--model", "ftu", "--gain", "-6dB"});
    ASSERT_EQ(played.status, 0) << describe(played);
    // The played summary's peak is the scaled tone's: about -6 dB below 30000.
    EXPECT_NE(played.err.find("peaks -6.8 / -6.8 dBFS"), std::string::npos) << played.err;
    const RunOutcome loud = runTool(dir, {"play", "tone.wav", "--virtual", loop, "--model", "ftu", "--gain", "+20"});
    ASSERT_EQ(loud.status, 0) << describe(loud);
    int64_t clipped = 0;
    for (const int16_t s : tone) clipped += std::abs(scaled(s, 20, 32767.0)) >= 32767 ? 1 : 0;
    EXPECT_NE(loud.err.find("clips " + std::to_string(clipped)), std::string::npos) << loud.err;
}

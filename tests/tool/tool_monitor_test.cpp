// record --monitor on a loopback device, whose inputs carry what its
// outputs played one buffer before: a file played on the first output pair
// comes in on the first input pair, which the monitor plays on the next
// output pair, which comes in on the second input pair. The recording of
// the second pair is therefore the first pair's, one monitor delay and one
// loopback buffer later, every frame in order; and the first pair's is the
// file, as without --monitor.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "descriptions.h"
#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

constexpr int64_t kLoopbackLag = 256;     // the loopback signal's one buffer
constexpr int64_t kMonitorDelay = 3072;   // 64 ms, as the manual states
constexpr int64_t kFileFrames = 24000;    // 0.5 s
constexpr int64_t kRecordFrames = 28800;  // 0.6 s

// A stereo file whose frames all differ from their neighbours and from silence.
std::vector<int16_t> rampSamples() {
    std::vector<int16_t> samples;
    for (int64_t n = 0; n < kFileFrames; ++n) {
        samples.push_back(static_cast<int16_t>(n % 30000 - 15000));
        samples.push_back(static_cast<int16_t>(15001 - (n * 7) % 30000));
    }
    return samples;
}

struct MonitorCase {
    const char* name;
    std::vector<std::string> device;  // the options choosing the device and its two input pairs
    const char* monitors[2];          // the output pairs the summary names for them
    bool json;                        // the summary as --json gives it, or as lines
};

void PrintTo(const MonitorCase& c, std::ostream* os) { *os << c.name; }

class ToolMonitor : public testing::TestWithParam<MonitorCase> {};

TEST_P(ToolMonitor, MonitoredPairArrivesWholeOneDelayLater) {
    WorkDir dir;
    const auto desc = dir.write("loop.json", twoDevices("loopback"));
    const std::vector<int16_t> ramp = rampSamples();
    writeWav16(dir.file("ramp.wav"), 2, 48000, ramp);
    std::vector<std::string> args{"record", "--virtual", desc};
    args.insert(args.end(), GetParam().device.begin(), GetParam().device.end());
    for (const char* a : {"--one-file", "--play", "ramp.wav", "--monitor", "--seconds", "0.6", "-o", "take.wav"})
        args.emplace_back(a);
    if (GetParam().json) args.emplace_back("--json");
    const RunOutcome r = runTool(dir, args);
    ASSERT_EQ(r.status, 0) << describe(r);
    const auto& monitors = GetParam().monitors;
    if (GetParam().json) {
        const auto doc = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << r.out;
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(doc["recorded"][k]["monitor"], monitors[k]) << r.out;
            EXPECT_EQ(doc["recorded"][k]["monitorUnderruns"], 0) << r.out;
        }
        EXPECT_EQ(doc["underruns"], 0) << r.out;
    } else {
        for (size_t k = 0; k < 2; ++k)
            EXPECT_NE(r.err.find(std::string(" on ") + monitors[k] + ", 64 ms behind\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\noverruns 0, underruns 0\n"), std::string::npos) << r.err;
    }

    const auto take = readWav(dir.file("take.wav"));
    ASSERT_TRUE(take);
    ASSERT_EQ(take->channels, 4);
    ASSERT_EQ(take->frames(), kRecordFrames);
    const auto at = [&](int64_t frame, int channel) { return take->samples[static_cast<size_t>(frame * 4 + channel)]; };
    // The first pair: the file one buffer late, then silence.
    for (int64_t n = 0; n < kRecordFrames; ++n)
        for (int c = 0; c < 2; ++c) {
            const int64_t f = n - kLoopbackLag;
            const int32_t expected = f >= 0 && f < kFileFrames ? ramp[static_cast<size_t>(f * 2 + c)] * 65536 : 0;
            ASSERT_EQ(at(n, c), expected) << "first pair, frame " << n << " channel " << c;
        }
    // The second pair: silence until the monitored frames come, then the
    // first pair frame by frame.
    const int64_t lag = kMonitorDelay + kLoopbackLag;
    for (int64_t n = 0; n < kRecordFrames; ++n)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(at(n, 2 + c), n < lag ? 0 : at(n - lag, c)) << "second pair, frame " << n << " channel " << c;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ToolMonitor,
    testing::Values(MonitorCase{"model", {"--model", "ftu", "--pairs", "1-2,3-4"}, {"analog 3-4", "analog 5-6"}, true},
                    MonitorCase{"generic", {"--device", "1", "--inputs", "1-4"}, {"out 3-4", "out 5-6"}, false}),
    [](const testing::TestParamInfo<MonitorCase>& param) { return param.param.name; });

// Each recorded pair needs an output pair of its own, after those of the
// played file: a device with too few is refused before anything runs,
// saying what --monitor asked for.
TEST(ToolMonitorRefused, TooFewOutputPairsSaySo) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    writeWav16(dir.file("ok.wav"), 2, 48000, std::vector<int16_t>(2000, 100));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--model", "ftu", "--pairs", "all", "--play", "ok.wav", "--dest", "analog14"},
         "--monitor plays each of the 2 input pairs on an output pair, after the 2 channels of --play: 6 channels do "
         "not fit analog 1-4, which takes 4"},
        {{"--device", "2", "--inputs", "1-4", "--play", "ok.wav"},
         "--monitor plays each of the 2 input pairs on an output pair, after the 2 channels of --play: 6 channels do "
         "not fit Test Box, which has 4 outputs"},
        {{"--device", "2", "--inputs", "1-4", "--outputs", "1,2"},
         "--monitor plays each of the 2 input pairs on an output pair: 4 channels do not fit --outputs, which names 2"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"record", "--virtual", desc, "--monitor", "--seconds", "0.1", "-o", "x.wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunOutcome r = runTool(dir, args);
        EXPECT_EQ(r.status, 2) << describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav"))) << "a refused run wrote its file";
    }
}

}  // namespace

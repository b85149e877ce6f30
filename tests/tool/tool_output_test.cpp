// A driver that prints to stdout (here a preloaded library, as a driver
// loaded into the process would) cannot corrupt what the tool writes
// there, and one that ends the process its own way cannot change the
// tool's exit status: its lines go to stderr, the status is the tool's.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "descriptions.h"
#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

RunSettings withChatter() {
    RunSettings settings;
    settings.preload = KEMOASIO_TOOL_CHATTER;
    return settings;
}

// The chatter happened (so the check is not empty) and went to stderr.
void expectChatterOnStderr(const RunOutcome& r) {
    EXPECT_NE(r.err.find("driver chatter on fd 1"), std::string::npos) << describe(r);
    EXPECT_NE(r.err.find("driver chatter through stdout"), std::string::npos) << describe(r);
}

}  // namespace

TEST(ToolOutput, StdoutHoldsOnlyTheToolsOutput) {
    WorkDir dir;
    const auto counter = dir.write("counter.json", twoDevices("counter"));
    const auto loop = dir.write("loop.json", twoDevices("loopback"));
    {
        SCOPED_TRACE("devices --json");
        const RunOutcome r = runTool(dir, {"devices", "--virtual", counter, "--json"}, withChatter());
        ASSERT_EQ(r.status, 0) << describe(r);
        expectChatterOnStderr(r);
        const auto listing = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_FALSE(listing.is_discarded()) << r.out;
        EXPECT_EQ(listing["deviceCount"], 2);
    }
    {
        SCOPED_TRACE("record -o -");
        const RunOutcome r =
            runTool(dir, {"record", "--virtual", counter, "--model", "ftu", "--seconds", "0.1", "-o", "-", "-q"},
                    withChatter());
        ASSERT_EQ(r.status, 0) << describe(r);
        expectChatterOnStderr(r);
        const auto wav = readWav(dir.write("stream.wav", r.out));
        ASSERT_TRUE(wav) << "stdout is no audio file";
        ASSERT_EQ(wav->frames(), 4800);
        for (int64_t n = 0; n < 4800; ++n)
            ASSERT_EQ(wav->samples[static_cast<size_t>(n) * 2 + 1], counterSample(1, n)) << "frame " << n;
    }
    {
        SCOPED_TRACE("loopback --json");
        const RunOutcome r =
            runTool(dir, {"loopback", "--virtual", loop, "--model", "ftu", "--json", "-q"}, withChatter());
        ASSERT_EQ(r.status, 0) << describe(r);
        expectChatterOnStderr(r);
        const auto result = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_FALSE(result.is_discarded()) << r.out;
        ASSERT_EQ(result["rounds"].size(), 1u);
        EXPECT_EQ(result["rounds"][0]["latencyFrames"], 256);
        EXPECT_EQ(result["rounds"][0]["bitExact"], true);
    }
}

// The statuses the help gives, with a driver whose unload exits 0.
TEST(ToolOutput, ExitStatusSurvivesTheDriversExit) {
    WorkDir dir;
    const auto counter = dir.write("counter.json", twoDevices("counter"));
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"record", "--virtual", counter, "--model", "4pre", "--seconds", "0.1"}, 1},
        {{"record", "--virtual", counter, "--device", "Nope", "--seconds", "0.1"}, 2},
        {{"play", "missing.wav", "--virtual", counter, "--model", "ftu"}, 1},
        {{"devices", "--virtual", counter}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunOutcome r = runTool(dir, c.args, withChatter());
        EXPECT_EQ(r.status, c.status) << describe(r);
    }
}

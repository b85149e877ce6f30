// The summaries of record and play as one JSON document on stdout (--json):
// what was recorded and played, where, and at what level, with nothing of
// the summary lines left on stderr.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "descriptions.h"
#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

nlohmann::json parsed(const RunOutcome& r) {
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << describe(r);
    return doc;
}

// Frames of the given constant levels, one per channel.
std::vector<int16_t> levels(int64_t frames, const std::vector<int16_t>& perChannel) {
    std::vector<int16_t> samples;
    for (int64_t n = 0; n < frames; ++n) samples.insert(samples.end(), perChannel.begin(), perChannel.end());
    return samples;
}

}  // namespace

// Two pairs into one file while a file plays through the loopback: each pair
// with its channels of the file, its frames and its peaks; the played pairs.
TEST(ToolJson, RecordSummary) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("loopback"));
    // -6.0 dBFS and silence on 1-2, -12.0 dBFS and silence on 3-4.
    writeWav16(dir.file("in.wav"), 4, 48000, levels(4800, {16384, 0, 8192, 0}));
    const RunOutcome r = runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "--pairs", "all", "--one-file",
                                       "--dest", "analog14", "--play", "in.wav", "-o", "take.wav", "--json"});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.err.find("recorded "), std::string::npos) << "the summary lines are replaced\n" << r.err;
    const auto doc = parsed(r);
    EXPECT_EQ(doc["device"], "M-Audio Fast Track Ultra (device 1)");
    EXPECT_TRUE(doc["stoppedBy"].is_null());
    ASSERT_EQ(doc["recorded"].size(), 2u) << r.out;
    // Without --seconds the played file and a quarter second more.
    const int64_t frames = 4800 + 12000;
    const struct {
        const char* pair;
        std::vector<int> channels;
        double peak;
    } pairs[] = {{"mic 1-2", {1, 2}, -6.0}, {"mic 3-4", {3, 4}, -12.0}};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(pairs[k].pair);
        const auto& entry = doc["recorded"][k];
        EXPECT_EQ(entry["pair"], pairs[k].pair);
        EXPECT_EQ(entry["file"], "take.wav");
        EXPECT_EQ(entry["fileChannels"], pairs[k].channels);
        EXPECT_EQ(entry["frames"], frames);
        EXPECT_DOUBLE_EQ(entry["seconds"].get<double>(), 0.35);
        EXPECT_DOUBLE_EQ(entry["peaksDbfs"][0].get<double>(), pairs[k].peak);
        EXPECT_TRUE(entry["peaksDbfs"][1].is_null()) << "a silent channel has no level";
        EXPECT_EQ(entry["overruns"], 0);
    }
    ASSERT_EQ(doc["played"].size(), 2u) << r.out;
    EXPECT_EQ(doc["played"][1]["pair"], "analog 3-4");
    EXPECT_EQ(doc["played"][1]["file"], "in.wav");
    EXPECT_EQ(doc["played"][1]["frames"], 4800);
    EXPECT_EQ(doc["played"][1]["conversion"], "");
    EXPECT_EQ(doc["leftOutFrames"], 0);
    EXPECT_EQ(doc["clips"], 0);
    const auto wav = readWav(dir.file("take.wav"));
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->frames(), frames) << "the document tells what the file holds";
}

TEST(ToolJson, PlaySummary) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("silence"));
    writeWav16(dir.file("mono.wav"), 1, 48000, levels(6000, {-16384}));
    const RunOutcome r = runTool(dir, {"play", "mono.wav", "--virtual", desc, "--model", "ftu", "--json"});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.err.find("played "), std::string::npos) << "the summary lines are replaced\n" << r.err;
    const auto doc = parsed(r);
    EXPECT_EQ(doc["file"], "mono.wav");
    EXPECT_EQ(doc["conversion"], "");
    EXPECT_TRUE(doc["stoppedBy"].is_null());
    ASSERT_EQ(doc["played"].size(), 1u) << r.out;
    EXPECT_EQ(doc["played"][0]["pair"], "analog 1-2");
    EXPECT_EQ(doc["played"][0]["frames"], 6000);
    // A mono file plays on both channels.
    EXPECT_EQ(doc["played"][0]["peaksDbfs"], nlohmann::json::parse("[-6.0, -6.0]"));
    EXPECT_EQ(doc["underruns"], 0);
}

// The audio of -o - owns stdout: no document can share it.
TEST(ToolJson, RecordToStdoutIsRefused) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    const RunOutcome r =
        runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "-d", "0.1", "-o", "-", "--json"});
    EXPECT_EQ(r.status, 2) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--json prints on stdout"), std::string::npos) << r.err;
}

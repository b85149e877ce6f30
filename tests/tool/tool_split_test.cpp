// record --split: the numbered files of a split recording, laid end to end,
// are the recording one file holds, frame for frame, with boundaries that
// fall inside the device's 256-frame buffers; each finished file declares
// its length in its header (read by sox, while the recording goes on); a
// stop by a signal finishes the file being written; a stream is refused.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "descriptions.h"
#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

// The frames a file's header declares, as sox reads them; empty when sox
// cannot read the file.
std::optional<int64_t> soxFrames(const WorkDir& dir, const std::string& file) {
    const std::string command = "cd '" + dir.path().string() + "' && soxi -s '" + file + "' > soxi.txt 2> soxi.err";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return std::stoll(slurp(dir.file("soxi.txt")));
}

// The files in the folder whose names begin with `prefix`, sorted.
std::vector<std::string> filesStartingWith(const WorkDir& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (const std::string name = entry.path().filename().string(); name.rfind(prefix, 0) == 0)
            names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

struct SplitCase {
    std::string what;
    std::vector<std::string> args;  // the device, the format, --seconds
    std::string split;              // --split
    std::string output;             // -o of the split run; the unsplit one writes whole.EXT
    // For each file the unsplit run writes, the numbered files the split one
    // writes instead, in order.
    std::vector<std::pair<std::string, std::vector<std::string>>> files;
    std::vector<int64_t> lengths;  // frames of each numbered file, the same for every pair
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }

class ToolSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(ToolSplit, FilesEndToEndAreTheUnsplitRecording) {
    const SplitCase& c = GetParam();
    WorkDir dir;
    std::vector<std::string> common{"record", "-q", "--virtual", dir.write("d.json", twoDevices("counter"))};
    common.insert(common.end(), c.args.begin(), c.args.end());
    auto split = common;
    split.insert(split.end(), {"--split", c.split, "-o", c.output, "--json"});
    auto whole = common;
    whole.insert(whole.end(), {"-o", "whole" + std::filesystem::path(c.output).extension().string()});
    const RunOutcome s = runTool(dir, split);
    ASSERT_EQ(s.status, 0) << describe(s);
    const RunOutcome w = runTool(dir, whole);
    ASSERT_EQ(w.status, 0) << describe(w);

    // Exactly the numbered files (the split run's names begin with "t"):
    // none empty after the last boundary.
    std::vector<std::string> expected;
    for (const auto& [unsplit, numbered] : c.files) expected.insert(expected.end(), numbered.begin(), numbered.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesStartingWith(dir, "t"), expected);

    // The summary names each pair's files with their frames (with
    // --one-file, every pair the same files).
    const auto summary = nlohmann::json::parse(s.out, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << s.out;
    ASSERT_GE(summary["recorded"].size(), c.files.size()) << s.out;
    for (size_t k = 0; k < summary["recorded"].size(); ++k) {
        const auto& numbered = c.files[std::min(k, c.files.size() - 1)].second;
        nlohmann::json files = nlohmann::json::array();
        for (size_t n = 0; n < numbered.size(); ++n) files.push_back({{"file", numbered[n]}, {"frames", c.lengths[n]}});
        EXPECT_EQ(summary["recorded"][k]["files"], files) << "pair " << k;
    }

    for (const auto& [unsplit, numbered] : c.files) {
        SCOPED_TRACE(unsplit);
        const auto reference = readWav(dir.file(unsplit));
        ASSERT_TRUE(reference);
        ASSERT_EQ(numbered.size(), c.lengths.size());
        std::vector<int32_t> joined;
        for (size_t k = 0; k < numbered.size(); ++k) {
            SCOPED_TRACE(numbered[k]);
            const auto piece = readWav(dir.file(numbered[k]));
            ASSERT_TRUE(piece);
            EXPECT_EQ(piece->format, reference->format);
            ASSERT_EQ(piece->channels, reference->channels);
            EXPECT_EQ(piece->frames(), c.lengths[k]);
            EXPECT_EQ(soxFrames(dir, numbered[k]), c.lengths[k]) << slurp(dir.file("soxi.err"));
            joined.insert(joined.end(), piece->samples.begin(), piece->samples.end());
        }
        ASSERT_EQ(joined.size(), reference->samples.size());
        const auto differ = std::mismatch(joined.begin(), joined.end(), reference->samples.begin());
        EXPECT_TRUE(differ.first == joined.end())
            << "first difference at frame " << (differ.first - joined.begin()) / reference->channels;
    }
}

// Boundaries at 2400, 4800, 3360 and 1440 frames: 9.4, 18.8, 13.1 and 5.6
// buffers of 256 frames.
INSTANTIATE_TEST_SUITE_P(
    Formats, ToolSplit,
    testing::Values(SplitCase{"wav16_ends_on_a_boundary",
                              {"--model", "ftu", "--bits", "16", "--seconds", "0.25"},
                              "50ms",
                              "t.wav",
                              {{"whole.wav", {"t-001.wav", "t-002.wav", "t-003.wav", "t-004.wav", "t-005.wav"}}},
                              {2400, 2400, 2400, 2400, 2400}},
                    SplitCase{
                        "flac_one_file_of_two_pairs_named_with_a_dot",
                        {"--model", "ftu", "--pairs", "all", "--one-file", "--format", "flac", "--seconds", "0.25"},
                        "0.1",
                        "t.1",
                        {{"whole.1", {"t.1-001.flac", "t.1-002.flac", "t.1-003.flac"}}},
                        {4800, 4800, 2400}},
                    SplitCase{"w64_a_file_per_pair",
                              {"--model", "ftu", "--pairs", "all", "--seconds", "0.2"},
                              "0:00.07",
                              "t.w64",
                              {{"whole-mic-1-2.w64", {"t-mic-1-2-001.w64", "t-mic-1-2-002.w64", "t-mic-1-2-003.w64"}},
                               {"whole-mic-3-4.w64", {"t-mic-3-4-001.w64", "t-mic-3-4-002.w64", "t-mic-3-4-003.w64"}}},
                              {3360, 3360, 2880}},
                    SplitCase{"rf64_float",
                              {"--model", "ftu", "--bits", "float", "--seconds", "0.1"},
                              "30ms",
                              "t.rf64",
                              {{"whole.rf64", {"t-001.rf64", "t-002.rf64", "t-003.rf64", "t-004.rf64"}}},
                              {1440, 1440, 1440, 480}},
                    SplitCase{"split_longer_than_the_recording",
                              {"--device", "2", "--inputs", "1-2", "--seconds", "0.1"},
                              "2m",
                              "t.wav",
                              {{"whole.wav", {"t-001.wav"}}},
                              {4800}}),
    [](const testing::TestParamInfo<SplitCase>& param) { return param.param.what; });

// An open-ended split recording stopped by Ctrl-C: while it runs, the
// finished files are complete (sox reads their full length from their
// headers); after the stop, the file being written is finished too, and the
// files hold the counter unbroken from the first frame to the last.
TEST(ToolSplitStop, FinishedFilesReadWhileRecordingAndTheLastAfterTheStop) {
    for (const std::string ext : {"wav", "flac"}) {
        SCOPED_TRACE(ext);
        WorkDir dir;
        const auto desc = dir.write("d.json", twoDevices("counter"));
        const auto name = [&ext](int k) {
            char number[16];
            std::snprintf(number, sizeof number, "%03d", k);
            return "cut-" + std::string(number) + "." + ext;
        };
        RunSettings settings;
        settings.interruptWhenWritten = name(4);
        settings.beforeInterrupt = [&] {
            for (int k = 1; k <= 3; ++k) EXPECT_EQ(soxFrames(dir, name(k)), 4800) << name(k) << " while recording";
        };
        const RunOutcome r = runTool(
            dir, {"record", "--virtual", desc, "--model", "ftu", "--split", "100ms", "-o", "cut." + ext}, settings);
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.err.find("stopped by Ctrl-C"), std::string::npos) << r.err;
        const auto files = filesStartingWith(dir, "cut-");
        ASSERT_GE(files.size(), 4u);
        EXPECT_NE(r.err.find("into " + std::to_string(files.size()) + " files\n  cut-001." + ext + " to " +
                             files.back() + ", 0.100 s each"),
                  std::string::npos)
            << r.err;
        const int bits = ext == "flac" ? 24 : 32;
        int64_t frame = 0;
        for (size_t k = 0; k < files.size(); ++k) {
            SCOPED_TRACE(files[k]);
            EXPECT_EQ(files[k], name(static_cast<int>(k) + 1));
            const auto piece = readWav(dir.file(files[k]));
            ASSERT_TRUE(piece);
            if (k + 1 < files.size()) {
                EXPECT_EQ(piece->frames(), 4800);
            } else {
                EXPECT_GT(piece->frames(), 0);
                EXPECT_LE(piece->frames(), 4800);
            }
            EXPECT_EQ(soxFrames(dir, files[k]), piece->frames());
            for (int64_t n = 0; n < piece->frames(); ++n, ++frame)
                ASSERT_EQ(piece->samples[static_cast<size_t>(n * 2)], keptIn(counterSample(0, frame), bits))
                    << "frame " << n << " (" << frame << " of the recording)";
        }
    }
}

// A stream has one beginning and one end: stdout and a FIFO are refused
// with --split before anything is opened (a FIFO would wait for a reader),
// and so is a length of no frame.
TEST(ToolSplitRefused, StreamsAndEmptyLengths) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--split", "1", "-o", "-"}, "-o - (stdout) is one stream, which --split cannot cut into files"},
        {{"--split", "1", "-o", "pipe"}, "'pipe' is a FIFO, one stream, which --split cannot cut into files"},
        {{"--split", "0", "-o", "t.wav"}, "--split must be above 0"},
        {{"--split", "0.00001", "-o", "t.wav"}, "--split must be above 0 (at least one frame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args{"record", "--virtual", desc, "--model", "ftu", "--seconds", "0.1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunOutcome r = runTool(dir, args);
        EXPECT_EQ(r.status, 2) << describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << describe(r);
    }
    EXPECT_TRUE(filesStartingWith(dir, "t").empty());
}

}  // namespace

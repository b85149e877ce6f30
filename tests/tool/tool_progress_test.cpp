// The progress line on a terminal of 80 columns keeps its level bars for two
// pairs, shows a counter only when it is not zero, and counts the samples
// that clip.
#include <regex>

#include <gtest/gtest.h>

#include "descriptions.h"
#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

// The redraws of the progress line on a terminal, without the erase code.
std::vector<std::string> progressLines(const std::string& terminal) {
    std::vector<std::string> lines;
    std::string current;
    for (char ch : terminal.substr(0, terminal.find("recorded "))) {
        if (ch == '\r' || ch == '\n') {
            const size_t erase = current.find("\x1b[K");
            if (erase != std::string::npos) lines.push_back(current.substr(0, erase));
            current.clear();
        } else {
            current += ch;
        }
    }
    return lines;
}

// A 16-bit stereo square wave at full scale, for `frames` frames.
std::vector<int16_t> fullScale(size_t frames) {
    std::vector<int16_t> samples(frames * 2);
    for (size_t n = 0; n < samples.size(); ++n) samples[n] = (n / 96) % 2 ? int16_t{-32768} : int16_t{32767};
    return samples;
}

}  // namespace

TEST(ToolProgressLine, BarsAt80ColumnsAndOnlyCountersThatAreNotZero) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    RunSettings settings;
    settings.terminal = true;
    settings.columns = 80;
    const RunOutcome r = runTool(
        dir, {"record", "--virtual", desc, "--model", "ftu", "--pairs", "all", "--seconds", "0.5", "-o", "n.wav"},
        settings);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto lines = progressLines(r.out);
    ASSERT_GE(lines.size(), 3u) << r.out;
    // Both pairs, each channel with its bar and its level.
    const std::regex meters("1-2 \\[[#-]+\\] -?[0-9.]+ \\[[#-]+\\] -42(\\.1)? +(mic )?3-4 \\[[#-]+\\] -?[0-9.]+ \\[");
    for (const auto& line : lines) {
        EXPECT_LT(line.size(), 80u) << line;
        EXPECT_TRUE(std::regex_search(line, meters)) << line;
        for (const char* zero : {"overruns", "underruns", "clips", " o 0", " u 0", " c 0"})
            EXPECT_EQ(line.find(zero), std::string::npos) << zero << " in: " << line;
    }
}

// A full-scale file played back through the loopback clips on the way out
// and on the way in; the count shows while it runs and in the last line.
TEST(ToolProgressLine, ClipsAreCounted) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("loopback"));
    writeWav16(dir.file("loud.wav"), 2, 48000, fullScale(24000));
    for (const unsigned short columns : {static_cast<unsigned short>(80), static_cast<unsigned short>(200)}) {
        SCOPED_TRACE(columns);
        RunSettings settings;
        settings.terminal = true;
        settings.columns = columns;
        const RunOutcome r = runTool(
            dir, {"record", "--virtual", desc, "--model", "ftu", "--play", "loud.wav", "-o", "back.wav"}, settings);
        ASSERT_EQ(r.status, 0) << r.out;
        const auto lines = progressLines(r.out);
        ASSERT_GE(lines.size(), 2u) << r.out;
        std::smatch m;
        const std::regex clips(columns == 80 ? " c ([0-9]+)" : "clips ([0-9]+)");
        ASSERT_TRUE(std::regex_search(lines.back(), m, clips)) << lines.back();
        // Every sample of 0.5 s of the file out, and the same back in.
        EXPECT_EQ(std::stoll(m[1]), 2 * 2 * 24000) << lines.back();
        for (const auto& line : lines) EXPECT_LT(line.size(), columns) << line;
    }
}

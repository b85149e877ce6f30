// The limits are said where they apply: the listing says when it shows only
// part of a device's channels, and the top of the help gives the stream's
// settings and the tool's channel limits.
#include <algorithm>

#include <gtest/gtest.h>

#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

// One device with that many input and output channels, named In 1... Out 1...
std::string deviceWith(int inputs, int outputs) {
    // Appended piece by piece: GCC 12's -Wrestrict misreads "literal" + std::string at -O3.
    const auto names = [](const char* prefix, int count) {
        std::string list;
        for (int c = 1; c <= count; ++c) {
            if (c > 1) list += ',';
            list += '"';
            list += prefix;
            list += std::to_string(c);
            list += '"';
        }
        return list;
    };
    std::string json = R"({"devices":[{"name":"Big Console","inputs":[)";
    json += names("In ", inputs);
    json += R"(],"outputs":[)";
    json += names("Out ", outputs);
    json += "]}]}";
    return json;
}

}  // namespace

TEST(ToolLimits, ListingSaysWhereItCutsTheChannels) {
    const struct {
        int inputs, outputs;
        std::string note;  // "" when every channel is listed
    } cases[] = {
        {128, 128, "  (32 of 128 inputs and 32 of 128 outputs shown)\n"},
        {40, 8, "  (32 of 40 inputs shown)\n"},
        {2, 33, "  (32 of 33 outputs shown)\n"},
        {32, 32, ""},
    };
    WorkDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs) + " in, " + std::to_string(c.outputs) + " out");
        const auto desc = dir.write("big.json", deviceWith(c.inputs, c.outputs));
        const RunOutcome r = runTool(dir, {"devices", "--virtual", desc});
        ASSERT_EQ(r.status, 0) << r.err;
        // The note, if any, is the device's last line, before the blank one.
        std::vector<std::string> lines;
        for (size_t at = 0; at < r.out.size();) {
            const size_t end = r.out.find('\n', at);
            lines.push_back(r.out.substr(at, end - at));
            at = end + 1;
        }
        const auto known = std::find(lines.begin(), lines.end(), "Known models:");
        ASSERT_GE(known - lines.begin(), 2) << r.out;
        const std::string& lastOfDevice = *(known - 2);
        if (c.note.empty())
            EXPECT_EQ(lastOfDevice.rfind("  in  32 In 32", 0), 0u) << r.out;
        else
            EXPECT_EQ(lastOfDevice + "\n", c.note) << r.out;
    }
}

TEST(ToolLimits, TopOfTheHelpGivesTheStreamAndTheChannelLimits) {
    WorkDir dir;
    const RunOutcome r = runTool(dir, {"help"});
    ASSERT_EQ(r.status, 0);
    const size_t first = r.out.find('\n') + 1;
    EXPECT_EQ(r.out.substr(first, r.out.find('\n', first) + 1 - first),
              "Streams run at 48000 Hz in 256-frame buffers (5.3 ms), in stereo pairs; the tool takes up to 4 pairs (8 "
              "channels) in and 4 out\n");
}

// Channels chosen one by one: record --mono (and a generic device's list of
// one input) writes one channel of each pair, and --map sends a file's
// channels to the output channels in any order, repeats allowed. The
// recordings hold the counter of exactly the channels kept; what is played
// comes back through the loopback sample by sample on the outputs mapped.
#include <algorithm>
#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include "descriptions.h"
#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

constexpr int64_t kFrames = 4800;      // 0.1 s
constexpr int64_t kLoopbackLag = 256;  // the loopback signal's one buffer

struct MonoFile {
    std::string name;
    std::vector<int> deviceChannels;  // 0-based, one per file channel
};

struct MonoCase {
    const char* what;
    std::vector<std::string> args;  // after record --virtual DESC
    std::vector<MonoFile> files;
    std::string summary;  // a line of the summary
    int bits = 32;        // --bits of the files
};

// The one channel kept of each pair lands in its file, every sample the
// counter of that device channel (rounded as the file's bits keep it).
TEST(ToolMono, RecordsTheChannelKeptOfEachPair) {
    WorkDir dir;
    const auto counter = dir.write("counter.json", twoDevices("counter"));
    const MonoCase cases[] = {
        {"model, left", {"--model", "ftu", "--mono", "left"}, {{"m.wav", {0}}}, "of mic 1 into m.wav\n"},
        {"model, right, 16 bits",
         {"--model", "ftu", "--mono", "right", "--bits", "16"},
         {{"m.wav", {1}}},
         "of mic 2 into m.wav\n",
         16},
        {"each pair into its file",
         {"--model", "ftu", "--pairs", "all", "--mono", "right"},
         {{"m-mic-2.wav", {1}}, {"m-mic-4.wav", {3}}},
         "of mic 4 into m-mic-4.wav\n"},
        {"pairs into one file, a channel each",
         {"--model", "ftu", "--pairs", "all", "--one-file", "--mono", "left"},
         {{"m.wav", {0, 2}}},
         "of mic 3 into m.wav channel 2\n"},
        {"a source of one pair",
         {"--model", "ftu", "--src", "line", "--mono", "right"},
         {{"m.wav", {5}}},
         "of line right into m.wav\n"},
        {"generic, one odd input", {"--device", "2", "--inputs", "3"}, {{"m.wav", {2}}}, "of in 3 into m.wav\n"},
        {"generic, one even input", {"--device", "2", "--inputs", "4"}, {{"m.wav", {3}}}, "of in 4 into m.wav\n"},
        {"generic, the last input",
         {"--device", "1", "--inputs", "8", "--bits", "24"},
         {{"m.wav", {7}}},
         "of in 8 into m.wav\n",
         24},
        {"generic, a list with --mono",
         {"--device", "2", "--inputs", "1-4", "--mono", "right"},
         {{"m-in-2.wav", {1}}, {"m-in-4.wav", {3}}},
         "of in 2 into m-in-2.wav\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& f : c.files) std::filesystem::remove(dir.file(f.name));
        std::vector<std::string> args{"record", "--virtual", counter, "--seconds", "0.1", "-o", "m.wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunOutcome r = runTool(dir, args);
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.err.find(c.summary), std::string::npos) << r.err;
        for (const auto& f : c.files) {
            SCOPED_TRACE(f.name);
            const auto wav = readWav(dir.file(f.name));
            ASSERT_TRUE(wav) << "cannot read " << f.name;
            ASSERT_EQ(wav->channels, static_cast<int>(f.deviceChannels.size()));
            ASSERT_EQ(wav->frames(), kFrames);
            if (c.bits == 16) {
                EXPECT_EQ(wav->format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            }
            const size_t width = f.deviceChannels.size();
            for (int64_t n = 0; n < kFrames; ++n)
                for (size_t ch = 0; ch < width; ++ch)
                    ASSERT_EQ(wav->samples[static_cast<size_t>(n) * width + ch],
                              keptIn(counterSample(f.deviceChannels[ch], n), c.bits))
                        << "frame " << n << ", file channel " << ch;
        }
    }
}

// A file whose channel c holds, at frame n, a sample no other channel or
// frame has: (c + 1) * 4096 + n % 4096, the sign alternating by frame.
std::vector<int16_t> distinctChannels(int channels) {
    std::vector<int16_t> samples(static_cast<size_t>(kFrames * channels));
    for (int64_t n = 0; n < kFrames; ++n)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(n * channels + c)] =
                static_cast<int16_t>(((c + 1) * 4096 + n % 4096) * (n % 2 == 0 ? 1 : -1));
    return samples;
}

struct MapCase {
    const char* what;
    int fileChannels;
    std::vector<std::string> args;  // the map and the device options
    std::vector<int> outputs;       // for each channel recorded back: the 0-based file channel, -1 silence
};

// record --play with --map plays through the loopback: each recorded
// channel holds, one buffer later, the file channel mapped to its output.
TEST(ToolMap, FileChannelsArriveOnTheMappedOutputs) {
    WorkDir dir;
    const auto loop = dir.write("loop.json", twoDevices("loopback"));
    const MapCase cases[] = {
        {"a pair swapped", 2, {"--map", "2,1", "--model", "ftu"}, {1, 0}},
        {"mono on both outputs", 1, {"--map", "1,1", "--model", "ftu"}, {0, 0}},
        {"left only", 1, {"--map", "1,0", "--model", "ftu"}, {0, -1}},
        {"two pairs, a range and a repeat",
         3,
         {"--map", "3,0,1-2", "--model", "ftu", "--dest", "analog14", "--pairs", "all", "--one-file"},
         {2, -1, 0, 1}},
        {"generic outputs named", 2, {"--map", "2,2", "--device", "2", "--outputs", "3,4", "--inputs", "3,4"}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sent = distinctChannels(c.fileChannels);
        writeWav16(dir.file("in.wav"), c.fileChannels, 48000, sent);
        std::vector<std::string> args{"record", "--virtual", loop, "--play", "in.wav", "-o", "back.wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunOutcome r = runTool(dir, args);
        ASSERT_EQ(r.status, 0) << describe(r);
        const auto back = readWav(dir.file("back.wav"));
        ASSERT_TRUE(back);
        const size_t width = c.outputs.size();
        ASSERT_EQ(back->channels, static_cast<int>(width));
        ASSERT_GE(back->frames(), kFrames + kLoopbackLag);
        for (int64_t n = 0; n < kFrames; ++n)
            for (size_t ch = 0; ch < width; ++ch) {
                const int source = c.outputs[ch];
                const int32_t expected =
                    source < 0 ? 0 : sent[static_cast<size_t>(n * c.fileChannels + source)] * 65536;
                ASSERT_EQ(back->samples[static_cast<size_t>(n + kLoopbackLag) * width + ch], expected)
                    << "frame " << n << ", channel " << ch;
            }
    }
}

// play --map: the peaks of each output are those of the file channel
// mapped to it, in the summary and in the JSON document.
TEST(ToolMap, PlayPutsEachFileChannelOnItsOutput) {
    WorkDir dir;
    const auto silence = dir.write("d.json", twoDevices("silence"));
    // Channel 1 at -6 dBFS, channel 2 at -18 dBFS.
    std::vector<int16_t> levels(static_cast<size_t>(2 * kFrames));
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = i % 2 == 0 ? 16384 : 4096;
    writeWav16(dir.file("levels.wav"), 2, 48000, levels);
    const struct {
        std::string map;
        nlohmann::json peaks;
        nlohmann::json fileChannels;
    } cases[] = {
        {"2,1", {-18.1, -6.0}, {2, 1}},
        {"1,1", {-6.0, -6.0}, {1, 1}},
        {"0,2", {nullptr, -18.1}, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        const RunOutcome r = runTool(
            dir, {"play", "levels.wav", "--virtual", silence, "--model", "ftu", "--map", c.map, "--json", "-q"});
        ASSERT_EQ(r.status, 0) << describe(r);
        const auto doc = nlohmann::json::parse(r.out);
        ASSERT_EQ(doc.at("played").size(), 1u) << r.out;
        EXPECT_EQ(doc["played"][0].at("peaksDbfs"), c.peaks) << r.out;
        EXPECT_EQ(doc["played"][0].at("fileChannels"), c.fileChannels) << r.out;
        EXPECT_EQ(doc["played"][0].at("frames"), kFrames) << r.out;
    }
    const RunOutcome text =
        runTool(dir, {"play", "levels.wav", "--virtual", silence, "--model", "ftu", "--map", "2,1"});
    ASSERT_EQ(text.status, 0) << describe(text);
    EXPECT_NE(text.err.find("of levels.wav channels 2,1 to analog 1-2\n"), std::string::npos) << text.err;
    EXPECT_NE(text.err.find("peaks -18.1 / -6.0 dBFS"), std::string::npos) << text.err;
}

// Mono recordings and maps that cannot be carried out are refused before
// any audio runs, in one line and with the status of a bad command line.
TEST(ToolChannelErrors, RefusedInTheToolsWords) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    const auto one = dir.write("one.json", R"({"devices":[{"name":"Solo","inputs":["A"],"outputs":["X","Y"]}]})");
    writeWav16(dir.file("stereo.wav"), 2, 48000, std::vector<int16_t>(2000, 100));
    writeWav16(dir.file("mono.wav"), 1, 48000, std::vector<int16_t>(1000, 100));
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"unknown side", {"record", "--virtual", desc, "--model", "ftu", "--mono", "centre"}, "unknown side 'centre'"},
        {"one input and --mono",
         {"record", "--virtual", desc, "--device", "2", "--inputs", "3", "--mono", "left"},
         "--inputs 3 names one input, which is recorded alone: leave out --mono"},
        {"one input past the device",
         {"record", "--virtual", desc, "--device", "2", "--inputs", "5"},
         "channel 5 does not exist (the device has 4)"},
        {"a device of one input",
         {"record", "--virtual", one, "--device", "1", "--inputs", "1"},
         "input 1 cannot be recorded: the device has 1 input, and audio moves in pairs"},
        {"map past the file's channels",
         {"play", "mono.wav", "--virtual", desc, "--model", "ftu", "--map", "1,2"},
         "--map 1,2 names file channel 2, but 'mono.wav' has 1 channel"},
        {"map of an odd count",
         {"play", "stereo.wav", "--virtual", desc, "--model", "ftu", "--map", "1,2,1"},
         "--map 1,2,1 names 3 output channels; outputs play in pairs"},
        {"map of more than four pairs",
         {"play", "stereo.wav", "--virtual", desc, "--model", "ftu", "--map", "1,1,1,1,1,1,1,1,1,1"},
         "the tool plays up to 8 (4 pairs)"},
        {"map shorter than the destination",
         {"play", "stereo.wav", "--virtual", desc, "--model", "ftu", "--dest", "analog14", "--map", "2,1"},
         "--map names 2 output channels, but analog 1-4 has 4: give one file channel for each output channel"},
        {"map longer than the outputs named",
         {"play", "stereo.wav", "--virtual", desc, "--device", "2", "--outputs", "1,2", "--map", "1,2,2,1"},
         "--map names 4 output channels, but --outputs 1,2 has 2"},
        {"map not numbers",
         {"play", "stereo.wav", "--virtual", desc, "--model", "ftu", "--map", "1,x"},
         "bad channel map '1,x' for --map: 'x' is not a channel number"},
        {"map with 0 in a range",
         {"play", "stereo.wav", "--virtual", desc, "--model", "ftu", "--map", "0-1,1"},
         "channel numbers start at 1 (0 alone is silence)"},
        {"map of a recording without --play",
         {"record", "--virtual", desc, "--model", "ftu", "--map", "2,1", "--seconds", "0.1"},
         "give --play FILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunOutcome r = runTool(dir, c.args);
        EXPECT_EQ(r.status, 2) << describe(r);
        EXPECT_EQ(r.err.rfind("kemoasio: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace

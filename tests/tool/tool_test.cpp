// The tool's subcommands on the virtual drivers, checked by their output and
// by the samples of the files they write.
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include "descriptions.h"
#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

constexpr int64_t kHalfSecond = 24000;

// Checks a recorded file: 32-bit PCM WAV (extensible header) at 48000 Hz holding, channel by
// channel, exactly the counter of the given device channels from frame 0.
void expectCounter(const std::string& path, const std::vector<int>& deviceChannels, int64_t frames) {
    const auto wav = readWav(path);
    ASSERT_TRUE(wav) << path << " cannot be read";
    EXPECT_EQ(wav->format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_32) << path;
    EXPECT_EQ(wav->sampleRate, 48000) << path;
    ASSERT_EQ(wav->channels, static_cast<int>(deviceChannels.size())) << path;
    ASSERT_EQ(wav->frames(), frames) << path;
    const size_t width = deviceChannels.size();
    for (int64_t n = 0; n < frames; ++n)
        for (size_t c = 0; c < width; ++c)
            ASSERT_EQ(wav->samples[static_cast<size_t>(n) * width + c], counterSample(deviceChannels[c], n))
                << path << ": frame " << n << ", channel " << c;
}

// Noise that is different on every sample and never 0.
std::vector<int16_t> noise(int64_t frames, int channels) {
    std::vector<int16_t> samples(static_cast<size_t>(frames * channels));
    uint32_t state = 12345;
    for (auto& s : samples) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768);
        if (s == 0) s = 7;
    }
    return samples;
}

}  // namespace

// Every preset of a known model is recognised as that model, in the text
// listing and in the JSON one.
TEST(ToolDevices, PresetsAreRecognisedAsTheirModels) {
    const struct {
        const char* preset;
        const char* name;
    } cases[] = {
        {"traveler", "MOTU Traveler"},       {"travelermk3", "MOTU TravelerMK3"}, {"4pre", "MOTU 4Pre"},
        {"ftu", "M-Audio Fast Track Ultra"}, {"usbpre", "Sound Devices USBPre"},  {"usbpre2", "Sound Devices USBPre2"}};
    WorkDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        const RunOutcome text = runTool(dir, {"devices", "--virtual", c.preset});
        ASSERT_EQ(text.status, 0) << describe(text);
        EXPECT_NE(text.out.find(std::string("Recognised as ") + c.name + " (--model " + c.preset + ")"),
                  std::string::npos)
            << text.out;

        const RunOutcome json = runTool(dir, {"devices", "--json", "--virtual", c.preset});
        ASSERT_EQ(json.status, 0) << describe(json);
        const auto doc = nlohmann::json::parse(json.out);  // throws, failing the test, when it is not JSON
        ASSERT_GE(doc.at("deviceCount").get<int>(), 1);
        int present = 0;
        for (const auto& model : doc.at("models")) {
            if (!model.at("present").get<bool>()) continue;
            ++present;
            if (model.at("model") != c.preset) continue;
            EXPECT_EQ(model.at("name"), c.name);
            const int device = model.at("device").get<int>();
            ASSERT_GE(device, 1);
            ASSERT_LE(device, static_cast<int>(doc.at("devices").size()));
            const auto& block = doc.at("devices").at(static_cast<size_t>(device - 1));
            EXPECT_EQ(block.at("inputs").size(), block.at("inputChannels").get<size_t>());
            // Every channel of a group is one the device has.
            for (const char* group : {"mic", "line", "spdif"})
                for (int ch : model.at(group)) EXPECT_LE(ch, block.at("inputChannels").get<int>()) << group;
        }
        EXPECT_GE(present, 1);
    }
}

TEST(ToolDevices, ListsEveryDeviceWithItsChannels) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    const RunOutcome r = runTool(dir, {"devices", "--virtual", desc});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("2 devices"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Device 2: Test Box (4 inputs, 4 outputs)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("mic      inputs 1-4"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("S/PDIF   inputs and outputs 7-8"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("in +4 D +out +4 Z"))) << r.out;
}

// --log hands the library's lines to stderr; the listing itself stays on stdout.
TEST(ToolDevices, LogPrintsTheLibrarysLines) {
    WorkDir dir;
    const RunOutcome r = runTool(dir, {"--log", "devices", "--virtual", "ftu"});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.err.find("kemoasio: virtual drivers from "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nASIO_Initialize: Successfully initialized ASIO\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nASIO_FindKemoDevice: M-Audio Fast Track Ultra Found. Device ID = 0.\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\nASIO_Terminate: Terminating ASIO operations\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("ASIO_"), std::string::npos) << r.out;
}

// Recording the counter signal gives files with exactly its samples, for
// model pairs, one file per pair or one file, and generic channel lists.
TEST(ToolRecord, CounterSignalIsRecordedExactly) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::vector<int>>> files;  // file, device channels
    } cases[] = {
        {{"--model", "ftu", "-o", "mic.wav"}, {{"mic.wav", {0, 1}}}},
        {{"--model", "ftu", "--pairs", "3-4", "-o", "mic.wav"}, {{"mic.wav", {2, 3}}}},
        {{"--model", "ftu", "--src", "line", "-o", "line.wav"}, {{"line.wav", {4, 5}}}},
        {{"--model", "ftu", "--src", "spdif", "-o", "sp.wav"}, {{"sp.wav", {6, 7}}}},
        {{"--model", "ftu", "--pairs", "all", "-o", "take.wav"},
         {{"take-mic-1-2.wav", {0, 1}}, {"take-mic-3-4.wav", {2, 3}}}},
        {{"--model", "ftu", "--pairs", "1-2,3-4", "--one-file", "-o", "all.wav"}, {{"all.wav", {0, 1, 2, 3}}}},
        {{"--device", "2", "--inputs", "3,4,1,2", "--one-file", "-o", "g.wav"}, {{"g.wav", {2, 3, 0, 1}}}},
        {{"--device", "1", "--src", "line", "--inputs", "7,8", "-o", "gl.wav"}, {{"gl.wav", {6, 7}}}},
    };
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    for (const auto& c : cases) {
        std::vector<std::string> args{"record", "--virtual", desc, "--seconds", "0.5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const RunOutcome r = runTool(dir, args);
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(r.out, "");  // progress and summary go to stderr
        EXPECT_NE(r.err.find("recorded 24000 frames"), std::string::npos) << r.err;
        for (const auto& [file, channels] : c.files) expectCounter(dir.file(file), channels, kHalfSecond);
    }
}

// On a terminal the progress is one line redrawn in place with a meter per
// channel; without one, plain lines (as every other test here sees).
TEST(ToolRecord, ProgressIsOneLineOnATerminal) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    RunSettings settings;
    settings.terminal = true;
    const RunOutcome r =
        runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "--seconds", "0.5", "-o", "t.wav"}, settings);
    ASSERT_EQ(r.status, 0) << describe(r);
    const std::string progress = r.out.substr(0, r.out.find("recorded "));
    EXPECT_GE(std::count(progress.begin(), progress.end(), '\r'), 3) << progress;
    EXPECT_NE(progress.find("\x1b[K"), std::string::npos) << progress;
    EXPECT_TRUE(std::regex_search(progress, std::regex("mic 1-2 \\[[#-]{10}\\] -[0-9.]+ \\[[#-]{10}\\] -42\\.1")))
        << progress;
    EXPECT_NE(progress.find("of 0.5 s (0.0 s left)"), std::string::npos) << progress;
}

// Ctrl-C ends an open-ended recording cleanly: exit 0 and a valid file with
// every frame up to the stop.
TEST(ToolRecord, CtrlCLeavesAValidFile) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    RunSettings settings;
    settings.interruptWhenWritten = "cut.wav";
    settings.interruptAtBytes = 44 + 8 * 4800;  // the header and a tenth of a second
    const RunOutcome r = runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "-o", "cut.wav"}, settings);
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.err.find("stopped by Ctrl-C"), std::string::npos) << r.err;
    const auto wav = readWav(dir.file("cut.wav"));
    ASSERT_TRUE(wav);
    ASSERT_GT(wav->frames(), 0);
    expectCounter(dir.file("cut.wav"), {0, 1}, wav->frames());
}

// A file played while recording comes back on the "loopback" signal 256
// frames later, every sample exactly times 65536: for a model and a generic device.
TEST(ToolPlay, PlayedSamplesComeBackBitExact) {
    const std::vector<std::string> targets[] = {
        {"--model", "ftu"},
        {"--model", "ftu", "--pairs", "all", "--one-file", "--dest", "analog14"},
        {"--device", "2", "--inputs", "1-4", "--outputs", "1-4", "--one-file"},
    };
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("loopback"));
    for (const auto& target : targets) {
        SCOPED_TRACE(testing::PrintToString(target));
        const int channels = target.size() > 2 ? 4 : 2;
        const int64_t frames = 12000;
        const auto sent = noise(frames, channels);
        writeWav16(dir.file("in.wav"), channels, 48000, sent);

        std::vector<std::string> args{"record", "--virtual", desc, "--play", "in.wav", "-o", "back.wav"};
        args.insert(args.end(), target.begin(), target.end());
        const RunOutcome r = runTool(dir, args);
        ASSERT_EQ(r.status, 0) << describe(r);
        const auto back = readWav(dir.file("back.wav"));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->channels, channels);
        ASSERT_GE(back->frames(), frames + 256);
        const size_t lead = 256 * static_cast<size_t>(channels);
        for (size_t i = 0; i < lead; ++i) ASSERT_EQ(back->samples[i], 0) << "sample " << i;
        for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(back->samples[lead + i], sent[i] * 65536) << "sample " << i;
        for (size_t i = lead + sent.size(); i < back->samples.size(); ++i)
            ASSERT_EQ(back->samples[i], 0) << "after the file, sample " << i;
    }
}

TEST(ToolPlay, PlaysAFileAndReportsIt) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("silence"));
    writeWav16(dir.file("mono.wav"), 1, 48000, noise(6000, 1));
    const RunOutcome r = runTool(dir, {"play", "mono.wav", "--virtual", desc, "--model", "ftu"});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.err.find("played 6000 frames (0.125 s) of mono.wav to analog 1-2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("underruns 0"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(" was "), std::string::npos) << "a 16-bit 48000 Hz file is played as it is\n" << r.err;
}

// The pattern comes back after whole buffers, bit-exact, on a model and on a generic device.
TEST(ToolLoopback, ReportsLatencyInWholeBuffers) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("loopback"));
    const std::vector<std::string> targets[] = {
        {"--model", "ftu"},
        {"--model", "ftu", "--pairs", "3-4", "--out-pair", "3-4"},
        {"--device", "2", "--inputs", "3,4", "--outputs", "3,4"},
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(testing::PrintToString(target));
        std::vector<std::string> args{"loopback", "--virtual", desc};
        args.insert(args.end(), target.begin(), target.end());
        const RunOutcome r = runTool(dir, args);
        ASSERT_EQ(r.status, 0) << describe(r);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex("round-trip latency: ([0-9]+) frames"))) << r.out;
        const int latency = std::stoi(m[1]);
        EXPECT_GT(latency, 0);
        EXPECT_EQ(latency % 256, 0) << latency;
        EXPECT_NE(r.out.find("whole buffer"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("bit-exact: yes"), std::string::npos) << r.out;
    }
}

// On the counter signal nothing comes back: the pattern is not found.
TEST(ToolLoopback, NoConnectionIsAnError) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    const RunOutcome r = runTool(dir, {"loopback", "--virtual", desc, "--model", "ftu"});
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find("did not come back on mic 1-2"), std::string::npos) << r.err;
}

// No options, no hardware: the Fast Track Ultra preset is found, demo.wav
// holds two seconds of the microphone pair, and nothing was dropped.
TEST(ToolDemo, RunsClean) {
    WorkDir dir;
    const RunOutcome r = runTool(dir, {"demo"});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("recorded  96000 frames (2.000 s) from mic 1-2 into demo.wav"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("played    96000 frames (2.000 s) of a 440 Hz tone to analog 1-2"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("drops     0 input overruns, 0 output underruns"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tone -6.0 dBFS"), std::string::npos) << r.err;
    const auto wav = readWav(dir.file("demo.wav"));
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_32);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->frames(), 96000);
}

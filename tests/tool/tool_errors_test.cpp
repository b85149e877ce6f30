// Every way the tool is used wrongly or meets a failure ends in one line on
// stderr that says what is wrong, and a non-zero exit status.
#include <filesystem>

#include <gtest/gtest.h>

#include "descriptions.h"
#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

// Each row is one run of the tool. Status 2 marks a mistake in what the command line says, status
// 1 a well-formed command that then meets a failure. So --virtual gone.json, which names no file,
// expects 2, while broken.json, which is found but cannot be parsed, expects 1.
struct ErrorCase {
    const char* what;
    std::vector<std::string> args;  // "DESC" stands for the description file
    int status;
    const char* message;  // must appear in the stderr line
    // Rows that end at message get default settings through this initializer; the file size limit
    // row is the one that passes its own.
    RunSettings settings{};
};

class ToolErrors : public testing::Test {
  protected:
    void SetUp() override {
        // The rows count on the shape of this description: --device 3 must be one past the last
        // device, and channel 5 one past the 4 inputs of device 2. Changing twoDevices changes
        // what they test.
        desc_ = dir_.write("d.json", twoDevices("counter"));
        // The text stops after 13 characters, with the array and the object still open, so the
        // parser fails at column 14, just past the end. The expected message quotes that column,
        // so any edit to this string shifts it.
        dir_.write("broken.json", "{\"devices\": [");
        // inputs is a number where an array of names belongs, while name and outputs have the
        // right types. The error therefore has one place to point at, devices[0].inputs.
        dir_.write("field.json", R"({"devices": [{"name": "x", "inputs": 3, "outputs": []}]})");
        writeWav16(dir_.file("ok.wav"), 2, 48000, std::vector<int16_t>(2000, 100));
        // Nine channels is one more than the 8 that play takes. The 9000 values fill whole frames,
        // 9000 / 9 = 1000, so the channel count is what the tool has to object to.
        writeWav16(dir_.file("nine.wav"), 9, 48000, std::vector<int16_t>(9000, 100));
        // The name ends in .wav but the content is plain text, so the refusal has to come from
        // reading the file, not from its extension.
        dir_.write("text.wav", "this is not audio\n");
        // Two rows use this folder, one as the file to play and one as the -o target.
        std::filesystem::create_directory(dir_.path() / "takes");
    }

    // Takes args by value because it rewrites them: the table stays as written. An argument is
    // replaced when it equals DESC as a whole. An empty list is passed on empty, since an added -q
    // would turn the row without a subcommand into a different command line.
    RunOutcome run(std::vector<std::string> args, const RunSettings& settings) {
        for (auto& a : args)
            if (a == "DESC") a = desc_;
        // -q keeps the progress of a run that fails midway off stderr: the
        // error is then all there is, and -q must not hide it.
        if (!args.empty()) args.push_back("-q");
        return runTool(dir_, args, settings);
    }

    // GoogleTest builds a new fixture for each test, but all rows run inside one test and so share
    // this folder. A row must not rely on the absence of a name that an earlier row may have
    // written.
    WorkDir dir_;
    std::string desc_;
};

}  // namespace

TEST_F(ToolErrors, OneClearLineAndNonZeroStatus) {
    RunSettings fileLimit;
    // One second of the default recording, 48000 frames of 2 channels at 4 bytes, needs 384000
    // bytes. The limit of 65536 is reached after about 8192 frames, so the failure comes while
    // recording and not when the file is created.
    fileLimit.fileSizeLimit = 64 * 1024;
    const ErrorCase cases[] = {
        {"unknown model", {"record", "--virtual", "DESC", "--model", "fastrack"}, 2, "unknown model 'fastrack'"},
        {"model not present",
         {"record", "--virtual", "DESC", "--model", "traveler", "--seconds", "1"},
         1,
         "the MOTU Traveler is not present"},
        {"no device named", {"record", "--virtual", "DESC"}, 2, "name the device"},
        {"model and device",
         {"record", "--virtual", "DESC", "--model", "ftu", "--device", "1"},
         2,
         "either --model or --device"},
        {"device out of range",
         {"record", "--virtual", "DESC", "--device", "3"},
         2,
         "there is no device 3 (devices are numbered 1 to 2)"},
        {"negative device", {"record", "--virtual", "DESC", "--device", "-1"}, 2, "there is no device -1"},
        {"output pair past the outputs",
         {"loopback", "--virtual", "DESC", "--model", "ftu", "--out-pair", "9-10"},
         2,
         "the analog outputs of the M-Audio Fast Track Ultra are the pairs 1-2, 3-4, 5-6, not 9-10"},
        {"odd channel list",
         {"record", "--virtual", "DESC", "--device", "2", "--inputs", "1,2,3"},
         2,
         "give an even number"},
        {"channel list not numbers",
         {"record", "--virtual", "DESC", "--device", "2", "--inputs", "1,two"},
         2,
         "'two' is not a channel number"},
        {"channel out of range",
         {"record", "--virtual", "DESC", "--device", "2", "--inputs", "5,6"},
         2,
         "channel 5 does not exist (the device has 4)"},
        {"channel twice",
         {"record", "--virtual", "DESC", "--device", "2", "--inputs", "1,1"},
         2,
         "channel 1 is named twice"},
        {"pair the source lacks",
         {"record", "--virtual", "DESC", "--model", "ftu", "--src", "line", "--pairs", "3-4"},
         2,
         "the line inputs of the M-Audio Fast Track Ultra are the pair 1-2, not 3-4"},
        {"source the model lacks",
         {"record", "--virtual", "DESC", "--model", "ftu", "--src", "aesebu"},
         2,
         "has no AES/EBU inputs"},
        {"bad pair list", {"record", "--virtual", "DESC", "--model", "ftu", "--pairs", "2-3"}, 2, "bad pair list"},
        {"bad seconds", {"record", "--virtual", "DESC", "--model", "ftu", "--seconds", "0"}, 2, "--seconds must be"},
        {"destination too small",
         {"play", "ok.wav", "--virtual", "DESC", "--model", "ftu", "--dest", "analog18"},
         2,
         "cannot play to analog 1-8"},
        {"missing file",
         {"play", "nothing.wav", "--virtual", "DESC", "--model", "ftu"},
         1,
         "cannot read 'nothing.wav': No such file or directory"},
        {"a folder to play",
         {"play", "takes", "--virtual", "DESC", "--model", "ftu"},
         1,
         "cannot read 'takes': it is a folder, not an audio file"},
        {"a folder to record into",
         {"record", "--virtual", "DESC", "--model", "ftu", "--seconds", "0.1", "-o", "takes"},
         1,
         "cannot create 'takes': it is a folder; give a file name"},
        {"one channel", {"loopback", "--virtual", "DESC", "--device", "2", "--inputs", "1"}, 2, ": 1 channel given;"},
        {"not audio",
         {"play", "text.wav", "--virtual", "DESC", "--model", "ftu"},
         1,
         "'text.wav' is not an audio file"},
        {"more channels than four pairs",
         {"play", "nine.wav", "--virtual", "DESC", "--model", "ftu"},
         1,
         "'nine.wav' has 9 channels; play takes 1 to 8"},
        {"FLAC of 32-bit samples",
         {"record", "--virtual", "DESC", "--model", "ftu", "--bits", "32", "-o", "x.flac"},
         2,
         "FLAC holds 16- or 24-bit samples"},
        {"unknown format",
         {"record", "--virtual", "DESC", "--model", "ftu", "--format", "mp3"},
         2,
         "unknown format 'mp3'"},
        {"several files to stdout",
         {"record", "--virtual", "DESC", "--model", "ftu", "--pairs", "all", "-o", "-"},
         2,
         "give --one-file"},
        {"mistyped subcommand", {"devics"}, 2, "did you mean 'devices'?"},
        {"help of no subcommand", {"help", "recrod"}, 2, "did you mean 'record'?"},
        {"unwritable folder",
         {"record", "--virtual", "DESC", "--model", "ftu", "--seconds", "0.1", "-o", "no/such/x.wav"},
         1,
         "cannot create 'no/such/x.wav': No such file or directory"},
        {"disk full",
         {"record", "--virtual", "DESC", "--model", "ftu", "--seconds", "0.1", "-o", "/dev/full"},
         1,
         "No space left on device"},
        {"file size limit mid-recording",
         {"record", "--virtual", "DESC", "--model", "ftu", "--seconds", "1", "-o", "big.wav"},
         1,
         "writing 'big.wav' failed after",
         fileLimit},
        {"unknown preset",
         {"devices", "--virtual", "nosuchmodel"},
         2,
         "--virtual 'nosuchmodel' is neither a file nor a preset"},
        {"missing description", {"devices", "--virtual", "gone.json"}, 2, "cannot read the virtual driver description"},
        {"broken description",
         {"devices", "--virtual", "broken.json"},
         1,
         "broken.json: (document): not valid JSON at line 1, column 14"},
        {"description with a wrong field",
         {"devices", "--virtual", "field.json"},
         1,
         "field.json: devices[0].inputs: expected an array of channel names"},
        {"unknown option", {"devices", "--colour"}, 2, "--colour"},
        {"no subcommand", {}, 2, "give a subcommand: help, devices, record, play, loopback, demo"},
    };
    // The checks below are EXPECT, not ASSERT, so a row that fails does not keep the later rows
    // from running.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunOutcome r = run(c.args, c.settings);
        // On POSIX a write past the file size limit raises SIGXFSZ, which by default ends the
        // process. The tool has to outlive it to print its line and choose its own status.
        EXPECT_EQ(r.signal, 0) << "ended by a signal";
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // A fragment is enough here, so rows can leave out the parts that vary, such as how much
        // was written before big.wav hit its limit.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // rfind with position 0 can match at the start alone, so this is a test for a prefix;
        // empty stderr gives npos and fails.
        EXPECT_EQ(r.err.rfind("kemoasio: ", 0), 0u) << r.err;
        // Exactly one newline: a second line fails, and so does a message that does not end its
        // line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

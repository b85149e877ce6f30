// The help and the refusals speak the tool's own words: `help` is the
// top-level help, a mistyped option gets a suggestion, CLI11's wordings are
// replaced, --device takes a name, and a description file that cannot be
// read is named as such.
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "descriptions.h"
#include "tool_run.h"

using namespace kemo::tooltest;

// Compares two ways of asking for the same text, then checks landmarks in it, so the wording
// between them can change without breaking the test.
TEST(ToolHelp, HelpIsTheTopLevelHelp) {
    WorkDir dir;
    const RunOutcome help = runTool(dir, {"help"});
    const RunOutcome flag = runTool(dir, {"--help"});
    ASSERT_EQ(help.status, 0);
    // The whole output is compared, so the checks on help.out below hold for --help as well.
    EXPECT_EQ(help.out, flag.out);
    EXPECT_EQ(help.out.rfind("kemoasio: record from and play to multichannel audio interfaces through KemoASIO\n", 0),
              0u)
        << help.out;
    EXPECT_NE(help.out.find("\nUsage: kemoasio [OPTIONS] SUBCOMMAND\n"), std::string::npos) << help.out;
    // The line break, the two spaces before the name and the space after it tie the match to an
    // entry in the subcommand list. The bare word would also be found in running text, as "record"
    // is in the title line.
    for (const char* sub : {"devices", "record", "play", "loopback", "demo"})
        EXPECT_NE(help.out.find("\n  " + std::string(sub) + " "), std::string::npos) << sub << "\n" << help.out;
    const RunOutcome devices = runTool(dir, {"help", "devices"});
    EXPECT_NE(devices.out.find("List every device: its channels, the stream settings (rate, buffer size, sample "
                               "formats), and the known models found\n"),
              std::string::npos)
        << devices.out;
}

// Each refusal is one line in the tool's words, with status 2.
TEST(ToolHelp, RefusalsInTheToolsOwnWords) {
    // The rows name no description file, so each refusal must come from the command line alone.
    // Several rows work as pairs: --modle=ftu must be reported without its value, exactly like
    // --modle ftu; --jsn is close enough to get a suggestion and --colour is not; --s begins three
    // options and is ambiguous, while --secondss begins none and is unknown; 1:75 looks like the
    // accepted 1:30 and is still refused.
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"record", "--modle", "ftu"},
         "kemoasio: unknown option '--modle' for record; did you mean '--model'? (see kemoasio help record)"},
        {{"record", "--modle=ftu"},
         "kemoasio: unknown option '--modle' for record; did you mean '--model'? (see kemoasio help record)"},
        {{"devices", "--jsn"},
         "kemoasio: unknown option '--jsn' for devices; did you mean '--json'? (see kemoasio help devices)"},
        {{"devices", "--colour"}, "kemoasio: unknown option '--colour' for devices (see kemoasio help devices)"},
        {{"record", "-x"}, "kemoasio: unknown option '-x' for record (see kemoasio help record)"},
        {{"record", "--seconds", "abc"},
         "kemoasio: --seconds: 'abc' is not a duration: give seconds (90, 1.5), 90s, 500ms, 2m or 1:30 (see kemoasio "
         "help record)"},
        {{"loopback", "--repeat", "x"}, "kemoasio: --repeat: 'x' is not a whole number (see kemoasio help loopback)"},
        {{"record", "--s", "1"},
         "kemoasio: '--s' is the beginning of several options of record: --src, --seconds, --split; give more of the "
         "name (see kemoasio help record)"},
        {{"record", "--secondss", "1"},
         "kemoasio: unknown option '--secondss' for record; did you mean '--seconds'? (see kemoasio help record)"},
        {{"record", "--seconds"}, "kemoasio: --seconds needs a value (see kemoasio help record)"},
        {{"record", "--seconds", "1:75"},
         "kemoasio: --seconds: '1:75' is not a duration: give seconds (90, 1.5), 90s, 500ms, 2m or 1:30 (see kemoasio "
         "help record)"},
        {{"record", "--one-file=x"}, "kemoasio: --one-file takes no value, not 'x' (see kemoasio help record)"},
        {{"record", "--model", "ftu", "--model", "traveler"},
         "kemoasio: --model is given more than once (see kemoasio help record)"},
        {{"play"}, "kemoasio: play needs its file argument (see kemoasio help play)"},
        {{"play", "a.wav", "b.wav"}, "kemoasio: unexpected argument 'b.wav' for play (see kemoasio help play)"},
        {{"completion"}, "kemoasio: completion needs its shell argument (see kemoasio help completion)"},
        {{"completion", "fish"},
         "kemoasio: shell: unknown shell 'fish' (shells: bash, zsh) (see kemoasio help completion)"},
        {{},
         "kemoasio: give a subcommand: help, devices, record, play, loopback, demo, completion (see kemoasio help)"},
    };
    WorkDir dir;
    for (const auto& c : cases) {
        // Rows have no title, so the joined arguments identify a failing one; the row without
        // arguments gives an empty trace.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const RunOutcome r = runTool(dir, c.args);
        EXPECT_EQ(r.status, 2);
        // Compares all of stderr, so an extra line or a usage text after the refusal fails too.
        EXPECT_EQ(r.err, c.line + "\n");
    }
}

// --device by number, whole name or a unique part of it, in any case.
TEST(ToolHelp, DeviceByName) {
    WorkDir dir;
    // Two devices more, of one name, as two interfaces of one model are.
    std::string devices = twoDevices("counter");
    // The same object goes in twice, which makes a name that is whole and still ambiguous.
    const std::string twin = R"({"name":"Twin","inputs":["A","B"],"outputs":["C","D"],"signal":"counter"})";
    // Inserts before the last ']' of the text, which must be the one that closes the devices
    // array. The twins land at the end as devices 3 and 4, so the first two keep their numbers.
    devices.insert(devices.rfind(']'), "," + twin + "," + twin);
    const auto desc = dir.write("d.json", devices);
    // The rows also fix which reading wins. "2" occurs in "M-Audio USB 2.0 ASIO" yet selects
    // device 2, so a number is tried before a name, and "5" is refused as a number out of range.
    // "o" is in the names of devices 1 and 2 but not in "Twin", so two devices are listed. "Twin"
    // matches two devices in full, and "4" is then the way to reach the second.
    const struct {
        std::string device;
        int status;
        std::string text;  // in stderr
    } cases[] = {
        {"2", 0, "  from Test Box (device 2), peaks"},
        {"Test Box", 0, "  from Test Box (device 2), peaks"},
        {"box", 0, "  from Test Box (device 2), peaks"},
        {"usb 2.0", 0, "  from M-Audio USB 2.0 ASIO (device 1), peaks"},
        {"o", 2,
         "kemoasio: --device 'o' fits several devices: 1 'M-Audio USB 2.0 ASIO', 2 'Test Box'; give more of the name, "
         "or the number\n"},
        {"nosuch", 2,
         "kemoasio: no device is named 'nosuch' (devices: 1 'M-Audio USB 2.0 ASIO', 2 'Test Box', 3 'Twin', 4 "
         "'Twin')\n"},
        {"5", 2, "kemoasio: there is no device 5 (devices are numbered 1 to 4)\n"},
        {"Twin", 2, "kemoasio: --device 'Twin' names 2 devices: 3 'Twin', 4 'Twin'; give the number\n"},
        {"4", 0, "  from Twin (device 4), peaks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const RunOutcome r =
            runTool(dir, {"record", "--virtual", desc, "--device", c.device, "--seconds", "0.1", "-o", "x.wav"});
        EXPECT_EQ(r.status, c.status) << r.err;
        // A successful run prints a summary with varying parts, so a fragment is looked for; a
        // refusal must be the whole of stderr, which is why those texts end in a line break.
        if (c.status == 0)
            EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, c.text);
    }
}

// KEMOASIO_VIRTUAL_DRIVERS naming no file, or a folder: the line says so
// (not the audio back end's failure to start).
TEST(ToolHelp, UnreadableDescriptionIsNamed) {
    WorkDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    // The first name is never created and the second is the folder made above. Both are relative,
    // so they depend on the cd in the command, and they stand there unquoted, so a value with
    // spaces would need quoting.
    for (const auto& [value, why] : std::vector<std::pair<std::string, std::string>>{{"missing.json", "no such file"},
                                                                                     {"folder", "it is a folder"}}) {
        SCOPED_TRACE(value);
        // The variable is set for this one command, which leaves the environment of the test
        // process alone. The tool's exit status goes through status.txt because the closing echo
        // sets the shell's own status.
        const std::string command = "cd '" + dir.path().string() + "' && KEMOASIO_VIRTUAL_DRIVERS=" + value + " '" +
                                    KEMOASIO_TOOL + "' devices 2>err.txt; echo $? >status.txt";
        // Zero here says that the shell ran to its end, not that the tool succeeded; the tool is
        // expected to exit with 2.
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(slurp(dir.file("status.txt")), "2\n");
        EXPECT_EQ(slurp(dir.file("err.txt")), "kemoasio: cannot read the virtual driver description '" + value +
                                                  "' (KEMOASIO_VIRTUAL_DRIVERS): " + why + "\n");
    }
}

// Long options by an unambiguous beginning, -d and the forms of a duration:
// each recording lasts what its options say.
TEST(ToolHelp, PrefixesAndDurationsAreTaken) {
    // Frames are seconds times the rate of 48000: 50ms gives 0.05 * 48000 = 2400, 0:00.15 gives
    // 7200, and 0.001m is 0.06 s, so 2880. --sec is long enough to mean --seconds alone, where --s
    // would also fit --src and --split.
    const struct {
        std::vector<std::string> args;
        int64_t frames;
    } cases[] = {
        {{"-d", "0.1"}, 4800},     {{"--seconds", "50ms"}, 2400},    {{"--sec=0:00.15"}, 7200},
        {{"--dur", "0.1s"}, 4800}, {{"--duration", "0.001m"}, 2880},
    };
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // --virt and --mod are shortened too, so each row tests prefixes even when its own option
        // is written in full.
        std::vector<std::string> args{"record", "--virt", desc, "--mod", "ftu", "-q", "-o", "take.wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunOutcome r = runTool(dir, args);
        ASSERT_EQ(r.status, 0) << describe(r);
        const auto wav = readWav(dir.file("take.wav"));
        ASSERT_TRUE(wav);
        // Every row records to take.wav, and a shorter take follows a longer one (2400 frames
        // after 4800), so a file that kept its old tail would show up here.
        EXPECT_EQ(wav->frames(), c.frames);
    }
}

// With one device --device may be left out; with several it may not.
TEST(ToolHelp, TheOnlyDeviceNeedsNoName) {
    WorkDir dir;
    // The line break inside the raw string falls between two JSON members, where white space has
    // no meaning.
    const auto one = dir.write("one.json", R"({"devices":[{"name":"Solo","inputs":["A","B"],"outputs":["C","D"],
                                              "signal":"counter"}]})");
    const RunOutcome r = runTool(dir, {"record", "--virtual", one, "--seconds", "0.1", "-o", "x.wav"});
    ASSERT_EQ(r.status, 0) << describe(r);
    // The match runs across a line break, so it also fixes that the device line follows directly
    // after the file line. With neither --device nor --inputs given, the tool has chosen device 1
    // and its inputs 1-2.
    EXPECT_NE(r.err.find("of in 1-2 into x.wav\n  from Solo (device 1), peaks"), std::string::npos) << r.err;
    const auto two = dir.write("two.json", twoDevices("counter"));
    // The same command with a second device in the description: the description is what turns
    // success into a refusal.
    const RunOutcome refused = runTool(dir, {"record", "--virtual", two, "--seconds", "0.1", "-o", "x.wav"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("name the device: --model MODEL"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--device N (2 devices;"), std::string::npos) << refused.err;
}

// The summaries of record and play fit 80 columns, with the Fast Track
// Ultra's name and the pair files' names.
TEST(ToolHelp, SummariesFitEightyColumns) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("loopback"));
    // 9600 values in 2 channels are 4800 frames, 0.1 s at 48000, which keeps both runs short.
    writeWav16(dir.file("tone.wav"), 2, 48000, std::vector<int16_t>(9600, 1000));
    // No --seconds is given, so the recording has to end by itself. The long base name is there to
    // strain the width: a pair file such as a-long-session-name-mic-1-2.wav takes 31 of the 80
    // columns by itself.
    const RunOutcome record = runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "--pairs", "all", "--play",
                                            "tone.wav", "-o", "a-long-session-name.wav"});
    ASSERT_EQ(record.status, 0) << describe(record);
    const RunOutcome play = runTool(dir, {"play", "tone.wav", "--virtual", desc, "--model", "ftu"});
    ASSERT_EQ(play.status, 0) << describe(play);
    int summaryLines = 0;
    for (const std::string& err : {record.err, play.err}) {
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);) {
            // Progress lines start with the subcommand and a space. They are neither measured nor
            // counted, so a summary line that began the same way would escape the check.
            if (line.rfind("record ", 0) == 0 || line.rfind("play ", 0) == 0) continue;  // the progress
            ++summaryLines;
            // size() counts bytes, which equals columns as long as the line is plain ASCII;
            // getline has already removed the line break.
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
    // Without a minimum, runs that printed no summary would pass, since the loop would have
    // nothing to measure. The count covers both runs together.
    EXPECT_GE(summaryLines, 8) << record.err << play.err;
}

// --list-formats says what this build records into and plays, and needs no subcommand.
TEST(ToolHelp, ListFormats) {
    WorkDir dir;
    const RunOutcome r = runTool(dir, {"--list-formats"});
    ASSERT_EQ(r.status, 0) << describe(r);
    // The entries that end in a line break fix the rest of their line, so flac must stop at 24, in
    // step with the refusal of 32-bit FLAC. The last one is cut short and leaves the remainder of
    // the libsndfile name open.
    for (const char* line : {"  wav    16, 24, 32, float\n", "  flac   16, 24\n", "  w64    16, 24, 32, float\n",
                             "  rf64   16, 24, 32, float\n", "  WAV (Microsoft) (.wav)\n", "  FLAC (Free Lossless"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
}

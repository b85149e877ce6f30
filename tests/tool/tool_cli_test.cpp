// How the tool behaves as a command-line program: file formats in and out,
// stdout and stdin as audio streams, -q, SIGTERM, the progress line on
// narrow terminals, --version and the help.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "descriptions.h"
#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

// Writes interleaved 32-bit samples into a file of any libsndfile format.
void writeFile(const std::string& path, int format, int channels, int rate, const std::vector<int32_t>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_write_int(file, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

std::vector<int32_t> noise32(size_t count) {
    std::vector<int32_t> samples(count);
    uint32_t state = 99;
    for (auto& s : samples) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<int32_t>(state | 0x10000u);  // never 0 in the top 16 bits' neighbourhood
    }
    return samples;
}

}  // namespace

// play takes what people have: other sample formats, other rates, odd
// channel counts, and the files record writes; the summary says what was
// changed on the way.
TEST(ToolFormats, PlayConvertsAndResamples) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("loopback"));
    const std::vector<std::string> target{"--model", "ftu", "--pairs", "all", "--one-file", "--dest", "analog14"};
    const auto recordWhilePlaying = [&](const std::string& file) {
        std::vector<std::string> args{"record", "--virtual", desc, "--play", file, "-o", "back.wav"};
        args.insert(args.end(), target.begin(), target.end());
        return runTool(dir, args);
    };
    const size_t lead = 256 * 4;  // the loopback's 256 frames, 4 channels

    {
        SCOPED_TRACE("24-bit FLAC, three channels");
        const int64_t frames = 6000;
        const auto sent = noise32(static_cast<size_t>(frames) * 3);
        writeFile(dir.file("three.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 3, 48000, sent);
        const RunOutcome r = recordWhilePlaying("three.flac");
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.err.find("(converted from Signed 24 bit PCM)"), std::string::npos) << r.err;
        const auto back = readWav(dir.file("back.wav"));
        ASSERT_TRUE(back);
        ASSERT_GE(back->frames(), frames + 256);
        for (int64_t n = 0; n < frames; ++n) {
            const size_t at = lead + static_cast<size_t>(n) * 4;
            // The top 24 bits (libsndfile's writer keeps those) played
            // rounded to 16; the fourth channel, which the file lacks, silent.
            for (size_t ch = 0; ch < 3; ++ch)
                ASSERT_EQ(back->samples[at + ch], keptIn(sent[static_cast<size_t>(n) * 3 + ch] & ~0xff, 16))
                    << "frame " << n << " channel " << ch;
            ASSERT_EQ(back->samples[at + 3], 0) << "frame " << n;
        }
    }
    {
        SCOPED_TRACE("44100 Hz tone");
        // 0.5 s of 1 kHz at 44100 Hz becomes 0.5 s of 1 kHz at 48000 Hz.
        std::vector<int32_t> tone(22050);
        for (size_t n = 0; n < tone.size(); ++n)
            tone[n] = static_cast<int32_t>(
                std::lround(0.5 * 2147483647.0 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(n) / 44100.0)));
        writeFile(dir.file("cd.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, tone);
        const RunOutcome r = recordWhilePlaying("cd.wav");
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.err.find("resampled from 44100 Hz"), std::string::npos) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m, std::regex("played ([0-9]+) frames of cd.wav"))) << r.err;
        // 22050 frames at 44100 Hz make 24000 at 48000 Hz, not one more.
        EXPECT_EQ(std::stoi(m[1]), 24000);
        const auto back = readWav(dir.file("back.wav"));
        ASSERT_TRUE(back);
        // Rising zero crossings of channel 1 over 0.4 s in the middle: 400 at 1 kHz.
        int crossings = 0;
        int32_t peak = 0;
        for (size_t n = 256 + 2400; n < 256 + 2400 + 19200; ++n) {
            const int32_t a = back->samples[n * 4];
            const int32_t b = back->samples[(n + 1) * 4];
            if (a < 0 && b >= 0) ++crossings;
            peak = std::max(peak, std::abs(b));
            ASSERT_EQ(back->samples[n * 4 + 1], a) << "a mono file plays on both channels of its pair";
        }
        EXPECT_NEAR(crossings, 400, 2);
        EXPECT_NEAR(peak / 2147483648.0, 0.5, 0.01);
    }
    {
        SCOPED_TRACE("a file that record wrote");
        ASSERT_EQ(
            runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "--seconds", "0.1", "-o", "take.wav"}).status,
            0);
        const RunOutcome r = runTool(dir, {"play", "take.wav", "--virtual", desc, "--model", "ftu"});
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.err.find("played 4800 frames"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("take.wav was converted from Signed 32 bit PCM"), std::string::npos) << r.err;
    }
}

// -o - puts the audio on stdout and every line on stderr; play - reads
// stdin; the two make a pipe.
TEST(ToolStreams, RecordToStdoutAndPlayFromStdin) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    const RunOutcome r = runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "--seconds", "0.25", "-o", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("into stdout"), std::string::npos) << r.err;
    const std::string path = dir.write("stream.wav", r.out);
    const auto wav = readWav(path);
    ASSERT_TRUE(wav) << "stdout is no audio file";
    ASSERT_EQ(wav->channels, 2);
    ASSERT_EQ(wav->frames(), 12000);
    for (int64_t n = 0; n < 12000; ++n)
        ASSERT_EQ(wav->samples[static_cast<size_t>(n) * 2 + 1], counterSample(1, n)) << "frame " << n;

    RunSettings fromFile;
    fromFile.stdinFile = "stream.wav";
    const RunOutcome play = runTool(dir, {"play", "-", "--virtual", desc, "--model", "ftu"}, fromFile);
    ASSERT_EQ(play.status, 0) << describe(play);
    EXPECT_NE(play.err.find("played 12000 frames (0.250 s) of stdin"), std::string::npos) << play.err;

    // A real pipe, where nothing can be sought, in each sample format.
    for (const std::string bits : {"16", "24", "float"}) {
        SCOPED_TRACE(bits);
        const std::string tool = KEMOASIO_TOOL;
        const std::string command = "cd '" + dir.path().string() + "' && '" + tool + "' record --virtual '" + desc +
                                    "' --model ftu --seconds 0.25 --bits " + bits + " -o - -q | '" + tool +
                                    "' play - --virtual '" + desc + "' --model ftu 2> piped.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << slurp(dir.file("piped.txt"));
        EXPECT_NE(slurp(dir.file("piped.txt")).find("played 12000 frames (0.250 s) of stdin"), std::string::npos)
            << slurp(dir.file("piped.txt"));
    }
}

TEST(ToolStreams, QuietLeavesOnlyTheFiles) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    const RunOutcome r =
        runTool(dir, {"record", "-q", "--virtual", desc, "--model", "ftu", "--seconds", "0.2", "-o", "q.wav"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const auto wav = readWav(dir.file("q.wav"));
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->frames(), 9600);
}

// SIGTERM stops as Ctrl-C does, the file finished, and says which signal it was.
TEST(ToolStreams, SigtermFinishesTheFile) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    RunSettings settings;
    settings.interruptWhenWritten = "t.wav";
    settings.interruptAtBytes = 48000;
    settings.interruptSignal = 15;
    const RunOutcome r = runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "-o", "t.wav"}, settings);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 143) << describe(r);
    EXPECT_NE(r.err.find("stopped by SIGTERM after"), std::string::npos) << r.err;
    const auto wav = readWav(dir.file("t.wav"));
    ASSERT_TRUE(wav);
    ASSERT_GT(wav->frames(), 6000);
    const int64_t last = wav->frames() - 1;
    EXPECT_EQ(wav->samples[static_cast<size_t>(last) * 2], counterSample(0, last));
}

// On 80 and 60 columns, every redraw of the progress line fits and still
// shows both pairs' levels; the last one says its peaks are the whole run's.
TEST(ToolProgress, FitsNarrowTerminals) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    for (const unsigned short columns : {static_cast<unsigned short>(80), static_cast<unsigned short>(60)}) {
        SCOPED_TRACE(columns);
        RunSettings settings;
        settings.terminal = true;
        settings.columns = columns;
        const RunOutcome r = runTool(
            dir, {"record", "--virtual", desc, "--model", "ftu", "--pairs", "all", "--seconds", "0.5", "-o", "n.wav"},
            settings);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string progress = r.out.substr(0, r.out.find("recorded "));
        std::vector<std::string> lines;
        std::string current;
        for (char ch : progress) {
            if (ch == '\r' || ch == '\n') {
                if (!current.empty()) lines.push_back(current);
                current.clear();
            } else {
                current += ch;
            }
        }
        ASSERT_GE(lines.size(), 3u) << progress;
        const std::regex levels("1-2 (\\[[#-]+\\] )?-?[0-9.]+ (\\[[#-]+\\] )?-42(\\.1)?  ?(mic )?3-4 ");
        for (std::string line : lines) {
            const size_t erase = line.find("\x1b[K");
            ASSERT_NE(erase, std::string::npos) << line;
            line.erase(erase);
            EXPECT_LT(line.size(), columns) << line;
            EXPECT_TRUE(std::regex_search(line, levels)) << line;
        }
        EXPECT_NE(lines.back().find("peaks:"), std::string::npos) << lines.back();
    }
}

TEST(ToolCommandLine, VersionAndHelp) {
    WorkDir dir;
    const RunOutcome version = runTool(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("kemoasio [0-9]+\\.[0-9]+\\.[0-9.]+\n"))) << version.out;

    // Each subcommand's help, by --help and by 'help SUBCOMMAND', names the
    // common options, the environment variable and the exit statuses.
    for (const std::string sub : {"devices", "record", "play", "loopback", "demo"}) {
        SCOPED_TRACE(sub);
        const RunOutcome byFlag = runTool(dir, {sub, "--help"});
        const RunOutcome byHelp = runTool(dir, {"help", sub});
        EXPECT_EQ(byFlag.status, 0);
        EXPECT_EQ(byHelp.status, 0);
        EXPECT_EQ(byFlag.out, byHelp.out);
        for (const char* text : {"--virtual", "--log", "-q,--quiet", "KEMOASIO_VIRTUAL_DRIVERS", "Exit status:", "143"})
            EXPECT_NE(byHelp.out.find(text), std::string::npos) << text << "\n" << byHelp.out;
    }
    const RunOutcome record = runTool(dir, {"help", "record"});
    for (const char* choices :
         {"{traveler,travelermk3,4pre,ftu,usbpre,usbpre2}", "{wav,flac,w64,rf64}", "{16,24,32,float}"})
        EXPECT_NE(record.out.find(choices), std::string::npos) << choices;
}

TEST(ToolDevicesList, StreamSettingsAndNoDevice) {
    WorkDir dir;
    const RunOutcome ftu = runTool(dir, {"devices", "--virtual", "ftu"});
    ASSERT_EQ(ftu.status, 0) << describe(ftu);
    EXPECT_NE(
        ftu.out.find("  stream 48000 Hz, 256-frame buffers (5.3 ms), inputs 32-bit integer, outputs 16-bit integer\n"),
        std::string::npos)
        << ftu.out;

    const auto none = dir.write("none.json", R"({"devices": []})");
    const RunOutcome empty = runTool(dir, {"devices", "--virtual", none});
    ASSERT_EQ(empty.status, 0) << describe(empty);
    EXPECT_NE(empty.out.find("0 devices\nNo audio device was found"), std::string::npos) << empty.out;
    EXPECT_NE(empty.out.find("--virtual ftu"), std::string::npos) << empty.out;
}

// --repeat measures again, stopping and starting the stream; --wait runs the
// stream first and leaves the latency as it is.
TEST(ToolLoopback, RepeatAndWait) {
    WorkDir dir;
    const RunOutcome r = runTool(dir, {"loopback", "--virtual", "generic-loopback", "--device", "1", "--inputs", "7,8",
                                       "--outputs", "7,8", "--repeat", "3", "--wait", "0.3"});
    ASSERT_EQ(r.status, 0) << describe(r);
    for (int round = 1; round <= 3; ++round)
        EXPECT_NE(r.out.find("round " + std::to_string(round) + ": round-trip latency: 256 frames"), std::string::npos)
            << r.out;
    EXPECT_EQ(r.out.find("round 4"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("connect out 7-8 to in 7-8 within 0.3 s"), std::string::npos) << r.err;
}

// On the real back end with no JACK server to reach, libjack (and, on a
// machine without sound cards, libasound) print their complaints on
// stderr: only --log lets them through.
TEST(ToolDevicesList, BackendChatterOnlyWithLog) {
    WorkDir dir;
    const char* saved = std::getenv("JACK_DEFAULT_SERVER");
    const std::string previous = saved ? saved : "";
    ::setenv("JACK_DEFAULT_SERVER", "kemoasio-no-such-server", 1);
    const RunOutcome quiet = runTool(dir, {"devices"});
    const RunOutcome loud = runTool(dir, {"devices", "--log"});
    if (saved)
        ::setenv("JACK_DEFAULT_SERVER", previous.c_str(), 1);
    else
        ::unsetenv("JACK_DEFAULT_SERVER");
    EXPECT_EQ(quiet.status, 0) << describe(quiet);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(loud.status, 0) << describe(loud);
    EXPECT_NE(loud.err.find("jack server is not running"), std::string::npos) << loud.err;
}

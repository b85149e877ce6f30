// play never plays nothing: a rate the resampler cannot bring to 48000 Hz
// is refused with a line naming it and the range, the edges of the range
// play; FLAC on stdin plays from a redirected file and is refused with the
// reason from a pipe.
#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

#include "descriptions.h"
#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

void put(std::string& out, uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) out += static_cast<char>((v >> (8 * b)) & 0xff);
}

// A 16-bit mono WAV file at any rate the header can say (libsndfile itself
// would refuse to write some of them), holding `frames` samples of a square
// wave at -6 dBFS.
std::string wavAtRate(uint32_t rate, uint32_t frames) {
    std::string h = "RIFF";
    put(h, 36 + frames * 2, 4);
    h += "WAVEfmt ";
    put(h, 16, 4);
    put(h, 1, 2);
    put(h, 1, 2);
    put(h, rate, 4);
    put(h, rate * 2, 4);
    put(h, 2, 2);
    put(h, 16, 2);
    h += "data";
    put(h, frames * 2, 4);
    for (uint32_t n = 0; n < frames; ++n) put(h, (n / 4) % 2 ? 0xc000u : 0x4000u, 2);
    return h;
}

}  // namespace

TEST(ToolPlayRates, RatesBeyondTheResamplerAreRefusedByName) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    for (const uint32_t rate : {1u, 2u, 100u, 187u, 12288001u, 2147483647u}) {
        SCOPED_TRACE(rate);
        dir.write("r.wav", wavAtRate(rate, 64));
        const RunOutcome r = runTool(dir, {"play", "r.wav", "--virtual", desc, "--model", "ftu"});
        EXPECT_EQ(r.status, 1) << describe(r);
        EXPECT_EQ(r.err, "kemoasio: 'r.wav' is at " + std::to_string(rate) +
                             " Hz; play resamples from 188 to 12288000 Hz to 48000 Hz\n");
    }
}

// The edges of the range play, for the length the file lasts: exactly the
// frames the rate conversion gives, no frame more.
TEST(ToolPlayRates, TheEdgesOfTheRangePlay) {
    const struct {
        uint32_t rate, frames;
        int playedFrames;  // at 48000 Hz
    } cases[] = {{188, 188, 48000}, {12288000, 122880, 480}};
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        dir.write("r.wav", wavAtRate(c.rate, c.frames));
        const RunOutcome r = runTool(dir, {"play", "r.wav", "--virtual", desc, "--model", "ftu"});
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.err.find("r.wav was resampled from " + std::to_string(c.rate) + " Hz"), std::string::npos) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m, std::regex("played ([0-9]+) frames"))) << r.err;
        EXPECT_EQ(std::stoi(m[1]), c.playedFrames);
    }
}

TEST(ToolPlayRates, FlacOnStdinFromAFileOrAPipe) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    ASSERT_EQ(
        runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "--seconds", "0.2", "-o", "s.flac", "-q"}).status,
        0);
    RunSettings redirected;
    redirected.stdinFile = "s.flac";
    const RunOutcome fromFile = runTool(dir, {"play", "-", "--virtual", desc, "--model", "ftu"}, redirected);
    ASSERT_EQ(fromFile.status, 0) << describe(fromFile);
    EXPECT_NE(fromFile.err.find("played 9600 frames (0.200 s) of stdin"), std::string::npos) << fromFile.err;

    const std::string command = "cd '" + dir.path().string() + "' && cat s.flac | '" + KEMOASIO_TOOL +
                                "' play - --virtual '" + desc + "' --model ftu 2>err.txt; echo $? >status.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(slurp(dir.file("status.txt")), "1\n");
    EXPECT_EQ(slurp(dir.file("err.txt")),
              "kemoasio: FLAC cannot be read from a pipe on stdin (libsndfile's FLAC reader seeks in the file): give "
              "the file's name, or redirect it: kemoasio play - < file.flac\n");
}

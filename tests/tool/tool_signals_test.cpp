// No recording is lost to the way a run ends: SIGHUP (a closed terminal)
// stops as SIGTERM does, a SIGKILL leaves a file that reads up to the last
// header update, and a closed pipe on stdout ends the run with a line and
// its own status instead of a silent death.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <signal.h>

#include <gtest/gtest.h>

#include "descriptions.h"
#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

// Every frame of channel 0 holds the counter, as a file of `bits` keeps it.
void expectCounterUnbroken(const WavContent& wav, int bits) {
    for (int64_t n = 0; n < wav.frames(); ++n)
        ASSERT_EQ(wav.samples[static_cast<size_t>(n * wav.channels)], keptIn(counterSample(0, n), bits))
            << "frame " << n << " of " << wav.frames();
}

uint64_t little(const std::string& bytes, size_t at, size_t width) {
    uint64_t v = 0;
    for (size_t b = 0; b < width; ++b) v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
    return v;
}

// The data size a RIFF or RF64 file's header declares (what a strict reader
// such as sox goes by); empty for other files.
std::optional<uint64_t> declaredDataBytes(const std::string& bytes) {
    const bool rf64 = bytes.compare(0, 4, "RF64") == 0;
    if (!rf64 && bytes.compare(0, 4, "RIFF") != 0) return std::nullopt;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint64_t size = little(bytes, at + 4, 4);
        if (rf64 && bytes.compare(at, 4, "ds64") == 0) return little(bytes, at + 16, 8);
        if (!rf64 && bytes.compare(at, 4, "data") == 0) return size;
        at += 8 + static_cast<size_t>(size) + (size & 1);
    }
    return std::nullopt;
}

}  // namespace

TEST(ToolSignals, SighupFinishesTheFileLikeSigterm) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    RunSettings settings;
    settings.interruptWhenWritten = "h.wav";
    settings.interruptAtBytes = 96000;
    settings.interruptSignal = SIGHUP;
    const RunOutcome r = runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "-o", "h.wav"}, settings);
    EXPECT_EQ(r.signal, 0) << describe(r);
    EXPECT_EQ(r.status, 129) << describe(r);
    EXPECT_NE(r.err.find("stopped by SIGHUP after"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("recorded "), std::string::npos) << r.err;
    const auto wav = readWav(dir.file("h.wav"));
    ASSERT_TRUE(wav);
    ASSERT_GT(wav->frames(), 12000);
    expectCounterUnbroken(*wav, 32);
}

// Killed after more than a second of audio, every container reads back: the
// WAV family up to its last header update (at least the first second, which
// the RIFF and RF64 headers declare themselves), FLAC up to its last encoded
// block; the counter unbroken up to there.
TEST(ToolSignals, SigkillLeavesAReadableFile) {
    const struct {
        std::string file, bits;
        uint64_t killAtBytes;  // a little over 1.2 s of audio
        int64_t minFrames;
    } cases[] = {
        {"k.wav", "32", 460800, 48000},  {"k16.wav", "16", 230400, 48000}, {"k.w64", "32", 460800, 48000},
        {"k.rf64", "32", 460800, 48000}, {"k.flac", "24", 8000, 4096},
    };
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RunSettings settings;
        settings.interruptWhenWritten = c.file;
        settings.interruptAtBytes = c.killAtBytes;
        settings.interruptSignal = SIGKILL;
        const RunOutcome r =
            runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "--bits", c.bits, "-o", c.file}, settings);
        ASSERT_EQ(r.signal, SIGKILL) << describe(r);
        const auto wav = readWav(dir.file(c.file));
        ASSERT_TRUE(wav) << "no reader takes the file";
        EXPECT_GE(wav->frames(), c.minFrames);
        expectCounterUnbroken(*wav, std::stoi(c.bits));
        // The header itself counts the frames, not only a lenient reader.
        if (const auto declared = declaredDataBytes(slurp(dir.file(c.file)))) {
            const uint64_t frameBytes = c.bits == "16" ? 4 : 8;
            EXPECT_GE(*declared, static_cast<uint64_t>(c.minFrames) * frameBytes);
            EXPECT_LE(*declared, static_cast<uint64_t>(wav->frames()) * frameBytes);
        }
    }
}

// `record -o - | head`: the reader goes away, at once or mid-stream.
TEST(ToolSignals, ClosedPipeEndsWithALineAndItsStatus) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    for (const char* bytes : {"10", "500000"}) {
        SCOPED_TRACE(bytes);
        const std::string command = "cd '" + dir.path().string() + "' && ('" + KEMOASIO_TOOL + "' record --virtual '" +
                                    desc + "' --model ftu -o - -q 2>err.txt; echo $? >status.txt) | head -c " + bytes +
                                    " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(slurp(dir.file("status.txt")), "141\n");
        const std::string err = slurp(dir.file("err.txt"));
        EXPECT_EQ(err.rfind("kemoasio: stdout was closed after ", 0), 0u) << err;
        EXPECT_NE(err.find(" frames (broken pipe): the program reading it went away\n"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

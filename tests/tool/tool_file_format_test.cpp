// The format of a recording follows the output file's name, and WAV files
// carry the header other programs expect: the plain PCM one for 16-bit mono
// and stereo, the extensible one for more bits or channels, on files and on
// stdout alike.
#include <cstring>
#include <filesystem>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "descriptions.h"
#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

// The format tag of a WAV file's "fmt " chunk; -1 when there is none.
int wavFormatTag(const std::string& bytes) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return -1;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "fmt ") == 0 && at + 10 <= bytes.size())
            return static_cast<unsigned char>(bytes[at + 8]) | (static_cast<unsigned char>(bytes[at + 9]) << 8);
        at += 8 + size + (size & 1);
    }
    return -1;
}

}  // namespace

// The extension picks the container, whatever its case; FLAC defaults to
// 24 bits, the others to 32; the counter arrives as the format keeps it.
TEST(ToolFileFormat, ExtensionSetsTheFormat) {
    const struct {
        std::string file;
        int libsndfileFormat;
        int bits;  // of each sample in the file
    } cases[] = {
        {"a.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 32}, {"b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24},
        {"c.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_32, 32},   {"d.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_32, 32},
        {"E.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24},
    };
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const RunOutcome r =
            runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "--seconds", "0.1", "-o", c.file});
        ASSERT_EQ(r.status, 0) << describe(r);
        const auto wav = readWav(dir.file(c.file));
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->format, c.libsndfileFormat);
        ASSERT_EQ(wav->frames(), 4800);
        for (int64_t n = 0; n < 4800; n += 101)
            ASSERT_EQ(wav->samples[static_cast<size_t>(n) * 2 + 1], keptIn(counterSample(1, n), c.bits))
                << "frame " << n;
    }
    // Without an extension --format decides, and the pair files get its extension.
    const RunOutcome r = runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "--pairs", "1-2,3-4", "--seconds",
                                       "0.1", "--format", "flac", "-o", "take"});
    ASSERT_EQ(r.status, 0) << describe(r);
    // Without -o the default name takes --format's extension.
    const RunOutcome unnamed =
        runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "--seconds", "0.1", "--format", "flac"});
    ASSERT_EQ(unnamed.status, 0) << describe(unnamed);
    // A name with dots that begin no extension, with --format: taken as it is.
    const RunOutcome dotted = runTool(dir, {"record", "--virtual", desc, "--model", "ftu", "--pairs", "1-2,3-4",
                                            "--seconds", "0.1", "--format", "flac", "-o", "take.1"});
    ASSERT_EQ(dotted.status, 0) << describe(dotted);
    const RunOutcome dottedOne = runTool(
        dir, {"record", "--virtual", desc, "--model", "ftu", "--seconds", "0.1", "--format", "flac", "-o", "2027.01"});
    ASSERT_EQ(dottedOne.status, 0) << describe(dottedOne);
    for (const char* name : {"take-mic-1-2.flac", "take-mic-3-4.flac", "record.flac", "take.1-mic-1-2.flac",
                             "take.1-mic-3-4.flac", "2027.01"}) {
        const auto flac = readWav(dir.file(name));
        ASSERT_TRUE(flac) << name;
        EXPECT_EQ(flac->format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24) << name;
    }
}

// An extension the tool does not write, or a --format that says otherwise,
// is refused before anything is recorded, and no file is left.
TEST(ToolFileFormat, UnknownOrContradictedExtensionIsRefused) {
    const struct {
        std::vector<std::string> args;
        std::string file, message;
    } cases[] = {
        {{"-o", "take.mp3"},
         "take.mp3",
         "kemoasio: 'take.mp3': the tool writes .wav, .flac, .w64 and .rf64 files, not .mp3"},
        {{"-o", "take.1"},
         "take.1",
         "kemoasio: 'take.1': the tool writes .wav, .flac, .w64 and .rf64 files, not .1 (the extension sets the "
         "format; for a name with dots, give --format)"},
        {{"-o", "take.flac", "--format", "wav"},
         "take.flac",
         "kemoasio: 'take.flac' names a .flac file but --format says wav"},
        {{"-o", "take.wav", "--format", "w64"},
         "take.wav",
         "kemoasio: 'take.wav' names a .wav file but --format says w64"},
    };
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args{"record", "--virtual", desc, "--model", "ftu", "--seconds", "0.1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunOutcome r = runTool(dir, args);
        EXPECT_EQ(r.status, 2) << describe(r);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.file)));
    }
}

// Format tag 1 (PCM) only where every reader takes it; 0xFFFE otherwise.
TEST(ToolFileFormat, WavHeaderAsOtherProgramsWriteIt) {
    const struct {
        std::string bits;
        bool allPairs;  // both mic pairs, 4 channels in one file, instead of 2
        int tag;
    } cases[] = {
        {"16", false, 1}, {"24", false, 0xfffe}, {"32", false, 0xfffe}, {"float", false, 0xfffe}, {"16", true, 0xfffe},
    };
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    for (const auto& c : cases) {
        for (const bool toStdout : {false, true}) {
            SCOPED_TRACE(c.bits + (c.allPairs ? " bits, 4 channels" : " bits, 2 channels") +
                         (toStdout ? ", stdout" : ", file"));
            std::vector<std::string> args{"record",
                                          "--virtual",
                                          desc,
                                          "--model",
                                          "ftu",
                                          "--seconds",
                                          "0.1",
                                          "--bits",
                                          c.bits,
                                          "-o",
                                          toStdout ? "-" : "h.wav"};
            if (c.allPairs) args.insert(args.end(), {"--pairs", "all", "--one-file"});
            const RunOutcome r = runTool(dir, args);
            ASSERT_EQ(r.status, 0) << describe(r);
            const std::string bytes = toStdout ? r.out : slurp(dir.file("h.wav"));
            EXPECT_EQ(wavFormatTag(bytes), c.tag);
            const auto wav = readWav(toStdout ? dir.write("s.wav", r.out) : dir.file("h.wav"));
            ASSERT_TRUE(wav);
            EXPECT_EQ(wav->channels, c.allPairs ? 4 : 2);
            EXPECT_EQ(wav->frames(), 4800);
        }
    }
}

// stdout that is a regular file gets a file's full header, in any
// container; a pipe and a FIFO get the WAV stream, and refuse other
// containers in the tool's words.
TEST(ToolFileFormat, StdoutAndFifosAsTheyCanBeWritten) {
    WorkDir dir;
    const auto desc = dir.write("d.json", twoDevices("counter"));
    const std::vector<std::string> record{"record", "--virtual", desc, "--model", "ftu", "--seconds", "0.1", "-q"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = record;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    {
        SCOPED_TRACE("a regular file on stdout");
        const RunOutcome wav = runTool(dir, with({"-o", "-"}));
        ASSERT_EQ(wav.status, 0) << describe(wav);
        uint32_t riffSize = 0;
        ASSERT_GT(wav.out.size(), 8u);
        std::memcpy(&riffSize, wav.out.data() + 4, 4);
        EXPECT_EQ(riffSize, wav.out.size() - 8) << "the header holds the sizes";
        const RunOutcome flac = runTool(dir, with({"--format", "flac", "-o", "-"}));
        ASSERT_EQ(flac.status, 0) << describe(flac);
        const auto decoded = readWav(dir.write("out.flac", flac.out));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
        EXPECT_EQ(decoded->frames(), 4800);
    }
    // The shell makes the pipe and the FIFO; its scripts run in the folder.
    std::string line = std::string("'") + KEMOASIO_TOOL + "' ";
    for (const auto& a : record) line += "'" + a + "' ";
    const auto shell = [&](const std::string& script) {
        dir.write("run.sh", "cd '" + dir.path().string() + "'\n" + script + "\n");
        const int status = std::system(("bash '" + dir.file("run.sh") + "'").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    {
        SCOPED_TRACE("a pipe");
        EXPECT_EQ(shell(line + "--format flac -o - 2>err.txt | cat >/dev/null; exit ${PIPESTATUS[0]}"), 2);
        EXPECT_EQ(slurp(dir.file("err.txt")),
                  "kemoasio: -o - (stdout, a pipe) takes a WAV stream only, not --format flac\n");
    }
    {
        SCOPED_TRACE("a FIFO");
        ASSERT_EQ(shell("mkfifo fifo && { cat fifo >got.wav & " + line + "-o fifo 2>err.txt; s=$?; wait; exit $s; }"),
                  0)
            << slurp(dir.file("err.txt"));
        const std::string got = slurp(dir.file("got.wav"));
        ASSERT_GT(got.size(), 8u);
        EXPECT_EQ(got.compare(4, 4, "\xff\xff\xff\xff"), 0) << "a streaming header";
        const auto wav = readWav(dir.file("got.wav"));
        ASSERT_TRUE(wav);
        ASSERT_EQ(wav->frames(), 4800);
        for (int64_t n = 0; n < 4800; n += 97)
            ASSERT_EQ(wav->samples[static_cast<size_t>(n) * 2 + 1], counterSample(1, n)) << "frame " << n;
        EXPECT_EQ(shell(line + "--format flac -o fifo 2>err.txt"), 2);
        EXPECT_EQ(slurp(dir.file("err.txt")), "kemoasio: 'fifo' (a FIFO) takes a WAV stream only, not --format flac\n");
    }
}

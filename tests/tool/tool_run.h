// Runs the built kemoasio binary in a folder of its own and collects what
// it printed, its exit status and the files it wrote.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kemo::tooltest {

struct RunOutcome {
    int status = -1;  // exit status; -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, if any
    std::string out;  // stdout
    std::string err;  // stderr
};

struct RunSettings {
    // Send SIGINT once this file (in the run's folder) holds more than
    // interruptAtBytes bytes, that is, once audio is being written; then
    // wait for the exit. Gives up waiting after 20 seconds.
    std::optional<std::string> interruptWhenWritten;
    uint64_t interruptAtBytes = 0;
    int interruptSignal = 2;  // SIGINT; SIGTERM (15) as a service manager would
    // Called once the watched file holds those bytes, before the signal is
    // sent: to look at the files the tool has written while it still runs.
    std::function<void()> beforeInterrupt;
    // Limit the size of files the tool may write (bytes), as a full disk would.
    std::optional<uint64_t> fileSizeLimit;
    // Run on a pseudo-terminal: stdout and stderr both go to `out`.
    bool terminal = false;
    unsigned short columns = 0;  // the terminal's width; 0 leaves it unset
    // A file (in the run's folder) for stdin; /dev/null otherwise.
    std::optional<std::string> stdinFile;
    // A shared library preloaded into the tool (LD_PRELOAD).
    std::optional<std::string> preload;
};

// A fresh temporary folder, removed with everything in it when the object goes.
class WorkDir {
  public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Writes a text file into the folder and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

  private:
    std::filesystem::path path_;
};

// A whole file's bytes ("" when it cannot be read).
std::string slurp(const std::string& path);

// Runs kemoasio with the arguments, in dir.
RunOutcome runTool(const WorkDir& dir, const std::vector<std::string>& args, const RunSettings& settings = {});

// A run's status, its signal if one ended it, its stdout and its stderr, for
// the message of a failed check; audio on stdout is given as its size only.
std::string describe(const RunOutcome& r);

// A WAV file's format and samples (as 32-bit integers, interleaved).
struct WavContent {
    int channels = 0;
    int sampleRate = 0;
    int format = 0;  // libsndfile format word
    std::vector<int32_t> samples;
    int64_t frames() const { return channels == 0 ? 0 : static_cast<int64_t>(samples.size()) / channels; }
};
// Empty optional when the file cannot be read.
std::optional<WavContent> readWav(const std::string& path);

// A file's samples as floats of full scale 1.0 (interleaved), as
// libsndfile reads them; empty optional when the file cannot be read.
std::optional<std::vector<float>> readFloats(const std::string& path);

// Writes a WAV file of 16-bit samples (interleaved) at the given rate.
void writeWav16(const std::string& path, int channels, int sampleRate, const std::vector<int16_t>& samples);

}  // namespace kemo::tooltest

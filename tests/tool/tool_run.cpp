/*
 * Runs a command-line tool as a child process inside a temporary folder and gathers what it leaves
 * behind. runTool forks, points the child's streams at two files in the WorkDir or at a
 * pseudo-terminal, may signal it once a watched file has grown, then reaps it and loads the
 * captured text. The capture files have fixed names, so a second run in the same folder overwrites
 * the first one's. The sound-file helpers use libsndfile to turn files into plain sample vectors
 * and back.
 */
#include "tool_run.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <sndfile.h>

namespace fs = std::filesystem;

namespace kemo::tooltest {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A missing or empty file inserts nothing, which only sets the stream's fail bit: str() then
    // gives "" and nothing throws.
    text << in.rdbuf();
    return text.str();
}

std::string describe(const RunOutcome& r) {
    // Appended piece by piece: GCC 12's -Wrestrict misreads a literal
    // prepended to a temporary string at -O3.
    std::string text = "status ";
    text += std::to_string(r.status);
    if (r.signal != 0) {
        text += ", signal ";
        text += std::to_string(r.signal);
    }
    text += "\n--- stdout\n";
    // A NUL byte marks the output as binary, since printed text has none.
    if (r.out.find('\0') != std::string::npos) {
        text += "(";
        text += std::to_string(r.out.size());
        text += " bytes of audio)\n";
    } else {
        text += r.out;
    }
    text += "--- stderr\n";
    text += r.err;
    return text;
}

WorkDir::WorkDir() {
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string, and it
    // holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "kemoasio-tool-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

WorkDir::~WorkDir() {
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string WorkDir::write(const std::string& name, const std::string& content) const {
    const std::string path = file(name);
    // The temporary stream closes at the end of this statement, so the content is on file before a
    // caller hands the path to the tool.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

RunOutcome runTool(const WorkDir& dir, const std::vector<std::string>& args, const RunSettings& settings) {
    const std::string outPath = dir.file(".stdout");
    const std::string errPath = dir.file(".stderr");
    std::vector<std::string> argv{KEMOASIO_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers refer into argv's strings, so argv must stay unchanged until exec; the null
    // at the end is what execv stops at.
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    int terminal = -1;
    struct winsize window {};
    window.ws_col = settings.columns;
    window.ws_row = 24;
    const std::string inPath = settings.stdinFile ? dir.file(*settings.stdinFile) : std::string("/dev/null");
    // forkpty already puts the child's three standard streams on the terminal, so the redirection
    // below is skipped and stdinFile has no effect there.
    const pid_t child =
        settings.terminal ? ::forkpty(&terminal, nullptr, nullptr, settings.columns > 0 ? &window : nullptr) : ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        if (!settings.terminal) {
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int nothing = ::open(inPath.c_str(), O_RDONLY);
            // Status 127, as in a shell, means the tool never started: a failed chdir, open or
            // exec.
            if (out < 0 || err < 0 || nothing < 0) ::_exit(127);
            ::dup2(nothing, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
        }
        if (settings.fileSizeLimit) {
            // A write past the limit then fails with EFBIG instead of killing the tool.
            ::signal(SIGXFSZ, SIG_IGN);
            // Both limits are lowered, as the tool could raise a soft limit back up to the hard
            // one. The limit and the ignored signal survive exec, and they cover the captured
            // stdout and stderr files too.
            struct rlimit limit {};
            limit.rlim_cur = *settings.fileSizeLimit;
            limit.rlim_max = *settings.fileSizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::unsetenv("KEMOASIO_VIRTUAL_DRIVERS");
        if (settings.preload) {
            ::setenv("LD_PRELOAD", settings.preload->c_str(), 1);
            // A sanitizer build wants its runtime first among the libraries.
            const char* asan = ::getenv("ASAN_OPTIONS");
            ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
        }
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    std::string terminalText;
    if (settings.terminal) {
        // Read until the child has closed its side (EIO on Linux).
        char chunk[4096];
        ssize_t got = 0;
        // Draining has to come before waiting: a child that fills the terminal's buffer blocks
        // until someone reads.
        while ((got = ::read(terminal, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0) terminalText.append(chunk, static_cast<size_t>(got));
        ::close(terminal);
    }
    int wstatus = 0;
    bool reaped = false;
    if (settings.interruptWhenWritten) {
        const fs::path watched = dir.path() / *settings.interruptWhenWritten;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < giveUp) {
            std::error_code ec;
            const auto size = fs::file_size(watched, ec);
            // A file that does not exist yet sets ec, and polling goes on. The comparison is
            // strict: with interruptAtBytes 96000, a size of 96000 still waits, and with 0 an
            // empty file does not count.
            if (!ec && size > settings.interruptAtBytes) break;
            // This call collects the status, so reaped must then keep the code below from
            // signalling a pid that may be reused and from waiting a second time.
            if (::waitpid(child, &wstatus, WNOHANG) == child) {  // ended (or failed) by itself
                reaped = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Also reached when the 20 seconds run out, so the hook cannot assume the file has grown.
        // Until it is reaped the child keeps its pid, even if it has just ended.
        if (!reaped && settings.beforeInterrupt) settings.beforeInterrupt();
        if (!reaped) ::kill(child, settings.interruptSignal);
    }
    while (!reaped) {
        if (::waitpid(child, &wstatus, 0) == child)
            reaped = true;
        else if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }
    RunOutcome outcome;
    // A child killed by SIGKILL gives status -1 and signal 9; one that exits with 129 gives status
    // 129 and signal 0.
    if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) outcome.signal = WTERMSIG(wstatus);
    if (settings.terminal) {
        outcome.out = terminalText;
    } else {
        outcome.out = slurp(outPath);
        outcome.err = slurp(errPath);
    }
    return outcome;
}

std::optional<WavContent> readWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return std::nullopt;
    WavContent wav;
    wav.channels = info.channels;
    wav.sampleRate = info.samplerate;
    wav.format = info.format;
    // In blocks, up to where the file ends: a file left unfinished (FLAC
    // after a SIGKILL) does not say its length.
    std::vector<int32_t> block(static_cast<size_t>(4096 * info.channels));
    sf_count_t got = 0;
    // The count is in frames: 100 stereo frames append 200 values. libsndfile scales integers to
    // 32 bits, so a 16-bit sample of 1 reads as 65536.
    while ((got = sf_readf_int(file, block.data(), 4096)) > 0)
        wav.samples.insert(wav.samples.end(), block.begin(), block.begin() + got * info.channels);
    sf_close(file);
    return wav;
}

std::optional<std::vector<float>> readFloats(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return std::nullopt;
    std::vector<float> samples;
    std::vector<float> block(static_cast<size_t>(4096 * info.channels));
    sf_count_t got = 0;
    // libsndfile normalizes integer samples by default: a 16-bit 16384 comes out as 0.5.
    while ((got = sf_readf_float(file, block.data(), 4096)) > 0)
        samples.insert(samples.end(), block.begin(), block.begin() + got * info.channels);
    sf_close(file);
    return samples;
}

void writeWav16(const std::string& path, int channels, int sampleRate, const std::vector<int16_t>& samples) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    // The length is passed in frames, so 9600 samples in 2 channels write 4800; a trailing
    // incomplete frame is dropped.
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    sf_close(file);
}

}  // namespace kemo::tooltest

// What the wineasio group's tests share: requests to run.sh on the run's
// JACK server, the WineASIO device as the library lists it, a stream on it
// that plays known patterns and collects what comes back through run.sh's
// JACK routes, and the check of what came back.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "asio_host.h"

namespace wineasio_test {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start);

// One request to run.sh on the JACK server (its serve_request: "ensure 48000
// 256", "kill", "start 44100 256", "freeze", "thaw", "bufsize 512", "ports",
// "freeze-host 150"). Returns what the command printed; fails the test, and
// returns "", when the command failed.
std::string server(const std::string& request);

constexpr int kPeriod = 256;  // the server's buffer size, as run.sh starts it
constexpr const char* kDeviceName = "WineASIO Driver";
// The JACK client name run.sh gives this program's driver instances.
constexpr const char* kClient = "kemo_wa";

// devId of the WineASIO device in the library's listing; -1 when absent.
int wineasioDevice();

// A quarter of a second of silence, then `frames` frames of 16-bit stereo
// noise, each frame a value no other frame has (checked), so that a frame
// that came back tells which one was played. The silence covers the time
// the JACK routes take to come up one by one once a driver instance's ports
// appear, so that every frame of noise can be required back whole.
class Pattern {
  public:
    static constexpr std::size_t kLeadIn = 12000;
    Pattern(std::size_t frames, std::uint32_t seed);
    const std::vector<std::int16_t>& samples() const { return samples_; }
    std::size_t frames() const { return samples_.size() / 2; }  // the silence too
    std::size_t noiseFrames() const { return frames() - kLeadIn; }
    // The pattern frame that arrives as input samples (l, r); -1 when no
    // frame does. A played sample s arrives as s * 65536 within kSlack:
    // PortAudio turns the driver's Float32 samples into 32-bit integers
    // with a scale of 2^31 - 2 and a triangular dither of its own (the
    // library does not turn the dither off), which moves them by a few
    // 32-bit steps, never by one of the 65536 a wrong sample differs by.
    long find(std::int32_t l, std::int32_t r) const;
    static constexpr std::int32_t kSlack = 8;

  private:
    std::vector<std::int16_t> samples_;
    std::unordered_map<std::uint32_t, long> index_;
};

// What came back on an input pair, held against the pattern played.
struct Arrival {
    std::size_t frames = 0;      // input frames looked at
    std::size_t firstSound = 0;  // the first frame that is not silent (`frames` when none is)
    long offset = 0;             // input frame minus pattern frame, at firstSound
    std::size_t sounding = 0;    // frames that are not silent
    std::size_t wrong = 0;       // frames neither silent nor a frame of the pattern
    std::size_t firstWrong = 0;  // the first and the last of them (0 when none is)
    std::size_t lastWrong = 0;
    std::size_t jumps = 0;          // pattern frames not following the previous sounding frame's
    std::size_t silentInside = 0;   // silent frames between sounding ones
    std::int32_t largestSlack = 0;  // the largest distance of a right sample from s * 65536
};
Arrival arrival(const Pattern& pattern, const std::vector<std::int32_t>& input);
std::string describe(const Arrival& a);

// A stream on the WineASIO device: input pair k on channels ins[k], output
// pair k on outs[k] (1-based) playing patterns[k] from its first frame.
class Loopback {
  public:
    Loopback(int devId, std::vector<std::array<int, 2>> ins, std::vector<std::array<int, 2>> outs,
             const std::vector<const Pattern*>& patterns);
    ~Loopback();
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    int open();   // every record attached: 0, or the first refusal (-1)
    int start();  // ASIO_StartStream on the first record
    int active();
    int abort();
    int close();  // every record detached: 0, or the first failure
    // Feeds the outputs and collects the inputs for `ms` of wall clock.
    void pump(int ms);
    // Pumps until a frame that is not silent arrives on input pair 0;
    // the milliseconds that took, or -1 after `ms`.
    double waitForSound(int ms);
    // The same for any frame, silent or not: the driver calls back.
    double waitForInput(int ms);
    const std::vector<std::int32_t>& received(std::size_t pair) const { return received_[pair]; }

  private:
    void feedAndCollect();
    int devId_;
    std::vector<std::array<int, 2>> ins_, outs_;
    std::vector<const Pattern*> patterns_;
    std::vector<std::unique_ptr<asio_test::Record>> inRecords_, outRecords_;
    std::vector<Rwbl*> handles_;
    std::vector<std::size_t> played_;
    std::vector<std::vector<std::int32_t>> received_;
    bool open_ = false;
};

// kemoasio.exe (KEMO_WINEASIO_TOOL) with `args`, its driver instance
// named `client` in JACK, stdout and stderr into files of the control
// folder named after the client. Started: runTool waits for its end and
// returns its exit status; startTool returns the process handle.
int runTool(const std::string& args, const std::string& client, std::string* out = nullptr, std::string* err = nullptr);
void* startTool(const std::string& args, const std::string& client);
int waitForTool(void* process, int ms, const std::string& client, std::string* out = nullptr,
                std::string* err = nullptr);
// A file in run.sh's control folder (a Windows path).
std::string controlFile(const std::string& name);

// Every test: a server at 48000 Hz with 256-frame buffers (restarted when a
// test before left it otherwise), the library initialised, the WineASIO
// device found.
class OnWineASIO : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // ASIO_Terminate then ASIO_Initialize, the device looked up again.
    void restartLibrary();
    // A stream of inputs 5,6 fed from outputs 3,4 (run.sh's routes) that
    // plays `pattern`.
    std::unique_ptr<Loopback> pairLoopback(const Pattern& pattern) const;
    // `run` made by pairLoopback, opened, started and delivering.
    void startDelivering(const Pattern& pattern);
    int devId = -1;
    bool initialized = false;
    std::unique_ptr<Loopback> run;
};

// The lines of `log` that contain `word`, letter case aside.
std::vector<std::string> linesWith(const asio_test::Logging& log, const std::string& word);

}  // namespace wineasio_test

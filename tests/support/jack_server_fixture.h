// A private JACK server for one test program (Linux only): jackd with its
// dummy driver, 48000 Hz (or the rate given), 256 frames, 8 capture and 8
// playback ports, no real-time scheduling, under a name of its own so that
// parallel runs and a user's own server are not disturbed.
// JACK_DEFAULT_SERVER is set for this process while the server lives so
// that PortAudio and libjack connect to it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <jack/jack.h>
#include <portaudio.h>

namespace kemo::test {

class JackServer {
  public:
    // A server at another rate than the library's 48000 Hz stands for a
    // device that cannot stream; it gets a name of its own.
    explicit JackServer(int rate = 48000);
    ~JackServer();  // stops the server, and gives JACK_DEFAULT_SERVER its value from before
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Empty when the server runs; otherwise what went wrong, with jackd's output.
    const std::string& failure() const { return failure_; }
    const std::string& name() const { return name_; }
    // A client of the test's own on the server (for connecting ports).
    jack_client_t* client() const { return client_; }
    // Kills the server as a crash would (SIGKILL). JACK keeps a killed
    // server's entry in its registry of eight servers for ever; the
    // destructor therefore starts a server under the same name, which takes
    // the entry over, and stops it properly.
    void crash();
    // After crash(): starts the server again under its name and waits until
    // it takes clients (at most `timeout`); false, with the reason in `why`,
    // when it does not.
    bool restart(std::chrono::milliseconds timeout, std::string& why);
    // Freezes the server as a debugger or an overloaded machine would
    // (SIGSTOP), and lets it run on again (SIGCONT).
    void pause();
    void resume();

    // Waits until the server takes a new client (one opened and closed
    // again), at most `timeout`. A server that is alive but slow under load
    // can refuse a client for a while; PortAudio's JACK host API, whose one
    // client is opened as the back end starts, then offers no JACK device
    // until the next start. Returns false, with the reason in `why`, when
    // the server has died or never answered in time.
    bool answers(std::chrono::milliseconds timeout, std::string& why);

  private:
    std::string name_;
    int rate_;
    std::optional<std::string> previousDefault_;  // JACK_DEFAULT_SERVER before
    std::string logPath_;
    std::string failure_;
    pid_t pid_ = -1;
    bool crashed_ = false;

    pid_t startJackd();  // -1 when fork fails
    jack_client_t* client_ = nullptr;
};

// The audio ports with these flags (JackPortIsOutput, JackPortIsInput...)
// of every client but the server's own ("system:"), such as a stream's.
std::vector<std::string> streamPorts(jack_client_t* client, unsigned long flags);

// The program's server, started at the first call.
JackServer& jackServer();

// The back end's index of the server's device (PortAudio's JACK host API,
// at least 8 inputs and 8 outputs), or paNoDevice.
PaDeviceIndex findJackDevice();

// Starts the back end with `start` (ASIO_Initialize, or the back end's own
// initialize) once the program's server answers, and returns its JACK
// device. When PortAudio came up without one (its client was refused under
// load), `stop` undoes the start and the start is tried again, three times
// in all. On failure returns paNoDevice with the reason in `why`; whatever
// `start` did is left for the caller's teardown to undo.
PaDeviceIndex startWithJackDevice(const std::function<bool()>& start, const std::function<void()>& stop,
                                  std::string& why);

}  // namespace kemo::test

// A private JACK server for one test program (Linux only): jackd with its
// dummy driver, 48000 Hz, 256 frames, 8 capture and 8 playback ports, no
// real-time scheduling, under a name of its own so that parallel runs and a
// user's own server are not disturbed. JACK_DEFAULT_SERVER is set for this
// process so that PortAudio and libjack connect to it.
#pragma once

#include <jack/jack.h>
#include <sys/types.h>

#include <string>

namespace kemo::test {

class JackServer {
  public:
    JackServer();
    ~JackServer();  // stops the server
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Empty when the server runs; otherwise what went wrong, with jackd's output.
    const std::string& failure() const { return failure_; }
    const std::string& name() const { return name_; }
    // A client of the test's own on the server (for connecting ports).
    jack_client_t* client() const { return client_; }

  private:
    std::string name_;
    std::string logPath_;
    std::string failure_;
    pid_t pid_ = -1;
    jack_client_t* client_ = nullptr;
};

// The program's server, started at the first call.
JackServer& jackServer();

}  // namespace kemo::test

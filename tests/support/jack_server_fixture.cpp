/*
 * Runs jackd as a child process and steers PortAudio's JACK host API to it. The constructor points
 * JACK_DEFAULT_SERVER at a private name, forks the server and polls until a client is accepted;
 * the destructor undoes this in reverse. The process id, the crash flag and the failure text are
 * the shared state: they decide which signals may be sent, whether a dead server's registry entry
 * still needs clearing, and whether later checks give up at once. startWithJackDevice sits on top,
 * waiting for the server before each back end start and then looking for the device.
 */
#include "support/jack_server_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "backend/backend.h"

namespace kemo::test {
namespace {

// A file that cannot be opened gives an empty string, so failure texts then end after their first
// line.
std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

JackServer::JackServer(int rate) : rate_(rate) {
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict
    // overlap for `"literal" + std::string` (GCC bug 105329).
    name_ = "kemoasio-test-";
    name_ += std::to_string(getpid());
    // Process 4321 at 44100 Hz gets "kemoasio-test-4321-44100"; at 48000 Hz the name ends after
    // the process id. The rate keeps two servers of one process apart.
    if (rate != 48000) name_.append("-").append(std::to_string(rate));
    logPath_ = "/tmp/" + name_ + ".log";
    // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
    if (const char* before = std::getenv("JACK_DEFAULT_SERVER")) previousDefault_ = before;
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);  // never let libjack start a default server instead

    pid_ = startJackd();
    if (pid_ < 0) {
        failure_ = "fork failed";
        return;
    }

    // Wait until the server accepts clients.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG this returns the process id only once the child has ended, and that call
        // also reaps it. Resetting pid_ then keeps later signals from reaching an unrelated
        // process that was given the same number.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            failure_ = "jackd exited at start:\n" + readFile(logPath_);
            return;
        }
        jack_status_t jackStatus{};
        // JackServerName makes libjack read the extra argument as the server's name.
        client_ = jack_client_open("kemoasio-test", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                   &jackStatus, name_.c_str());
        if (client_ != nullptr) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A server that is alive but refuses clients keeps its pid_, so the destructor still stops it.
    if (client_ == nullptr)
        failure_ = "jackd does not accept clients:\n" + readFile(logPath_);
    else if (jack_activate(client_) != 0)
        failure_ = "cannot activate the test's JACK client";
}

// The first -r stands before -d and turns real-time scheduling off; the second follows the
// driver's name and sets the sample rate. The argument list is complete before the fork, so the
// child only has to redirect its output and exec.
pid_t JackServer::startJackd() {
    // A client timeout of 5 s: on a loaded machine the default half second
    // refuses clients of a server that is only slow.
    std::vector<std::string> args = {
        "jackd", "-n",  name_, "-r", "-t", "5000", "-d", "dummy", "-r", std::to_string(rate_),
        "-p",    "256", "-C",  "8",  "-P", "8"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not grow or change from here on.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The server goes with the test, also when the test dies.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, its death signal would never come. The
        // changed parent id shows this, which is why the parent's id is taken before the fork.
        if (getppid() != parent) _exit(1);
        // Mode "w" empties the log, so after a restart it holds only the new server's output.
        if (FILE* log = std::fopen(logPath_.c_str(), "w")) {
            dup2(fileno(log), 1);
            dup2(fileno(log), 2);
        }
        execvp("jackd", argv.data());
        std::perror("execvp jackd");
        // _exit skips the exit handlers and stdio buffers copied from the test program. The perror
        // text is in the log by then, so the constructor can report it with the early exit.
        _exit(127);
    }
    return pid;
}

void JackServer::crash() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // Waits for the kill to take effect, so the process is gone and reaped when crash returns.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    crashed_ = true;
    // The test's own client belongs to the dead server; closing it would wait on it.
    client_ = nullptr;
}

// Brings back the server only, not the test's own client: client() stays null after a crash and
// restart. If the fork fails, crashed_ stays true and the destructor still clears the registry
// entry.
bool JackServer::restart(std::chrono::milliseconds timeout, std::string& why) {
    if (!crashed_) {
        why = "the server was not crashed";
        return false;
    }
    pid_ = startJackd();
    if (pid_ < 0) {
        why = failure_ = "fork failed";
        return false;
    }
    // The new server has taken the dead one's registry entry over.
    crashed_ = false;
    // answers gives up at once on a stored failure, so an old one must be cleared first.
    failure_.clear();
    return answers(timeout, why);
}

void JackServer::pause() {
    // A stopped child is not reported by waitpid without WUNTRACED, so the checks elsewhere do not
    // take a paused server for one that has exited.
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void JackServer::resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

JackServer::~JackServer() {
    if (client_ != nullptr) jack_client_close(client_);
    if (pid_ > 0) {
        kill(pid_, SIGCONT);  // a paused server would not act on SIGTERM
        kill(pid_, SIGTERM);
        int status = 0;
        // Allows about two seconds, 100 polls of 20 ms, for an orderly end.
        for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // If the loop already reaped the child, this returns -1 rather than 0 and the kill is
        // skipped.
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (crashed_) {
        // Takes the dead server's registry entry over, then gives it back.
        const pid_t again = startJackd();
        if (again > 0) {
            // Gives the new server time to take the entry over before it is told to stop.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            kill(again, SIGTERM);
            int status = 0;
            waitpid(again, &status, 0);
        }
    }
    std::remove(logPath_.c_str());
    if (previousDefault_)
        setenv("JACK_DEFAULT_SERVER", previousDefault_->c_str(), 1);
    else
        unsetenv("JACK_DEFAULT_SERVER");
}

// A server found dead is remembered in failure_, and each later call returns that reason until a
// restart clears it. A timeout is reported only in `why`, so a slow server can still pass the next
// call.
bool JackServer::answers(std::chrono::milliseconds timeout, std::string& why) {
    if (!failure_.empty()) {
        why = failure_;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            failure_ = "jackd has exited:\n" + readFile(logPath_);
            why = failure_;
            return false;
        }
        // The probe comes before the deadline check, so even a zero timeout makes one attempt.
        jack_status_t jackStatus{};
        jack_client_t* probe =
            jack_client_open("kemoasio-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                             &jackStatus, name_.c_str());
        if (probe != nullptr) {
            jack_client_close(probe);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            why = "jackd refuses new clients (status " + std::to_string(static_cast<int>(jackStatus)) + ")";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// JACK returns a null-terminated array, or null when no port matches. The names are copied out
// before the array is freed.
std::vector<std::string> streamPorts(jack_client_t* client, unsigned long flags) {
    std::vector<std::string> names;
    const char** list = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
    for (const char** p = list; p && *p; ++p)
        if (std::strncmp(*p, "system:", 7) != 0) names.emplace_back(*p);
    if (list) jack_free(list);
    return names;
}

// Built once and destroyed at program exit; a failed start is not repeated, and failure() tells of
// it.
JackServer& jackServer() {
    static JackServer server;
    return server;
}

// The lowest matching index wins. A count of zero or an error code below zero skips the loop and
// gives paNoDevice.
PaDeviceIndex findJackDevice() {
    for (PaDeviceIndex d = 0; d < backend::deviceCount(); ++d) {
        const PaDeviceInfo* info = backend::deviceInfo(d);
        // Which host API a device belongs to is not part of the back end's
        // calls; PortAudio itself knows it.
        const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
        if (api != nullptr && api->type == paJACK && info->maxInputChannels >= 8 && info->maxOutputChannels >= 8)
            return d;
    }
    return paNoDevice;
}

// Only a missing device leads to another try; a dead server or a failed `start` ends the search at
// once.
PaDeviceIndex startWithJackDevice(const std::function<bool()>& start, const std::function<void()>& stop,
                                  std::string& why) {
    constexpr int kTries = 3;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        if (!jackServer().answers(std::chrono::seconds(20), why)) return paNoDevice;
        if (!start()) {
            why = "the back end did not start";
            return paNoDevice;
        }
        const PaDeviceIndex device = findJackDevice();
        if (device != paNoDevice) {
            if (attempt > 1)
                std::fprintf(stderr, "JACK device found at start %d of %d (PortAudio's client was refused before)\n",
                             attempt, kTries);
            return device;
        }
        // Not after the last try: three starts are matched by two stops, and the third is left to
        // the caller's teardown.
        if (attempt < kTries) stop();
    }
    why = "no JACK device after " + std::to_string(kTries) + " starts, although the server answered each time";
    return paNoDevice;
}

}  // namespace kemo::test

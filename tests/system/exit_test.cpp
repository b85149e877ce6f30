// Hosts that end without ASIO_Terminate while a stream runs (exit_host.cpp):
// a return from main, exit() from a second thread while the first is still
// calling the library, and, on JACK, a return from main while a stop is
// stuck in the frozen server. Each must end promptly with its own status:
// no hang (a static destructor joining a clock thread that nothing stops),
// no crash, no callback into the records its static destructor frees.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/jack_server_fixture.h"
#include "support/open_fixture.h"
#include "support/test_env.h"

namespace kemo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// From "exiting" to the end of the process. A host's exit takes
// milliseconds; the library's stop deadline is two seconds.
constexpr auto kPromptExit = 1500ms;
// The whole run, start-up and a timed-out stop included.
constexpr auto kGiveUp = 30s;

// exit_host run with a pipe on its stdin and one on its stdout.
class HostProcess {
  public:
    explicit HostProcess(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toHost_ = in[1];
        fromHost_ = fdopen(out[0], "r");
    }
    ~HostProcess() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fromHost_ != nullptr) std::fclose(fromHost_);
        if (toHost_ >= 0) close(toHost_);
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // The next line the host prints, without its newline; empty at its end.
    std::string line() {
        char text[256];
        if (fromHost_ == nullptr || std::fgets(text, sizeof text, fromHost_) == nullptr) return "";
        std::string s = text;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    void tell(const char* text) { static_cast<void>(write(toHost_, text, std::strlen(text))); }

    // Waits for the host to end, at most `within`; its wait status, or
    // nothing when it was still running (it is then killed).
    std::optional<int> end(std::chrono::milliseconds within) {
        const auto until = Clock::now() + within;
        int status = 0;
        while (Clock::now() < until) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return status;
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

  private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int toHost_ = -1;
    FILE* fromHost_ = nullptr;
};

enum class Backend { Virtual, Jack };

struct ExitCase {
    const char* name;
    Backend backend;
    const char* how;  // exit_host's HOW
    int status;
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitWithoutTerminate : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitWithoutTerminate, TheHostEndsPromptlyWithItsOwnStatus) {
    const ExitCase& c = GetParam();
    std::optional<VirtualDrivers> drivers;
    std::optional<ScopedEnv> noVirtual;
    std::string device;
    if (c.backend == Backend::Virtual) {
        drivers.emplace(R"({"devices": [{"name": "Exit Interface", "inputs": ["In 1", "In 2"],
                                         "outputs": ["Out 1", "Out 2"]}]})");
        device = "Exit Interface";
    } else {
        noVirtual.emplace("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
        std::string why;
        ASSERT_TRUE(jackServer().answers(20s, why)) << why;
        device = "system";  // PortAudio's JACK device, named after the server's ports
    }

    HostProcess host({KEMO_EXIT_HOST, device, c.how, std::to_string(c.status)});
    ASSERT_EQ(host.line(), "running");
    const bool stuck = std::strcmp(c.how, "stuck") == 0;
    if (stuck) {
        ASSERT_EQ(host.line(), "stop?");
        jackServer().pause();
        host.tell("go\n");
    }
    const std::string exiting = host.line();
    const auto from = Clock::now();
    const std::optional<int> status = host.end(kGiveUp);
    const auto took = Clock::now() - from;
    if (stuck) jackServer().resume();
    ASSERT_EQ(exiting, "exiting");
    ASSERT_TRUE(status.has_value()) << "the host did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), c.status);
    EXPECT_LT(took, kPromptExit) << std::chrono::duration<double>(took).count() << " s";
    std::printf("%s: ended %.3f s after \"exiting\"\n", c.name, std::chrono::duration<double>(took).count());
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitWithoutTerminate,
                         ::testing::Values(ExitCase{"VirtualReturnFromMain", Backend::Virtual, "return", 3},
                                           ExitCase{"VirtualExitFromASecondThread", Backend::Virtual, "thread", 4},
                                           ExitCase{"JackReturnFromMain", Backend::Jack, "return", 5},
                                           ExitCase{"JackExitFromASecondThread", Backend::Jack, "thread", 6},
                                           ExitCase{"JackReturnWhileAStopIsStuck", Backend::Jack, "stuck", 7}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kemo::test

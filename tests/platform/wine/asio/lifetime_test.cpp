// Hosts that end their use of the library as real hosts do, on the ASIO
// path (lifetime_host.cpp, run in a process of its own): FreeLibrary after
// an ASIO_Terminate that timed out on a driver holding its stop, and
// exiting without ASIO_Terminate while the stream runs. Runs on the Fast
// Track Ultra preset; the driver holds its stop where a description with
// "stopHoldMs" is named.
#include <windows.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "asio_host.h"

namespace {

using Clock = std::chrono::steady_clock;

// The preset with its device's stop held for 8 s (well past the library's
// two-second deadline), in a file of its own; removed with the object.
class HeldDescription {
  public:
    HeldDescription() {
        std::ifstream in(asio_test::presetPath());
        nlohmann::json description = nlohmann::json::parse(in);
        description["devices"][0]["asio"] = {{"stopHoldMs", 8000}};
        char dir[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        path_ = std::string(dir) + "kemoasio-held-" + std::to_string(GetCurrentProcessId()) + ".json";
        std::ofstream(path_) << description.dump();
    }
    ~HeldDescription() { DeleteFileA(path_.c_str()); }
    HeldDescription(const HeldDescription&) = delete;
    HeldDescription& operator=(const HeldDescription&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// lifetime_host, from the program's own folder, with its stdout on a pipe.
class LifetimeHost {
  public:
    explicit LifetimeHost(const std::string& arguments) {
        char path[MAX_PATH];
        const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string exe(path, n);
        exe.resize(exe.find_last_of('\\') + 1);
        exe += "lifetime_host.exe";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&read_, &write, &inherit, 0)) return;
        SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        startup.hStdError = write;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        std::string command = "\"" + exe + "\" " + arguments;
        if (CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process_))
            CloseHandle(process_.hThread);
        CloseHandle(write);
    }
    ~LifetimeHost() {
        if (process_.hProcess != nullptr) {
            TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hProcess);
        }
        CloseHandle(read_);
    }
    LifetimeHost(const LifetimeHost&) = delete;
    LifetimeHost& operator=(const LifetimeHost&) = delete;

    bool started() const { return process_.hProcess != nullptr; }
    // Reads what the host prints until a line `line` has come (true) or the
    // host's end (false); everything read stays in output().
    bool waitForLine(const std::string& line) {
        for (;;) {
            if (output_.find(line + "\n") != std::string::npos || output_.find(line + "\r\n") != std::string::npos)
                return true;
            char chunk[256];
            DWORD got = 0;
            if (!ReadFile(read_, chunk, sizeof chunk, &got, nullptr) || got == 0) return false;
            output_.append(chunk, got);
        }
    }
    // The exit code once the host has ended, at most `ms` from now; -1 when
    // it still runs.
    long exitCode(DWORD ms) {
        if (WaitForSingleObject(process_.hProcess, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return static_cast<long>(code);
    }
    const std::string& output() const { return output_; }

  private:
    HANDLE read_ = nullptr;
    PROCESS_INFORMATION process_{};
    std::string output_;
};

TEST(Lifetime, FreeLibraryAfterATimedOutTerminateThenLoadAgain) {
    ASSERT_EQ(asio_test::presetName(), "ftu.json") << "run on_preset.sh with ftu.json";
    HeldDescription held;
    LifetimeHost host("unload \"" + held.path() + "\"");
    ASSERT_TRUE(host.started());
    const bool done = host.waitForLine("done");
    EXPECT_EQ(host.exitCode(60000), 0) << host.output();
    EXPECT_TRUE(done) << host.output();
}

struct ExitCase {
    const char* name;
    const char* how;
    int status;
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitWithoutTerminate : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitWithoutTerminate, TheHostEndsPromptlyWithItsOwnStatus) {
    ASSERT_EQ(asio_test::presetName(), "ftu.json") << "run on_preset.sh with ftu.json";
    HeldDescription held;
    const ExitCase& c = GetParam();
    LifetimeHost host(std::string("exit ") + c.how + " " + std::to_string(c.status) + " \"" + held.path() + "\"");
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.waitForLine("exiting")) << host.output();
    const auto from = Clock::now();
    const long code = host.exitCode(30000);
    const std::chrono::duration<double> took = Clock::now() - from;
    EXPECT_EQ(code, c.status) << host.output();
    // A process's exit under Wine takes a fraction of a second; the stop
    // that the driver holds would take 8 s.
    EXPECT_LT(took.count(), 3.0);
    std::printf("%s: ended %.3f s after \"exiting\"\n", c.name, took.count());
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitWithoutTerminate,
                         ::testing::Values(ExitCase{"ReturnFromMain", "return", 3},
                                           ExitCase{"ExitFromASecondThread", "thread", 4},
                                           ExitCase{"ReturnWhileAStopIsHeld", "stuck", 5}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

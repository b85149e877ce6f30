// The front lock, seen through the exports: a call that arrives while
// another runs waits its turn, one that would wait past the deadline gets
// its export's failure result and a line, and a call from inside the log
// callback is refused at once. One thread holds the lock by making a call
// whose log line the callback sits on.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "support/virtual_set.h"

namespace kemo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Lines from every thread; ASIO_ShowStats's line holds its call for `hold`.
std::mutex linesLock;
std::vector<std::string> lines;
std::atomic<int> holdMs{0};
std::atomic<bool> holding{false};
std::function<void()> insideCallback;

void KEMOASIO_CALL sittingCallback(const char* line) {
    {
        std::lock_guard g(linesLock);
        lines.emplace_back(line);
    }
    if (std::strcmp(line, "ASIO_ShowStats: Nothing to show at present\n") != 0) return;
    if (insideCallback) insideCallback();
    holding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs.load()));
}

bool logged(const std::string& text) {
    std::lock_guard g(linesLock);
    for (const auto& l : lines)
        if (l == text) return true;
    return false;
}

class CallLock : public StoppedLibrary {
  protected:
    void SetUp() override {
        StoppedLibrary::SetUp();
        set_ = std::make_unique<VirtualSet>(std::vector<VirtualDevice>{motuDevice({"Mic/Guitar 1", "Mic/Guitar 2"})});
        ASSERT_EQ(ASIO_Initialize(), 0);
        lines.clear();
        ASIO_SetLogging(1, sittingCallback);
    }
    void TearDown() override {
        if (holder_.joinable()) holder_.join();
        ASIO_SetLogging(0, nullptr);
        insideCallback = nullptr;
        StoppedLibrary::TearDown();
    }
    // Another thread makes a call that holds the lock for `hold`; returns once it does.
    void holdTheLock(std::chrono::milliseconds hold) {
        holdMs = static_cast<int>(hold.count());
        holding = false;
        holder_ = std::thread([] { ASIO_ShowStats(); });
        while (!holding) std::this_thread::yield();
    }
    std::thread holder_;
    std::unique_ptr<VirtualSet> set_;
};

TEST_F(CallLock, ACallWaitsForTheOneThatRunsAndThenRuns) {
    const int device = ASIO_FindKemoDevice(KEMO_DEVICE_4PRE);
    ASSERT_GE(device, 0);
    holdTheLock(300ms);
    const auto begun = Clock::now();
    EXPECT_EQ(ASIO_FindKemoDevice(KEMO_DEVICE_4PRE), device);
    EXPECT_GE(Clock::now() - begun, 200ms) << "did not wait for the call that held the lock";
    EXPECT_FALSE(logged("ASIO_FindKemoDevice: Error...another call is still running\n"));
}

// Each export, called while another call holds the lock past the deadline,
// with arguments it would otherwise accept.
struct Refusal {
    const char* name;
    std::function<int()> call;
    int failure;
};

TEST_F(CallLock, ACallThatWouldWaitPastTheDeadlineGetsItsFailureAndALine) {
    GenericDeviceInfo info{};
    GenericDeviceSetup setup{};
    Rwbl record{};
    Rwbl* out = &record;
    const std::vector<Refusal> refusals = {
        {"ASIO_AbortStream", [] { return ASIO_AbortStream(nullptr); }, -1},
        {"ASIO_CloseAudioStream", [&] { return ASIO_CloseAudioStream(&record); }, -1},
        {"ASIO_FindKemoDevice", [] { return ASIO_FindKemoDevice(KEMO_DEVICE_4PRE); }, -1},
        {"ASIO_FlushStream", [&] { return ASIO_FlushStream(&record); }, -1},
        {"ASIO_GetGenericDeviceInfo", [&] { return ASIO_GetGenericDeviceInfo(&info); }, -1},
        {"ASIO_Initialize", [] { return ASIO_Initialize(); }, -3},
        {"ASIO_OpenGenericAudioStream", [&] { return ASIO_OpenGenericAudioStream(&setup, 1, 1, &record, &out); }, -1},
        {"ASIO_OpenKemoAudioStream", [&] { return ASIO_OpenKemoAudioStream(2, 1, 1, &record, &out); }, -1},
        {"ASIO_StartStream", [] { return ASIO_StartStream(nullptr); }, -1},
        {"ASIO_StreamActive", [] { return ASIO_StreamActive(nullptr); }, -1},
        {"ASIO_Terminate", [] { return ASIO_Terminate(); }, -1},
        {"ASIO_ShowStats", [] { return (ASIO_ShowStats(), 0); }, 0},
    };
    holdTheLock(3500ms);
    // All at once, each on a thread of its own, so the case takes one deadline.
    std::vector<int> results(refusals.size(), 99);
    std::vector<std::chrono::duration<double>> waited(refusals.size());
    std::vector<std::thread> callers;
    for (std::size_t k = 0; k < refusals.size(); ++k) {
        callers.emplace_back([&, k] {
            const auto begun = Clock::now();
            results[k] = refusals[k].call();
            waited[k] = Clock::now() - begun;
        });
    }
    for (auto& t : callers) t.join();
    for (std::size_t k = 0; k < refusals.size(); ++k) {
        SCOPED_TRACE(refusals[k].name);
        EXPECT_EQ(results[k], refusals[k].failure);
        EXPECT_TRUE(logged(std::string(refusals[k].name) + ": Error...another call is still running\n"));
        // The deadline is two seconds; the lock was held for three and a half.
        EXPECT_GE(waited[k], 1900ms);
        EXPECT_LT(waited[k], 3400ms);
    }
    EXPECT_EQ(out, &record) << "a refused open wrote *streamOut";
    holder_.join();
    // Nothing was done: the library is still started and answers.
    EXPECT_GE(ASIO_FindKemoDevice(KEMO_DEVICE_4PRE), 0);
}

TEST_F(CallLock, ACallFromInsideTheLogCallbackIsRefusedAtOnce) {
    std::vector<int> results;
    std::chrono::duration<double> took{};
    insideCallback = [&] {
        const auto begun = Clock::now();
        results = {ASIO_Initialize(), ASIO_FindKemoDevice(KEMO_DEVICE_4PRE), ASIO_StreamActive(nullptr),
                   ASIO_Terminate()};
        took = Clock::now() - begun;
    };
    holdMs = 0;
    ASIO_ShowStats();
    EXPECT_EQ(results, (std::vector<int>{-3, -1, -1, -1}));
    // Far below the deadline that a call waiting for itself would take.
    EXPECT_LT(took, 1s);
    EXPECT_FALSE(logged("ASIO_FindKemoDevice: Error...another call is still running\n"));
    EXPECT_GE(ASIO_FindKemoDevice(KEMO_DEVICE_4PRE), 0) << "the library stopped or wedged";
}

}  // namespace
}  // namespace kemo::test

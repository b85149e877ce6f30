// The back-end thread (backend/platform/backend_thread.h) on its own, with
// calls the test holds inside the thread for as long as it likes: which
// thread runs the calls, their order, what a caller gets at its deadline,
// and when a thread ends and the next may start.
#include "backend/platform/backend_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backend/platform/monotonic_clock.h"

namespace kemo::backend::platform {
namespace {

using Outcome = BackendThread::Outcome;
using Start = BackendThread::Start;

// Far enough that a caller that waited for it would fail the test by ctest's
// time-out rather than pass late.
constexpr double kNever = 3600.0;
// Long enough for an idle thread to begin a call on a loaded machine.
constexpr double kAmple = 30.0;

double in(double seconds) { return monotonicSeconds() + seconds; }

// A call that holds the back-end thread until the test lets it go.
class Held {
  public:
    // The call to hand over: it says it has begun, then waits for release().
    std::function<int()> call(int result) {
        return [this, result] {
            began_.store(true, std::memory_order_release);
            while (!released_.load(std::memory_order_acquire)) std::this_thread::yield();
            returned_.store(true, std::memory_order_release);
            return result;
        };
    }
    bool began() const { return began_.load(std::memory_order_acquire); }
    void waitUntilBegun() const {
        while (!began_.load(std::memory_order_acquire)) std::this_thread::yield();
    }
    void release() { released_.store(true, std::memory_order_release); }
    bool returned() const { return returned_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> began_{false};
    std::atomic<bool> released_{false};
    std::atomic<bool> returned_{false};
};

class BackendThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(thread.start(in(kAmple)), Start::Started); }
    void TearDown() override {
        for (Held* h : held) h->release();
        // This start's thread ends, so no held call outlives the test, and
        // the next start may begin at once.
        EXPECT_TRUE(thread.finish(in(kAmple)));
        EXPECT_EQ(thread.start(in(0.0)), Start::Started);
        EXPECT_TRUE(thread.finish(in(kAmple)));
    }
    // A call that holds the thread, released at the latest by the teardown.
    Held& hold() {
        held.push_back(new Held);
        return *held.back();
    }
    ~BackendThreadTest() override {
        for (Held* h : held) delete h;
    }

    BackendThread thread;
    std::vector<Held*> held;
};

TEST_F(BackendThreadTest, CallsRunOnOneThreadThatIsNoCallersInTheOrderHanded) {
    struct Ran {
        int n;
        std::thread::id on;
        bool current;  // what isCurrent() said there
    };
    std::vector<Ran> ran;
    // Three host threads, one after the other, as the library's hosts call;
    // the second hands over a stop.
    std::vector<std::thread::id> callers;
    std::vector<bool> callerIsCurrent;
    for (int n = 1; n <= 3; ++n) {
        std::thread([&, n] {
            callers.push_back(std::this_thread::get_id());
            callerIsCurrent.push_back(thread.isCurrent());
            int result = 0;
            const auto call = [&, n] {
                ran.push_back({n, std::this_thread::get_id(), thread.isCurrent()});
                return 10 * n;
            };
            EXPECT_EQ(thread.run(call, in(kAmple), n == 2, result), Outcome::Returned);
            EXPECT_EQ(result, 10 * n);
        }).join();
    }
    ASSERT_EQ(ran.size(), 3u);
    for (std::size_t i = 0; i < ran.size(); ++i) {
        EXPECT_EQ(ran[i].n, static_cast<int>(i) + 1);
        EXPECT_EQ(ran[i].on, ran[0].on);
        EXPECT_TRUE(ran[i].current);
        EXPECT_NE(ran[0].on, callers[i]);
        EXPECT_FALSE(callerIsCurrent[i]);
    }
}

// A stop that misses its deadline goes on; what is handed over after it
// runs after it, and its own result is lost to its caller, not its effect.
TEST_F(BackendThreadTest, ALateStopFinishesAndLaterCallsWaitBehindIt) {
    Held& stop = hold();
    int result = 0;
    EXPECT_EQ(thread.run(stop.call(7), in(0.05), true, result), Outcome::RunsLate);
    stop.waitUntilBegun();
    EXPECT_FALSE(stop.returned());

    // A second stop, handed over while the first still runs: it waits its
    // turn, then runs, while its caller has gone on.
    std::atomic<int> secondSawFirstReturned{-1};
    EXPECT_EQ(thread.run(
                  [&] {
                      secondSawFirstReturned.store(stop.returned() ? 1 : 0);
                      return 0;
                  },
                  in(0.05), true, result),
              Outcome::RunsLate);
    EXPECT_EQ(secondSawFirstReturned.load(), -1) << "ran while the stop ahead of it held the thread";
    stop.release();
    // A call handed over now runs after both.
    EXPECT_EQ(thread.run([&] { return secondSawFirstReturned.load(); }, in(kAmple), false, result), Outcome::Returned);
    EXPECT_EQ(result, 1);
}

// A call that is not a stop and cannot begin by its deadline never runs;
// while the same call holds the thread, the next ones are withdrawn at once
// whatever their deadline, and once it has returned calls run again.
TEST_F(BackendThreadTest, ACallThatCannotBeginIsWithdrawnAndNeverRuns) {
    Held& stop = hold();
    int result = 0;
    EXPECT_EQ(thread.run(stop.call(0), in(0.0), true, result), Outcome::RunsLate);
    stop.waitUntilBegun();

    std::atomic<int> ran{0};
    auto counted = [&] {
        ran.fetch_add(1);
        return 5;
    };
    EXPECT_EQ(thread.run(counted, in(0.05), false, result), Outcome::Withdrawn);
    EXPECT_EQ(thread.run(counted, in(kNever), false, result), Outcome::Withdrawn);
    // A stop is never withdrawn: it queues behind the one that holds the thread.
    EXPECT_EQ(thread.run(counted, in(0.0), true, result), Outcome::RunsLate);

    stop.release();
    // A stop handed over now returns once the held call and the queued stop
    // have run; from then on calls run again.
    EXPECT_EQ(thread.run(counted, in(kAmple), true, result), Outcome::Returned);
    result = 0;
    EXPECT_EQ(thread.run(counted, in(kAmple), false, result), Outcome::Returned);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(ran.load(), 3) << "the two stops and the last call ran, the two withdrawn calls did not";
}

// A call that has begun is waited for to its end, deadline or not: the
// call is held until well past its caller's deadline.
TEST_F(BackendThreadTest, ABegunCallIsWaitedForPastItsDeadline) {
    Held& slow = hold();
    const double deadline = in(2.0);
    std::atomic<bool> begun{false};
    std::thread releaser([&] {
        const double giveUp = in(kAmple);
        while (!slow.began() && monotonicSeconds() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        begun.store(slow.began());
        std::this_thread::sleep_until(monotonicTimePoint(std::max(deadline, monotonicSeconds()) + 0.2));
        slow.release();
    });
    int result = 0;
    const Outcome outcome = thread.run(slow.call(9), deadline, false, result);
    releaser.join();
    ASSERT_TRUE(begun.load()) << "an idle thread never began the call";
    EXPECT_EQ(outcome, Outcome::Returned);
    EXPECT_EQ(result, 9);
    EXPECT_TRUE(slow.returned());
}

// The thread ends only after the calls handed to it before finish(); until
// then finish() and the next start give up at their deadlines, and a call
// handed over after finish() is withdrawn.
TEST_F(BackendThreadTest, TheNextStartWaitsForTheLastThreadToEnd) {
    Held& stop = hold();
    int result = 0;
    EXPECT_EQ(thread.run(stop.call(0), in(0.0), true, result), Outcome::RunsLate);
    EXPECT_FALSE(thread.finish(in(0.05)));
    EXPECT_EQ(thread.run([] { return 0; }, in(kAmple), true, result), Outcome::Withdrawn);
    EXPECT_EQ(thread.start(in(0.05)), Start::StillStopping);
    EXPECT_FALSE(stop.returned());
    stop.release();
    EXPECT_EQ(thread.start(in(kAmple)), Start::Started);
    EXPECT_TRUE(stop.returned());
    // The new thread serves calls.
    EXPECT_EQ(thread.run([] { return 3; }, in(kAmple), false, result), Outcome::Returned);
    EXPECT_EQ(result, 3);
}

// Each start runs its calls on a thread of its own: what the last start's
// thread kept for itself is not there on the next (thread ids may be reused
// once a thread has ended, thread-local storage is not).
thread_local int callsOnThisThread = 0;

TEST_F(BackendThreadTest, EachStartHasAFreshThread) {
    auto count = [] { return ++callsOnThisThread; };
    int result = 0;
    ASSERT_EQ(thread.run(count, in(kAmple), false, result), Outcome::Returned);
    ASSERT_EQ(thread.run(count, in(kAmple), false, result), Outcome::Returned);
    EXPECT_EQ(result, 2);
    ASSERT_TRUE(thread.finish(in(kAmple)));
    ASSERT_EQ(thread.start(in(0.0)), Start::Started);
    ASSERT_EQ(thread.run(count, in(kAmple), false, result), Outcome::Returned);
    EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace kemo::backend::platform

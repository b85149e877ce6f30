#include "front/call_lock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/log.h"
#include "backend/backend.h"

namespace kemo::front {
namespace {

// The mutex itself is what a call holds: taking a free one is a single
// atomic exchange, which is all a host that keeps to one call at a time
// pays. A call that finds it held waits on a condition variable (on the
// monotonic clock; ThreadSanitizer follows both) until a release wakes it
// or its deadline passes.
struct Lock {
    std::mutex held;
    std::mutex waiting;  // guards the waits on `freed`
    std::condition_variable freed;
    std::atomic<int> waiters{0};
};

// Never destroyed: exit may run on one thread while a call still holds the
// lock on another.
Lock& lock() {
    static Lock* l = new Lock;
    return *l;
}

// Whether this thread holds the lock (it is inside an export).
thread_local bool holding = false;

// A call from inside the log callback, or on a thread already inside a
// call: it would wait for itself.
bool reentered() { return holding || log::insideCallback(); }

// Waits for the lock until the deadline; true once it is held.
bool waitForTurn(Lock& l) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(backend::kStopDeadlineSeconds));
    std::unique_lock g(l.waiting);
    // Counted before the next try, so that a release after it sees a waiter
    // and wakes it (it takes `waiting` first, which this thread holds until
    // it waits). Were a wake missed all the same, the waiter would try once
    // more at its deadline.
    l.waiters.fetch_add(1, std::memory_order_seq_cst);
    bool taken = false;
    while (!(taken = l.held.try_lock())) {
        if (l.freed.wait_until(g, until) == std::cv_status::timeout) {
            taken = l.held.try_lock();
            break;
        }
    }
    l.waiters.fetch_sub(1, std::memory_order_seq_cst);
    return taken;
}

bool take() noexcept {
    if (reentered()) return false;
    try {
        Lock& l = lock();
        if (!l.held.try_lock() && !waitForTurn(l)) return false;
    } catch (...) {
        // No memory for the lock, or a mutex the system refused: no turn.
        return false;
    }
    holding = true;
    return true;
}

}  // namespace

CallLock::CallLock(const char* exportName) noexcept {
    const bool again = reentered();
    held_ = take();
    if (!held_ && !again) log::writeApart("%s: Error...another call is still running\n", exportName);
}

CallLock::~CallLock() {
    if (held_) release();
}

bool CallLock::takeQuietly() noexcept { return take(); }

void CallLock::release() noexcept {
    Lock& l = lock();
    holding = false;
    l.held.unlock();
    if (l.waiters.load(std::memory_order_seq_cst) == 0) return;
    // A waiter between its last try and its wait holds `waiting`: taking it
    // here waits for it to be waiting, so the wake is not lost.
    { std::lock_guard g(l.waiting); }
    l.freed.notify_all();
}

}  // namespace kemo::front

#include "front/call_lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/log.h"
#include "backend/backend.h"

namespace kemo::front {
namespace {

// A flag under a mutex rather than a timed mutex: ThreadSanitizer follows
// condition variables, and the wait is on the monotonic clock.
struct Lock {
    std::mutex guard;
    std::condition_variable freed;
    bool busy = false;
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

bool take() noexcept {
    if (reentered()) return false;
    const auto wait = std::chrono::duration<double>(backend::kStopDeadlineSeconds);
    try {
        Lock& l = lock();
        std::unique_lock g(l.guard);
        if (!l.freed.wait_for(g, wait, [&] { return !l.busy; })) return false;
        l.busy = true;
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
    {
        std::lock_guard g(l.guard);
        l.busy = false;
        holding = false;
    }
    l.freed.notify_one();
}

}  // namespace kemo::front

/*
 * Keeps one std::thread, whose joinable state decides whether join() waits and isCurrent() can be
 * true.
 */
#include "backend/platform/thread.h"

namespace kemo::backend::platform {

Thread::~Thread() { join(); }

bool Thread::start(void (*body)(void*), void* arg) {
    try {
        // An earlier thread must be joined first: assigning over a joinable std::thread calls
        // std::terminate.
        thread_ = std::thread(body, arg);
    } catch (...) {
        return false;
    }
    return true;
}

void Thread::join() {
    if (thread_.joinable()) thread_.join();
}

bool Thread::isCurrent() const { return thread_.joinable() && thread_.get_id() == std::this_thread::get_id(); }

}  // namespace kemo::backend::platform

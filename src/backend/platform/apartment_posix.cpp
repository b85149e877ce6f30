/*
 * Puts the back-end thread to sleep on a condition variable until wake() sets a flag, which the
 * wait clears as it returns.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "backend/platform/apartment.h"

namespace kemo::backend::platform {

struct Apartment::Wakeup {
    std::mutex lock;
    std::condition_variable raised;
    bool pending = false;
};

Apartment::Apartment() : wakeup_(new Wakeup) {}

Apartment::~Apartment() { delete wakeup_; }

// A plain thread has no apartment to join or leave.
void Apartment::enter() { entered_ = true; }
void Apartment::leave() { entered_ = false; }

void Apartment::wake() {
    {
        std::lock_guard guard(wakeup_->lock);
        // Stays set until a wait takes it, so a wake before the wait is not lost; two such wakes
        // end one wait.
        wakeup_->pending = true;
    }
    wakeup_->raised.notify_one();
}

void Apartment::waitForWake() {
    std::unique_lock guard(wakeup_->lock);
    wakeup_->raised.wait(guard, [this] { return wakeup_->pending; });
    wakeup_->pending = false;
}

void Apartment::waitForWake(double seconds) {
    std::unique_lock guard(wakeup_->lock);
    wakeup_->raised.wait_for(guard, std::chrono::duration<double>(seconds), [this] { return wakeup_->pending; });
    // After a timeout the flag was last seen false under this same lock, so clearing it loses no
    // wake.
    wakeup_->pending = false;
}

}  // namespace kemo::backend::platform

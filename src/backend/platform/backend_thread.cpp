#include "backend/platform/backend_thread.h"

#include <algorithm>
#include <new>
#include <utility>

#include "backend/platform/monotonic_clock.h"

namespace kemo::backend::platform {

bool BackendThread::waitForEnd(std::unique_lock<std::mutex>& guard, double deadline) {
    const auto ended = [this] { return ended_; };
    if (!changed_.wait_until(guard, monotonicTimePoint(deadline), ended)) {
        // Past its last call it only leaves its apartment, which takes seconds
        // under a loaded Wine but cannot hang on a device: worth waiting for.
        if (running_ != nullptr || !queue_.empty()) return false;
        if (!changed_.wait_until(guard, monotonicTimePoint(deadline + kSlowThreadGrace), ended)) return false;
    }
    thread_.join();  // past its last line: returns at once
    return true;
}

BackendThread::Start BackendThread::start(double deadline) {
    std::unique_lock guard(lock_);
    if (!waitForEnd(guard, deadline)) return Start::StillStopping;
    // The new thread reads the fields only under lock_, held here until
    // they are set.
    if (!thread_.start(main, this)) return Start::NoThread;
    finishing_ = false;
    ended_ = false;
    blocking_.reset();
    return Start::Started;
}

bool BackendThread::finish(std::optional<double> deadline) {
    std::unique_lock guard(lock_);
    finishing_ = true;
    apartment_.wake();
    if (!deadline.has_value()) return ended_;
    return waitForEnd(guard, *deadline);
}

BackendThread::Outcome BackendThread::run(std::function<int()> call, double deadline, bool mayRunLate, int& result) {
    auto handed = std::make_shared<Call>();
    handed->body = std::move(call);
    std::unique_lock guard(lock_);
    if (ended_ || finishing_) return Outcome::Withdrawn;
    if (!mayRunLate && blocking_ != nullptr && blocking_->state != Call::State::Returned) return Outcome::Withdrawn;
    queue_.push_back(handed);
    apartment_.wake();
    const auto until = monotonicTimePoint(deadline);
    if (mayRunLate) {
        if (!changed_.wait_until(guard, until, [&] { return handed->state == Call::State::Returned; }))
            return Outcome::RunsLate;
    } else {
        const auto begun = [&] { return handed->state != Call::State::Queued; };
        bool began = changed_.wait_until(guard, until, begun);
        if (!began && running_ == nullptr) {
            // No call holds the thread: it is slow to come round, not stuck.
            changed_.wait_until(guard, monotonicTimePoint(deadline + kSlowThreadGrace),
                                [&] { return begun() || running_ != nullptr; });
            began = begun();
        }
        if (!began) {
            queue_.erase(std::find(queue_.begin(), queue_.end(), handed));
            blocking_ = running_;
            return Outcome::Withdrawn;
        }
        changed_.wait(guard, [&] { return handed->state == Call::State::Returned; });
    }
    result = handed->result;
    return Outcome::Returned;
}

void BackendThread::main(void* self) { static_cast<BackendThread*>(self)->serve(); }

void BackendThread::setIdleTask(std::function<void()> task, double period) {
    std::lock_guard guard(lock_);
    idleTask_ = std::move(task);
    idlePeriod_ = period;
}

void BackendThread::runCall(std::unique_lock<std::mutex>& guard, std::shared_ptr<Call> call) {
    running_ = std::move(call);
    running_->state = Call::State::Running;
    changed_.notify_all();
    Call& running = *running_;
    guard.unlock();
    const int result = running.body();
    // What the call captured goes here, on this thread, after it ran.
    running.body = nullptr;
    guard.lock();
    running.result = result;
    running.state = Call::State::Returned;
    running_.reset();
    changed_.notify_all();
}

void BackendThread::serve() {
    apartment_.enter();
    std::unique_lock guard(lock_);
    double idleDue = monotonicSeconds() + idlePeriod_;
    for (;;) {
        if (queue_.empty()) {
            if (finishing_) break;
            const bool idle = static_cast<bool>(idleTask_);
            const double now = monotonicSeconds();
            if (idle && now >= idleDue) {
                idleDue = now + idlePeriod_;
                std::shared_ptr<Call> call;
                try {
                    call = std::make_shared<Call>();
                    call->body = [task = idleTask_] {
                        task();
                        return 0;
                    };
                } catch (const std::bad_alloc&) {
                    continue;  // no room to run it this time
                }
                runCall(guard, std::move(call));
                idleDue = monotonicSeconds() + idlePeriod_;
                continue;
            }
            guard.unlock();
            if (idle)
                apartment_.waitForWake(idleDue - now);
            else
                apartment_.waitForWake();
            guard.lock();
            continue;
        }
        auto call = std::move(queue_.front());
        queue_.pop_front();
        runCall(guard, std::move(call));
    }
    guard.unlock();
    // After the last call (the one that stopped PortAudio), as the apartment's rules want.
    apartment_.leave();
    guard.lock();
    ended_ = true;
    changed_.notify_all();
}

}  // namespace kemo::backend::platform

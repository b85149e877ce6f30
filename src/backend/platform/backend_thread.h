// The back-end thread: the one thread on which the PortAudio driver calls
// PortAudio. PortAudio is not thread-safe, and its Windows host APIs are
// bound to the thread that started them (an ASIO driver is a COM object of
// the apartment that loaded it, see apartment.h), so every call runs here,
// one at a time, in the order the host's threads handed them over,
// whichever threads those were. One thread serves one start of the driver:
// it is started before the driver's first call and ends after its last, so
// each start gets a fresh thread and apartment.
//
// A caller waits for its call at most until a deadline (seconds on
// platform::monotonicSeconds()):
// - a call that may run late (a stop, which must be carried through once
//   begun, or PortAudio would be left with a half-stopped stream) goes on
//   on the thread when the caller stops waiting, and every call handed
//   over after it waits its turn behind it;
// - any other call is withdrawn, and never runs, when it has not begun by
//   its deadline while another call holds the thread; a thread that holds
//   none and is merely slow to come round (a fresh one still entering its
//   apartment, which takes seconds under a loaded Wine) is given
//   kSlowThreadGrace more. Once begun, its caller waits until it returns. Once a
//   call has been withdrawn, the calls after it are withdrawn at once for
//   as long as the call that held the thread then still runs, so a host
//   call that makes several back-end calls still answers by one deadline.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "backend/platform/apartment.h"
#include "backend/platform/thread.h"

namespace kemo::backend::platform {

class BackendThread {
  public:
    enum class Start {
        Started,
        StillStopping,  // the thread of the last start had not ended by the deadline
        NoThread,       // no thread could be made
    };
    enum class Outcome {
        Returned,   // the call ran and returned; its result is given
        RunsLate,   // a call that may run late missed the deadline and goes on on the thread
        Withdrawn,  // the call did not begin by its deadline (or no thread runs) and never will
    };

    // Throws std::bad_alloc when the platform gives no wake-up.
    BackendThread() = default;
    // Only once no thread runs (the owner keeps it for the life of the process).
    ~BackendThread() = default;
    BackendThread(const BackendThread&) = delete;
    BackendThread& operator=(const BackendThread&) = delete;

    // Starts a thread, once the one of the last start has ended, waiting
    // for that at most until `deadline`, or kSlowThreadGrace more when that
    // thread has returned from its last call and is only leaving its
    // apartment.
    Start start(double deadline);
    // The thread ends once every call handed to it so far has returned.
    // Waits for that until `deadline` as start() does, or not at all
    // without one; true when it has ended (and runs no code any more, so
    // the library may be unloaded).
    bool finish(std::optional<double> deadline);

    // Hands `call` to the thread and waits for it, as the header says; on
    // Returned, `result` is what it returned. `call` must not throw. Throws
    // std::bad_alloc (the call then never runs).
    Outcome run(std::function<int()> call, double deadline, bool mayRunLate, int& result);
    static constexpr double kSlowThreadGrace = 20.0;

    // Work of the thread's own: whenever it has had no call to run for
    // `period` seconds, the thread runs `task` as it would run a call (the
    // callers' calls wait behind it as behind any call). An empty task:
    // none. A thread takes the task that is set when it next runs it.
    void setIdleTask(std::function<void()> task, double period);

    // True on the back-end thread.
    bool isCurrent() const { return thread_.isCurrent(); }

  private:
    struct Call {
        enum class State { Queued, Running, Returned };
        std::function<int()> body;
        State state = State::Queued;
        int result = 0;
    };

    // Waits for the thread to end, as start() says, and joins it once it
    // has; `guard` holds lock_.
    bool waitForEnd(std::unique_lock<std::mutex>& guard, double deadline);
    static void main(void* self);
    void serve();
    // Runs `call` on the thread; `guard` holds lock_ before and after.
    void runCall(std::unique_lock<std::mutex>& guard, std::shared_ptr<Call> call);

    std::mutex lock_;
    // Notified when a call begins or returns, and when the thread ends.
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Call>> queue_;
    std::shared_ptr<Call> running_;
    // The call that held the thread when a call was last withdrawn.
    std::shared_ptr<Call> blocking_;
    bool finishing_ = false;
    bool ended_ = true;  // no thread yet
    std::function<void()> idleTask_;
    double idlePeriod_ = 0;
    Apartment apartment_;
    Thread thread_;
};

}  // namespace kemo::backend::platform

// A thread that the back end starts and joins without exceptions: a thread
// that cannot be made is a result, not a throw, and a thread still running
// is joined when its owner goes.
#pragma once

#include <thread>

namespace kemo::backend::platform {

class Thread {
  public:
    Thread() = default;
    ~Thread();  // joins a thread still running
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs body(arg) on a new thread; false when the thread cannot be made.
    bool start(void (*body)(void*), void* arg);
    // Waits for the thread to end; returns at once when there is none.
    void join();
    // True when called on this thread.
    bool isCurrent() const;

  private:
    std::thread thread_;
};

}  // namespace kemo::backend::platform

// The few threading primitives the virtual driver needs, on top of the
// platform's own API where the C++ library lacks them (MinGW's win32 thread
// model has no std::thread or std::mutex).
#pragma once

#ifndef _WIN32
#include <mutex>
#include <thread>
#endif

namespace kemo::backend::platform {

class Thread {
  public:
    Thread() = default;
    ~Thread();  // joins a thread still running
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs body(arg) on a new thread; false when the thread cannot be made.
    bool start(void (*body)(void*), void* arg);
    void join();
    bool running() const;
    // True when called on this thread.
    bool isCurrent() const;

  private:
#ifdef _WIN32
    void* handle_ = nullptr;
    unsigned long id_ = 0;
#else
    std::thread thread_;
#endif
};

// A recursive lock for host-side bookkeeping (never taken on the audio path).
class Mutex {
  public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock();
    void unlock();

  private:
#ifdef _WIN32
    alignas(8) unsigned char section_[64];  // CRITICAL_SECTION, kept out of this header
#else
    std::recursive_mutex mutex_;
#endif
};

class Lock {
  public:
    explicit Lock(Mutex& m) : m_(m) { m_.lock(); }
    ~Lock() { m_.unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    Mutex& m_;
};

// Seconds on a monotonic clock.
double monotonicSeconds();
// Sleeps until monotonicSeconds() reaches `deadline` (returns at once if it has).
void sleepUntil(double deadline);

}  // namespace kemo::backend::platform

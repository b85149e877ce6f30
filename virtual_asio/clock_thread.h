// The driver's clock thread, a plain Win32 thread that holds a reference to
// this DLL while it runs and drops it as it exits
// (FreeLibraryAndExitThread): a host may release the last instance from
// inside a buffer switch, the thread then destroys the instance itself, and
// the DLL must stay loaded until the thread has left its code.
//
// The thread sleeps between buffers on a waitable timer together with a
// wake event, so that a stop is seen at once whatever the buffer period
// (2^20 frames are about 22 s at 48000 Hz).
#pragma once

#include <windows.h>
#include <chrono>

namespace kemo::virtual_asio {

class ClockThread {
  public:
    ClockThread() = default;
    ~ClockThread();  // joins
    ClockThread(const ClockThread&) = delete;
    ClockThread& operator=(const ClockThread&) = delete;

    // Runs body(context) on a new thread; false when none can be made.
    bool start(void (*body)(void*), void* context);
    // Waits for the thread to end; nothing when there is none, or when
    // called on the thread itself.
    void join();
    // Lets the thread end on its own (it is destroying its owner).
    void detach();
    bool running() const { return handle_ != nullptr; }
    // Whether the caller is this thread (read by any thread).
    bool isCurrent() const;

    // Any thread: ends the thread's sleeps at once (a stop).
    void wake();
    // The thread itself: takes a wake back (a stop taken back).
    void rearm();
    // The thread itself: sleeps until `due`; false when woken first.
    bool sleepUntil(std::chrono::steady_clock::time_point due);
    // The thread itself: sleeps until woken.
    void sleepUntilWoken();

  private:
    static DWORD WINAPI run(void* self);

    HANDLE handle_ = nullptr;
    HMODULE pinned_ = nullptr;
    // Made by the first start, kept until the object goes.
    HANDLE wake_ = nullptr;   // manual-reset event
    HANDLE timer_ = nullptr;  // waitable timer
    // Written before the thread runs and once it is joined; read by any
    // thread to tell whether it is this one.
    mutable DWORD id_ = 0;
    void (*body_)(void*) = nullptr;
    void* context_ = nullptr;
};

}  // namespace kemo::virtual_asio

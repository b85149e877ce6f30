// The driver's clock thread, a plain Win32 thread that holds a reference to
// this DLL while it runs and drops it as it exits
// (FreeLibraryAndExitThread): a host may release the last instance from
// inside a buffer switch, the thread then destroys the instance itself, and
// the DLL must stay loaded until the thread has left its code.
#pragma once

#include <windows.h>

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

  private:
    static DWORD WINAPI run(void* self);

    HANDLE handle_ = nullptr;
    HMODULE pinned_ = nullptr;
    // Written before the thread runs and once it is joined; read by any
    // thread to tell whether it is this one.
    mutable DWORD id_ = 0;
    void (*body_)(void*) = nullptr;
    void* context_ = nullptr;
};

}  // namespace kemo::virtual_asio

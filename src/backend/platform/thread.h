// A thread that the back end starts and joins without exceptions: a thread
// that cannot be made is a result, not a throw, and a thread still running
// is joined when its owner goes.
//
// On Windows the thread holds a reference to the library's module while it
// runs and drops it as it ends (FreeLibraryAndExitThread), so that a host
// that unloads the library while a thread of its own still runs (a stop
// stuck in a hung driver, after ASIO_Terminate gave up waiting for it)
// unloads nothing under it: the module stays mapped until the thread has
// left its code, and a LoadLibrary meanwhile finds the same library, with
// its state. (On other systems the back end pins the library once a call
// misses its deadline, see backend/platform/pin_library.h.)
#pragma once

#if !defined(_WIN32)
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
    // Waits for the thread to end; returns at once when there is none.
    void join();
    // True when called on this thread.
    bool isCurrent() const;

  private:
#if defined(_WIN32)
    static unsigned long __stdcall run(void* self);
    void* handle_ = nullptr;  // HANDLE
    void* module_ = nullptr;  // HMODULE: the thread's reference to the library
    unsigned long id_ = 0;    // DWORD; written before the thread runs, read by any thread
    void (*body_)(void*) = nullptr;
    void* arg_ = nullptr;
#else
    std::thread thread_;
#endif
};

}  // namespace kemo::backend::platform

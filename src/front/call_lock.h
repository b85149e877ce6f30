// The front lock: one export call at a time, whichever host threads call.
// Every export but ASIO_Version and ASIO_SetLogging holds it while it runs
// (they share the log buffer, the device tables and the back end), so a
// host that breaks the "one call at a time" rule gets its calls in turn
// instead of two calls inside the tables at once.
//
// A call that arrives while another runs waits for it, at most the back
// end's stop deadline (about as long as the longest a call normally runs
// while a driver hangs), and is then refused with the line
// "<export>: Error...another call is still running". A call made from
// inside the log callback (on any thread), or on a thread that already
// holds the lock, is refused at once and without a line: it would wait for
// itself, and a line would go to that same callback, which might call again.
#pragma once

namespace kemo::front {

class CallLock {
  public:
    // Takes the lock for the export named `exportName` (for the refusal's line).
    explicit CallLock(const char* exportName) noexcept;
    ~CallLock();
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

    // False: the export did not get its turn and returns its failure result.
    bool held() const { return held_; }

    // The exit step's: takes the lock as a call would, without a line;
    // false when a call still runs after the same wait.
    static bool takeQuietly() noexcept;
    static void release() noexcept;

  private:
    bool held_ = false;
};

}  // namespace kemo::front

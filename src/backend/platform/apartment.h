// What the back-end thread is on its platform beyond a plain thread, and
// how it is woken when work is handed to it. On Windows the thread is a COM
// single-threaded apartment: ASIO drivers are COM objects that live in the
// apartment of the thread that created them, and many keep hidden windows or
// other thread-bound state there, so the thread initialises COM itself and
// dispatches its window messages whenever it waits for work. Elsewhere it
// is a plain thread that sleeps until woken.
#pragma once

namespace kemo::backend::platform {

class Apartment {
  public:
    // Any thread; throws std::bad_alloc when the platform gives no wake-up.
    Apartment();
    ~Apartment();
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

    // The back-end thread, first thing: joins the apartment (COM as a
    // single-threaded apartment on Windows).
    void enter();
    // The back-end thread, last thing: leaves it again (COM uninitialised
    // on the thread that initialised it).
    void leave();

    // Any thread: the back-end thread's current or next waitForWake returns.
    void wake();
    // The back-end thread: returns after a wake (one wake may end several
    // waits, and a wait may end early: the caller looks for its work again).
    // On Windows the thread's window messages are dispatched meanwhile.
    void waitForWake();
    // The same, returning after at most `seconds` without a wake too.
    void waitForWake(double seconds);

  private:
    struct Wakeup;  // the platform's: an event on Windows, a flag and a condition elsewhere
    Wakeup* wakeup_;
    bool entered_ = false;
};

}  // namespace kemo::backend::platform

// The sleep of a thread that keeps time (the virtual drivers' clock, one
// wake-up per 5.3 ms buffer): to a point on the monotonic clock, as close to
// it as the platform allows, without spinning. Made and used on the thread
// that sleeps.
//
// On Windows, Sleep wakes only at the system timer's ticks, 15.6 ms apart
// unless some program asked for finer ones, so the pacer sleeps on a
// high-resolution waitable timer where the system has one (Windows 10 1803
// and later), and otherwise asks for 1 ms ticks (timeBeginPeriod) for as
// long as it lives.
#pragma once

namespace kemo::backend::platform {

class Pacer {
  public:
    Pacer();
    ~Pacer();
    Pacer(const Pacer&) = delete;
    Pacer& operator=(const Pacer&) = delete;

    // Sleeps until monotonicSeconds() reaches `deadline` (returns at once if it has).
    void sleepUntil(double deadline);
    // How it sleeps, for measurements: "high-resolution timer", "1 ms ticks",
    // "default ticks" (Windows), "system sleep" (elsewhere).
    const char* method() const;

#ifdef _WIN32
  private:
    void* timer_ = nullptr;    // the high-resolution waitable timer, if any
    bool finerTicks_ = false;  // timeBeginPeriod(1) in force
#endif
};

}  // namespace kemo::backend::platform

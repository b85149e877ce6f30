// A watchdog for the call sequence: a hang is a failure, not a test that
// never ends.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kemo::test::call_sequence {

using namespace std::chrono_literals;

constexpr auto kStallLimit = 60s;  // no call may take longer (ThreadSanitizer included)

// Aborts the program, naming the call, when a call does not return in time:
// a hang is a failure, not a test that never ends.
class Watchdog {
  public:
    Watchdog()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              std::uint64_t seen = progress_.load();
              auto since = std::chrono::steady_clock::now();
              while (!stop_) {
                  wake_.wait_for(lock, 200ms);
                  const std::uint64_t now = progress_.load();
                  if (now != seen) {
                      seen = now;
                      since = std::chrono::steady_clock::now();
                  } else if (std::chrono::steady_clock::now() - since > kStallLimit) {
                      std::fprintf(stderr, "watchdog: %s did not return within %lld s (seed %u, call %llu)\n",
                                   call_.load(), static_cast<long long>(kStallLimit.count()), seed_.load(),
                                   static_cast<unsigned long long>(now));
                      std::abort();
                  }
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void enter(const char* call, unsigned seed) {
        call_.store(call);
        seed_.store(seed);
        progress_.fetch_add(1);
    }

  private:
    std::atomic<const char*> call_{"(none)"};
    std::atomic<unsigned> seed_{0};
    std::atomic<std::uint64_t> progress_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace kemo::test::call_sequence

// An opt-in record of how long each buffer switch takes inside the host
// (from the call of bufferSwitch or bufferSwitchTimeInfo to its return),
// for measuring what a host's ASIO path costs. When the environment
// variable KEMOASIO_ASIO_TIMING names a file, each start of the driver
// records up to kCapacity switches and stop appends them to that file, one
// duration in nanoseconds a line. The storage is made before the clock
// runs, so recording allocates nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kemo::virtual_asio {

inline constexpr const char* kTimingVariable = "KEMOASIO_ASIO_TIMING";

class SwitchTiming {
  public:
    // About 80 s of switches at 256 frames and 48000 Hz.
    static constexpr std::size_t kCapacity = 1u << 14;

    // Host thread: reads the variable; off when it is unset.
    void prepare();
    bool enabled() const { return !path_.empty(); }
    // Clock thread only, between prepare and flush.
    void record(std::int64_t nanoseconds) {
        if (count_ < durations_.size()) durations_[count_++] = nanoseconds;
    }
    // Host thread, once the clock thread has ended: appends and forgets.
    void flush();

  private:
    std::string path_;
    std::vector<std::int64_t> durations_;
    std::size_t count_ = 0;
};

}  // namespace kemo::virtual_asio

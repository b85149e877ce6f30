// The host side of the pass protocol described in transfer_callback.cpp:
// after clearing a routing slot, wait until no callback pass that may still
// hold the record it pointed to is running.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "stream/io_info.h"

namespace kemo {

// Call after the slot's release store of null. Returns at once when no pass
// runs; otherwise yields until the running pass has ended. Never call it
// from the audio thread.
inline void waitForPassToFinish(const IoInfo& io) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Only loads go through this reference; the count is written by the audio thread alone.
    std::atomic_ref<uint32_t> passCount(const_cast<uint32_t&>(io.passCount));
    const uint32_t seen = passCount.load(std::memory_order_acquire);
    if ((seen & 1u) == 0) return;
    while (passCount.load(std::memory_order_acquire) == seen) std::this_thread::yield();
}

}  // namespace kemo

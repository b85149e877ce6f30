// The host side of the pass protocol described in transfer_callback.cpp:
// after clearing a routing slot, wait until no callback pass that may still
// hold the record it pointed to is running.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "stream/io_info.h"

#if defined(__SANITIZE_THREAD__)
#define KEMO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KEMO_THREAD_SANITIZER 1
#endif
#endif

namespace kemo {

// Orders the slot store before the pass count load that follows it.
inline void passFence() {
#if defined(KEMO_THREAD_SANITIZER) && (defined(__x86_64__) || defined(__i386__))
    // ThreadSanitizer does not support std::atomic_thread_fence; the same
    // full barrier is issued directly (it tracks the rest through the loads
    // and stores of the count and the slots).
    __asm__ __volatile__("mfence" ::: "memory");
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

// Empties a routing slot for the pass protocol (a sequentially consistent store).
inline void clearSlot(Rwbl*& slot) { std::atomic_ref<Rwbl*>(slot).store(nullptr, std::memory_order_seq_cst); }

// Call after the slot was cleared (clearSlot, or a release store of null).
// Returns at once when no pass runs; otherwise yields until the running pass
// has ended. Never call it from the audio thread.
inline void waitForPassToFinish(const IoInfo& io) {
    passFence();
    // Only loads go through this reference; the count is written by the audio thread alone.
    std::atomic_ref<uint32_t> passCount(const_cast<uint32_t&>(io.passCount));
    const uint32_t seen = passCount.load(std::memory_order_seq_cst);
    if ((seen & 1u) == 0) return;
    while (passCount.load(std::memory_order_acquire) == seen) std::this_thread::yield();
}

}  // namespace kemo

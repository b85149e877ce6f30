// The one mechanism behind "once this returns, no callback runs": a gate
// between the host threads and the thread that runs a callback, built from
// plain loads and stores (no read-modify-write, no lock, no system call on
// the audio side).
//
// The audio thread brackets every pass with enter() (or begin(), where the
// gate is never shut) and leave(); `passes` is odd while a pass runs and only
// the audio thread writes it. A host thread that wants no pass to see
// something any more (a routing slot it cleared, or the gate itself, shut)
// makes that store and then calls waitForPass(). On the audio side the pass
// count is written, and what the host stored then read, sequentially
// consistent; on the host side waitForPass() puts a full fence between the
// host's store, whatever its own ordering, and its sequentially consistent
// read of the count. "Store, then read passes" on the host side and "write
// passes, then read what the host stored" on the audio side are thus
// ordered in one total order, so either the host sees the odd count of a
// pass that may have missed its store and waits for that pass to end, or
// the pass sees the store. (The audio side uses sequentially consistent
// accesses rather than a fence of its own because ThreadSanitizer, which
// checks this code, does not support standalone fences; on x86 the store
// costs what the fence would. The host's fence is issued directly under
// ThreadSanitizer, see gateFence.)
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#define KEMO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KEMO_THREAD_SANITIZER 1
#endif
#endif

namespace kemo::base {

// Orders a store the caller made before the load of the pass count that
// follows it, whatever the store's own ordering.
inline void gateFence() {
#if defined(KEMO_THREAD_SANITIZER) && (defined(__x86_64__) || defined(__i386__))
    // ThreadSanitizer does not support std::atomic_thread_fence; the same
    // full barrier is issued directly (it tracks the rest through the loads
    // and stores of the count and the slots).
    __asm__ __volatile__("mfence" ::: "memory");
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

class CallbackGate {
  public:
    constexpr CallbackGate() = default;
    // A gate whose pass count starts at passes (even: no pass running).
    constexpr explicit CallbackGate(uint32_t passes) : passes_(passes) {}

    // Audio thread. Marks a pass begun, for a gate that is never shut (a
    // routing block: only the waits for its passes are used); call leave()
    // after the pass.
    void begin() {
        std::atomic_ref<uint32_t> passes(passes_);
        passes.store(passes.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
    }
    // Audio thread. Marks a pass begun and tells whether it may do its work;
    // call leave() after it either way.
    bool enter() {
        begin();
        return std::atomic_ref<int32_t>(shut_).load(std::memory_order_seq_cst) == 0;
    }
    void leave() {
        std::atomic_ref<uint32_t> passes(passes_);
        passes.store(passes.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // Host thread, after a store the passes must see: returns once no pass
    // that may have missed it is running. Returns at once when no pass runs.
    // Never call it on the audio thread.
    void waitForPass() const {
        gateFence();
        std::atomic_ref<uint32_t> passes(const_cast<uint32_t&>(passes_));
        const uint32_t seen = passes.load(std::memory_order_seq_cst);
        if ((seen & 1u) == 0) return;
        while (passes.load(std::memory_order_acquire) == seen) std::this_thread::yield();
    }

    // Host thread: from the moment this returns, every pass finds the gate
    // shut and no pass that found it open is still running.
    void shut() {
        std::atomic_ref<int32_t>(shut_).store(1, std::memory_order_seq_cst);
        waitForPass();
    }
    // Host thread: lets passes work again (before a stream starts).
    void open() { std::atomic_ref<int32_t>(shut_).store(0, std::memory_order_seq_cst); }

    // Passes begun and ended so far, twice the passes; odd while one runs.
    uint32_t passCount() const {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(passes_)).load(std::memory_order_acquire);
    }

  private:
    uint32_t passes_ = 0;
    int32_t shut_ = 0;
};

}  // namespace kemo::base

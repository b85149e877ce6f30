// The one mechanism behind "once this returns, no callback runs": a gate
// between the host threads and the thread that runs a callback, built from
// plain loads and stores (no read-modify-write, no lock, no system call on
// the audio side).
//
// The audio thread brackets every pass with enter() (or begin(), where the
// gate is never shut) and leave(); `passes` is odd while a pass runs and only
// the audio thread writes it. A host thread that wants no pass to see
// something any more (a routing slot it cleared, or the gate itself, shut)
// makes that store sequentially consistent and then calls waitForPass(),
// which reads `passes` sequentially consistent too; the pass writes `passes`
// and then reads what the host stored, both sequentially consistent. The
// four accesses are thus ordered in one total order, so either the host sees
// the odd count of a pass that may have missed its store and waits for that
// pass to end, or the pass sees the store. That is why every access on that
// path is sequentially consistent and no fence is needed (ThreadSanitizer,
// which checks this code, does not support standalone fences; on x86 the
// sequentially consistent store costs what a fence would).
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

namespace kemo::base {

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

    // Host thread, after a sequentially consistent store the passes must
    // see: returns once no pass that may have missed it is running. Returns
    // at once when no pass runs. Never call it on the audio thread.
    void waitForPass() const {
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

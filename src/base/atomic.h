// Access to memory that a host thread and the audio thread share: every
// such access goes through these, so the orderings are written once.
#pragma once
#include <atomic>

namespace kemo::base {

// Sees everything the other thread wrote before its storeRelease of value.
template <typename T>
T loadAcquire(T& value) {
    return std::atomic_ref<T>(value).load(std::memory_order_acquire);
}

// Publishes v together with everything this thread wrote before it.
template <typename T>
void storeRelease(T& value, T v) {
    std::atomic_ref<T>(value).store(v, std::memory_order_release);
}

}  // namespace kemo::base

// Access to memory that the driver's clock thread and the host's threads
// share: every such access goes through these, so the orderings are
// written once. The driver includes nothing of the library's own folders.
#pragma once
#include <atomic>

namespace kemo::virtual_asio {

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

}  // namespace kemo::virtual_asio

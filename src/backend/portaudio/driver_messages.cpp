#include "backend/portaudio/driver_messages.h"

#include <atomic>

namespace kemo::backend {
namespace {

// Counts since the process started (wrapping), and the counts the back-end
// thread has acted on. A driver may send from more than one thread, so the
// count is an atomic increment.
DriverMessageCounts sent{};
DriverMessageCounts taken{};

}  // namespace

void countDriverMessage(DriverMessage message) noexcept {
    const auto k = static_cast<std::size_t>(message);
    if (k < kDriverMessageKinds) std::atomic_ref<std::uint32_t>(sent[k]).fetch_add(1, std::memory_order_release);
}

DriverMessageCounts takeDriverMessages() {
    DriverMessageCounts news{};
    for (std::size_t k = 0; k < kDriverMessageKinds; ++k) {
        const std::uint32_t now = std::atomic_ref<std::uint32_t>(sent[k]).load(std::memory_order_acquire);
        news[k] = now - taken[k];
        taken[k] = now;
    }
    return news;
}

}  // namespace kemo::backend

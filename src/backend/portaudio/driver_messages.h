// The messages an audio driver sends its host on its own: counted on
// whatever thread the driver sends them (inside the driver's callback, so
// nothing but a counter is touched there), and acted on later by the
// back-end thread (portaudio_driver.cpp). PortAudio's ASIO host API hands
// them over through its message hook (cmake/patches/); elsewhere no driver
// sends them, and only the tests count them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kemo::backend {

enum class DriverMessage {
    ResetRequest,      // the driver must be stopped and set up again (new buffer size, clock source ...)
    BufferSizeChange,  // the driver's buffer size changed: the same as a reset for a host
    ResyncRequest,     // the driver lost samples and resynchronised
    LatenciesChanged,  // the driver's input or output latency changed
    Count,
};
inline constexpr std::size_t kDriverMessageKinds = static_cast<std::size_t>(DriverMessage::Count);

using DriverMessageCounts = std::array<std::uint32_t, kDriverMessageKinds>;

// Any thread, the driver's own included: counts one message. Lock-free, no
// allocation, no system call.
void countDriverMessage(DriverMessage message) noexcept;

// The back-end thread: the messages of each kind counted since its last call.
DriverMessageCounts takeDriverMessages();

}  // namespace kemo::backend

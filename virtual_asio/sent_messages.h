// The messages a device sends the host once (the reset request of
// "resetRequestAfterFrames", the message of "messageAfterFrames") are sent
// once per process for each device and description text: a host that
// follows a reset closes the driver and opens it again, and the instance it
// then makes must report the settings after the reset and not ask again. A
// registration, or a description of another text, starts afresh.
#pragma once

#include <cstdint>
#include <string>

namespace kemo::virtual_asio {

enum class SentMessage { ResetRequest = 0, HostMessage = 1 };

// What identifies a description's text here; never 0.
std::uint64_t descriptionStamp(const std::string& text);

// Any thread, the clock thread too: no lock, no allocation.
bool wasSent(SentMessage message, int device, std::uint64_t stamp);
void markSent(SentMessage message, int device, std::uint64_t stamp);

// Every device as if it had sent nothing.
void forgetSentMessages();

}  // namespace kemo::virtual_asio

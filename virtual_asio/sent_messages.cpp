#include "sent_messages.h"

#include "atomic.h"
#include "device_clsid.h"

namespace kemo::virtual_asio {

namespace {

// The stamp of the description each message was sent under; 0: not sent.
std::uint64_t sentUnder[2][kMaxDevices] = {};

std::uint64_t* slot(SentMessage message, int device) {
    if (device < 0 || device >= kMaxDevices) return nullptr;
    return &sentUnder[static_cast<int>(message)][device];
}

}  // namespace

std::uint64_t descriptionStamp(const std::string& text) {
    // FNV-1a, 64 bits.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash == 0 ? 1 : hash;
}

bool wasSent(SentMessage message, int device, std::uint64_t stamp) {
    std::uint64_t* s = slot(message, device);
    return s != nullptr && loadAcquire(*s) == stamp;
}

void markSent(SentMessage message, int device, std::uint64_t stamp) {
    if (std::uint64_t* s = slot(message, device)) storeRelease(*s, stamp);
}

void forgetSentMessages() {
    for (auto& row : sentUnder) {
        for (auto& s : row) storeRelease(s, std::uint64_t{0});
    }
}

}  // namespace kemo::virtual_asio

// The host's ends of the ring buffers: reads from input records, checked
// frame by frame on the counter signal, and writes to output records.
#include <atomic>
#include <cstring>

#include <gtest/gtest.h>

#include "KemoASIO_RingBuffer.h"
#include "host.h"

namespace kemo::test::call_sequence {

void Host::transfer() {
    // Drawn first, so that the sequence of calls does not depend on the clock.
    Record* r = anyRecord();
    const int32_t count = chance(70) ? 8 * pick(512) : pick(4096);
    if (r == nullptr || r->closed || !r->headValid) return;
    if (std::atomic_ref<int32_t>(r->rwbl->flushRequest).load(std::memory_order_acquire) != 0) return;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count));
    if (r->rwbl->direction == KEMO_DIRECTION_INPUT) {
        const int32_t got = RingBuffer_Read(&r->rwbl->ring, bytes.data(), count);
        if (r->counter) checkFrames(*r, bytes.data(), got);
    } else {
        for (auto& b : bytes) b = static_cast<unsigned char>(++sent_);
        RingBuffer_Write(&r->rwbl->ring, bytes.data(), count);
    }
}

void Host::checkFrames(Record& r, const unsigned char* bytes, int32_t n) {
    r.partial.insert(r.partial.end(), bytes, bytes + n);
    std::size_t at = 0;
    for (; at + 8 <= r.partial.size(); at += 8) {
        int32_t left = 0, right = 0;
        std::memcpy(&left, &r.partial[at], 4);
        std::memcpy(&right, &r.partial[at + 4], 4);
        if ((left & 0xFFFFFF) != (right & 0xFFFFFF) && !frameReported_) {
            frameReported_ = true;
            ADD_FAILURE() << "seed " << seed_ << ", call " << calls_ << ": a torn input frame (" << std::hex << left
                          << ", " << right << ")";
        }
    }
    r.partial.erase(r.partial.begin(), r.partial.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace kemo::test::call_sequence

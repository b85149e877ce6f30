// A host's stream buffer record with its storage, for the stream tests.
#pragma once
#include <cstdint>
#include <vector>

#include "KemoASIO_RingBuffer.h"

namespace kemo::test {

struct TestRecord {
    explicit TestRecord(int32_t size, int32_t direction = KEMO_DIRECTION_INPUT)
        : storage(static_cast<size_t>(size > 0 ? size : 1)) {
        RingBuffer_Initialize(&rwbl.ring, size, storage.data());
        rwbl.direction = direction;
    }
    TestRecord(const TestRecord&) = delete;
    TestRecord& operator=(const TestRecord&) = delete;

    // Places the indices so that the ring buffer holds `held` bytes with its
    // write position at writeIndex.
    void place(int32_t writeIndex, int32_t held) {
        rwbl.ring.writeIndex = writeIndex;
        rwbl.ring.readIndex = (writeIndex - held) & rwbl.ring.bigMask;
    }

    std::vector<unsigned char> storage;
    Rwbl rwbl{};
};

}  // namespace kemo::test

// Inline ring buffer arithmetic shared by the C operations in
// ring_buffer.cpp and the transfer callback's bulk paths. Header only, so
// that the host's static ring buffer library needs nothing else.
//
// Indices, and nothing else in the head, are shared between the two ends
// while a record is served: they are loaded with acquire ordering (so the
// bytes the other end published are visible) and stored with release
// ordering after the bytes are copied. Size, masks and storage pointer are
// set before the record is attached and never change while it is served.
#pragma once
#include <atomic>
#include <cstdint>

#include "KemoASIO.h"
#include "base/atomic.h"

namespace kemo::audio::ring {

using base::loadAcquire;
using base::storeRelease;

// (index + count) & bigMask with two's-complement wrap-around: a ring buffer
// of 2^30 bytes has indices up to 2^31 - 1, where a signed sum would overflow.
inline int32_t advance(int32_t index, int32_t count, int32_t bigMask) {
    return static_cast<int32_t>((static_cast<uint32_t>(index) + static_cast<uint32_t>(count)) &
                                static_cast<uint32_t>(bigMask));
}

// (writeIndex - readIndex) & bigMask; both indices lie in 0 .. 2^31 - 1.
inline int32_t held(int32_t writeIndex, int32_t readIndex, int32_t bigMask) {
    return (writeIndex - readIndex) & bigMask;
}

// Sizes RingBuffer_Initialize takes: 0 or a power of two up to 2^30 (a
// negative size would pass the power-of-two test for -2^31; sizes above
// 2^30 would overflow bigMask).
inline bool sizeAllowed(int32_t size) { return size >= 0 && size <= (int32_t{1} << 30) && (size & (size - 1)) == 0; }

// 2 * size - 1 without overflowing at 2^30.
inline int32_t bigMaskFor(int32_t size) { return 2 * (size - 1) + 1; }

struct Regions {
    unsigned char* data1;
    int32_t size1;
    unsigned char* data2;
    int32_t size2;
};

// Grants up to count of the available bytes starting at index. A negative
// count grants nothing: it would otherwise turn into a huge copy.
inline int32_t grant(const RingBuffer& rb, int32_t index, int32_t available, int32_t count, Regions& out) {
    if (count > available) count = available;
    if (count < 0) count = 0;
    const int32_t offset = index & rb.smallMask;
    if (offset + count > rb.bufferSize) {
        out.data1 = rb.buffer + offset;
        out.size1 = rb.bufferSize - offset;
        out.data2 = rb.buffer;
        out.size2 = count - out.size1;
    } else {
        out.data1 = rb.buffer + offset;
        out.size1 = count;
        out.data2 = nullptr;
        out.size2 = 0;
    }
    return count;
}

// The writing end's view: free room from its own index and the reader's.
inline int32_t writeRegions(RingBuffer& rb, int32_t count, Regions& out, int32_t& writeIndex) {
    writeIndex = loadAcquire(rb.writeIndex);
    const int32_t readIndex = loadAcquire(rb.readIndex);
    const int32_t room = rb.bufferSize - held(writeIndex, readIndex, rb.bigMask);
    return grant(rb, writeIndex, room, count, out);
}

// The reading end's view: bytes held from its own index and the writer's.
inline int32_t readRegions(RingBuffer& rb, int32_t count, Regions& out, int32_t& readIndex) {
    readIndex = loadAcquire(rb.readIndex);
    const int32_t writeIndex = loadAcquire(rb.writeIndex);
    return grant(rb, readIndex, held(writeIndex, readIndex, rb.bigMask), count, out);
}

inline void publishWrite(RingBuffer& rb, int32_t writeIndex, int32_t count) {
    storeRelease(rb.writeIndex, advance(writeIndex, count, rb.bigMask));
}

inline void publishRead(RingBuffer& rb, int32_t readIndex, int32_t count) {
    storeRelease(rb.readIndex, advance(readIndex, count, rb.bigMask));
}

// Where the writing (Write = 1) or the reading end (Write = 0) moves its
// next byte, as an integer: no pointer is formed from a head that breaks
// the invariants.
template <int Write>
inline uintptr_t nextAddress(RingBuffer& rb) {
    const int32_t index = loadAcquire(Write != 0 ? rb.writeIndex : rb.readIndex);
    return reinterpret_cast<uintptr_t>(rb.buffer) + static_cast<uint32_t>(index & rb.smallMask);
}

// True for a head as RingBuffer_Initialize leaves it and the two ends keep
// it: a power-of-two size from 1 to 2^30, the masks that size gives, storage,
// and indices within bigMask. Anything else would make the callback's region
// arithmetic overflow or write through a null or wild pointer.
inline bool wellFormed(RingBuffer& rb) {
    const int32_t size = rb.bufferSize;
    if (size == 0 || !sizeAllowed(size)) return false;
    if (rb.bigMask != bigMaskFor(size) || rb.smallMask != size - 1 || rb.buffer == nullptr) return false;
    const int32_t readIndex = loadAcquire(rb.readIndex);
    const int32_t writeIndex = loadAcquire(rb.writeIndex);
    return readIndex >= 0 && readIndex <= rb.bigMask && writeIndex >= 0 && writeIndex <= rb.bigMask;
}

// Empties the ring buffer: readIndex first, then writeIndex. Only sound while
// neither end is moving its index (the host holds still while a flush is pending).
inline void resetIndices(RingBuffer& rb) {
    storeRelease(rb.readIndex, 0);
    storeRelease(rb.writeIndex, 0);
}

}  // namespace kemo::audio::ring

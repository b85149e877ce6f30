// The ring buffer operations for both ends of a record. Built into the
// library and, alone, into the hosts' static library KemoASIORingBuffer, so
// this file depends on nothing but headers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "KemoASIO_RingBuffer.h"
#include "audio/ring_buffer_access.h"

using kemo::audio::ring::Regions;

#if defined(__MINGW32__) && defined(__i386__)
// Marks this object as registering no exception handlers (it has none),
// as Visual C++'s compiler marks its own: an x86 Visual C++ link asks for
// safe exception handler tables by default and refuses objects without the
// mark, and this MinGW-built library is also the one Visual C++ hosts link.
__asm__(".def @feat.00; .scl 3; .type 0; .endef\n.set @feat.00, 1\n");
#endif

namespace {

// Copies n bytes between a region and the caller's buffer (which never
// overlap). Hosts move a frame or two at a time, and for such counts the
// call into the C library's memcpy costs more than the copy: up to 16 bytes
// are moved here with two loads and two stores that may overlap.
inline void copyBytes(unsigned char* dst, const unsigned char* src, size_t n) {
    if (n > 16) {
        std::memcpy(dst, src, n);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, src, 8);
        std::memcpy(&tail, src + n - 8, 8);
        std::memcpy(dst, &head, 8);
        std::memcpy(dst + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, src, 4);
        std::memcpy(&tail, src + n - 4, 4);
        std::memcpy(dst, &head, 4);
        std::memcpy(dst + n - 4, &tail, 4);
    } else if (n > 0) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

// Hands the granted regions to the C caller's out-parameters.
int32_t putRegions(const Regions& r, int32_t granted, void** data1, int32_t* size1, void** data2, int32_t* size2) {
    *data1 = r.data1;
    *size1 = r.size1;
    *data2 = r.data2;
    *size2 = r.size2;
    return granted;
}

}  // namespace

extern "C" {

int32_t KEMOASIO_CALL RingBuffer_Initialize(RingBuffer* rb, int32_t size, void* storage) {
    if (!kemo::audio::ring::sizeAllowed(size)) return -1;
    rb->buffer = static_cast<unsigned char*>(storage);
    rb->bufferSize = size;
    kemo::audio::ring::storeRelease(rb->readIndex, 0);
    kemo::audio::ring::storeRelease(rb->writeIndex, 0);
    rb->bigMask = kemo::audio::ring::bigMaskFor(size);
    rb->smallMask = size - 1;
    return 0;
}

int32_t KEMOASIO_CALL RingBuffer_GetReadAvailable(RingBuffer* rb) {
    const int32_t readIndex = kemo::audio::ring::loadAcquire(rb->readIndex);
    return kemo::audio::ring::held(kemo::audio::ring::loadAcquire(rb->writeIndex), readIndex, rb->bigMask);
}

int32_t KEMOASIO_CALL RingBuffer_GetWriteAvailable(RingBuffer* rb) {
    const int32_t writeIndex = kemo::audio::ring::loadAcquire(rb->writeIndex);
    return rb->bufferSize -
           kemo::audio::ring::held(writeIndex, kemo::audio::ring::loadAcquire(rb->readIndex), rb->bigMask);
}

int32_t KEMOASIO_CALL RingBuffer_GetWriteRegions(RingBuffer* rb, int32_t count, void** data1, int32_t* size1,
                                                 void** data2, int32_t* size2) {
    Regions r;
    int32_t writeIndex;
    const int32_t granted = kemo::audio::ring::writeRegions(*rb, count, r, writeIndex);
    return putRegions(r, granted, data1, size1, data2, size2);
}

int32_t KEMOASIO_CALL RingBuffer_AdvanceWriteIndex(RingBuffer* rb, int32_t count) {
    const int32_t next = kemo::audio::ring::advance(kemo::audio::ring::loadAcquire(rb->writeIndex), count, rb->bigMask);
    kemo::audio::ring::storeRelease(rb->writeIndex, next);
    return next;
}

int32_t KEMOASIO_CALL RingBuffer_GetReadRegions(RingBuffer* rb, int32_t count, void** data1, int32_t* size1,
                                                void** data2, int32_t* size2) {
    Regions r;
    int32_t readIndex;
    const int32_t granted = kemo::audio::ring::readRegions(*rb, count, r, readIndex);
    return putRegions(r, granted, data1, size1, data2, size2);
}

int32_t KEMOASIO_CALL RingBuffer_AdvanceReadIndex(RingBuffer* rb, int32_t count) {
    const int32_t next = kemo::audio::ring::advance(kemo::audio::ring::loadAcquire(rb->readIndex), count, rb->bigMask);
    kemo::audio::ring::storeRelease(rb->readIndex, next);
    return next;
}

int32_t KEMOASIO_CALL RingBuffer_Write(RingBuffer* rb, const void* data, int32_t count) {
    Regions r;
    int32_t writeIndex;
    const int32_t granted = kemo::audio::ring::writeRegions(*rb, count, r, writeIndex);
    // Nothing granted leaves the index as it is; not storing it keeps a
    // writer that polls a full ring buffer off the reader's cache line.
    if (granted <= 0) return 0;
    // The new index is worked out before the copy: the copy may alias the
    // head for all the compiler knows, and reloading the mask after it would
    // touch the head's cache line again, which the reader may have taken in
    // the meantime. It is still stored only after the bytes are in.
    const int32_t next = kemo::audio::ring::advance(writeIndex, granted, rb->bigMask);
    const auto* source = static_cast<const unsigned char*>(data);
    copyBytes(r.data1, source, static_cast<size_t>(r.size1));
    if (r.size2 > 0) copyBytes(r.data2, source + r.size1, static_cast<size_t>(r.size2));
    kemo::audio::ring::storeRelease(rb->writeIndex, next);
    return granted;
}

int32_t KEMOASIO_CALL RingBuffer_Read(RingBuffer* rb, void* data, int32_t count) {
    Regions r;
    int32_t readIndex;
    const int32_t granted = kemo::audio::ring::readRegions(*rb, count, r, readIndex);
    if (granted <= 0) return 0;
    // As in RingBuffer_Write: the new index before the copy, its store after.
    const int32_t next = kemo::audio::ring::advance(readIndex, granted, rb->bigMask);
    auto* destination = static_cast<unsigned char*>(data);
    copyBytes(destination, r.data1, static_cast<size_t>(r.size1));
    if (r.size2 > 0) copyBytes(destination + r.size1, r.data2, static_cast<size_t>(r.size2));
    kemo::audio::ring::storeRelease(rb->readIndex, next);
    return granted;
}

void KEMOASIO_CALL RingBuffer_Flush(RingBuffer* rb) { kemo::audio::ring::resetIndices(*rb); }

}  // extern "C"

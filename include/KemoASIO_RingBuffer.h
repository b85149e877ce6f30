/*
 * The byte ring buffer at the head of every stream buffer record (Rwbl),
 * for the host's end of each record. The library keeps the other end with
 * exactly the same arithmetic: the transfer callback writes input records
 * and reads output records; the host reads input records and writes output
 * records. Link the static library KemoASIORingBuffer, or load the shared
 * one (libKemoASIORingBuffer.so, KemoASIORingBuffer.dll), which exports
 * exactly these ten functions with the calling convention of KemoASIO's;
 * the KemoASIO shared library does not export them.
 *
 * Rules both ends keep:
 *  - bufferSize is a power of two, at most 2^30; indices run modulo
 *    2 * bufferSize. Bytes held = (writeIndex - readIndex) & bigMask.
 *  - One writing end and one reading end; each moves only its own index,
 *    publishing it (with release ordering) only after the bytes are copied,
 *    and reads the other end's index (with acquire ordering) once per call.
 *  - Every count is a byte count; writes take only what fits, reads at most
 *    what is held.
 *  - After ASIO_FlushStream the library resets both indices at its next pass
 *    over the record; until flushRequest reads 0 again the host leaves its
 *    own index alone.
 */
#ifndef KEMOASIO_RINGBUFFER_H
#define KEMOASIO_RINGBUFFER_H

#include "KemoASIO.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets up the head over storage of size bytes. Returns 0; -1 (head untouched)
 * when size is not a power of two, is negative or exceeds 2^30. A size of 0
 * is accepted: such a ring buffer never holds anything. */
int32_t KEMOASIO_CALL RingBuffer_Initialize(RingBuffer* rb, int32_t size, void* storage);

/* Bytes held, ready to read. */
int32_t KEMOASIO_CALL RingBuffer_GetReadAvailable(RingBuffer* rb);

/* Free bytes, ready to write. */
int32_t KEMOASIO_CALL RingBuffer_GetWriteAvailable(RingBuffer* rb);

/* Grants up to count bytes of free room as one or two regions (the second
 * starts at the beginning of the storage; NULL and 0 when not needed).
 * Returns the bytes granted. Fill them, then RingBuffer_AdvanceWriteIndex. */
int32_t KEMOASIO_CALL RingBuffer_GetWriteRegions(RingBuffer* rb, int32_t count, void** data1, int32_t* size1,
                                                 void** data2, int32_t* size2);

/* Publishes count written bytes; returns the new writeIndex. */
int32_t KEMOASIO_CALL RingBuffer_AdvanceWriteIndex(RingBuffer* rb, int32_t count);

/* Grants up to count held bytes as one or two regions. Returns the bytes granted. */
int32_t KEMOASIO_CALL RingBuffer_GetReadRegions(RingBuffer* rb, int32_t count, void** data1, int32_t* size1,
                                                void** data2, int32_t* size2);

/* Releases count read bytes; returns the new readIndex. */
int32_t KEMOASIO_CALL RingBuffer_AdvanceReadIndex(RingBuffer* rb, int32_t count);

/* Copies up to count bytes in; returns the bytes written (what did not fit is not taken). */
int32_t KEMOASIO_CALL RingBuffer_Write(RingBuffer* rb, const void* data, int32_t count);

/* Copies up to count bytes out; returns the bytes read. */
int32_t KEMOASIO_CALL RingBuffer_Read(RingBuffer* rb, void* data, int32_t count);

/* Empties the ring buffer: readIndex = 0, then writeIndex = 0. Only safe
 * while neither end is moving its index. */
void KEMOASIO_CALL RingBuffer_Flush(RingBuffer* rb);

#ifdef __cplusplus
}
#endif

#endif /* KEMOASIO_RINGBUFFER_H */

/*
 * Exports the ring buffer entry points with C linkage; they ignore their arguments and keep no
 * state. RingBuffer_Initialize answers -1, and the calls that return a number after it answer 0.
 */
#include "KemoASIO_RingBuffer.h"

// Not built yet: every operation refuses or moves nothing.
extern "C" {
int32_t KEMOASIO_CALL RingBuffer_Initialize(RingBuffer*, int32_t, void*) { return -1; }
int32_t KEMOASIO_CALL RingBuffer_GetReadAvailable(RingBuffer*) { return 0; }
int32_t KEMOASIO_CALL RingBuffer_GetWriteAvailable(RingBuffer*) { return 0; }
// Neither the region pointers nor the sizes are written, so a caller can't take them as set after
// this 0.
int32_t KEMOASIO_CALL RingBuffer_GetWriteRegions(RingBuffer*, int32_t, void**, int32_t*, void**, int32_t*) { return 0; }
int32_t KEMOASIO_CALL RingBuffer_AdvanceWriteIndex(RingBuffer*, int32_t) { return 0; }
int32_t KEMOASIO_CALL RingBuffer_GetReadRegions(RingBuffer*, int32_t, void**, int32_t*, void**, int32_t*) { return 0; }
int32_t KEMOASIO_CALL RingBuffer_AdvanceReadIndex(RingBuffer*, int32_t) { return 0; }
int32_t KEMOASIO_CALL RingBuffer_Write(RingBuffer*, const void*, int32_t) { return 0; }
int32_t KEMOASIO_CALL RingBuffer_Read(RingBuffer*, void*, int32_t) { return 0; }
void KEMOASIO_CALL RingBuffer_Flush(RingBuffer*) {}
}

/* A C host of the ring buffer linked against KemoASIORingBuffer alone: the
 * static library must stand by itself and be callable from C. Exits 0 when
 * a wrapped write and read move the bytes through unchanged. */
#include <stdio.h>
#include <string.h>

#include "KemoASIO_RingBuffer.h"

int main(void) {
    unsigned char storage[16];
    unsigned char in[12];
    unsigned char out[12];
    RingBuffer rb;
    int i;
    for (i = 0; i < 12; ++i) in[i] = (unsigned char)(i + 1);
    if (RingBuffer_Initialize(&rb, 48, storage) != -1) return 1;
    if (RingBuffer_Initialize(&rb, 16, storage) != 0) return 2;
    if (RingBuffer_AdvanceWriteIndex(&rb, 10) != 10 || RingBuffer_AdvanceReadIndex(&rb, 10) != 10) return 3;
    if (RingBuffer_Write(&rb, in, 12) != 12 || RingBuffer_GetReadAvailable(&rb) != 12) return 4;
    if (RingBuffer_GetWriteAvailable(&rb) != 4) return 5;
    if (RingBuffer_Read(&rb, out, 16) != 12 || memcmp(in, out, 12) != 0) return 6;
    RingBuffer_Flush(&rb);
    if (rb.readIndex != 0 || rb.writeIndex != 0) return 7;
    puts("ring buffer host check passed");
    return 0;
}

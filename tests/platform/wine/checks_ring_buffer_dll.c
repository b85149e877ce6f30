/* KemoASIORingBuffer.dll, the ring buffer functions for hosts that load
 * libraries rather than link them: found by name, called through cdecl
 * pointers, and keeping the host's end of a record that KemoASIO.dll's audio
 * thread fills. */
#include "wine_host.h"

/* GetProcAddress returns an untyped pointer, so the compiler cannot check these types against the
   DLL. Each must match its function's real parameters and cdecl convention, or a 32-bit call would
   go wrong at run time. */
typedef int32_t(__cdecl* InitializeRingFn)(RingBuffer*, int32_t, void*);
typedef int32_t(__cdecl* AvailableFn)(RingBuffer*);
typedef int32_t(__cdecl* RegionsFn)(RingBuffer*, int32_t, void**, int32_t*, void**, int32_t*);
typedef int32_t(__cdecl* AdvanceFn)(RingBuffer*, int32_t);
typedef int32_t(__cdecl* WriteFn)(RingBuffer*, const void*, int32_t);
typedef int32_t(__cdecl* ReadFn)(RingBuffer*, void*, int32_t);
typedef void(__cdecl* FlushFn)(RingBuffer*);

/* The Fast Track Ultra with the default signal: input channel c holds
 * c * 2^24 + n at frame n of the stream. */
static const char kCounterFtu[] =
    "{\"devices\": [{\"name\": \"M-Audio USB 2.0 ASIO\","
    " \"inputs\": [\"Mic/Inst 1\", \"Mic/Inst 2\", \"Mic/Inst 3\", \"Mic/Inst 4\","
    "             \"Line 5\", \"Line 6\", \"S/PDIF 7\", \"S/PDIF 8\"],"
    " \"outputs\": [\"Out 1\", \"Out 2\", \"Out 3\", \"Out 4\", \"Out 5\", \"Out 6\", \"S/PDIF 7\", \"S/PDIF 8\"]}]}";

/* Loads the DLL from the host program's own folder, resolves its functions, and uses them twice:
   on a small local ring whose indices can be worked out by hand, then as the reading end of a live
   input stream. Once loaded, the library is freed on each way out. */
void checkRingBufferDll(void) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    char* slash = n ? strrchr(path, '\\') : NULL;
    /* The sizeof counts the leading backslash and the terminating zero, 24 bytes in all, so with
       MAX_PATH at 260 the folder part may be at most 236 characters long. A failed
       GetModuleFileNameA leaves slash NULL and ends here too. */
    if (!slash || (size_t)(slash - path) + sizeof "\\KemoASIORingBuffer.dll" > sizeof path) {
        fail(__LINE__, "no folder for KemoASIORingBuffer.dll");
        return;
    }
    strcpy(slash, "\\KemoASIORingBuffer.dll");
    HMODULE ring = LoadLibraryA(path);
    if (!ring) {
        fail(__LINE__, "LoadLibrary(%s) failed: error %lu", path, (unsigned long)GetLastError());
        return;
    }
    InitializeRingFn initialize = AS(InitializeRingFn, GetProcAddress(ring, "RingBuffer_Initialize"));
    AvailableFn readAvailable = AS(AvailableFn, GetProcAddress(ring, "RingBuffer_GetReadAvailable"));
    AvailableFn writeAvailable = AS(AvailableFn, GetProcAddress(ring, "RingBuffer_GetWriteAvailable"));
    RegionsFn writeRegions = AS(RegionsFn, GetProcAddress(ring, "RingBuffer_GetWriteRegions"));
    AdvanceFn advanceWrite = AS(AdvanceFn, GetProcAddress(ring, "RingBuffer_AdvanceWriteIndex"));
    RegionsFn readRegions = AS(RegionsFn, GetProcAddress(ring, "RingBuffer_GetReadRegions"));
    AdvanceFn advanceRead = AS(AdvanceFn, GetProcAddress(ring, "RingBuffer_AdvanceReadIndex"));
    WriteFn write = AS(WriteFn, GetProcAddress(ring, "RingBuffer_Write"));
    ReadFn read = AS(ReadFn, GetProcAddress(ring, "RingBuffer_Read"));
    FlushFn flush = AS(FlushFn, GetProcAddress(ring, "RingBuffer_Flush"));
    /* Resolved together before the first call, since calling through a null pointer would crash
       the host instead of reporting a failed check. */
    if (!initialize || !readAvailable || !writeAvailable || !writeRegions || !advanceWrite || !readRegions ||
        !advanceRead || !write || !read || !flush) {
        fail(__LINE__, "KemoASIORingBuffer.dll lacks one of the ten RingBuffer_* functions");
        FreeLibrary(ring);
        return;
    }
    EXPECT(GetProcAddress(dll, "RingBuffer_Read") == NULL, "KemoASIO.dll exports RingBuffer_Read");

    /* The arithmetic on a 16-byte ring: 12 in, 8 out, 8 in wraps at the end. */
    unsigned char storage[16], out[16];
    RingBuffer rb;
    /* The fill pattern makes a write by the refused call below visible; 48 is refused because it
       is not a power of two. */
    memset(&rb, 0x5C, sizeof rb);
    EXPECT_INT(initialize(&rb, 48, storage), -1);
    EXPECT_INT(rb.bufferSize, 0x5C5C5C5C); /* refused: the head untouched */
    EXPECT_INT(initialize(&rb, 16, storage), 0);
    /* Indices run over twice the size, 0 to 31, so that equal indices mean empty and a distance of
       16 means full. */
    EXPECT_INT(rb.bigMask, 31);
    const unsigned char bytes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    EXPECT_INT(write(&rb, bytes, 12), 12);
    EXPECT_INT(read(&rb, out, 8), 8);
    EXPECT(memcmp(out, bytes, 8) == 0, "the first 8 bytes came back otherwise");
    void *data1, *data2;
    int32_t size1, size2;
    /* The write index is 12 and the read index 8. Eight more bytes therefore split into 4 at
       offset 12 and 4 at the start of the storage. */
    EXPECT_INT(writeRegions(&rb, 8, &data1, &size1, &data2, &size2), 8);
    EXPECT(data1 == storage + 12 && size1 == 4 && data2 == storage && size2 == 4, "write regions %p+%ld, %p+%ld", data1,
           (long)size1, data2, (long)size2);
    memcpy(data1, bytes + 12, 4);
    memcpy(data2, bytes + 16, 4);
    /* The answer is the new index, 12 + 8 = 20, not the storage offset 4. That leaves 20 - 8 = 12
       bytes to read and 16 - 12 = 4 free. */
    EXPECT_INT(advanceWrite(&rb, 8), 20);
    EXPECT_INT(readAvailable(&rb), 12);
    EXPECT_INT(writeAvailable(&rb), 4);
    /* Asking for 16 yields only the 12 held: 8 from offset 8 to the end, then 4 from the start. */
    EXPECT_INT(readRegions(&rb, 16, &data1, &size1, &data2, &size2), 12);
    EXPECT(data1 == storage + 8 && size1 == 8 && data2 == storage && size2 == 4, "read regions %p+%ld, %p+%ld", data1,
           (long)size1, data2, (long)size2);
    EXPECT(memcmp(data1, bytes + 8, 8) == 0 && memcmp(data2, bytes + 16, 4) == 0, "the wrapped bytes differ");
    EXPECT_INT(advanceRead(&rb, 12), 20);
    /* Both indices stand at 20 here, so finding zeros afterwards shows that the flush reset them. */
    flush(&rb);
    EXPECT(rb.readIndex == 0 && rb.writeIndex == 0, "the flush left indices %ld, %ld", (long)rb.readIndex,
           (long)rb.writeIndex);

    /* The host's end of a record that KemoASIO.dll's audio thread writes:
     * a whole counter, frame after frame, from the stream's first frame. */
    enum { kFrames = 4800, kBytes = 1 << 16 };
    static unsigned char inStorage[kBytes];
    static int32_t take[kFrames][2];
    HostRecord in;
    prepareRecord(&in, KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, NULL, 0);
    /* Must precede the open, which refuses a record without a valid ring buffer. The audio thread
       then works on a ring head this DLL made. */
    EXPECT_INT(initialize(&in.block.rwbl.ring, kBytes, inStorage), 0);
    if (startOnVirtualDrivers(kCounterFtu)) {
        Rwbl* handle = NULL;
        EXPECT_INT(api.openKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &in.block.rwbl, &handle),
                   0);
        if (handle && api.startStream(handle) == 0) {
            int32_t frames = 0;
            DWORD begin = GetTickCount();
            while (frames < kFrames && GetTickCount() - begin < 5000) {
                Sleep(5);
                /* A frame is two 32-bit samples, 8 bytes. The request shrinks to the room left in
                   take: with 4000 frames in, at most 6400 bytes are asked for. */
                frames += read(&handle->ring, take[frames], (kFrames - frames) * 8) / 8;
            }
            EXPECT_INT(frames, kFrames);
            int wrong = 0;
            for (int32_t f = 0; f < frames; ++f) {
                /* Frame 5 must read 5 and 16777221. Comparing with f itself also catches a lost
                   first frame. Each wrong frame is counted, but only the first three are printed. */
                if ((take[f][0] != f || take[f][1] != (1 << 24) + f) && wrong++ < 3)
                    fail(__LINE__, "frame %ld is %ld, %ld", (long)f, (long)take[f][0], (long)take[f][1]);
            }
            EXPECT_INT(wrong, 0);
            EXPECT_INT(api.abortStream(handle), 0);
        }
        /* Closed even if the start failed, because the handle refers to a record on this
           function's stack. */
        if (handle) EXPECT_INT(api.closeAudioStream(handle), 0);
        EXPECT(hostBytesKept(&in), "the stream wrote into the host's bytes");
        stopVirtualDrivers();
    }
    FreeLibrary(ring);
}

/* Streams from open to close through the DLL's audio thread on the virtual
 * drivers, and what a careless or hostile host does with its records. */
#include "wine_host.h"

/* A known device from open to close through the DLL's audio thread: what
 * the host writes to its output record comes back, one buffer later, in its
 * input record (16-bit samples as the upper half of 32-bit ones). */
void checkStreamRoundTrip(void) {
    enum { kFrames = 256, kInputBytes = 1 << 16, kOutputBytes = 1 << 12 };
    static unsigned char inStorage[kInputBytes], outStorage[kOutputBytes];
    HostRecord in, out;
    prepareRecord(&in, KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, inStorage, kInputBytes);
    prepareRecord(&out, KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, outStorage, kOutputBytes);
    int16_t played[kFrames][2];
    for (int f = 0; f < kFrames; ++f) {
        played[f][0] = (int16_t)(f + 1);
        played[f][1] = (int16_t)(-1000 - f);
    }
    EXPECT_INT(RingBuffer_Write(&out.block.rwbl.ring, played, (int32_t)sizeof played), (int32_t)sizeof played);

    if (!startOnVirtualDrivers(kTwoDevices)) {
        dropVirtualDrivers();
        return;
    }
    Rwbl* inHandle = NULL;
    Rwbl* outHandle = NULL;
    startCapture();
    EXPECT_INT(api.openKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &in.block.rwbl, &inHandle),
               0);
    char expected[256];
    snprintf(expected, sizeof expected,
             "ASIO_OpenKemoAudioStream: device = M-Audio Fast Track Ultra, src = Mic, dest = Analog 1-2, "
             "chans = Analog 1-2, direction = Input, rwblPtr = %8" PRIxPTR "\n",
             (uintptr_t)&in.block.rwbl);
    EXPECT_STR(logLines[0], expected);
    stopCapture();
    EXPECT_INT(api.openKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &out.block.rwbl, &outHandle),
               0);
    EXPECT(inHandle == &in.block.rwbl && outHandle == &out.block.rwbl, "the handles are not the records");
    EXPECT_INT(int32At(in.block.bytes, AT_DEV_ID), KEMO_DEVICE_FTU);
    EXPECT_INT(int32At(in.block.bytes, AT_ASIO_STREAM), 0);
    EXPECT_INT(int32At(out.block.bytes, AT_DEV_ID), KEMO_DEVICE_FTU);
    EXPECT_INT(int32At(out.block.bytes, AT_ASIO_STREAM), 0);
    EXPECT(hostBytesKept(&in) && hostBytesKept(&out), "the open calls wrote into the host's bytes");
    if (!inHandle || !outHandle) {
        stopVirtualDrivers();
        return;
    }

    startCapture();
    EXPECT_INT(api.startStream(inHandle), 0);
    snprintf(expected, sizeof expected, "ASIO_StartStream: stream = %8" PRIxPTR "\n", (uintptr_t)inHandle);
    EXPECT_STR(logLines[0], expected);
    stopCapture();
    EXPECT_INT(api.streamActive(inHandle), 1);

    /* Zeros until the played frames come back, then the frames themselves. */
    int32_t frame[2] = {0, 0};
    int found = 0;
    DWORD begin = GetTickCount();
    while (!found && GetTickCount() - begin < 5000) {
        if (!waitForReadable(inHandle, 8, 1000)) break;
        RingBuffer_Read(&inHandle->ring, frame, 8);
        found = frame[0] != 0 || frame[1] != 0;
    }
    EXPECT(found, "the played frames never came back");
    if (found) {
        int mismatches = 0;
        for (int f = 0; f < kFrames; ++f) {
            if (f > 0) {
                if (!waitForReadable(inHandle, 8, 1000)) {
                    fail(__LINE__, "input stopped after %d frames", f);
                    break;
                }
                RingBuffer_Read(&inHandle->ring, frame, 8);
            }
            if (frame[0] != played[f][0] * 65536 || frame[1] != played[f][1] * 65536) {
                if (mismatches++ < 3)
                    fail(__LINE__, "frame %d came back as %ld, %ld", f, (long)frame[0], (long)frame[1]);
            }
        }
        EXPECT_INT(mismatches, 0);
    }

    /* A flush is honoured by the audio thread, which clears the request. */
    EXPECT_INT(api.flushStream(inHandle), 0);
    DWORD flushStart = GetTickCount();
    while (int32At(in.block.bytes, AT_FLUSH_REQUEST) != 0 && GetTickCount() - flushStart < 2000) Sleep(2);
    EXPECT_INT(int32At(in.block.bytes, AT_FLUSH_REQUEST), 0);

    EXPECT_INT(api.abortStream(inHandle), 0);
    EXPECT_INT(api.streamActive(inHandle), 0);
    EXPECT_INT(api.closeAudioStream(inHandle), 0);
    EXPECT_INT(api.closeAudioStream(outHandle), 0);
    EXPECT_INT(api.closeAudioStream(outHandle), -1); /* the device has no stream any more */
    EXPECT(hostBytesKept(&in) && hostBytesKept(&out), "the stream wrote into the host's bytes");
    stopVirtualDrivers();
}

/* A generic device in the host's own channel choice: input channels 2 and 1
 * of the virtual "Line In", whose channel c carries c * 2^24 + frame. */
void checkGenericStream(void) {
    enum { kBytes = 1 << 15 };
    static unsigned char storage[kBytes];
    HostRecord in;
    prepareRecord(&in, KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, storage, kBytes);
    GenericDeviceSetup setup;
    memset(&setup, 0, sizeof setup);
    setup.deviceNumber = 1; /* devId 0 */
    strcpy(setup.name, "Line In");
    setup.micCount = 2;
    setup.micChannels[0] = 2; /* the pair's first channel is device channel 1 */
    setup.micChannels[1] = 1;
    if (!startOnVirtualDrivers(kTwoDevices)) {
        dropVirtualDrivers();
        return;
    }
    Rwbl* handle = NULL;
    EXPECT_INT(api.openGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_NONE, &in.block.rwbl, &handle), 0);
    EXPECT_INT(int32At(in.block.bytes, AT_DEV_ID), 0);
    EXPECT_INT(int32At(in.block.bytes, AT_ASIO_STREAM), 0);
    if (handle) {
        startCapture();
        EXPECT_INT(api.startStream(handle), 0);
        EXPECT_STR(logLines[1], "ASIO_StartStream: device = Line In (ASIO)\n");
        stopCapture();
        EXPECT(waitForReadable(handle, 64 * 8, 5000), "no input within 5 s");
        int32_t frames[64][2];
        int32_t got = RingBuffer_Read(&handle->ring, frames, (int32_t)sizeof frames);
        EXPECT_INT(got, (int32_t)sizeof frames);
        int wrong = 0;
        for (int f = 0; f < 64 && got == (int32_t)sizeof frames; ++f) {
            int32_t n = frames[f][0] & 0xFFFFFF;
            int ok = frames[f][0] == ((1 << 24) | n) && frames[f][1] == n &&
                     (f == 0 || n == ((frames[f - 1][0] + 1) & 0xFFFFFF));
            if (!ok && wrong++ < 3) fail(__LINE__, "frame %d is %ld, %ld", f, (long)frames[f][0], (long)frames[f][1]);
        }
        EXPECT_INT(wrong, 0);
        EXPECT_INT(api.abortStream(handle), 0);
        EXPECT_INT(api.closeAudioStream(handle), 0);
    }
    EXPECT(hostBytesKept(&in), "the generic stream wrote into the host's bytes");
    stopVirtualDrivers();
}

/* What a careless or hostile host can do: records the library must refuse
 * untouched, and records it must let go of for good, whatever close answers. */
void checkRecordLifetime(void) {
    enum { kBytes = 1 << 15 };
    static unsigned char aStorage[kBytes], bStorage[kBytes], cStorage[kBytes];
    HostRecord a, b, c;
    if (!startOnVirtualDrivers(kTwoDevices)) {
        dropVirtualDrivers();
        return;
    }
    Rwbl* handle = NULL;

    /* A ring buffer head RingBuffer_Initialize would not have made. */
    prepareRecord(&a, KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, aStorage, kBytes);
    a.block.rwbl.ring.buffer = NULL;
    startCapture();
    EXPECT_INT(api.openKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &a.block.rwbl, &handle), -1);
    char expected[256];
    snprintf(expected, sizeof expected,
             "ASIO_OpenKemoAudioStream: Error...record %8" PRIxPTR " has no valid ring buffer\n",
             (uintptr_t)&a.block.rwbl);
    EXPECT(logCount > 0 && strcmp(logLines[logCount - 1], expected) == 0, "no refusal line for a null ring");
    stopCapture();
    EXPECT(untouched(a.block.bytes, AT_DEV_ID, AT_FLUSH_REQUEST, kCanary), "a refused record was written");

    /* A device number whose "minus one" would overflow. */
    GenericDeviceSetup setup;
    memset(&setup, 0, sizeof setup);
    setup.deviceNumber = INT32_MIN;
    prepareRecord(&a, KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, aStorage, kBytes);
    EXPECT_INT(api.openGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_NONE, &a.block.rwbl, &handle), -1);

    /* A refused open that had closed the stream leaves a record no stream
     * serves; its close must still detach it, or the next stream writes into it. */
    EXPECT_INT(api.openKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_NONE, &a.block.rwbl, &handle), 0);
    EXPECT_INT(api.startStream(&a.block.rwbl), 0);
    prepareRecord(&b, KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, bStorage, kBytes);
    EXPECT_INT(api.openKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_LINE, KEMO_DEST_NONE, &b.block.rwbl, &handle), -1);
    EXPECT_INT(api.closeAudioStream(&a.block.rwbl), -1);
    const int32_t written = a.block.rwbl.ring.writeIndex;
    prepareRecord(&c, KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, cStorage, kBytes);
    EXPECT_INT(api.openKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_LINE, KEMO_DEST_ANALOG12, &c.block.rwbl, &handle), 0);
    EXPECT_INT(api.startStream(&c.block.rwbl), 0);
    Sleep(50); /* some ten buffers */
    EXPECT_INT(a.block.rwbl.ring.writeIndex, written);

    /* A flush no pass would ever honour. */
    EXPECT_INT(api.flushStream(&a.block.rwbl), -1);
    EXPECT_INT(a.block.rwbl.flushRequest, 0);

    /* After terminate no entry claims a stream: an open fails rather than
     * reporting success on a stream that is gone. */
    EXPECT_INT(api.terminate(), 0);
    prepareRecord(&b, KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34, bStorage, kBytes);
    EXPECT_INT(api.openKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_LINE, KEMO_DEST_ANALOG12, &b.block.rwbl, &handle), -1);
    EXPECT(hostBytesKept(&a) && hostBytesKept(&b) && hostBytesKept(&c), "the DLL wrote into the host's bytes");
    dropVirtualDrivers();
}

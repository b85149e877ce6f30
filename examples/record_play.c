/*
 * The smallest complete host: record microphone pair 1-2 of a Fast Track
 * Ultra and play what arrives straight back out of its analog outputs 1-2,
 * for one second.
 *
 *   KEMOASIO_VIRTUAL_DRIVERS=share/virtual-drivers/ftu.json ./record_play
 *
 * One record per pair and direction: the library fills the input record's
 * ring buffer with 8-byte frames (two int32 samples) and takes 4-byte frames
 * (two int16 samples) from the output record's ring buffer. Link KemoASIO and
 * KemoASIORingBuffer.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"

#ifdef _WIN32
#include <windows.h>
static void sleep_ms(int ms) { Sleep((DWORD)ms); }
#else
#include <time.h>
static void sleep_ms(int ms) {
    struct timespec t = {0, ms * 1000000L};
    nanosleep(&t, NULL);
}
#endif

#define RING_BYTES 65536 /* a power of two: 8192 input or 16384 output frames */

static unsigned char in_storage[RING_BYTES];
static unsigned char out_storage[RING_BYTES];

/* A 32-bit input sample as a 16-bit output sample: rounded to the nearest
 * step and saturated at full scale. Cutting the low bits off (>> 16) would
 * move every sample a float driver delivers a hair below its step one whole
 * step down. */
static int16_t to16(int32_t sample) {
    const int64_t value = ((int64_t)sample + 0x8000) >> 16;
    return (int16_t)(value > INT16_MAX ? INT16_MAX : value);
}

/* A record is the host's: set up its ring buffer, direction and pair before the open. */
static void prepare(Rwbl* record, unsigned char* storage, int direction, int chans) {
    memset(record, 0, sizeof *record);
    RingBuffer_Initialize(&record->ring, RING_BYTES, storage);
    record->direction = direction;
    record->chans = chans;
}

int main(void) {
    Rwbl in, out;
    Rwbl* stream = NULL;
    long recorded = 0, played = 0;

    if (ASIO_Initialize() != 0) {
        fprintf(stderr, "record_play: the library did not start\n");
        return 1;
    }
    if (ASIO_FindKemoDevice(KEMO_DEVICE_FTU) < 0) {
        fprintf(stderr, "record_play: no Fast Track Ultra\n");
        ASIO_Terminate();
        return 1;
    }

    /* Both opens name the whole setting (mic in, analog 1-2 out), so the
     * second attaches its record to the stream the first opened. */
    prepare(&in, in_storage, KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    prepare(&out, out_storage, KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12);
    if (ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &in, &stream) != 0) {
        fprintf(stderr, "record_play: cannot open mic 1-2\n");
        ASIO_Terminate();
        return 1;
    }
    if (ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &out, &stream) != 0 ||
        ASIO_StartStream(stream) != 0) {
        fprintf(stderr, "record_play: cannot open analog 1-2 or start the stream\n");
        ASIO_CloseAudioStream(&in);
        ASIO_CloseAudioStream(&out); /* -1 when it was not attached; harmless */
        ASIO_Terminate();
        return 1;
    }

    /* Move whole frames only: read what the input holds, round each sample
     * to 16 bits and write that to the output. */
    while (recorded < 48000) {
        int32_t frames_in[256 * 2];
        int16_t frames_out[256 * 2];
        int n, i;
        sleep_ms(5);
        while ((n = RingBuffer_Read(&in.ring, frames_in, (int32_t)sizeof frames_in) / 8) > 0) {
            for (i = 0; i < 2 * n; ++i) frames_out[i] = to16(frames_in[i]);
            recorded += n;
            played += RingBuffer_Write(&out.ring, frames_out, n * 4) / 4;
        }
    }

    /* Stop the stream, detach both records (the last close closes the stream), stop the library. */
    ASIO_AbortStream(stream);
    ASIO_CloseAudioStream(&in);
    ASIO_CloseAudioStream(&out);
    ASIO_Terminate();
    printf("recorded %ld frames from mic 1-2, played %ld frames to analog 1-2\n", recorded, played);
    return recorded > 0 && played > 0 ? 0 : 1;
}

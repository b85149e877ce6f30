/* Records one second from microphone pair 1-2 of a Fast Track Ultra. */
#include <stdint.h>
#include <stdio.h>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"

#ifdef _WIN32
#include <windows.h>
#define sleep_10ms() Sleep(10)
#else
#include <unistd.h>
#define sleep_10ms() usleep(10000)
#endif

static unsigned char storage[1 << 17]; /* the record's ring buffer: a power of two, 16384 frames */
static int32_t take[48000][2];         /* one second at 48000 Hz, two 32-bit samples a frame */

int main(void) {
    Rwbl mic = {.direction = KEMO_DIRECTION_INPUT, .chans = KEMO_CHANS_ANALOG12};
    Rwbl* stream = NULL;
    int32_t frames = 0;

    if (ASIO_Initialize() != 0) return 1;
    printf("Fast Track Ultra: device %d\n", ASIO_FindKemoDevice(KEMO_DEVICE_FTU));
    RingBuffer_Initialize(&mic.ring, sizeof storage, storage);
    /* The open names the device's whole setting: microphones in, analog outputs 1-2 out. */
    if (ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &mic, &stream) == 0) {
        if (ASIO_StartStream(stream) == 0)
            while (frames < 48000) { /* the audio thread fills the ring buffer; the host empties it */
                sleep_10ms();
                frames += RingBuffer_Read(&mic.ring, take[frames], (48000 - frames) * 8) / 8;
            }
        ASIO_AbortStream(stream);
        ASIO_CloseAudioStream(&mic); /* its last record closes the device's stream */
    }
    ASIO_Terminate();
    printf("recorded %d frames from mic 1-2\n", (int)frames);
    printf("first frame %d %d, last frame %d %d\n", take[0][0], take[0][1], take[47999][0], take[47999][1]);
    return frames == 48000 ? 0 : 1;
}

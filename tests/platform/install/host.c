/*
 * Built against the installed package: starts the library on the installed
 * Fast Track Ultra preset, records a tenth of a second of microphone pair
 * 1-2 through the ring buffer library, and checks the counter signal.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"

static unsigned char storage[1 << 16];

int main(void) {
    Rwbl in;
    Rwbl* stream = NULL;
    int32_t frame[2];
    long frames = 0, wrong = 0;
    struct timespec pause = {0, 5000000L};
    int polls = 0;

    setenv("KEMOASIO_VIRTUAL_DRIVERS", PRESET_DIR "/ftu.json", 1);
    if (ASIO_Initialize() != 0 || ASIO_FindKemoDevice(KEMO_DEVICE_FTU) < 0) {
        fprintf(stderr, "host: no Fast Track Ultra on %s/ftu.json\n", PRESET_DIR);
        return 1;
    }
    memset(&in, 0, sizeof in);
    RingBuffer_Initialize(&in.ring, (int32_t)sizeof storage, storage);
    in.direction = KEMO_DIRECTION_INPUT;
    in.chans = KEMO_CHANS_ANALOG12;
    if (ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_NONE, &in, &stream) != 0 ||
        ASIO_StartStream(stream) != 0) {
        fprintf(stderr, "host: cannot open or start mic 1-2\n");
        return 1;
    }
    while (frames < 4800 && polls++ < 2000) {
        nanosleep(&pause, NULL);
        while (frames < 4800 && RingBuffer_Read(&in.ring, frame, 8) == 8) {
            /* The counter: channel c carries c * 2^24 + frame number. */
            if (frame[0] != frames || frame[1] != 16777216 + frames) ++wrong;
            ++frames;
        }
    }
    ASIO_AbortStream(stream);
    ASIO_CloseAudioStream(&in);
    ASIO_Terminate();
    printf("host: KemoASIO %s, %ld frames from mic 1-2, %ld wrong\n", ASIO_Version(), frames, wrong);
    return frames == 4800 && wrong == 0 ? 0 : 1;
}

/*
 * The smallest look at the library: start it with logging on, show what it
 * found, stop it. Set KEMOASIO_VIRTUAL_DRIVERS to a description file (see
 * share/virtual-drivers/) to run without audio hardware.
 */
#include <stdio.h>

#include "KemoASIO.h"

static void KEMOASIO_CALL print_line(const char* line) { fputs(line, stdout); }

int main(void) {
    static const char* const models[] = {
        "MOTU Traveler",        "MOTU TravelerMK3",     "MOTU 4Pre", "M-Audio Fast Track Ultra",
        "Sound Devices USBPre", "Sound Devices USBPre2"};
    ASIO_SetLogging(1, print_line);
    int result = ASIO_Initialize();
    printf("ASIO_Initialize returned %d\n", result);
    printf("KemoASIO version %s\n", ASIO_Version());
    if (result == 0) {
        ASIO_SetLogging(0, NULL);
        for (int id = 0; id < 6; ++id) {
            int device = ASIO_FindKemoDevice(id);
            if (device >= 0)
                printf("found %s as device %d\n", models[id], device);
            else
                printf("no %s\n", models[id]);
        }
        ASIO_SetLogging(1, print_line);
    }
    ASIO_Terminate();
    return result == 0 ? 0 : 1;
}

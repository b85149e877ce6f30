/* The public headers compile as C, with the C names of the selection values. */
#include <stddef.h>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"

int kemo_c_header_values(void);
size_t kemo_c_rwbl_size(void);
size_t kemo_c_rwbl_devid_offset(void);
size_t kemo_c_generic_info_size(void);
size_t kemo_c_generic_setup_size(void);

/* A checksum of the C constants that the C++ test compares with the scoped enums. */
int kemo_c_header_values(void) {
    return KEMO_SRC_DIGITAL * 1 + KEMO_DEST_DIGITAL * 10 + KEMO_CHANS_DIGITAL * 100 + KEMO_DIRECTION_OUTPUT * 1000 +
           KEMO_DEVICE_USBPRE2 * 10000 + KEMO_DEST_AC3 * 100000 + KEMO_CHANS_AC3 * 1000000;
}
size_t kemo_c_rwbl_size(void) { return sizeof(Rwbl); }
size_t kemo_c_rwbl_devid_offset(void) { return offsetof(Rwbl, devId); }
size_t kemo_c_generic_info_size(void) { return sizeof(GenericDeviceInfo); }
size_t kemo_c_generic_setup_size(void) { return sizeof(GenericDeviceSetup); }

/* Every function has the type a C host would declare for it. */
typedef int(KEMOASIO_CALL* OpenKemoFn)(int, int, int, Rwbl*, Rwbl**);
typedef int(KEMOASIO_CALL* SetLoggingFn)(int, KemoLogCallback);
static OpenKemoFn const kOpenKemo = ASIO_OpenKemoAudioStream;
static SetLoggingFn const kSetLogging = ASIO_SetLogging;
int kemo_c_function_types(void);
int kemo_c_function_types(void) { return kOpenKemo != NULL && kSetLogging != NULL; }

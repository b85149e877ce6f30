/* Starting on the virtual drivers, the model search and the generic
 * device list as the 32-bit layout has it. */
#include "wine_host.h"

/* ASIO_Initialize on the virtual drivers finds the Fast Track Ultra;
 * ASIO_FindKemoDevice answers with its device index. */
void checkInitializeAndFind(void) {
    startCapture();
    int started = startOnVirtualDrivers(kTwoDevices);
    /* Capture ends before the result is tested, so the failure path and the checks below both read
       a finished log. */
    stopCapture();
    if (!started) {
        for (int i = 0; i < logCount && i < MAX_LINES; ++i) printf("      log: %s", logLines[i]);
        dropVirtualDrivers();
        return;
    }
    EXPECT(logCount >= 3, "%d lines from ASIO_Initialize", logCount);
    EXPECT_STR(logLines[0], "ASIO_Initialize:\n");
    /* The start line: the version, then asctime's 24 characters and its newline. */
    static const char start[] = "ASIO_Initialize: KemoASIO (Rev 2.36.0.3) Started on: ";
    EXPECT(lineStartsWith(1, start), "second line is \"%s\"", logLines[1]);
    EXPECT_INT(strlen(logLines[1]), strlen(start) + 25);
    EXPECT_STR(logLines[logCount - 1], "ASIO_Initialize: Successfully initialized ASIO\n");
    for (int i = 0; i < logCount && i < MAX_LINES; ++i) {
        size_t n = strlen(logLines[i]);
        /* The first newline must also be the last character, which rules out a missing newline as
           well as two lines sent in one call. Testing n > 0 first keeps n - 1 from wrapping on an
           empty line. */
        EXPECT(n > 0 && logLines[i][n - 1] == '\n' && strchr(logLines[i], '\n') == logLines[i] + n - 1,
               "line %d is not one line ending in a newline: \"%s\"", i, logLines[i]);
        EXPECT(lineStartsWith(i, "ASIO_Initialize:") || lineStartsWith(i, "ASIO_GetKemoDevInfo: "), "line %d: \"%s\"",
               i, logLines[i]);
    }

    EXPECT_INT(api.findKemoDevice(KEMO_DEVICE_FTU), 1);
    /* The loop relies on the model ids being consecutive. The Fast Track Ultra is skipped because
       it is the one model expected to be present, at index 1. */
    for (int id = KEMO_DEVICE_TRAVELER; id <= KEMO_DEVICE_USBPRE2; ++id) {
        if (id != KEMO_DEVICE_FTU) EXPECT(api.findKemoDevice(id) == -1, "model %d found", id);
    }
    /* -1 and 6 are no known models and must get the same -1 as a known model that is absent. */
    EXPECT_INT(api.findKemoDevice(-1), -1);
    EXPECT_INT(api.findKemoDevice(6), -1);
    stopVirtualDrivers();
    EXPECT_STR(api.version(), "2.36.0.3");
}

/* ASIO_GetGenericDeviceInfo writes the 32-bit layout at its offsets and
 * nothing but the names up to their terminators and the counts. */
void checkGenericDeviceInfo(void) {
    enum { kTail = 64, kFill = 0xA5 };
    /* Static because the record takes 133380 bytes, a lot for a stack. The 64 extra bytes reveal a
       write past its end. */
    static unsigned char record[sizeof(GenericDeviceInfo) + kTail];
    /* The fill is not zero, so zero padding written by the DLL shows up as well as stray text. */
    memset(record, kFill, sizeof record);
    EXPECT_INT(api.getGenericDeviceInfo((GenericDeviceInfo*)(void*)record), -1); /* not started */
    EXPECT(untouched(record, 0, sizeof record, kFill), "a refused call wrote into the record");

    if (!startOnVirtualDrivers(kTwoDevices)) {
        dropVirtualDrivers();
        return;
    }
    EXPECT_INT(api.getGenericDeviceInfo((GenericDeviceInfo*)(void*)record), 0);
    /* A block is a 64-byte name, two 4-byte counts and two tables of 32 names of 64 bytes: 64 + 8
       + 2048 + 2048 = 4168. The second table therefore starts at 72 + 2048 = 2120. */
    const size_t block0 = 4, block1 = 4 + 4168, block2 = 4 + 2 * 4168;
    EXPECT_INT(int32At(record, 0), 2);
    /* Eight bytes cover the seven letters and the terminator. */
    EXPECT(memcmp(record + block0, "Line In", 8) == 0, "device 0 name");
    EXPECT(untouched(record, block0 + 8, block0 + 64, kFill), "bytes after device 0's name were written");
    EXPECT_INT(int32At(record, block0 + 64), 2);
    EXPECT_INT(int32At(record, block0 + 68), 2);
    EXPECT(memcmp(record + block0 + 72, "In L", 5) == 0, "device 0 input 0 name");
    EXPECT(memcmp(record + block0 + 72 + 64, "In R", 5) == 0, "device 0 input 1 name");
    EXPECT(untouched(record, block0 + 72 + 64 + 5, block0 + 72 + 128, kFill), "bytes after a channel name");
    /* Two names of 64 bytes end at 72 + 128 = 200, so the 30 unused slots from there to 2120 must
       still hold the fill. */
    EXPECT(untouched(record, block0 + 72 + 128, block0 + 2120, kFill), "slots of absent input channels");
    EXPECT(memcmp(record + block0 + 2120 + 64, "Out R", 6) == 0, "device 0 output 1 name");
    EXPECT(untouched(record, block0 + 2120 + 128, block1, kFill), "slots of absent output channels");
    EXPECT(memcmp(record + block1, "M-Audio USB 2.0 ASIO", 21) == 0, "device 1 name");
    EXPECT_INT(int32At(record, block1 + 64), 8);
    EXPECT_INT(int32At(record, block1 + 68), 8);
    EXPECT(memcmp(record + block1 + 72 + 7 * 64, "S/PDIF 8", 9) == 0, "device 1 input 7 name");
    EXPECT(memcmp(record + block1 + 2120 + 7 * 64, "S/PDIF 8", 9) == 0, "device 1 output 7 name");
    /* With two devices this runs from byte 8340 through the 30 unused blocks and the tail. */
    EXPECT(untouched(record, block2, sizeof record, kFill), "blocks of absent devices or bytes after the record");
    stopVirtualDrivers();
}

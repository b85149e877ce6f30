/* What the checks share: reporting, the log capture, the virtual drivers'
 * description file and the host's records. */
#include <stdarg.h>
#include <stdlib.h>

#include "wine_host.h"

/* ---------------------------------------------------------------------------
 * Reporting.
 * ------------------------------------------------------------------------- */

int checkFailures;

/* Only counts and prints, so the check goes on after a failed expectation. main clears
   checkFailures before each check and reads it afterwards. */
void fail(int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    printf("    line %d: ", line);
    vprintf(format, args);
    printf("\n");
    va_end(args);
    ++checkFailures;
}

/* ---------------------------------------------------------------------------
 * Log capture through a cdecl callback.
 * ------------------------------------------------------------------------- */

char logLines[MAX_LINES][256];
int logCount;

/* Lines past MAX_LINES are counted but not stored, so logCount can exceed the number of lines
   kept. A line longer than 255 characters is cut, and the NUL is set by hand because strncpy
   leaves it out then. */
void __cdecl captureLine(const char* line) {
    if (logCount < MAX_LINES) {
        strncpy(logLines[logCount], line, sizeof logLines[0] - 1);
        logLines[logCount][sizeof logLines[0] - 1] = '\0';
    }
    ++logCount;
}

/* The count is cleared before the callback is installed, so a line logged during the call itself
   is kept. */
void startCapture(void) {
    logCount = 0;
    EXPECT_INT(api.setLogging(1, captureLine), 0);
}

void stopCapture(void) { EXPECT_INT(api.setLogging(0, NULL), 0); }

/* ---------------------------------------------------------------------------
 * The virtual drivers: a description file in the temporary folder, named by
 * KEMOASIO_VIRTUAL_DRIVERS in this process's C runtime environment (the DLL
 * shares msvcrt.dll with the host, so it reads the same table).
 * ------------------------------------------------------------------------- */

static char descriptionPath[MAX_PATH];

int useVirtualDrivers(const char* json) {
    char folder[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, folder);
    /* The 40 leaves room for the file name: 19 characters of prefix, up to 10 digits of process
       id, 5 of extension and the NUL make 35. */
    if (n == 0 || n + 40 > MAX_PATH) return 0;
    snprintf(descriptionPath, sizeof descriptionPath, "%skemoasio-wine-host-%lu.json", folder,
             (unsigned long)GetCurrentProcessId());
    FILE* f = fopen(descriptionPath, "wb");
    if (!f) return 0;
    int ok = fputs(json, f) >= 0;
    /* fclose stands first so that the file is closed even after a failed write. Its result counts
       too, since buffered text may reach the disk only here. */
    ok = fclose(f) == 0 && ok;
    char setting[MAX_PATH + 32];
    snprintf(setting, sizeof setting, "KEMOASIO_VIRTUAL_DRIVERS=%s", descriptionPath);
    return ok && _putenv(setting) == 0;
}

/* An empty value removes the variable from the C runtime's table. Clearing descriptionPath makes a
   second call harmless, which main relies on when it calls this after the last check. */
void dropVirtualDrivers(void) {
    _putenv("KEMOASIO_VIRTUAL_DRIVERS=");
    if (descriptionPath[0]) DeleteFileA(descriptionPath);
    descriptionPath[0] = '\0';
}

/* The variable must be set before initialize runs. If initialize fails, the file and the variable
   stay until dropVirtualDrivers. */
int startOnVirtualDrivers(const char* json) {
    if (!useVirtualDrivers(json)) {
        fail(__LINE__, "cannot write the description file %s", descriptionPath);
        return 0;
    }
    int result = api.initialize();
    EXPECT_INT(result, 0);
    return result == 0;
}

/* The library is terminated first, so the description outlives its use. */
void stopVirtualDrivers(void) {
    EXPECT_INT(api.terminate(), 0);
    dropVirtualDrivers();
}

int lineStartsWith(int i, const char* prefix) {
    return i < logCount && strncmp(logLines[i], prefix, strlen(prefix)) == 0;
}

/* A generic device, then a Fast Track Ultra on its USB 2.0 driver whose
 * inputs carry what its outputs played one buffer earlier. */
const char kTwoDevices[] =
    "{\"devices\": ["
    " {\"name\": \"Line In\", \"inputs\": [\"In L\", \"In R\"], \"outputs\": [\"Out L\", \"Out R\"]},"
    " {\"name\": \"M-Audio USB 2.0 ASIO\", \"signal\": \"loopback\","
    "  \"inputs\": [\"Mic/Inst 1\", \"Mic/Inst 2\", \"Mic/Inst 3\", \"Mic/Inst 4\","
    "             \"Line 5\", \"Line 6\", \"S/PDIF 7\", \"S/PDIF 8\"],"
    "  \"outputs\": [\"Out 1\", \"Out 2\", \"Out 3\", \"Out 4\", \"Out 5\", \"Out 6\", \"S/PDIF 7\", \"S/PDIF 8\"]}"
    "]}";

/* memcpy allows any offset, also one that is not aligned for an int32_t. */
int32_t int32At(const unsigned char* p, size_t offset) {
    int32_t v;
    memcpy(&v, p + offset, sizeof v);
    return v;
}

int untouched(const unsigned char* p, size_t from, size_t to, unsigned char fill) {
    for (size_t i = from; i < to; ++i) {
        if (p[i] != fill) return 0;
    }
    return 1;
}

/* The canary goes in first and the fields over it, so whatever neither this function nor the DLL
   writes still holds kCanary for hostBytesKept. */
void prepareRecord(HostRecord* r, int direction, int chans, void* storage, int32_t size) {
    memset(r->block.bytes, kCanary, sizeof r->block.bytes);
    EXPECT_INT(RingBuffer_Initialize(&r->block.rwbl.ring, size, storage), 0);
    r->block.rwbl.direction = direction;
    r->block.rwbl.chans = chans;
    r->block.rwbl.flushRequest = 0;
}

int hostBytesKept(const HostRecord* r) {
    /* The padding before the 64-bit flavour's buffer pointer is the host's too. */
    const size_t ringPadding = offsetof(RingBuffer, smallMask) + sizeof(int32_t);
    return untouched(r->block.bytes, ringPadding, offsetof(RingBuffer, buffer), kCanary) &&
           untouched(r->block.bytes, offsetof(Rwbl, hostBytes1), offsetof(Rwbl, direction), kCanary) &&
           untouched(r->block.bytes, offsetof(Rwbl, hostBytes2), AT_DEV_ID, kCanary) &&
           untouched(r->block.bytes, sizeof(Rwbl), kBlockSize, kCanary);
}

int waitForReadable(Rwbl* r, int32_t bytes, DWORD milliseconds) {
    DWORD start = GetTickCount();
    while (RingBuffer_GetReadAvailable(&r->ring) < bytes) {
        /* The unsigned difference survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 is
           32 ms. The ring is looked at before the clock, so data already there succeeds even with
           a wait of 0. */
        if (GetTickCount() - start > milliseconds) return 0;
        Sleep(2);
    }
    return 1;
}

/* A host linked as Visual C++ links one: the default calling convention
 * (__cdecl), the import library KemoASIO.lib, an MSVC-style link (x86 or x64) by
 * lld-link. It uses no C runtime (only kernel32), so that clang and lld-link
 * need no Windows SDK; what it checks is the link against KemoASIO.lib and
 * the calls both ways across it.
 *
 * On the virtual drivers of KEMOASIO_VIRTUAL_DRIVERS (the Fast Track Ultra
 * preset): starts the library with a log callback, finds the Fast Track
 * Ultra, lists the devices, stops. Prints one line per step; the exit code
 * is 0 when every step did what it should, else the number of the step
 * that did not. */
#include <stddef.h>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"

/* The three kernel32 calls it makes, declared as windows.h declares them
 * (mingw-w64's windows.h does not compile for the MSVC target). */
typedef void* HANDLE;
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, unsigned long size, unsigned long* written,
                                              void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned code);
#define STD_OUTPUT_HANDLE ((unsigned long)-11)

/* The one C runtime function the ring buffer library calls. A Visual C++
 * host has it from its runtime; this one, which links none, brings its own
 * (kept a plain loop: the compiler must not turn it into a call to itself). */
__attribute__((no_builtin("memcpy"))) void* memcpy(void* to, const void* from, size_t n) {
    unsigned char* d = (unsigned char*)to;
    const unsigned char* s = (const unsigned char*)from;
    while (n-- > 0) *d++ = *s++;
    return to;
}

static HANDLE out;
static int logLines;
static GenericDeviceInfo info; /* 133 KB: static, away from the stack */

static void say(const char* text) {
    unsigned long written;
    unsigned long length = 0;
    while (text[length] != '\0') ++length;
    WriteFile(out, text, length, &written, NULL);
}

static void sayNumber(int value) {
    char digits[16];
    int at = 15;
    unsigned magnitude = value < 0 ? 0u - (unsigned)value : (unsigned)value;
    digits[at] = '\0';
    do {
        digits[--at] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[--at] = '-';
    say(digits + at);
}

/* The host's end of a record through KemoASIORingBuffer.lib: what it writes
 * comes back, across the ring's end too. */
static int ringBufferWorks(void) {
    static unsigned char storage[16];
    static RingBuffer ring;
    unsigned char bytes[12], back[12];
    int round, i;
    if (RingBuffer_Initialize(&ring, 16, storage) != 0) return 0;
    for (round = 0; round < 3; ++round) {
        for (i = 0; i < 12; ++i) bytes[i] = (unsigned char)(round * 16 + i);
        if (RingBuffer_Write(&ring, bytes, 12) != 12 || RingBuffer_GetReadAvailable(&ring) != 12) return 0;
        if (RingBuffer_Read(&ring, back, 12) != 12) return 0;
        for (i = 0; i < 12; ++i)
            if (back[i] != bytes[i]) return 0;
    }
    return RingBuffer_GetWriteAvailable(&ring) == 16;
}

static int same(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

/* Called by the library on the calling thread, with the library's
 * convention: a mismatch here would unbalance the stack at once. */
static void KEMOASIO_CALL countLine(const char* line) {
    if (line != NULL) ++logLines;
}

static int check(int step, int ok, const char* what) {
    say(ok ? "ok   " : "FAIL ");
    say(what);
    say("\r\n");
    return ok ? 0 : step;
}

void __cdecl start(void) {
    int failed = 0;
    int found;
    out = GetStdHandle(STD_OUTPUT_HANDLE);
    say("KemoASIO ");
    say(ASIO_Version());
    say("\r\n");
    failed = failed ? failed : check(1, ASIO_SetLogging(1, countLine) == 0, "ASIO_SetLogging with a callback");
    failed = failed ? failed : check(2, ASIO_Initialize() == 0, "ASIO_Initialize");
    found = ASIO_FindKemoDevice(KEMO_DEVICE_FTU);
    failed = failed ? failed : check(3, found == 0, "ASIO_FindKemoDevice finds the Fast Track Ultra on device 0");
    failed =
        failed ? failed
               : check(4,
                       ASIO_GetGenericDeviceInfo(&info) == 0 && info.deviceCount == 1 &&
                           same(info.devices[0].name, "M-Audio USB 2.0 ASIO") && info.devices[0].maxInputChannels == 8,
                       "ASIO_GetGenericDeviceInfo lists M-Audio USB 2.0 ASIO with 8 inputs");
    failed = failed ? failed : check(5, logLines > 0, "the log callback was called");
    failed =
        failed ? failed : check(6, ringBufferWorks(), "KemoASIORingBuffer.lib carries bytes through a ring buffer");
    say("log lines: ");
    sayNumber(logLines);
    say("\r\n");
    ASIO_Terminate();
    ASIO_SetLogging(0, NULL);
    ExitProcess((unsigned)failed);
}

/*
 * What the files of the Wine host share: the DLL's functions as loaded, the
 * reporting, the log capture, the virtual drivers and the host's records.
 * wine_host.c has the table of checks and runs them.
 */
#pragma once
#include <windows.h>
#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"

/* ---------------------------------------------------------------------------
 * The fourteen functions, in ordinal order, with their cdecl types, and the
 * loaded DLL (host_library.c).
 * ------------------------------------------------------------------------- */

typedef int(__cdecl* AbortStreamFn)(Rwbl*);
typedef int(__cdecl* CloseAudioStreamFn)(Rwbl*);
typedef int(__cdecl* FindKemoDeviceFn)(int);
typedef int(__cdecl* FlushStreamFn)(Rwbl*);
typedef int(__cdecl* GetGenericDeviceInfoFn)(GenericDeviceInfo*);
typedef int(__cdecl* InitializeFn)(void);
typedef int(__cdecl* OpenGenericAudioStreamFn)(GenericDeviceSetup*, int, int, Rwbl*, Rwbl**);
typedef int(__cdecl* OpenKemoAudioStreamFn)(int, int, int, Rwbl*, Rwbl**);
typedef int(__cdecl* SetLoggingFn)(int, KemoLogCallback);
typedef void(__cdecl* ShowStatsFn)(void);
typedef int(__cdecl* StartStreamFn)(Rwbl*);
typedef int(__cdecl* StreamActiveFn)(Rwbl*);
typedef int(__cdecl* TerminateFn)(void);
typedef const char*(__cdecl* VersionFn)(void);

struct Api {
    AbortStreamFn abortStream;
    CloseAudioStreamFn closeAudioStream;
    FindKemoDeviceFn findKemoDevice;
    FlushStreamFn flushStream;
    GetGenericDeviceInfoFn getGenericDeviceInfo;
    InitializeFn initialize;
    OpenGenericAudioStreamFn openGenericAudioStream;
    OpenKemoAudioStreamFn openKemoAudioStream;
    SetLoggingFn setLogging;
    ShowStatsFn showStats;
    StartStreamFn startStream;
    StreamActiveFn streamActive;
    TerminateFn terminate;
    VersionFn version;
};
extern struct Api api;

extern HMODULE dll;
/* FARPROC to a typed pointer, through the one function type GCC lets
 * every function pointer convert to without a warning. */
#define AS(type, proc) ((type)(void (*)(void))(proc))
FARPROC byName(const char* name);
FARPROC byOrdinal(int ordinal);
/* Loads KemoASIO.dll from the program's own folder and looks up every export. */
int loadLibrary(void);

/* The loaded image's PE headers: PE32 in the 32-bit flavour, PE32+ in the
 * 64-bit one (IMAGE_NT_HEADERS is the host's own, which is the DLL's). */
const unsigned char* imageBase(void);
const IMAGE_NT_HEADERS* ntHeaders(void);
const IMAGE_SECTION_HEADER* sectionOf(const void* p);

/* ---------------------------------------------------------------------------
 * Reporting (host_support.c): a failed expectation prints its line and
 * counts against the check that runs.
 * ------------------------------------------------------------------------- */

extern int checkFailures;
void fail(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));

#define EXPECT(cond, ...)                         \
    do {                                          \
        if (!(cond)) fail(__LINE__, __VA_ARGS__); \
    } while (0)
#define EXPECT_INT(actual, expected)                                                \
    do {                                                                            \
        long long a_ = (long long)(actual), e_ = (long long)(expected);             \
        if (a_ != e_) fail(__LINE__, "%s is %lld, expected %lld", #actual, a_, e_); \
    } while (0)
#define EXPECT_STR(actual, expected)                                                          \
    do {                                                                                      \
        const char *a_ = (actual), *e_ = (expected);                                          \
        if (!a_ || strcmp(a_, e_) != 0)                                                       \
            fail(__LINE__, "%s is \"%s\", expected \"%s\"", #actual, a_ ? a_ : "(null)", e_); \
    } while (0)

/* ---------------------------------------------------------------------------
 * Log capture through a cdecl callback.
 * ------------------------------------------------------------------------- */

#define MAX_LINES 256
extern char logLines[MAX_LINES][256];
extern int logCount;
void __cdecl captureLine(const char* line);
void startCapture(void);
void stopCapture(void);
int lineStartsWith(int i, const char* prefix);

/* ---------------------------------------------------------------------------
 * The virtual drivers: a description file in the temporary folder, named by
 * KEMOASIO_VIRTUAL_DRIVERS in this process's C runtime environment.
 * ------------------------------------------------------------------------- */

/* A generic device, then a Fast Track Ultra on its USB 2.0 driver whose
 * inputs carry what its outputs played one buffer earlier. */
extern const char kTwoDevices[];
int useVirtualDrivers(const char* json);
void dropVirtualDrivers(void);
/* Starts the library on the description; a failure counts against the check. */
int startOnVirtualDrivers(const char* json);
void stopVirtualDrivers(void);

/* ---------------------------------------------------------------------------
 * The host's bytes and records.
 * ------------------------------------------------------------------------- */

int32_t int32At(const unsigned char* p, size_t offset);
/* The record's fields, as offsets into the host's bytes. */
#define AT_DEV_ID offsetof(Rwbl, devId)
#define AT_ASIO_STREAM offsetof(Rwbl, asioStream)
#define AT_FLUSH_REQUEST offsetof(Rwbl, flushRequest)
/* Whether bytes [from, to) of p all still hold `fill`. */
int untouched(const unsigned char* p, size_t from, size_t to, unsigned char fill);

/* A record inside a larger block of the host's memory: the DLL may write
 * devId, asioStream, flushRequest and its own ring index, nothing else of
 * the block (the bytes after the record included). */
enum { kBlockSize = sizeof(Rwbl) + 8, kCanary = 0x5C };

typedef struct {
    union {
        Rwbl rwbl;
        unsigned char bytes[kBlockSize];
    } block;
} HostRecord;

void prepareRecord(HostRecord* r, int direction, int chans, void* storage, int32_t size);
/* Whether the bytes of the block that the DLL may not write still hold the canary. */
int hostBytesKept(const HostRecord* r);
int waitForReadable(Rwbl* r, int32_t bytes, DWORD milliseconds);

/* ---------------------------------------------------------------------------
 * The checks, by area; each is one entry of the table in wine_host.c.
 * ------------------------------------------------------------------------- */

/* The image and the calling convention (checks_image.c). */
void checkExportsByNameAndOrdinal(void);
void checkExportDirectory(void);
void checkImage(void);
void checkRecordLayouts(void);
void checkCdeclStackDiscipline(void);
/* The version and the log (checks_logging.c). */
void checkVersion(void);
void checkLogging(void);
/* Starting on the virtual drivers and the device list (checks_devices.c). */
void checkInitializeAndFind(void);
void checkGenericDeviceInfo(void);
/* Streams on the virtual drivers and the records' lifetime (checks_streams.c). */
void checkStreamRoundTrip(void);
void checkGenericStream(void);
void checkRecordLifetime(void);
/* KemoASIORingBuffer.dll beside the host (checks_ring_buffer_dll.c). */
void checkRingBufferDll(void);
/* The DLL's own PortAudio under Wine (checks_portaudio.c). */
void checkPortAudioStarts(void);
void checkPortAudioFromThreeThreads(void);
void checkPortAudioStreams(void);

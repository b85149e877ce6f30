/*
 * A 32-bit Windows host for KemoASIO.dll, run under Wine by CTest.
 *
 * It does what a real host does: loads the DLL with LoadLibrary, looks the
 * functions up with GetProcAddress and calls them through cdecl function
 * pointers, with records laid out by its own compiler. Each check below is
 * one named entry of the table at the end; add a case by writing a function
 * and a line in that table.
 *
 *   wine_host.exe [--list] [check name ...]
 *
 * Without names every check runs but those that need a sound device
 * (they run when named). The DLL is loaded from the program's own folder,
 * as Windows finds a host's DLLs.
 */
#include <windows.h>

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"

/* ---------------------------------------------------------------------------
 * The fourteen functions, in ordinal order, with their cdecl types.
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

#define EXPORT_COUNT 14

static const char* const kExportNames[EXPORT_COUNT] = {
    "ASIO_AbortStream",            /* 1 */
    "ASIO_CloseAudioStream",       /* 2 */
    "ASIO_FindKemoDevice",         /* 3 */
    "ASIO_FlushStream",            /* 4 */
    "ASIO_GetGenericDeviceInfo",   /* 5 */
    "ASIO_Initialize",             /* 6 */
    "ASIO_OpenGenericAudioStream", /* 7 */
    "ASIO_OpenKemoAudioStream",    /* 8 */
    "ASIO_SetLogging",             /* 9 */
    "ASIO_ShowStats",              /* 10 */
    "ASIO_StartStream",            /* 11 */
    "ASIO_StreamActive",           /* 12 */
    "ASIO_Terminate",              /* 13 */
    "ASIO_Version",                /* 14 */
};

/* Number of 32-bit arguments of each export, in the same order. */
static const int kExportArgs[EXPORT_COUNT] = {1, 1, 1, 1, 1, 0, 5, 5, 2, 0, 1, 1, 0, 0};

static struct {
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
} api;

static HMODULE dll;

/* FARPROC to a typed pointer, through the one function type GCC lets
 * every function pointer convert to without a warning. */
#define AS(type, proc) ((type)(void (*)(void))(proc))

static FARPROC byName(const char* name) { return GetProcAddress(dll, name); }
static FARPROC byOrdinal(int ordinal) { return GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)); }

static int loadLibrary(void) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    char* slash = n ? strrchr(path, '\\') : NULL;
    if (!slash || (size_t)(slash - path) + sizeof "\\KemoASIO.dll" > sizeof path) return 0;
    strcpy(slash, "\\KemoASIO.dll");
    dll = LoadLibraryA(path);
    if (!dll) {
        printf("LoadLibrary(%s) failed: error %lu\n", path, (unsigned long)GetLastError());
        return 0;
    }
    api.abortStream = AS(AbortStreamFn, byName("ASIO_AbortStream"));
    api.closeAudioStream = AS(CloseAudioStreamFn, byName("ASIO_CloseAudioStream"));
    api.findKemoDevice = AS(FindKemoDeviceFn, byName("ASIO_FindKemoDevice"));
    api.flushStream = AS(FlushStreamFn, byName("ASIO_FlushStream"));
    api.getGenericDeviceInfo = AS(GetGenericDeviceInfoFn, byName("ASIO_GetGenericDeviceInfo"));
    api.initialize = AS(InitializeFn, byName("ASIO_Initialize"));
    api.openGenericAudioStream = AS(OpenGenericAudioStreamFn, byName("ASIO_OpenGenericAudioStream"));
    api.openKemoAudioStream = AS(OpenKemoAudioStreamFn, byName("ASIO_OpenKemoAudioStream"));
    api.setLogging = AS(SetLoggingFn, byName("ASIO_SetLogging"));
    api.showStats = AS(ShowStatsFn, byName("ASIO_ShowStats"));
    api.startStream = AS(StartStreamFn, byName("ASIO_StartStream"));
    api.streamActive = AS(StreamActiveFn, byName("ASIO_StreamActive"));
    api.terminate = AS(TerminateFn, byName("ASIO_Terminate"));
    api.version = AS(VersionFn, byName("ASIO_Version"));
    return 1;
}

/* ---------------------------------------------------------------------------
 * Reporting.
 * ------------------------------------------------------------------------- */

static int checkFailures;

static void fail(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void fail(int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    printf("    line %d: ", line);
    vprintf(format, args);
    printf("\n");
    va_end(args);
    ++checkFailures;
}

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
static char logLines[MAX_LINES][256];
static int logCount;

static void __cdecl captureLine(const char* line) {
    if (logCount < MAX_LINES) {
        strncpy(logLines[logCount], line, sizeof logLines[0] - 1);
        logLines[logCount][sizeof logLines[0] - 1] = '\0';
    }
    ++logCount;
}

static void startCapture(void) {
    logCount = 0;
    EXPECT_INT(api.setLogging(1, captureLine), 0);
}

static void stopCapture(void) { EXPECT_INT(api.setLogging(0, NULL), 0); }

/* ---------------------------------------------------------------------------
 * The loaded image's PE headers.
 * ------------------------------------------------------------------------- */

static const unsigned char* imageBase(void) { return (const unsigned char*)dll; }

static const IMAGE_NT_HEADERS32* ntHeaders(void) {
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)(const void*)imageBase();
    return (const IMAGE_NT_HEADERS32*)(const void*)(imageBase() + dos->e_lfanew);
}

static const IMAGE_SECTION_HEADER* sectionOf(const void* p) {
    const IMAGE_NT_HEADERS32* nt = ntHeaders();
    const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
    uintptr_t rva = (uintptr_t)p - (uintptr_t)imageBase();
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s) {
        if (rva >= s->VirtualAddress && rva < s->VirtualAddress + s->Misc.VirtualSize) return s;
    }
    return NULL;
}

/* ---------------------------------------------------------------------------
 * Calling with the stack pointer watched: pushes the arguments, calls, and
 * reports how far the stack pointer moved. A cdecl function leaves its
 * arguments for the caller to remove (-4 bytes per argument); a stdcall one
 * would have removed them itself (0).
 * ------------------------------------------------------------------------- */

static int callWatchingStack(FARPROC fn, const uint32_t* args, int count, int* moved) {
    int result, delta;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "movl %[count], %%ecx\n"
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "decl %%ecx\n\t"
        "pushl (%%edi,%%ecx,4)\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "call *%%ebx\n\t"
        "movl %%esp, %%ecx\n\t"
        "subl %%esi, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "=c"(delta)
        : "b"(fn), "D"(args), [count] "r"(count)
        : "edx", "esi", "memory", "cc");
    *moved = delta;
    return result;
}

/* ---------------------------------------------------------------------------
 * The checks.
 * ------------------------------------------------------------------------- */

/* Every export by name and by ordinal, the same address both ways, and
 * nothing at the ordinals around them. */
static void checkExportsByNameAndOrdinal(void) {
    for (int k = 1; k <= EXPORT_COUNT; ++k) {
        FARPROC named = byName(kExportNames[k - 1]);
        FARPROC numbered = byOrdinal(k);
        EXPECT(named != NULL, "%s not found by name", kExportNames[k - 1]);
        EXPECT(numbered != NULL, "ordinal %d not found", k);
        EXPECT(named == numbered, "%s and ordinal %d differ", kExportNames[k - 1], k);
    }
    EXPECT(byOrdinal(EXPORT_COUNT + 1) == NULL, "ordinal %d exists", EXPORT_COUNT + 1);
    EXPECT(byName("DllMain") == NULL, "DllMain is exported");
    EXPECT(byName("_ASIO_Version") == NULL && byName("ASIO_Version@0") == NULL, "decorated names exported");
}

/* The export directory itself: ordinal base 1, exactly fourteen entries, and
 * the name table in ordinal order, so ordinal k is the k-th name. */
static void checkExportDirectory(void) {
    const IMAGE_DATA_DIRECTORY* dirEntry = &ntHeaders()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    EXPECT(dirEntry->VirtualAddress != 0, "no export directory");
    if (dirEntry->VirtualAddress == 0) return;
    const IMAGE_EXPORT_DIRECTORY* dir =
        (const IMAGE_EXPORT_DIRECTORY*)(const void*)(imageBase() + dirEntry->VirtualAddress);
    EXPECT_STR((const char*)(imageBase() + dir->Name), "KemoASIO.dll");
    EXPECT_INT(dir->Base, 1);
    EXPECT_INT(dir->NumberOfFunctions, EXPORT_COUNT);
    EXPECT_INT(dir->NumberOfNames, EXPORT_COUNT);
    if (dir->NumberOfNames != EXPORT_COUNT || dir->NumberOfFunctions != EXPORT_COUNT) return;
    const DWORD* names = (const DWORD*)(const void*)(imageBase() + dir->AddressOfNames);
    const WORD* ordinals = (const WORD*)(const void*)(imageBase() + dir->AddressOfNameOrdinals);
    const DWORD* functions = (const DWORD*)(const void*)(imageBase() + dir->AddressOfFunctions);
    for (int i = 0; i < EXPORT_COUNT; ++i) {
        EXPECT_STR((const char*)(imageBase() + names[i]), kExportNames[i]);
        EXPECT(ordinals[i] == i, "name %d (%s) has ordinal %d, expected %d", i, (const char*)(imageBase() + names[i]),
               ordinals[i] + 1, i + 1);
        /* Code in the image, not a forwarder string inside the export directory. */
        const IMAGE_SECTION_HEADER* s = sectionOf(imageBase() + functions[i]);
        EXPECT(s && (s->Characteristics & IMAGE_SCN_MEM_EXECUTE), "ordinal %d does not point at code", i + 1);
    }
}

/* A 32-bit x86 DLL with an entry point, loaded whole. */
static void checkImage(void) {
    const IMAGE_NT_HEADERS32* nt = ntHeaders();
    EXPECT_INT(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_INT(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_INT(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT(nt->FileHeader.Characteristics & IMAGE_FILE_DLL, "the image is not marked as a DLL");
    EXPECT(nt->OptionalHeader.AddressOfEntryPoint != 0, "the DLL has no entry point");
    EXPECT(GetModuleHandleA("KemoASIO.dll") == dll, "the loaded module is not KemoASIO.dll");
}

/* The records as this 32-bit host lays them out. The header checks the same
 * at compile time; this states the numbers a host written in another
 * language relies on. */
static void checkRecordLayouts(void) {
    EXPECT_INT(sizeof(void*), 4);
    EXPECT_INT(sizeof(Rwbl), 60);
    EXPECT_INT(offsetof(Rwbl, ring.bufferSize), 0);
    EXPECT_INT(offsetof(Rwbl, ring.writeIndex), 4);
    EXPECT_INT(offsetof(Rwbl, ring.readIndex), 8);
    EXPECT_INT(offsetof(Rwbl, ring.bigMask), 12);
    EXPECT_INT(offsetof(Rwbl, ring.smallMask), 16);
    EXPECT_INT(offsetof(Rwbl, ring.buffer), 20);
    EXPECT_INT(offsetof(Rwbl, direction), 36);
    EXPECT_INT(offsetof(Rwbl, chans), 40);
    EXPECT_INT(offsetof(Rwbl, devId), 48);
    EXPECT_INT(offsetof(Rwbl, asioStream), 52);
    EXPECT_INT(offsetof(Rwbl, flushRequest), 56);
    EXPECT_INT(sizeof(GenericDeviceInfo), 133380);
    EXPECT_INT(offsetof(GenericDeviceInfo, devices[1]), 4 + 4168);
    EXPECT_INT(offsetof(GenericDeviceInfo, devices[0].outputChannelNames[31]), 4 + 2120 + 31 * 64);
    EXPECT_INT(sizeof(GenericDeviceSetup), 168);
    EXPECT_INT(offsetof(GenericDeviceSetup, analogOutChannels[7]), 164);
}

/* Every call goes through a cdecl pointer; here the stack pointer is watched
 * across the calls that are safe on an idle library, with the argument
 * counts of the interface. */
static void checkCdeclStackDiscipline(void) {
    Rwbl record;
    memset(&record, 0, sizeof record);
    Rwbl* untouched = (Rwbl*)(uintptr_t)0x5A5A5A5Au;
    struct {
        int ordinal;
        uint32_t args[5];
        int expected;
    } calls[] = {
        {9, {0, 0}, 0}, /* ASIO_SetLogging(0, NULL) */
        {3, {6}, -1},   /* ASIO_FindKemoDevice(6) */
        {4, {0}, -1},   /* ASIO_FlushStream(NULL) */
        {8, {6, 0, 0, (uint32_t)(uintptr_t)&record, (uint32_t)(uintptr_t)&untouched}, -1}, /* unknown model */
    };
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        int k = calls[i].ordinal, moved = 0;
        int result = callWatchingStack(byOrdinal(k), calls[i].args, kExportArgs[k - 1], &moved);
        EXPECT(result == calls[i].expected, "%s returned %d, expected %d", kExportNames[k - 1], result,
               calls[i].expected);
        EXPECT(moved == -4 * kExportArgs[k - 1], "%s moved the stack pointer by %d, a caller-cleans call by %d",
               kExportNames[k - 1], moved, -4 * kExportArgs[k - 1]);
    }
    EXPECT(untouched == (Rwbl*)(uintptr_t)0x5A5A5A5Au, "a refused open wrote *streamOut");
}

/* "2.36.0.3", the same pointer on every call, a constant inside the DLL. */
static void checkVersion(void) {
    const char* first = api.version();
    EXPECT_STR(first, "2.36.0.3");
    EXPECT(api.version() == first, "ASIO_Version returned a different pointer the second time");
    const IMAGE_SECTION_HEADER* s = sectionOf(first);
    EXPECT(s != NULL, "the version text is not inside the DLL's image");
    EXPECT(s && !(s->Characteristics & IMAGE_SCN_MEM_WRITE), "the version text lies in a writable section");
    startCapture();
    (void)api.version();
    stopCapture();
    EXPECT_INT(logCount, 0);
}

/* Log lines reach a cdecl callback; ASIO_SetLogging(0, ...) silences them. */
static void checkLogging(void) {
    startCapture();
    api.showStats();
    EXPECT_INT(logCount, 1);
    EXPECT_STR(logLines[0], "ASIO_ShowStats: Nothing to show at present\n");

    logCount = 0;
    EXPECT_INT(api.setLogging(0, captureLine), 0);
    api.showStats();
    EXPECT_INT(logCount, 0);

    /* Logging on without a callback: the lines go nowhere. */
    EXPECT_INT(api.setLogging(1, NULL), 0);
    api.showStats();
    EXPECT_INT(logCount, 0);
    stopCapture();
}

/* ---------------------------------------------------------------------------
 * The virtual drivers: a description file in the temporary folder, named by
 * KEMOASIO_VIRTUAL_DRIVERS in this process's C runtime environment (the DLL
 * shares msvcrt.dll with the host, so it reads the same table).
 * ------------------------------------------------------------------------- */

static char descriptionPath[MAX_PATH];

static int useVirtualDrivers(const char* json) {
    char folder[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, folder);
    if (n == 0 || n + 40 > MAX_PATH) return 0;
    snprintf(descriptionPath, sizeof descriptionPath, "%skemoasio-wine-host-%lu.json", folder,
             (unsigned long)GetCurrentProcessId());
    FILE* f = fopen(descriptionPath, "wb");
    if (!f) return 0;
    int ok = fputs(json, f) >= 0;
    ok = fclose(f) == 0 && ok;
    char setting[MAX_PATH + 32];
    snprintf(setting, sizeof setting, "KEMOASIO_VIRTUAL_DRIVERS=%s", descriptionPath);
    return ok && _putenv(setting) == 0;
}

static void dropVirtualDrivers(void) {
    _putenv("KEMOASIO_VIRTUAL_DRIVERS=");
    if (descriptionPath[0]) DeleteFileA(descriptionPath);
    descriptionPath[0] = '\0';
}

/* A generic device, then a Fast Track Ultra on its USB 2.0 driver whose
 * inputs carry what its outputs played one buffer earlier. */
static const char kTwoDevices[] =
    "{\"devices\": ["
    " {\"name\": \"Line In\", \"inputs\": [\"In L\", \"In R\"], \"outputs\": [\"Out L\", \"Out R\"]},"
    " {\"name\": \"M-Audio USB 2.0 ASIO\", \"signal\": \"loopback\","
    "  \"inputs\": [\"Mic/Inst 1\", \"Mic/Inst 2\", \"Mic/Inst 3\", \"Mic/Inst 4\","
    "             \"Line 5\", \"Line 6\", \"S/PDIF 7\", \"S/PDIF 8\"],"
    "  \"outputs\": [\"Out 1\", \"Out 2\", \"Out 3\", \"Out 4\", \"Out 5\", \"Out 6\", \"S/PDIF 7\", \"S/PDIF 8\"]}"
    "]}";

static int startOnVirtualDrivers(const char* json) {
    if (!useVirtualDrivers(json)) {
        fail(__LINE__, "cannot write the description file %s", descriptionPath);
        return 0;
    }
    int result = api.initialize();
    EXPECT_INT(result, 0);
    return result == 0;
}

static void stopVirtualDrivers(void) {
    EXPECT_INT(api.terminate(), 0);
    dropVirtualDrivers();
}

static int lineStartsWith(int i, const char* prefix) {
    return i < logCount && strncmp(logLines[i], prefix, strlen(prefix)) == 0;
}

/* ASIO_Initialize on the virtual drivers finds the Fast Track Ultra;
 * ASIO_FindKemoDevice answers with its device index. */
static void checkInitializeAndFind(void) {
    startCapture();
    int started = startOnVirtualDrivers(kTwoDevices);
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
        EXPECT(n > 0 && logLines[i][n - 1] == '\n' && strchr(logLines[i], '\n') == logLines[i] + n - 1,
               "line %d is not one line ending in a newline: \"%s\"", i, logLines[i]);
        EXPECT(lineStartsWith(i, "ASIO_Initialize:") || lineStartsWith(i, "ASIO_GetKemoDevInfo: "), "line %d: \"%s\"",
               i, logLines[i]);
    }

    EXPECT_INT(api.findKemoDevice(KEMO_DEVICE_FTU), 1);
    for (int id = KEMO_DEVICE_TRAVELER; id <= KEMO_DEVICE_USBPRE2; ++id) {
        if (id != KEMO_DEVICE_FTU) EXPECT(api.findKemoDevice(id) == -1, "model %d found", id);
    }
    EXPECT_INT(api.findKemoDevice(-1), -1);
    EXPECT_INT(api.findKemoDevice(6), -1);
    stopVirtualDrivers();
    EXPECT_STR(api.version(), "2.36.0.3");
}

static int32_t int32At(const unsigned char* p, size_t offset) {
    int32_t v;
    memcpy(&v, p + offset, sizeof v);
    return v;
}

static int untouched(const unsigned char* p, size_t from, size_t to, unsigned char fill) {
    for (size_t i = from; i < to; ++i) {
        if (p[i] != fill) return 0;
    }
    return 1;
}

/* ASIO_GetGenericDeviceInfo writes the 32-bit layout at its offsets and
 * nothing but the names up to their terminators and the counts. */
static void checkGenericDeviceInfo(void) {
    enum { kTail = 64, kFill = 0xA5 };
    static unsigned char record[sizeof(GenericDeviceInfo) + kTail];
    memset(record, kFill, sizeof record);
    EXPECT_INT(api.getGenericDeviceInfo((GenericDeviceInfo*)(void*)record), -1); /* not started */
    EXPECT(untouched(record, 0, sizeof record, kFill), "a refused call wrote into the record");

    if (!startOnVirtualDrivers(kTwoDevices)) {
        dropVirtualDrivers();
        return;
    }
    EXPECT_INT(api.getGenericDeviceInfo((GenericDeviceInfo*)(void*)record), 0);
    const size_t block0 = 4, block1 = 4 + 4168, block2 = 4 + 2 * 4168;
    EXPECT_INT(int32At(record, 0), 2);
    EXPECT(memcmp(record + block0, "Line In", 8) == 0, "device 0 name");
    EXPECT(untouched(record, block0 + 8, block0 + 64, kFill), "bytes after device 0's name were written");
    EXPECT_INT(int32At(record, block0 + 64), 2);
    EXPECT_INT(int32At(record, block0 + 68), 2);
    EXPECT(memcmp(record + block0 + 72, "In L", 5) == 0, "device 0 input 0 name");
    EXPECT(memcmp(record + block0 + 72 + 64, "In R", 5) == 0, "device 0 input 1 name");
    EXPECT(untouched(record, block0 + 72 + 64 + 5, block0 + 72 + 128, kFill), "bytes after a channel name");
    EXPECT(untouched(record, block0 + 72 + 128, block0 + 2120, kFill), "slots of absent input channels");
    EXPECT(memcmp(record + block0 + 2120 + 64, "Out R", 6) == 0, "device 0 output 1 name");
    EXPECT(untouched(record, block0 + 2120 + 128, block1, kFill), "slots of absent output channels");
    EXPECT(memcmp(record + block1, "M-Audio USB 2.0 ASIO", 21) == 0, "device 1 name");
    EXPECT_INT(int32At(record, block1 + 64), 8);
    EXPECT_INT(int32At(record, block1 + 68), 8);
    EXPECT(memcmp(record + block1 + 72 + 7 * 64, "S/PDIF 8", 9) == 0, "device 1 input 7 name");
    EXPECT(memcmp(record + block1 + 2120 + 7 * 64, "S/PDIF 8", 9) == 0, "device 1 output 7 name");
    EXPECT(untouched(record, block2, sizeof record, kFill), "blocks of absent devices or bytes after the record");
    stopVirtualDrivers();
}

/* A record inside a larger block of the host's memory: the DLL may write
 * devId (48), asioStream (52), flushRequest (56) and its own ring index,
 * nothing else of the block. */
enum { kBlockSize = 64, kCanary = 0x5C };

typedef struct {
    union {
        Rwbl rwbl;
        unsigned char bytes[kBlockSize];
    } block;
} HostRecord;

static void prepareRecord(HostRecord* r, int direction, int chans, void* storage, int32_t size) {
    memset(r->block.bytes, kCanary, sizeof r->block.bytes);
    EXPECT_INT(RingBuffer_Initialize(&r->block.rwbl.ring, size, storage), 0);
    r->block.rwbl.direction = direction;
    r->block.rwbl.chans = chans;
    r->block.rwbl.flushRequest = 0;
}

static int hostBytesKept(const HostRecord* r) {
    return untouched(r->block.bytes, 24, 36, kCanary) && untouched(r->block.bytes, 44, 48, kCanary) &&
           untouched(r->block.bytes, 60, kBlockSize, kCanary);
}

static int waitForReadable(Rwbl* r, int32_t bytes, DWORD milliseconds) {
    DWORD start = GetTickCount();
    while (RingBuffer_GetReadAvailable(&r->ring) < bytes) {
        if (GetTickCount() - start > milliseconds) return 0;
        Sleep(2);
    }
    return 1;
}

/* A known device from open to close through the DLL's audio thread: what
 * the host writes to its output record comes back, one buffer later, in its
 * input record (16-bit samples as the upper half of 32-bit ones). */
static void checkStreamRoundTrip(void) {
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
             "chans = Analog 1-2, direction = Input, rwblPtr = %8x\n",
             (unsigned)(uintptr_t)&in.block.rwbl);
    EXPECT_STR(logLines[0], expected);
    stopCapture();
    EXPECT_INT(api.openKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &out.block.rwbl, &outHandle),
               0);
    EXPECT(inHandle == &in.block.rwbl && outHandle == &out.block.rwbl, "the handles are not the records");
    EXPECT_INT(int32At(in.block.bytes, 48), KEMO_DEVICE_FTU);
    EXPECT_INT(int32At(in.block.bytes, 52), 0);
    EXPECT_INT(int32At(out.block.bytes, 48), KEMO_DEVICE_FTU);
    EXPECT_INT(int32At(out.block.bytes, 52), 0);
    EXPECT(hostBytesKept(&in) && hostBytesKept(&out), "the open calls wrote into the host's bytes");
    if (!inHandle || !outHandle) {
        stopVirtualDrivers();
        return;
    }

    startCapture();
    EXPECT_INT(api.startStream(inHandle), 0);
    snprintf(expected, sizeof expected, "ASIO_StartStream: stream = %8x\n", (unsigned)(uintptr_t)inHandle);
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
    while (int32At(in.block.bytes, 56) != 0 && GetTickCount() - flushStart < 2000) Sleep(2);
    EXPECT_INT(int32At(in.block.bytes, 56), 0);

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
static void checkGenericStream(void) {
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
    EXPECT_INT(int32At(in.block.bytes, 48), 0);
    EXPECT_INT(int32At(in.block.bytes, 52), 0);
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
static void checkRecordLifetime(void) {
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
    snprintf(expected, sizeof expected, "ASIO_OpenKemoAudioStream: Error...record %8x has no valid ring buffer\n",
             (unsigned)(uintptr_t)&a.block.rwbl);
    EXPECT(logCount > 0 && strcmp(logLines[logCount - 1], expected) == 0, "no refusal line for a null ring");
    stopCapture();
    EXPECT(untouched(a.block.bytes, 48, 56, kCanary), "a refused record was written");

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

/* Without virtual drivers the DLL starts PortAudio itself (WMME and
 * DirectSound under Wine) and describes whatever devices it offers. */
static void checkPortAudioStarts(void) {
    dropVirtualDrivers();
    static GenericDeviceInfo info;
    info.deviceCount = -12345;
    EXPECT_INT(api.initialize(), 0);
    EXPECT_INT(api.getGenericDeviceInfo(&info), 0);
    EXPECT(info.deviceCount >= 0, "deviceCount %ld", (long)info.deviceCount);
    EXPECT_INT(api.terminate(), 0);
}

/* Real audio through the DLL's PortAudio, on the devices Wine offers when it
 * has a sound card (tests/platform/wine/jack_for_wine.sh gives it one): every input
 * device records, every output device plays, each on a generic stream. */
static void streamOneDevice(const GenericDeviceInfo* info, int device, int direction) {
    enum { kBytes = 1 << 14, kWaitMs = 10000 };
    static unsigned char storage[kBytes];
    HostRecord r;
    prepareRecord(&r, direction, KEMO_CHANS_ANALOG12, storage, kBytes);
    GenericDeviceSetup setup;
    memset(&setup, 0, sizeof setup);
    setup.deviceNumber = device + 1;
    snprintf(setup.name, sizeof setup.name, "%s", info->devices[device].name);
    int src = KEMO_SRC_NONE, dest = KEMO_DEST_NONE;
    if (direction == KEMO_DIRECTION_INPUT) {
        src = KEMO_SRC_MIC;
        setup.micCount = 2;
        setup.micChannels[0] = 1;
        setup.micChannels[1] = 2;
    } else {
        dest = KEMO_DEST_ANALOG12;
        setup.analogOutCount = 2;
        setup.analogOutChannels[0] = 1;
        setup.analogOutChannels[1] = 2;
        memset(storage, 0, sizeof storage); /* a full ring buffer of silence to play */
        RingBuffer_AdvanceWriteIndex(&r.block.rwbl.ring, kBytes);
    }
    const char* what = direction == KEMO_DIRECTION_INPUT ? "input" : "output";
    Rwbl* handle = NULL;
    int opened = api.openGenericAudioStream(&setup, src, dest, &r.block.rwbl, &handle);
    EXPECT(opened == 0, "device %d (%s): %s stream not opened", device, setup.name, what);
    if (opened != 0) return;
    EXPECT_INT(api.startStream(handle), 0);
    DWORD start = GetTickCount();
    int moved = 0;
    while (!moved && GetTickCount() - start < kWaitMs) {
        int32_t held = RingBuffer_GetReadAvailable(&r.block.rwbl.ring);
        /* Four buffers recorded, or four buffers taken for playing. */
        moved = direction == KEMO_DIRECTION_INPUT ? held >= 4 * 256 * 8 : held <= kBytes - 4 * 256 * 4;
        if (!moved) Sleep(5);
    }
    EXPECT(moved, "device %d (%s): no %s audio moved within %d ms", device, setup.name, what, kWaitMs);
    EXPECT_INT(api.streamActive(handle), 1);
    EXPECT_INT(api.abortStream(handle), 0);
    EXPECT_INT(api.streamActive(handle), 0);
    EXPECT_INT(api.closeAudioStream(handle), 0);
    EXPECT(hostBytesKept(&r), "device %d: the stream wrote into the host's bytes", device);
}

static void checkPortAudioStreams(void) {
    dropVirtualDrivers();
    static GenericDeviceInfo info;
    EXPECT_INT(api.initialize(), 0);
    EXPECT_INT(api.getGenericDeviceInfo(&info), 0);
    int inputs = 0, outputs = 0;
    for (int d = 0; d < info.deviceCount && d < 32; ++d) {
        if (info.devices[d].maxInputChannels >= 2) {
            ++inputs;
            streamOneDevice(&info, d, KEMO_DIRECTION_INPUT);
        }
        if (info.devices[d].maxOutputChannels >= 2) {
            ++outputs;
            streamOneDevice(&info, d, KEMO_DIRECTION_OUTPUT);
        }
    }
    EXPECT(inputs > 0 && outputs > 0, "%d stereo input and %d stereo output devices", inputs, outputs);
    printf("    %d input and %d output devices streamed\n", inputs, outputs);
    EXPECT_INT(api.terminate(), 0);
}

/* ---------------------------------------------------------------------------
 * The table of checks and the driver.
 * ------------------------------------------------------------------------- */

/* Checks marked "only when named" need what a plain run cannot assume (a
 * sound device); they run when named on the command line. */
enum { kAlways = 0, kOnlyWhenNamed = 1 };

static const struct {
    const char* name;
    void (*run)(void);
    int when;
} kChecks[] = {
    {"exports_by_name_and_ordinal", checkExportsByNameAndOrdinal, kAlways},
    {"export_directory", checkExportDirectory, kAlways},
    {"image", checkImage, kAlways},
    {"record_layouts", checkRecordLayouts, kAlways},
    {"cdecl_stack_discipline", checkCdeclStackDiscipline, kAlways},
    {"version", checkVersion, kAlways},
    {"logging", checkLogging, kAlways},
    {"initialize_and_find", checkInitializeAndFind, kAlways},
    {"generic_device_info", checkGenericDeviceInfo, kAlways},
    {"stream_round_trip", checkStreamRoundTrip, kAlways},
    {"generic_stream", checkGenericStream, kAlways},
    {"record_lifetime", checkRecordLifetime, kAlways},
    {"portaudio_starts", checkPortAudioStarts, kAlways},
    {"portaudio_streams", checkPortAudioStreams, kOnlyWhenNamed},
};

#define CHECK_COUNT ((int)(sizeof kChecks / sizeof kChecks[0]))

static int selected(const char* name, int when, int argc, char** argv) {
    if (argc <= 1) return when == kAlways;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], name) == 0) return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        for (int i = 0; i < CHECK_COUNT; ++i) printf("%s\n", kChecks[i].name);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        int known = 0;
        for (int c = 0; c < CHECK_COUNT; ++c) known |= strcmp(argv[i], kChecks[c].name) == 0;
        if (!known) {
            printf("unknown check %s\n", argv[i]);
            return 2;
        }
    }
    if (!loadLibrary()) return 1;

    int passed = 0, failed = 0;
    for (int i = 0; i < CHECK_COUNT; ++i) {
        if (!selected(kChecks[i].name, kChecks[i].when, argc, argv)) continue;
        checkFailures = 0;
        kChecks[i].run();
        printf("%s %s\n", checkFailures ? "FAIL" : "ok  ", kChecks[i].name);
        if (checkFailures)
            ++failed;
        else
            ++passed;
    }
    api.setLogging(0, NULL);
    dropVirtualDrivers();
    FreeLibrary(dll);
    printf("wine_host: %d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}

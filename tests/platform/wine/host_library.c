/* The DLL as a host loads it: LoadLibrary from the program's own folder,
 * each export looked up by name, and the loaded image's headers. */
#include "wine_host.h"

/* Loads the DLL and keeps its handle and typed function pointers in two globals that the rest of
   the host calls through. loadLibrary has to succeed first, since the lookups and the header
   readers work from the handle it stores. The header readers take that handle as the address of
   the mapped image. */
struct Api api;
HMODULE dll;

FARPROC byName(const char* name) { return GetProcAddress(dll, name); }
/* The ordinal travels in the low word of the name pointer, which is how GetProcAddress tells it
   from a string. */
FARPROC byOrdinal(int ordinal) { return GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)); }

int loadLibrary(void) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    char* slash = n ? strrchr(path, '\\') : NULL;
    /* sizeof counts the terminating null, so the strcpy fits: with the last backslash at index 4,
       4 + 14 = 18 bytes are needed. */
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

/* The loaded image's PE headers. */

const unsigned char* imageBase(void) { return (const unsigned char*)dll; }

const IMAGE_NT_HEADERS* ntHeaders(void) {
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)(const void*)imageBase();
    return (const IMAGE_NT_HEADERS*)(const void*)(imageBase() + dos->e_lfanew);
}

/* Each section covers a half-open range of offsets from the image base: one at 0x1000 of size
   0x200 holds 0x11FF but not 0x1200. An address in the headers or outside the image gives NULL. */
const IMAGE_SECTION_HEADER* sectionOf(const void* p) {
    const IMAGE_NT_HEADERS* nt = ntHeaders();
    const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
    uintptr_t rva = (uintptr_t)p - (uintptr_t)imageBase();
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s) {
        if (rva >= s->VirtualAddress && rva < s->VirtualAddress + s->Misc.VirtualSize) return s;
    }
    return NULL;
}

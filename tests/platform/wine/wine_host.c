/*
 * A 32-bit Windows host for KemoASIO.dll, run under Wine by CTest.
 *
 * It does what a real host does: loads the DLL with LoadLibrary, looks the
 * functions up with GetProcAddress and calls them through cdecl function
 * pointers, with records laid out by its own compiler. Each check is a
 * function of one of the checks_*.c files, by area, and one named entry of
 * the table below; add a case by writing a function, declaring it in
 * wine_host.h and adding a line to that table.
 *
 *   wine_host.exe [--list] [check name ...]
 *
 * Without names every check runs but those that need a sound device
 * (they run when named). The DLL is loaded from the program's own folder,
 * as Windows finds a host's DLLs.
 */
#include "wine_host.h"

#include <stdio.h>
#include <string.h>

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
    {"ring_buffer_dll", checkRingBufferDll, kAlways},
    {"portaudio_starts", checkPortAudioStarts, kAlways},
    {"portaudio_from_three_threads", checkPortAudioFromThreeThreads, kAlways},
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

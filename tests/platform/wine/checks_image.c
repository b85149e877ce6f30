/* The DLL's image and its calling convention: the exports by name and by
 * ordinal, the export directory, the PE headers, the records' layouts and
 * the stack pointer across cdecl calls (x86). */
#include "wine_host.h"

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

/* Number of arguments of each export, in the same order. */
static const int kExportArgs[EXPORT_COUNT] = {1, 1, 1, 1, 1, 0, 5, 5, 2, 0, 1, 1, 0, 0};

/* ---------------------------------------------------------------------------
 * What differs between the flavours, written once: the image's machine and
 * optional header, and the records' layout (32-bit: the interface's own
 * numbers; 64-bit: the header's natural layout, with 8-byte pointers).
 * ------------------------------------------------------------------------- */

typedef struct {
    const char* name;
    size_t pointerSize;
    WORD machine, magic;
    size_t rwblSize, buffer, direction, chans, devId, asioStream, flushRequest;
} Flavour;

static const Flavour kFlavours[] = {
    {"32-bit", 4, IMAGE_FILE_MACHINE_I386, IMAGE_NT_OPTIONAL_HDR32_MAGIC, 60, 20, 36, 40, 48, 52, 56},
    {"64-bit", 8, IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC, 72, 24, 44, 48, 56, 60, 64},
};

/* The row of the flavour this host is built as (and so the DLL it loads). */
static const Flavour* thisFlavour(void) {
#ifdef _WIN64
    return &kFlavours[1];
#else
    return &kFlavours[0];
#endif
}

/* ---------------------------------------------------------------------------
 * Calling an export with arguments from a table. On x86 the stack pointer
 * is watched: the call pushes the arguments, calls, and reports how far the
 * stack pointer moved. A cdecl function leaves its arguments for the caller
 * to remove (-4 bytes per argument); a stdcall one would have removed them
 * itself (0). x64 has one calling convention, whose caller always removes
 * the arguments: a plain call, nothing to watch.
 * ------------------------------------------------------------------------- */

#if defined(__i386__)
enum { kStackWatched = 1 };

static int callExport(FARPROC fn, const uintptr_t* args, int count, int* moved) {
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
#else
enum { kStackWatched = 0 };

/* Every export takes at most five integer or pointer arguments, which the
 * x64 convention passes in registers and stack slots alike whatever the
 * count: the extra ones are never read. */
typedef int (*FiveArgumentsFn)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

static int callExport(FARPROC fn, const uintptr_t* args, int count, int* moved) {
    (void)count;
    *moved = 0;
    return ((FiveArgumentsFn)(void (*)(void))fn)(args[0], args[1], args[2], args[3], args[4]);
}
#endif

/* Every export by name and by ordinal, the same address both ways, and
 * nothing at the ordinals around them. */
void checkExportsByNameAndOrdinal(void) {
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
void checkExportDirectory(void) {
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

/* A DLL of the host's flavour (x86 PE32 or x64 PE32+) with an entry point,
 * loaded whole. */
void checkImage(void) {
    const Flavour* f = thisFlavour();
    const IMAGE_NT_HEADERS* nt = ntHeaders();
    EXPECT_INT(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_INT(nt->FileHeader.Machine, f->machine);
    EXPECT_INT(nt->OptionalHeader.Magic, f->magic);
    EXPECT(nt->FileHeader.Characteristics & IMAGE_FILE_DLL, "the image is not marked as a DLL");
    EXPECT(nt->OptionalHeader.AddressOfEntryPoint != 0, "the DLL has no entry point");
    EXPECT(GetModuleHandleA("KemoASIO.dll") == dll, "the loaded module is not KemoASIO.dll");
}

/* The records as this host lays them out, against its flavour's row. The
 * header checks the same at compile time; this states the numbers a host
 * written in another language relies on. */
void checkRecordLayouts(void) {
    const Flavour* f = thisFlavour();
    EXPECT_INT(sizeof(void*), f->pointerSize);
    EXPECT_INT(sizeof(Rwbl), f->rwblSize);
    EXPECT_INT(offsetof(Rwbl, ring.bufferSize), 0);
    EXPECT_INT(offsetof(Rwbl, ring.writeIndex), 4);
    EXPECT_INT(offsetof(Rwbl, ring.readIndex), 8);
    EXPECT_INT(offsetof(Rwbl, ring.bigMask), 12);
    EXPECT_INT(offsetof(Rwbl, ring.smallMask), 16);
    EXPECT_INT(offsetof(Rwbl, ring.buffer), f->buffer);
    EXPECT_INT(offsetof(Rwbl, direction), f->direction);
    EXPECT_INT(offsetof(Rwbl, chans), f->chans);
    EXPECT_INT(offsetof(Rwbl, devId), f->devId);
    EXPECT_INT(offsetof(Rwbl, asioStream), f->asioStream);
    EXPECT_INT(offsetof(Rwbl, flushRequest), f->flushRequest);
    EXPECT_INT(sizeof(GenericDeviceInfo), 133380);
    EXPECT_INT(offsetof(GenericDeviceInfo, devices[1]), 4 + 4168);
    EXPECT_INT(offsetof(GenericDeviceInfo, devices[0].outputChannelNames[31]), 4 + 2120 + 31 * 64);
    EXPECT_INT(sizeof(GenericDeviceSetup), 168);
    EXPECT_INT(offsetof(GenericDeviceSetup, analogOutChannels[7]), 164);
}

/* Every call goes through a cdecl pointer; here the calls that are safe on
 * an idle library are made with the argument counts of the interface, the
 * stack pointer watched on x86. */
void checkCdeclStackDiscipline(void) {
    Rwbl record;
    memset(&record, 0, sizeof record);
    Rwbl* untouched = (Rwbl*)(uintptr_t)0x5A5A5A5Au;
    struct {
        int ordinal;
        uintptr_t args[5];
        int expected;
    } calls[] = {
        {9, {0, 0}, 0},                                                /* ASIO_SetLogging(0, NULL) */
        {3, {6}, -1},                                                  /* ASIO_FindKemoDevice(6) */
        {4, {0}, -1},                                                  /* ASIO_FlushStream(NULL) */
        {8, {6, 0, 0, (uintptr_t)&record, (uintptr_t)&untouched}, -1}, /* unknown model */
    };
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        int k = calls[i].ordinal, moved = 0;
        int result = callExport(byOrdinal(k), calls[i].args, kExportArgs[k - 1], &moved);
        EXPECT(result == calls[i].expected, "%s returned %d, expected %d", kExportNames[k - 1], result,
               calls[i].expected);
        EXPECT(!kStackWatched || moved == -4 * kExportArgs[k - 1],
               "%s moved the stack pointer by %d, a caller-cleans call by %d", kExportNames[k - 1], moved,
               -4 * kExportArgs[k - 1]);
    }
    EXPECT(untouched == (Rwbl*)(uintptr_t)0x5A5A5A5Au, "a refused open wrote *streamOut");
}

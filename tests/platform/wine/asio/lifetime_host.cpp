// A host that loads KemoASIO.dll with LoadLibrary from its own folder and
// ends its use of it as real hosts do, on the Fast Track Ultra preset
// (lifetime_test.cpp runs it):
//   lifetime_host unload HELD
//       streams, then ASIO_Terminate while the driver holds its stop (the
//       description HELD, "stopHoldMs"): -1 after the deadline; FreeLibrary;
//       LoadLibrary again: ASIO_Initialize -3 while the stop is still held;
//       FreeLibrary; lives on while the stop returns into the library; then
//       loads it a third time, on the plain description, and runs a clean
//       cycle. Ends with 0, or 90 and a line saying what went wrong.
//   lifetime_host exit HOW STATUS [HELD]
//       streams, prints "exiting" and ends without ASIO_Terminate:
//       return (from main), thread (exit() on a second thread while the
//       first keeps calling), stuck (an abort that the driver of HELD holds
//       past the deadline first).
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"

namespace {

constexpr int kFailed = 90;

[[noreturn]] void fail(const char* what) {
    std::printf("lifetime_host: %s\n", what);
    std::fflush(stdout);
    ExitProcess(kFailed);
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// FARPROC to a typed pointer, through the one function type GCC lets every
// function pointer convert to without a warning.
template <typename Fn>
Fn as(FARPROC proc) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// One load of the library and the exports the cycles use.
struct Library {
    HMODULE dll = nullptr;
    int(KEMOASIO_CALL* initialize)() = nullptr;
    int(KEMOASIO_CALL* terminate)() = nullptr;
    int(KEMOASIO_CALL* open)(int, int, int, Rwbl*, Rwbl**) = nullptr;
    int(KEMOASIO_CALL* start)(Rwbl*) = nullptr;
    int(KEMOASIO_CALL* abort)(Rwbl*) = nullptr;
    int(KEMOASIO_CALL* close)(Rwbl*) = nullptr;
    int(KEMOASIO_CALL* find)(int) = nullptr;

    Library() {
        wchar_t path[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring dir(path, n);
        dir.resize(dir.find_last_of(L'\\') + 1);
        dll = LoadLibraryW((dir + L"KemoASIO.dll").c_str());
        if (dll == nullptr) fail("LoadLibrary(KemoASIO.dll) failed");
        initialize = as<decltype(initialize)>(GetProcAddress(dll, "ASIO_Initialize"));
        terminate = as<decltype(terminate)>(GetProcAddress(dll, "ASIO_Terminate"));
        open = as<decltype(open)>(GetProcAddress(dll, "ASIO_OpenKemoAudioStream"));
        start = as<decltype(start)>(GetProcAddress(dll, "ASIO_StartStream"));
        abort = as<decltype(abort)>(GetProcAddress(dll, "ASIO_AbortStream"));
        close = as<decltype(close)>(GetProcAddress(dll, "ASIO_CloseAudioStream"));
        find = as<decltype(find)>(GetProcAddress(dll, "ASIO_FindKemoDevice"));
        if (!initialize || !terminate || !open || !start || !abort || !close || !find) fail("an export is missing");
    }
    void unload() {
        if (!FreeLibrary(dll)) fail("FreeLibrary failed");
        dll = nullptr;
    }
};

struct Record {
    explicit Record(int direction) : storage(1 << 16) {
        rwbl.direction = direction;
        rwbl.chans = KEMO_CHANS_ANALOG12;
        RingBuffer_Initialize(&rwbl.ring, static_cast<int32_t>(storage.size()), storage.data());
    }
    std::vector<unsigned char> storage;
    Rwbl rwbl{};
};

// Started, microphones 1-2 and analog outputs 1-2 of the Fast Track Ultra
// opened and started, the first input arrived.
Rwbl* startStreaming(Library& lib, Record& in, Record& out) {
    if (lib.initialize() != 0) fail("ASIO_Initialize failed");
    Rwbl* handle = nullptr;
    if (lib.open(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &in.rwbl, &handle) != 0 ||
        lib.open(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &out.rwbl, &handle) != 0)
        fail("the open failed");
    if (lib.start(handle) != 0) fail("the start failed");
    for (int waited = 0; RingBuffer_GetReadAvailable(&in.rwbl.ring) == 0; waited += 5) {
        if (waited > 10000) fail("no input arrived");
        Sleep(5);
    }
    return handle;
}

void useDescription(const char* path) {
    if (!SetEnvironmentVariableA("KEMOASIO_ASIO_DRIVERS", path)) fail("cannot set KEMOASIO_ASIO_DRIVERS");
}

int unloadAndLoadAgain(const char* held) {
    char plain[MAX_PATH];
    if (GetEnvironmentVariableA("KEMOASIO_ASIO_DRIVERS", plain, sizeof plain) == 0) fail("no KEMOASIO_ASIO_DRIVERS");
    useDescription(held);
    Record in(KEMO_DIRECTION_INPUT), out(KEMO_DIRECTION_OUTPUT);
    {
        Library first;
        startStreaming(first, in, out);
        if (first.terminate() != -1) fail("ASIO_Terminate did not time out on the held stop");
        first.unload();
    }
    {
        Library again;
        if (again.initialize() != -3) fail("a new load did not find the stop still held (ASIO_Initialize != -3)");
        again.unload();
    }
    // The stop is held for 8 s from the terminate; it returns into the
    // library meanwhile, and the back-end thread ends.
    Sleep(10000);
    useDescription(plain);
    Library later;
    Record in2(KEMO_DIRECTION_INPUT), out2(KEMO_DIRECTION_OUTPUT);
    Rwbl* handle = startStreaming(later, in2, out2);
    if (later.abort(handle) != 0) fail("the clean cycle's abort failed");
    if (later.close(&in2.rwbl) != 0 || later.close(&out2.rwbl) != 0) fail("the clean cycle's close failed");
    if (later.terminate() != 0) fail("the clean cycle's ASIO_Terminate failed");
    later.unload();
    say("done");
    return 0;
}

// Heap records, never freed: Windows ends the library's threads with the
// process, after the host's own exit.
int exitWithoutTerminate(const std::string& how, int status, const char* held) {
    if (how == "stuck") useDescription(held);
    auto* lib = new Library;
    auto* in = new Record(KEMO_DIRECTION_INPUT);
    auto* out = new Record(KEMO_DIRECTION_OUTPUT);
    Rwbl* handle = startStreaming(*lib, *in, *out);
    if (how == "thread") {
        std::thread([status] {
            Sleep(50);
            say("exiting");
            std::exit(status);
        }).detach();
        for (;;) lib->find(KEMO_DEVICE_FTU);
    }
    if (how == "stuck") {
        if (lib->abort(handle) != -1) fail("the abort did not time out on the held stop");
    } else if (how != "return") {
        fail("unknown way to exit");
    }
    say("exiting");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "unload" && argc == 3) return unloadAndLoadAgain(argv[2]);
    if (mode == "exit" && argc >= 4) return exitWithoutTerminate(argv[2], std::atoi(argv[3]), argc > 4 ? argv[4] : "");
    fail("usage: lifetime_host unload HELD | lifetime_host exit return|thread|stuck STATUS [HELD]");
}

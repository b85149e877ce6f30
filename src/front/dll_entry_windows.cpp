// The DLL's entry point. Loading sets nothing up and unloading releases
// nothing (hosts call ASIO_Terminate before unloading; a thread of the
// library that still runs holds its own reference to the DLL); the library
// has no use for per-thread notifications, so it turns them off.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}

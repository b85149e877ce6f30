// The fourteen exported functions. Each is a thin door: it calls the
// component that does the work and makes sure nothing is thrown across the
// C interface (an escaping exception becomes the export's failure result).
#include "KemoASIO.h"
#include "base/log.h"
#include "devices/detection.h"
#include "devices/generic_info.h"
#include "devices/open_generic.h"
#include "devices/open_known.h"
#include "devices/stream_control.h"
#include "devices/stream_reports.h"
#include "front/start_stop.h"

namespace {

// The host's calls enter here. Apart from the version and logging exports, each one first has the
// back end's gathered notes logged under its own name and then runs its component. Where there is
// a result to return, guarded wraps that step and passes the component's result on unchanged, so a
// -1 may mean a refusal or an exception.
constexpr const char* kVersion = "2.36.0.3";

// Runs fn at once, before the export returns, so the lambdas may capture its parameters by
// reference. Whatever fn changed before it threw stays changed: a std::bad_alloc halfway through
// an open gives the host -1, with nothing undone here.
template <typename Fn>
int guarded(int failure, Fn&& fn) noexcept {
    try {
        return fn();
    } catch (...) {
        return failure;
    }
}

}  // namespace

extern "C" {

KEMOASIO_API int KEMOASIO_CALL ASIO_AbortStream(Rwbl* stream) {
    // Needs no guard, being noexcept itself. It goes first so that notes gathered before this call
    // appear ahead of the call's own lines.
    kemo::devices::logBackendNotes("ASIO_AbortStream");
    return guarded(-1, [&] { return kemo::devices::abortStream(stream); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_CloseAudioStream(Rwbl* stream) {
    kemo::devices::logBackendNotes("ASIO_CloseAudioStream");
    // A -1 does not prove the record is still attached: closeAudioStream detaches it before it
    // finds the device not open or the back end's close fails.
    return guarded(-1, [&] { return kemo::devices::closeAudioStream(stream); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_FindKemoDevice(int devId) {
    kemo::devices::logBackendNotes("ASIO_FindKemoDevice");
    return guarded(-1, [&] { return kemo::devices::findKemoDevice(devId); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_FlushStream(Rwbl* stream) {
    kemo::devices::logBackendNotes("ASIO_FlushStream");
    // A 0 means only that the flush was requested; the ring buffer is emptied later, at the
    // transfer callback's next pass.
    return guarded(-1, [&] { return kemo::devices::flushStream(stream); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_GetGenericDeviceInfo(GenericDeviceInfo* info) {
    kemo::devices::logBackendNotes("ASIO_GetGenericDeviceInfo");
    return guarded(-1, [&] { return kemo::devices::getGenericDeviceInfo(info); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_Initialize(void) {
    kemo::devices::logBackendNotes("ASIO_Initialize");
    return guarded(-1, [] { return kemo::front::initializeLibrary(); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_OpenGenericAudioStream(GenericDeviceSetup* setup, int src, int dest, Rwbl* rwblPtr,
                                                           Rwbl** streamOut) {
    kemo::devices::logBackendNotes("ASIO_OpenGenericAudioStream");
    return guarded(-1, [&] { return kemo::devices::openGenericAudioStream(setup, src, dest, rwblPtr, streamOut); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_OpenKemoAudioStream(int devId, int src, int dest, Rwbl* rwblPtr, Rwbl** streamOut) {
    kemo::devices::logBackendNotes("ASIO_OpenKemoAudioStream");
    return guarded(-1, [&] { return kemo::devices::openKemoAudioStream(devId, src, dest, rwblPtr, streamOut); });
}

// Fetches no notes, so any already gathered wait for the next export that does and are logged or
// dropped under the settings stored here.
KEMOASIO_API int KEMOASIO_CALL ASIO_SetLogging(int enable, KemoLogCallback callback) {
    kemo::log::loggingEnabled = enable;
    kemo::log::logCallback = callback;
    return 0;
}

KEMOASIO_API void KEMOASIO_CALL ASIO_ShowStats(void) {
    kemo::devices::logBackendNotes("ASIO_ShowStats");
    // showStats catches its own exceptions and there is no result to replace, so guarded is not
    // used.
    kemo::devices::showStats();
}

KEMOASIO_API int KEMOASIO_CALL ASIO_StartStream(Rwbl* stream) {
    kemo::devices::logBackendNotes("ASIO_StartStream");
    return guarded(-1, [&] { return kemo::devices::startStream(stream); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_StreamActive(Rwbl* stream) {
    kemo::devices::logBackendNotes("ASIO_StreamActive");
    // Gives 1 or 0 as the back end answers and -1 on an error; a null stream also gives 0.
    return guarded(-1, [&] { return kemo::devices::streamActive(stream); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_Terminate(void) {
    kemo::devices::logBackendNotes("ASIO_Terminate");
    return guarded(-1, [] { return kemo::front::terminateLibrary(); });
}

// Points to a string literal, valid as long as the library is loaded; the host must not free it.
KEMOASIO_API const char* KEMOASIO_CALL ASIO_Version(void) { return kVersion; }

}  // extern "C"

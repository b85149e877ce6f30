// The fourteen exported functions. Each is a thin door: it takes its turn
// at the front lock (all but ASIO_Version and ASIO_SetLogging; a call that
// gets no turn returns its failure result), calls the component that does
// the work and makes sure nothing is thrown across the C interface (an
// escaping exception becomes the export's failure result).
#include "KemoASIO.h"
#include "base/log.h"
#include "devices/detection.h"
#include "devices/generic_info.h"
#include "devices/open_generic.h"
#include "devices/open_known.h"
#include "devices/stream_control.h"
#include "devices/stream_reports.h"
#include "front/call_lock.h"
#include "front/start_stop.h"

namespace {

constexpr const char* kVersion = "2.36.0.3";

template <typename Fn>
int guarded(int failure, Fn&& fn) noexcept {
    try {
        return fn();
    } catch (...) {
        return failure;
    }
}

// An export's turn: the front lock, then the notes the back end has kept
// since the last call (resets, stalls, dropouts), logged on this caller's
// thread inside its own call.
class ExportTurn {
  public:
    explicit ExportTurn(const char* exportName) : lock_(exportName) {
        if (lock_.held()) kemo::devices::logBackendNotes(exportName);
    }
    bool held() const { return lock_.held(); }

  private:
    kemo::front::CallLock lock_;
};

}  // namespace

extern "C" {

KEMOASIO_API int KEMOASIO_CALL ASIO_AbortStream(Rwbl* stream) {
    const ExportTurn turn("ASIO_AbortStream");
    if (!turn.held()) return -1;
    return guarded(-1, [&] { return kemo::devices::abortStream(stream); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_CloseAudioStream(Rwbl* stream) {
    const ExportTurn turn("ASIO_CloseAudioStream");
    if (!turn.held()) return -1;
    return guarded(-1, [&] { return kemo::devices::closeAudioStream(stream); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_FindKemoDevice(int devId) {
    const ExportTurn turn("ASIO_FindKemoDevice");
    if (!turn.held()) return -1;
    return guarded(-1, [&] { return kemo::devices::findKemoDevice(devId); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_FlushStream(Rwbl* stream) {
    const ExportTurn turn("ASIO_FlushStream");
    if (!turn.held()) return -1;
    return guarded(-1, [&] { return kemo::devices::flushStream(stream); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_GetGenericDeviceInfo(GenericDeviceInfo* info) {
    const ExportTurn turn("ASIO_GetGenericDeviceInfo");
    if (!turn.held()) return -1;
    return guarded(-1, [&] { return kemo::devices::getGenericDeviceInfo(info); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_Initialize(void) {
    const ExportTurn turn("ASIO_Initialize");
    if (!turn.held()) return -3;
    return guarded(-1, [] { return kemo::front::initializeLibrary(); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_OpenGenericAudioStream(GenericDeviceSetup* setup, int src, int dest, Rwbl* rwblPtr,
                                                           Rwbl** streamOut) {
    const ExportTurn turn("ASIO_OpenGenericAudioStream");
    if (!turn.held()) return -1;
    return guarded(-1, [&] { return kemo::devices::openGenericAudioStream(setup, src, dest, rwblPtr, streamOut); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_OpenKemoAudioStream(int devId, int src, int dest, Rwbl* rwblPtr, Rwbl** streamOut) {
    const ExportTurn turn("ASIO_OpenKemoAudioStream");
    if (!turn.held()) return -1;
    return guarded(-1, [&] { return kemo::devices::openKemoAudioStream(devId, src, dest, rwblPtr, streamOut); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_SetLogging(int enable, KemoLogCallback callback) {
    kemo::base::storeRelease(kemo::log::logCallback, callback);
    kemo::base::storeRelease(kemo::log::loggingEnabled, enable);
    return 0;
}

KEMOASIO_API void KEMOASIO_CALL ASIO_ShowStats(void) {
    const ExportTurn turn("ASIO_ShowStats");
    if (!turn.held()) return;
    kemo::devices::showStats();
}

KEMOASIO_API int KEMOASIO_CALL ASIO_StartStream(Rwbl* stream) {
    const ExportTurn turn("ASIO_StartStream");
    if (!turn.held()) return -1;
    return guarded(-1, [&] { return kemo::devices::startStream(stream); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_StreamActive(Rwbl* stream) {
    const ExportTurn turn("ASIO_StreamActive");
    if (!turn.held()) return -1;
    return guarded(-1, [&] { return kemo::devices::streamActive(stream); });
}

KEMOASIO_API int KEMOASIO_CALL ASIO_Terminate(void) {
    const ExportTurn turn("ASIO_Terminate");
    if (!turn.held()) return -1;
    return guarded(-1, [] { return kemo::front::terminateLibrary(); });
}

KEMOASIO_API const char* KEMOASIO_CALL ASIO_Version(void) { return kVersion; }

}  // extern "C"

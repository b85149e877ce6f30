// The PortAudio driver's door to the back-end thread (platform/backend_thread.h):
// every PortAudio call the driver makes, and every touch of its own state,
// runs inside one of these calls, so PortAudio is only ever entered by the
// back-end thread and never by two threads at once.
#pragma once

#include <functional>

#include <portaudio.h>

namespace kemo::backend {

// How long a caller waits for the back-end thread: for a stop (abort, close,
// terminate) to return, and for any other call to begin.
inline constexpr double kStopDeadlineSeconds = 2.0;

// Starts the back-end thread for a new start of the driver. paTimedOut when
// the thread of the last start, still finishing a stop that missed its
// deadline, has not ended within kStopDeadlineSeconds; paInsufficientMemory
// when no thread can be made.
//
// `idle` runs on the thread every `idlePeriod` seconds that pass without a
// call (the driver's own work: driver messages).
PaError startBackendThread(std::function<void()> idle, double idlePeriod);
// The thread ends once the calls handed to it so far have returned. With
// `wait`, waits for it to end, at most kStopDeadlineSeconds (or, when it is
// past its last call and only leaving its COM apartment, a while longer): a
// library unloaded right after ASIO_Terminate must not have a thread
// running in it.
void finishBackendThread(bool wait);

// Runs `call` on the back-end thread and returns its result; paTimedOut
// when it has not begun within kStopDeadlineSeconds (it then never runs),
// paInsufficientMemory when it cannot be handed over. The caller waits for
// a call that has begun, so it may use what the caller's frame holds.
PaError callOnBackendThread(std::function<PaError()> call);
// A stop: runs `call` on the back-end thread and returns its result, or
// paTimedOut when it has not returned within kStopDeadlineSeconds. It then
// still runs to its end on the back-end thread after the caller has gone on,
// so it must own everything it uses.
PaError stopOnBackendThread(std::function<PaError()> call);

}  // namespace kemo::backend

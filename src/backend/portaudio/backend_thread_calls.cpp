#include "backend/portaudio/backend_thread_calls.h"

#include <new>
#include <optional>
#include <utility>

#include "backend/platform/backend_thread.h"
#include "backend/platform/monotonic_clock.h"

namespace kemo::backend {
namespace {

using platform::BackendThread;

// Made at the first start and never destroyed: at process exit a stop
// that missed its deadline may still run on the thread, and destroying
// what it uses would wait for it.
BackendThread* backendThread = nullptr;

double deadline() { return platform::monotonicSeconds() + kStopDeadlineSeconds; }

// Hands `call` to the back-end thread as callOnBackendThread (mayRunLate
// false) and stopOnBackendThread (true) say.
PaError handOver(std::function<PaError()> call, bool mayRunLate) {
    if (backendThread == nullptr) return paNotInitialized;
    try {
        int result = paNoError;
        const auto outcome = backendThread->run(std::move(call), deadline(), mayRunLate, result);
        return outcome == BackendThread::Outcome::Returned ? static_cast<PaError>(result) : paTimedOut;
    } catch (const std::bad_alloc&) {
        return paInsufficientMemory;
    }
}

}  // namespace

PaError startBackendThread(std::function<void()> idle, double idlePeriod) {
    try {
        if (backendThread == nullptr) backendThread = new BackendThread;
    } catch (const std::bad_alloc&) {
        return paInsufficientMemory;
    }
    // The thread of the last start, if it still runs, keeps the task it has
    // until it ends; the new thread reads it as it starts.
    backendThread->setIdleTask(std::move(idle), idlePeriod);
    switch (backendThread->start(deadline())) {
    case BackendThread::Start::Started: return paNoError;
    case BackendThread::Start::StillStopping: return paTimedOut;
    case BackendThread::Start::NoThread: break;
    }
    return paInsufficientMemory;
}

void finishBackendThread(bool wait) {
    if (backendThread != nullptr) backendThread->finish(wait ? std::optional(deadline()) : std::nullopt);
}

PaError callOnBackendThread(std::function<PaError()> call) { return handOver(std::move(call), false); }

PaError stopOnBackendThread(std::function<PaError()> call) { return handOver(std::move(call), true); }

}  // namespace kemo::backend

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

PaError resultOf(BackendThread::Outcome outcome, int result) {
    return outcome == BackendThread::Outcome::Returned ? static_cast<PaError>(result) : paTimedOut;
}

}  // namespace

PaError startBackendThread() {
    try {
        if (backendThread == nullptr) backendThread = new BackendThread;
    } catch (const std::bad_alloc&) {
        return paInsufficientMemory;
    }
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

PaError callOnBackendThread(const std::function<PaError()>& call) {
    if (backendThread == nullptr) return paNotInitialized;
    try {
        int result = paNoError;
        const auto outcome = backendThread->run(call, deadline(), false, result);
        return resultOf(outcome, result);
    } catch (const std::bad_alloc&) {
        return paInsufficientMemory;
    }
}

PaError stopOnBackendThread(std::function<PaError()> call) {
    if (backendThread == nullptr) return paNotInitialized;
    try {
        int result = paNoError;
        const auto outcome = backendThread->run(std::move(call), deadline(), true, result);
        return resultOf(outcome, result);
    } catch (const std::bad_alloc&) {
        return paInsufficientMemory;
    }
}

}  // namespace kemo::backend

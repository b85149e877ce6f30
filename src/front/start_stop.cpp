#include "front/start_stop.h"

#include <cstring>
#include <ctime>

#include "KemoASIO.h"
#include "base/log.h"
#include "base/names.h"
#include "backend/backend.h"
#include "devices/detection.h"
#include "devices/device_tables.h"
#include "front/exit_step.h"

namespace kemo::front {

int initialized = 0;

namespace {

// Back-end starts that ASIO_Initialize made and no ASIO_Terminate has
// stopped yet. A start whose device listing failed leaves the library
// uninitialised but the back end started; ASIO_Terminate stops it all the
// same, so that the next ASIO_Initialize starts the back end afresh.
int backendStarts = 0;

// Stops every back-end start the library made; the first failure, if any.
PaError stopBackend() {
    PaError first = paNoError;
    for (; backendStarts > 0; --backendStarts) {
        const PaError e = backend::terminate();
        if (first == paNoError) first = e;
    }
    // The back end closed every stream it had.
    devices::markStreamsClosed();
    return first;
}

// The local time as asctime renders it, which ends the start line with its
// newline. A clock or conversion that fails still gives a line that ends
// in exactly one newline.
void logStartLine() {
    if (!log::enabled()) return;
    const char* timeText = nullptr;
    const std::time_t now = std::time(nullptr);
    if (now != static_cast<std::time_t>(-1)) {
        if (const std::tm* local = std::localtime(&now)) timeText = std::asctime(local);
    }
    char line[64];
    const std::size_t length = timeText != nullptr ? std::strlen(timeText) : 0;
    if (length == 0 || length >= sizeof line || timeText[length - 1] != '\n' ||
        std::memchr(timeText, '\n', length - 1) != nullptr) {
        std::strcpy(line, "unknown time\n");
    } else {
        std::memcpy(line, timeText, length + 1);
    }
    log::write("ASIO_Initialize: KemoASIO (Rev %s) Started on: %s", ASIO_Version(), line);
}

}  // namespace

int initializeLibrary() {
    log::write("ASIO_Initialize:\n");
    logStartLine();
    if (initialized != 0) return 0;

    const PaError started = backend::initialize();
    if (started != paNoError) {
        if (log::enabled())
            log::write("ASIO_Initialize: Error initializing PortAudio (%s)\n", base::paErrorName(started));
        // The back end's only time-out at start: a stop of its last start
        // that missed its deadline still runs (backend.h).
        if (started == paTimedOut) log::write("ASIO_Initialize: Error...the back end is still stopping\n");
        return -3;
    }
    ++backendStarts;
    arrangeExitStep();

    devices::apiMode = devices::ApiMode::Kemo;
    devices::resetKemoDevInfoTable();
    devices::nameKnownModels();
    // On failure the back end stays started and the library not initialised;
    // ASIO_Terminate stops it.
    if (devices::getKemoDevInfo() != 0) {
        log::write("ASIO_Initialize: Error getting ASIO device info\n");
        return -1;
    }
    devices::resetAsioDevInfoTable();
    log::write("ASIO_Initialize: Successfully initialized ASIO\n");
    initialized = 1;
    return 0;
}

int terminateLibrary() {
    log::write("ASIO_Terminate: Terminating ASIO operations\n");
    if (initialized == 0) {
        static_cast<void>(stopBackend());
        return 0;
    }
    initialized = 0;
    const PaError stopped = stopBackend();
    if (stopped == paNoError) return 0;
    if (log::enabled()) log::write("ASIO_Terminate: Error terminating PortAudio (%s)\n", base::paErrorName(stopped));
    return -1;
}

}  // namespace kemo::front

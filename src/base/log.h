// The diagnostic log: one shared 256-byte line buffer handed to the host's
// callback. Nothing is formatted while logging is off, so callers guard any
// costly argument (name lookups) with enabled().
#pragma once
#include <cinttypes>
#include <cstdint>

#include "KemoASIO.h"
#include "base/atomic.h"

// Record addresses in log lines: eight places of hexadecimal. On 32-bit
// builds these expand to exactly "%8x" and "%x"; wider builds print the
// whole address instead of cutting it.
#define KEMO_ADDR8 "%8" PRIxPTR
#define KEMO_ADDR "%" PRIxPTR

namespace kemo::base::log {

inline constexpr int kLineSize = 256;

// Set by ASIO_SetLogging, which may run beside another call (it takes no
// turn), so both are read and written through loadAcquire and storeRelease.
extern int loggingEnabled;
extern KemoLogCallback logCallback;
extern char logText[kLineSize];

inline bool enabled() { return loadAcquire(loggingEnabled) != 0; }

// Formats one line into logText (cut at the buffer's end, never past it) and
// hands it to the callback. Does nothing while logging is off or without a callback.
void write(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As write, but formats into a buffer of the calling thread's own: for the
// one line a call writes while another call, which owns logText, still runs.
void writeApart(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True on a thread while the host's log callback runs on it.
bool insideCallback();

// The value a record address is printed with (see KEMO_ADDR8).
inline std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace kemo::base::log

namespace kemo {
// Every layer writes log::write(...).
namespace log = base::log;
}  // namespace kemo

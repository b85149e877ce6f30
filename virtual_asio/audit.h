// The record of calls the driver refused or that broke its rules: when the
// environment variable KEMOASIO_ASIO_AUDIT names a file, each such call
// appends one line to it, the method's name, a colon and the reason
// ("stop: called on thread 0x1a4, instance created on thread 0x1b0"). No
// line means no violation. Unset, nothing is written. The path may be of any
// length and in any script (read and opened through the wide-character
// APIs).
#pragma once

#include <windows.h>

namespace kemo::virtual_asio {

inline constexpr const wchar_t* kAuditVariable = L"KEMOASIO_ASIO_AUDIT";

// Appends "method: reason\n". Formats on the stack and writes with one
// append, so that it allocates nothing and lines of several threads or
// processes do not interleave.
void audit(const char* method, const char* reason);
// "called on thread 0x..., instance created on thread 0x..."
void auditThread(const char* method, DWORD caller, DWORD creator);

}  // namespace kemo::virtual_asio

/*
 * Appends one line to a file named by an environment variable, which is read again on each call,
 * so setting or clearing it takes effect at the next call. Any failure ends the call silently, and
 * auditThread formats its two thread ids and passes them on.
 */
#include "audit.h"

#include <cstdio>

namespace kemo::virtual_asio {

void audit(const char* method, const char* reason) {
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA(kAuditVariable, path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    char line[256];
    const int length = std::snprintf(line, sizeof line, "%s: %s\n", method, reason);
    if (length <= 0) return;
    // snprintf returns the untruncated length: for 300, the 255 characters that fit are written.
    const auto bytes =
        static_cast<DWORD>(length < static_cast<int>(sizeof line) ? static_cast<std::size_t>(length) : sizeof line - 1);
    const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, bytes, &written, nullptr);
    CloseHandle(file);
}

void auditThread(const char* method, DWORD caller, DWORD creator) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "called on thread 0x%lx, instance created on thread 0x%lx",
                  static_cast<unsigned long>(caller), static_cast<unsigned long>(creator));
    audit(method, reason);
}

}  // namespace kemo::virtual_asio

#include "audit.h"

#include <cstdio>
#include <cstring>

namespace kemo::virtual_asio {

namespace {

// The longest value an environment variable can have, and room before it
// for the extended-length prefix \\?\UNC\ (less the \\ it replaces).
constexpr DWORD kLongestValue = 32767;
constexpr std::size_t kPrefixRoom = 6;

// Appends `bytes` to the file at `path` (a value of the variable written at
// text + kPrefixRoom, `length` characters): a path of MAX_PATH characters
// or more in its extended-length form, in place, so that nothing is
// allocated (the clock thread records too).
void appendTo(wchar_t* text, DWORD length, const char* bytes, DWORD size) {
    wchar_t* path = text + kPrefixRoom;
    if (length >= MAX_PATH && path[1] == L':' && path[2] == L'\\') {
        path -= 4;
        std::memcpy(path, L"\\\\?\\", 4 * sizeof(wchar_t));
    } else if (length >= MAX_PATH && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'?' && path[2] != L'.') {
        path -= 6;
        std::memcpy(path, L"\\\\?\\UNC", 7 * sizeof(wchar_t));
    }
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes, size, &written, nullptr);
    CloseHandle(file);
}

}  // namespace

void audit(const char* method, const char* reason) {
    char line[256];
    const int length = std::snprintf(line, sizeof line, "%s: %s\n", method, reason);
    if (length <= 0) return;
    const auto bytes =
        static_cast<DWORD>(length < static_cast<int>(sizeof line) ? static_cast<std::size_t>(length) : sizeof line - 1);
    // A short path on a small buffer; a long one (rare) on one of the
    // longest a variable can be.
    wchar_t text[kPrefixRoom + MAX_PATH];
    DWORD n = GetEnvironmentVariableW(kAuditVariable, text + kPrefixRoom, MAX_PATH);
    if (n == 0) return;
    if (n < MAX_PATH) {
        appendTo(text, n, line, bytes);
        return;
    }
    static_assert(sizeof(wchar_t) * (kPrefixRoom + kLongestValue + 1) < 70000, "stays a modest stack frame");
    wchar_t longText[kPrefixRoom + kLongestValue + 1];
    n = GetEnvironmentVariableW(kAuditVariable, longText + kPrefixRoom, kLongestValue + 1);
    if (n == 0 || n > kLongestValue) return;
    appendTo(longText, n, line, bytes);
}

void auditThread(const char* method, DWORD caller, DWORD creator) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "called on thread 0x%lx, instance created on thread 0x%lx",
                  static_cast<unsigned long>(caller), static_cast<unsigned long>(creator));
    audit(method, reason);
}

}  // namespace kemo::virtual_asio

#include "base/tool_output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if !defined(_WIN32)
// LeakSanitizer's check, present in sanitizer builds only.
extern "C" void __lsan_do_leak_check() __attribute__((weak));
#endif

namespace kemoasio_tool {
namespace {

// The original stdout, and a stream on it; stdout's own until keepStdoutForTool.
int toolDescriptor = 1;
std::FILE* toolStream = nullptr;

}  // namespace

#if defined(_WIN32)

void keepStdoutForTool() {
    std::fflush(stdout);
    const int saved = _dup(_fileno(stdout));
    if (saved < 0) return;  // no stdout at all: nothing to protect
    toolDescriptor = saved;
    toolStream = _fdopen(saved, "w");
    // The C runtime's stdout (fd 1, and the stdout stream on it) and the
    // process's standard output handle, which other runtimes and WriteFile
    // users start from, all lead to stderr now.
    _dup2(_fileno(stderr), _fileno(stdout));
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
}

bool writeAll(int descriptor, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const unsigned chunk = size > 1u << 20 ? 1u << 20 : static_cast<unsigned>(size);
        const int n = _write(descriptor, bytes, chunk);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void binaryOutput() { _setmode(toolDescriptor, _O_BINARY); }

bool outputIsRegularFile() {
    struct _stat64 info {};
    return _fstat64(toolDescriptor, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

void endProcess(int status) {
    flushOutput();
    std::fflush(nullptr);
    // ExitProcess would run every DLL's detach code, and a driver's may
    // end the process with a status of its own.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

#else

void keepStdoutForTool() {
    std::fflush(stdout);
    const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0) return;  // no stdout at all: nothing to protect
    toolDescriptor = saved;
    toolStream = ::fdopen(saved, "w");
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool writeAll(int descriptor, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(descriptor, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void binaryOutput() {}

bool outputIsRegularFile() {
    struct stat info {};
    return ::fstat(toolDescriptor, &info) == 0 && S_ISREG(info.st_mode);
}

void endProcess(int status) {
    flushOutput();
    std::fflush(nullptr);
    // The library is stopped and every file closed: nothing is left for
    // atexit handlers and library destructors but the chance to end the
    // process with a status of their own. A sanitizer build still checks
    // for leaks, as a normal exit would.
    if (__lsan_do_leak_check != nullptr) __lsan_do_leak_check();
    std::_Exit(status);
}

#endif

int outputDescriptor() { return toolDescriptor; }

std::FILE* outputStream() { return toolStream != nullptr ? toolStream : stdout; }

void output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(outputStream(), format, args);
    va_end(args);
}

void flushOutput() { std::fflush(outputStream()); }

}  // namespace kemoasio_tool

/*
 * Implements the tool's operating system calls twice, once for Windows and once for POSIX, with
 * the preprocessor choosing one set. The functions are independent and keep no state; failures
 * come back as 0, -1, false or an empty path rather than as exceptions.
 */
#include "base/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kemoasio_tool {

#if defined(_WIN32)

bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::size_t stderrColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) == 0) return 0;
    // Both edges are inclusive, so a window from column 0 to 79 is 80 wide.
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

void binaryStdin() { _setmode(_fileno(stdin), _O_BINARY); }

int stdinDescriptor() { return _fileno(stdin); }

bool stdinSeekable() { return _lseeki64(_fileno(stdin), 0, SEEK_CUR) >= 0; }

bool isFifo(const std::string&) { return false; }

int openFifo(const std::string&) { return -1; }

void closeDescriptor(int descriptor) { _close(descriptor); }

void setEnvironment(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }

std::filesystem::path executablePath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length equal to MAX_PATH means the path was cut short, so it counts as unknown.
    if (length == 0 || length == MAX_PATH) return {};
    return std::filesystem::path(std::wstring(path, length));
}

#else

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::size_t stderrColumns() {
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) return size.ws_col;
    return 0;
}

void binaryStdin() {}

int stdinDescriptor() { return STDIN_FILENO; }

// Moving by 0 leaves the position alone; on a pipe the call fails.
bool stdinSeekable() { return ::lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0; }

bool isFifo(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a FIFO counts as one.
    return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

int openFifo(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); }

void closeDescriptor(int descriptor) { ::close(descriptor); }

// The final 1 overwrites a value already set.
void setEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

std::filesystem::path executablePath() {
    // With an error code passed in, a failed read does not throw.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self;
}

#endif

}  // namespace kemoasio_tool

// The few calls the tool makes to the operating system beyond the C++
// library, for Linux and for Windows (the cross-built kemoasio.exe).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace kemoasio_tool {

// Whether stderr is a terminal, and its width in columns (0 when it does not say).
bool stderrIsTerminal();
std::size_t stderrColumns();

// stdin carries audio bytes unchanged (Windows would translate line ends).
void binaryStdin();
// The file descriptor of stdin, for libsndfile.
int stdinDescriptor();
// Whether stdin can be sought in (a file redirected to it), unlike a pipe.
bool stdinSeekable();

// Whether a path names a FIFO (a named pipe made by mkfifo; never on Windows).
bool isFifo(const std::string& path);
// Opens a FIFO for writing (waiting, as a FIFO does, for its reader); -1 with errno set when it cannot.
int openFifo(const std::string& path);
void closeDescriptor(int descriptor);

void setEnvironment(const std::string& name, const std::string& value);

// The running executable's own path; empty when the system does not say.
std::filesystem::path executablePath();

}  // namespace kemoasio_tool

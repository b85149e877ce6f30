// Where the tool's own output goes. Drivers and the libraries under the
// audio back end may print to stdout; if they did so into the tool's
// stdout they would corrupt what scripts read there (the listing of
// 'devices --json', the audio of 'record -o -'). From the start of main,
// stdout (fd 1; on Windows also the C runtime's stdout and the process's
// standard output handle) points at stderr for everyone, and the tool
// writes its own output to a duplicate of the original stdout kept here.
#pragma once

#include <cstddef>
#include <cstdio>

namespace kemoasio_tool {

// Keeps the original stdout for the tool and points stdout at stderr. Call
// once, first thing in main, before the library or any driver is loaded.
void keepStdoutForTool();

// printf to the tool's own output (the original stdout), buffered.
[[gnu::format(printf, 1, 2)]] void output(const char* format, ...);
void flushOutput();
// The stream of output(), for what prints to a FILE (CLI11's help).
std::FILE* outputStream();

// Writes all of the bytes to a file descriptor, unbuffered (audio); false
// with errno set when it cannot (EPIPE when the reader went away).
bool writeAll(int descriptor, const void* data, std::size_t size);
// The descriptor of the tool's own output (the original stdout).
int outputDescriptor();
// Whether the tool's own output is a regular file (`-o - > take.wav`),
// which can be sought in, unlike a pipe or a terminal.
bool outputIsRegularFile();
// The tool's output carries audio bytes unchanged (Windows would translate line ends).
void binaryOutput();

// Ends the process with the status once every file is closed: stdout and
// stderr are flushed, and the process ends at once, so that no driver's
// unload code or exit handler (which run at a normal exit) can change the
// status.
[[noreturn]] void endProcess(int status);

}  // namespace kemoasio_tool

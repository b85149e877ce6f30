/*
 * Holds one process-wide quiet flag, off at the start, which makes report return before it formats
 * anything.
 */
#include "base/report.h"

#include <cstdarg>

namespace kemoasio_tool {
namespace {

bool quietFlag = false;

}  // namespace

void setQuiet(bool quiet) { quietFlag = quiet; }

bool quiet() { return quietFlag; }

void report(const char* format, ...) {
    if (quietFlag) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

}  // namespace kemoasio_tool

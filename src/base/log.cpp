#include "base/log.h"

#include <cstdarg>
#include <cstdio>

namespace kemo::base::log {

int loggingEnabled = 0;
KemoLogCallback logCallback = nullptr;
char logText[kLineSize] = {};

void write(const char* format, ...) {
    if (loggingEnabled == 0 || logCallback == nullptr) return;
    va_list args;
    va_start(args, format);
    // vsnprintf always terminates within the buffer; a longer line is cut.
    std::vsnprintf(logText, sizeof logText, format, args);
    va_end(args);
    logCallback(logText);
}

}  // namespace kemo::base::log

/*
 * Both write functions pass their arguments and a choice of buffer to one helper, which checks the
 * switch, formats the line and calls the host, raising a per-thread flag for the length of that
 * call.
 */
#include "base/log.h"

#include <cstdarg>
#include <cstdio>

namespace kemo::base::log {

int loggingEnabled = 0;
KemoLogCallback logCallback = nullptr;
char logText[kLineSize] = {};

namespace {

thread_local bool inCallback = false;

// vsnprintf always terminates within the buffer; a longer line is cut.
void formatAndHand(char (&line)[kLineSize], const char* format, va_list args) {
    if (!enabled()) return;
    // Loaded once, so the pointer tested for null is the one called, even if another thread
    // replaces it meanwhile.
    const KemoLogCallback callback = loadAcquire(logCallback);
    if (callback == nullptr) return;
    std::vsnprintf(line, sizeof line, format, args);
    inCallback = true;
    callback(line);
    inCallback = false;
}

}  // namespace

bool insideCallback() { return inCallback; }

void write(const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatAndHand(logText, format, args);
    va_end(args);
}

void writeApart(const char* format, ...) {
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    formatAndHand(line, format, args);
    va_end(args);
}

}  // namespace kemo::base::log

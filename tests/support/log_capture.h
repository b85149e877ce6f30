// Collects the library's log lines for a test to compare.
#pragma once
#include <string>
#include <vector>

#include "KemoASIO.h"

namespace kemo::test {

// Turns logging on into a collecting callback for its lifetime; logging is
// off again afterwards.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const;
    void clear();
    // True when some line equals text exactly.
    bool contains(const std::string& text) const;
    // All lines joined, for failure messages.
    std::string transcript() const;

    static void KEMOASIO_CALL collect(const char* line);
};

}  // namespace kemo::test

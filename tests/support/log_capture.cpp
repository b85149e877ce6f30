/*
 * Gathers the library's log lines in one static list that the callback appends to and the
 * accessors read, so a second capture would empty and share the first one's lines.
 */
#include "support/log_capture.h"

#include <algorithm>

namespace kemo::test {
namespace {
std::vector<std::string>& store() {
    static std::vector<std::string> lines;
    return lines;
}
}  // namespace

LogCapture::LogCapture() {
    store().clear();
    ASIO_SetLogging(1, &LogCapture::collect);
}

LogCapture::~LogCapture() { ASIO_SetLogging(0, nullptr); }

const std::vector<std::string>& LogCapture::lines() const { return store(); }
void LogCapture::clear() { store().clear(); }

bool LogCapture::contains(const std::string& text) const {
    const auto& lines = store();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// No separator is added: lines run together unless they bring their own line ends.
std::string LogCapture::transcript() const {
    std::string all;
    for (const auto& line : store()) all += line;
    return all;
}

void KEMOASIO_CALL LogCapture::collect(const char* line) { store().emplace_back(line); }

}  // namespace kemo::test

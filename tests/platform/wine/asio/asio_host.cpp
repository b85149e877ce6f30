#include "asio_host.h"

#include <windows.h>
#include <cstdlib>

namespace asio_test {

namespace {
std::vector<std::string> captured;
void KEMOASIO_CALL capture(const char* line) { captured.emplace_back(line); }
}  // namespace

std::string presetPath() {
    const char* path = std::getenv("KEMOASIO_ASIO_DRIVERS");
    return path ? path : "";
}

std::string presetName() {
    const std::string path = presetPath();
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Record::Record(int direction, int chans, std::int32_t bytes) : storage(static_cast<std::size_t>(bytes)) {
    RingBuffer_Initialize(&rwbl.ring, bytes, storage.data());
    rwbl.direction = direction;
    rwbl.chans = chans;
}

bool waitForReadable(Rwbl& record, std::int32_t bytes, int ms) {
    const DWORD start = GetTickCount();
    while (RingBuffer_GetReadAvailable(&record.ring) < bytes) {
        if (GetTickCount() - start > static_cast<DWORD>(ms)) return false;
        Sleep(2);
    }
    return true;
}

bool readFrames(Rwbl& record, std::vector<std::int32_t>& samples, std::size_t frames, int ms) {
    samples.assign(2 * frames, 0);
    std::size_t got = 0;
    const DWORD start = GetTickCount();
    while (got < frames) {
        const auto want = static_cast<std::int32_t>((frames - got) * 8);
        const std::int32_t n = RingBuffer_Read(&record.ring, samples.data() + 2 * got, want);
        got += static_cast<std::size_t>(n) / 8;
        if (got < frames) {
            if (GetTickCount() - start > static_cast<DWORD>(ms)) return false;
            Sleep(2);
        }
    }
    return true;
}

Logging::Logging() {
    captured.clear();
    ASIO_SetLogging(1, capture);
}
Logging::~Logging() { ASIO_SetLogging(0, nullptr); }
const std::vector<std::string>& Logging::lines() const { return captured; }
bool Logging::has(const std::string& line) const {
    for (const auto& l : captured) {
        if (l == line) return true;
    }
    return false;
}
std::string Logging::all() const {
    std::string text;
    for (const auto& l : captured) text += l;
    return text;
}

}  // namespace asio_test

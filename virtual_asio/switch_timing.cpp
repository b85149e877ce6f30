/*
 * Picks up the output file name before a run and appends the recorded durations after it; an empty
 * path_ means off.
 */
#include "switch_timing.h"

#include <windows.h>
#include <cstdio>
#include <new>

namespace kemo::virtual_asio {

void SwitchTiming::prepare() {
    path_.clear();
    count_ = 0;
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA(kTimingVariable, path, sizeof path);
    // A result of at least the buffer size means the name did not fit, so recording stays off.
    if (n == 0 || n >= sizeof path) return;
    try {
        durations_.assign(kCapacity, 0);
        // Set after the storage exists, since a non-empty path_ is what enabled() reports.
        path_.assign(path, n);
    } catch (const std::bad_alloc&) {
        path_.clear();
    }
}

void SwitchTiming::flush() {
    if (path_.empty()) return;
    if (std::FILE* f = std::fopen(path_.c_str(), "a")) {
        for (std::size_t i = 0; i < count_; ++i) std::fprintf(f, "%lld\n", static_cast<long long>(durations_[i]));
        std::fclose(f);
    }
    count_ = 0;
}

}  // namespace kemo::virtual_asio

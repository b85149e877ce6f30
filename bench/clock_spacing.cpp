// How evenly the in-process virtual drivers' clock thread paces a stream's
// callbacks: one virtual device, one stream started through the back end,
// the time of every callback taken on the monotonic clock. The ideal
// spacing is one buffer, 256 frames at 48000 Hz: 5.333 ms.
//
//   clock_spacing [--seconds N]   (default 10)
//
// Prints the callbacks counted, the spacing's mean, standard deviation,
// smallest and largest value and its 1st, 50th and 99th percentiles, and
// how far the callbacks' count drifted from the time that passed. Built on
// Linux and for Windows (where it runs under Wine or on Windows itself).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <portaudio.h>

#include "backend/backend.h"
#include "backend/platform/monotonic_clock.h"
#include "backend/platform/pacer.h"

namespace {

using kemo::backend::platform::monotonicSeconds;

constexpr double kIdealSpacing = 256.0 / 48000.0;

struct Times {
    std::vector<double> at;  // made before the stream starts: the callback never allocates
    std::atomic<std::size_t> count{0};
};

int callback(const void*, void*, unsigned long, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
    auto& t = *static_cast<Times*>(user);
    const std::size_t n = t.count.load(std::memory_order_relaxed);
    if (n < t.at.size()) {
        t.at[n] = monotonicSeconds();
        t.count.store(n + 1, std::memory_order_release);
    }
    return paContinue;
}

void setVariable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

double percentile(std::vector<double> sorted, double p) {
    const auto i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1));
    return sorted[i];
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    }

    // One device with a stereo output; the description lives beside the program's working folder.
    const std::string description = "clock_spacing.json";
    if (FILE* f = std::fopen(description.c_str(), "w")) {
        std::fputs(R"({"devices": [{"name": "Clock", "inputs": ["In 1", "In 2"], "outputs": ["Out 1", "Out 2"]}]})", f);
        std::fclose(f);
    } else {
        std::fprintf(stderr, "clock_spacing: cannot write %s\n", description.c_str());
        return 1;
    }
    setVariable("KEMOASIO_VIRTUAL_DRIVERS", description);

    namespace backend = kemo::backend;
    if (backend::initialize() != paNoError) {
        std::fprintf(stderr, "clock_spacing: the virtual drivers did not start\n");
        return 1;
    }
    Times times;
    times.at.resize(static_cast<std::size_t>(seconds / kIdealSpacing) + 64);
    PaStreamParameters out{0, 2, paInt16, 0.005, nullptr};
    PaStream* stream = nullptr;
    if (backend::openStream(&stream, nullptr, &out, 48000, 256, paClipOff, callback, &times) != paNoError ||
        backend::startStream(stream) != paNoError) {
        std::fprintf(stderr, "clock_spacing: the stream did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    backend::abortStream(stream);
    backend::closeStream(stream);
    backend::terminate();
    std::remove(description.c_str());

    const std::size_t n = times.count.load(std::memory_order_acquire);
    if (n < 3) {
        std::fprintf(stderr, "clock_spacing: only %zu callbacks\n", n);
        return 1;
    }
    std::vector<double> spacing;
    for (std::size_t i = 1; i < n; ++i) spacing.push_back(times.at[i] - times.at[i - 1]);
    double sum = 0;
    for (double s : spacing) sum += s;
    const double mean = sum / static_cast<double>(spacing.size());
    double squares = 0;
    for (double s : spacing) squares += (s - mean) * (s - mean);
    const double deviation = std::sqrt(squares / static_cast<double>(spacing.size()));
    std::vector<double> sorted = spacing;
    std::sort(sorted.begin(), sorted.end());
    const double elapsed = times.at[n - 1] - times.at[0];
    // The clock thread's pacer is made as this one is, on a thread of the same process.
    std::printf("pacer: %s\n", kemo::backend::platform::Pacer().method());
    std::printf("callbacks: %zu in %.3f s (%.1f expected)\n", n, elapsed, elapsed / kIdealSpacing + 1);
    std::printf("spacing (ms): mean %.3f, deviation %.3f, min %.3f, max %.3f; p1 %.3f, p50 %.3f, p99 %.3f\n",
                1e3 * mean, 1e3 * deviation, 1e3 * sorted.front(), 1e3 * sorted.back(), 1e3 * percentile(sorted, 1),
                1e3 * percentile(sorted, 50), 1e3 * percentile(sorted, 99));
    return 0;
}

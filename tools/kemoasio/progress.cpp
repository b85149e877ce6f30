#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace kemoasio_tool {

Progress::Progress(std::string title, std::vector<std::string> groups, std::optional<double> totalSeconds)
    : title_(std::move(title)),
      groups_(std::move(groups)),
      total_(totalSeconds),
      terminal_(toTerminal()),
      last_(std::chrono::steady_clock::now()) {}

bool Progress::toTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::string Progress::decibels(double peak) {
    if (peak <= 0) return "-inf";
    char text[16];
    // Full scale and a step below it both read 0.0, never "-0.0".
    double db = 20.0 * std::log10(peak);
    if (db > -0.05) db = 0.0;
    std::snprintf(text, sizeof text, "%.1f", db);
    return text;
}

namespace {

// A line longer than the terminal would wrap, and "\r" could not redraw it.
std::string fitTerminal(std::string text) {
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && text.size() >= size.ws_col)
        text.resize(static_cast<size_t>(size.ws_col) - 1);
    return text;
}

// Ten cells over the top 60 dB.
std::string bar(double peak) {
    const double db = peak > 0 ? 20.0 * std::log10(peak) : -100.0;
    const int cells = static_cast<int>(std::lround(std::fmax(0.0, std::fmin(10.0, (db + 60.0) / 6.0))));
    return std::string(static_cast<size_t>(cells), '#') + std::string(static_cast<size_t>(10 - cells), '-');
}

}  // namespace

std::string Progress::line(const ProgressState& state, bool meters) const {
    char head[96];
    if (total_)
        std::snprintf(head, sizeof head, "%s %6.1f s of %.1f s (%.1f s left)", title_.c_str(), state.elapsedSeconds,
                      *total_, std::fmax(0.0, *total_ - state.elapsedSeconds));
    else
        std::snprintf(head, sizeof head, "%s %6.1f s (Ctrl-C stops)", title_.c_str(), state.elapsedSeconds);
    // The counters come before the meters, which a narrow terminal cuts off first.
    std::string text = head;
    text += "  overruns " + std::to_string(state.overruns) + ", underruns " + std::to_string(state.underruns);
    for (size_t g = 0; g < groups_.size(); ++g) {
        text += "  " + groups_[g];
        for (size_t c = 2 * g; c < 2 * g + 2 && c < state.peaks.size(); ++c) {
            if (meters) text += " [" + bar(state.peaks[c]) + "]";
            text += " " + decibels(state.peaks[c]);
        }
    }
    return text;
}

bool Progress::update(const ProgressState& state) {
    const auto now = std::chrono::steady_clock::now();
    const auto period = terminal_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000);
    if (now - last_ < period) return false;
    last_ = now;
    if (terminal_)
        std::printf("\r%s\x1b[K", fitTerminal(line(state, true)).c_str());
    else
        std::printf("%s\n", line(state, false).c_str());
    std::fflush(stdout);
    shown_ = true;
    lastShownSeconds_ = state.elapsedSeconds;
    return true;
}

void Progress::finish(const ProgressState& state) {
    if (terminal_) {
        std::printf("\r%s\x1b[K\n", fitTerminal(line(state, true)).c_str());
    } else if (!shown_ || state.elapsedSeconds != lastShownSeconds_) {
        std::printf("%s\n", line(state, false).c_str());
    }
    std::fflush(stdout);
}

}  // namespace kemoasio_tool

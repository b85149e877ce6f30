/*
 * Turns the counters and peaks of a run into a status line, redrawn in place on a terminal and
 * appended as log lines elsewhere. update limits how often a line appears and finish writes the
 * closing one with the whole run's peaks. On a terminal both go through fitted, which asks line
 * for one form after another until the text fits the width. update leaves behind what it last
 * showed, so that finish can avoid repeating a log line.
 */
#include "engine/progress.h"

#include <cmath>
#include <cstdio>

#include "base/platform.h"
#include "base/report.h"

namespace kemoasio_tool {

bool Progress::toTerminal() { return stderrIsTerminal(); }

// A peak of 0.5 reads "-6.0". Zero is handled first because its logarithm is minus infinity.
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

// Columns of the terminal on stderr; 0 when it does not say.
size_t terminalWidth() { return stderrColumns(); }

// `cells` cells over the top 60 dB.
std::string bar(double peak, int cells) {
    // Silence gets a level below the 60 dB scale, so that no cell lights up.
    const double db = peak > 0 ? 20.0 * std::log10(peak) : -100.0;
    const double step = 60.0 / cells;
    // A peak of 0.1 is -20 dB: with 10 cells of 6 dB, 40 / 6 rounds to 7 lit cells. The clamp
    // keeps lit within 0 and cells, so neither string length below can turn negative.
    const int lit = static_cast<int>(std::lround(std::fmax(0.0, std::fmin(cells, (db + 60.0) / step))));
    return std::string(static_cast<size_t>(lit), '#') + std::string(static_cast<size_t>(cells - lit), '-');
}

// The counters that are not zero: "overruns 2, clips 15", or "o 2 c 15" short.
std::string nonZeroCounters(const ProgressState& state, bool shortNames) {
    std::string text;
    const auto add = [&](long long count, const char* name, const char* letter) {
        if (count == 0) return;
        if (!text.empty()) text += shortNames ? " " : ", ";
        text += (shortNames ? letter : name) + std::string(" ") + std::to_string(count);
    };
    add(state.overruns, "overruns", "o");
    add(state.underruns, "underruns", "u");
    add(state.clips, "clips", "c");
    return text;
}

// Whole decibels, for the short form: "-42", "0", "-inf".
std::string shortDecibels(double peak) {
    if (peak <= 0) return "-inf";
    const long db = std::lround(20.0 * std::log10(peak));
    return std::to_string(db == 0 ? 0 : db);
}

// "mic 1-2" -> "1-2", "S/PDIF" stays: the short form keeps what tells pairs
// apart, so the labels stay whole when two would read the same ("in 1-2"
// and "out 1-2").
std::vector<std::string> shortLabels(const std::vector<std::string>& labels) {
    std::vector<std::string> shortened;
    for (const auto& label : labels) {
        const size_t space = label.rfind(' ');
        shortened.push_back(space == std::string::npos ? label : label.substr(space + 1));
    }
    for (size_t i = 0; i < shortened.size(); ++i)
        for (size_t j = i + 1; j < shortened.size(); ++j)
            if (shortened[i] == shortened[j]) return labels;
    return shortened;
}

}  // namespace

// shortGroups_ is made from the member groups_, as the parameter has been moved from; groups_ must
// therefore stay declared before it. The clock starts here, so the first line waits a full period.
Progress::Progress(std::string title, std::vector<std::string> groups, std::optional<double> totalSeconds)
    : title_(std::move(title)),
      groups_(std::move(groups)),
      shortGroups_(shortLabels(groups_)),
      total_(totalSeconds),
      terminal_(toTerminal()),
      last_(std::chrono::steady_clock::now()) {}

// The compact forms use short labels, whole decibels and counter letters; the two bar forms add a
// meter before each number.
std::string Progress::line(const ProgressState& state, Form form, bool wholeRun, bool forLog) const {
    const bool compact = form == Form::CompactBars || form == Form::Short;
    char head[128];
    if (compact && total_)
        std::snprintf(head, sizeof head, "%s %.1f/%.1f s", title_.c_str(), state.elapsedSeconds, *total_);
    else if (compact)
        std::snprintf(head, sizeof head, "%s %.1f s", title_.c_str(), state.elapsedSeconds);
    else if (total_)
        std::snprintf(head, sizeof head, "%s %6.1f s of %.1f s (%.1f s left)", title_.c_str(), state.elapsedSeconds,
                      *total_, std::fmax(0.0, *total_ - state.elapsedSeconds));
    else
        std::snprintf(head, sizeof head, "%s %6.1f s (Ctrl-C stops)", title_.c_str(), state.elapsedSeconds);
    // The counters come before the meters, which a narrow terminal cuts off first.
    std::string text = head;
    // A log line names overruns and underruns even at zero, while a terminal line spends width
    // only on counters that are not zero.
    if (forLog) {
        text += "  overruns " + std::to_string(state.overruns) + ", underruns " + std::to_string(state.underruns);
        if (state.clips != 0) text += ", clips " + std::to_string(state.clips);
    } else if (const std::string counters = nonZeroCounters(state, compact); !counters.empty()) {
        text += "  " + counters;
    }
    if (wholeRun) text += compact ? " peaks:" : "  whole-run peaks:";
    for (size_t g = 0; g < groups_.size(); ++g) {
        text += compact || (wholeRun && g == 0) ? " " : "  ";
        text += compact ? shortGroups_[g] : groups_[g];
        // Group g owns peaks 2g and 2g + 1; the size check lets a state without peaks print the
        // labels alone.
        for (size_t c = 2 * g; c < 2 * g + 2 && c < state.peaks.size(); ++c) {
            if (form == Form::Bars || form == Form::CompactBars) {
                text += " [";
                text += bar(state.peaks[c], form == Form::Bars ? 10 : 4);
                text += ']';
            }
            text += ' ';
            text += compact ? shortDecibels(state.peaks[c]) : decibels(state.peaks[c]);
        }
    }
    return text;
}

std::string Progress::fitted(const ProgressState& state, bool wholeRun, size_t width) const {
    // A line as wide as the terminal would wrap, and "\r" could not redraw it.
    if (width <= 1) return line(state, Form::Bars, wholeRun);
    // The forms stand in order of preference, and the first one shorter than the terminal is wide
    // wins: at 80 columns a text may have 79 characters.
    for (Form form : {Form::Bars, Form::CompactBars, Form::Numbers, Form::Short}) {
        std::string text = line(state, form, wholeRun);
        if (text.size() < width) return text;
    }
    // Reached only when even the short form is too long, so the resize always cuts and never pads.
    std::string text = line(state, Form::Short, wholeRun);
    text.resize(width - 1);
    return text;
}

// Returns true only when a line was written, which tells the caller to start new recent peaks.
bool Progress::update(const ProgressState& state) {
    const auto now = std::chrono::steady_clock::now();
    const auto period = terminal_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000);
    if (now - last_ < period) return false;
    last_ = now;
    // The escape sequence clears what a longer earlier line left to the right of the new text.
    if (terminal_)
        report("\r%s\x1b[K", fitted(state, false, terminalWidth()).c_str());
    else
        report("%s\n", line(state, Form::Numbers, false, true).c_str());
    shown_ = true;
    lastShownSeconds_ = state.elapsedSeconds;
    return true;
}

// A terminal line is redrawn a last time and ended with a newline. In a log the closing line is
// left out if the last one showed the same time; a run too short for any line still gets one.
void Progress::finish(const ProgressState& state) {
    if (terminal_)
        report("\r%s\x1b[K\n", fitted(state, true, terminalWidth()).c_str());
    else if (!shown_ || state.elapsedSeconds != lastShownSeconds_)
        report("%s\n", line(state, Form::Numbers, true, true).c_str());
}

}  // namespace kemoasio_tool

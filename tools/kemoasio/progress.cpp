/*
 * Shows how a running stream is doing: time, overruns, underruns and channel peaks. update limits
 * how often a line appears and finish gives the closing one; both take their text from line, on a
 * terminal by way of fitted, which picks the most detailed form that fits. On a terminal the same
 * line is redrawn in place, elsewhere separate lines are printed. last_, shown_ and
 * lastShownSeconds_ carry what was shown from one call to the next.
 */
#include "progress.h"

#include <cmath>
#include <cstdio>

#include "platform.h"
#include "report.h"

namespace kemoasio_tool {

// Starting last_ at the construction time means the first line appears only after a full period,
// not at once.
Progress::Progress(std::string title, std::vector<std::string> groups, std::optional<double> totalSeconds)
    : title_(std::move(title)),
      groups_(std::move(groups)),
      total_(totalSeconds),
      terminal_(toTerminal()),
      last_(std::chrono::steady_clock::now()) {}

bool Progress::toTerminal() { return stderrIsTerminal(); }

std::string Progress::decibels(double peak) {
    if (peak <= 0) return "-inf";
    char text[16];
    // Full scale and a step below it both read 0.0, never "-0.0".
    double db = 20.0 * std::log10(peak);
    // This also holds peaks above 1.0 at 0.0. A peak of 0.999 is about -0.009 dB and reads 0.0,
    // while 0.5 reads -6.0.
    if (db > -0.05) db = 0.0;
    std::snprintf(text, sizeof text, "%.1f", db);
    return text;
}

namespace {

// Columns of the terminal on stderr; 0 when it does not say.
size_t terminalWidth() { return stderrColumns(); }

// Ten cells over the top 60 dB.
std::string bar(double peak) {
    const double db = peak > 0 ? 20.0 * std::log10(peak) : -100.0;
    // Each cell is 6 dB, and the clamp to 0..10 keeps both string lengths from going negative. A
    // peak of 0.1 is -20 dB, so 40 / 6 = 6.67 rounds to 7 cells.
    const int cells = static_cast<int>(std::lround(std::fmax(0.0, std::fmin(10.0, (db + 60.0) / 6.0))));
    return std::string(static_cast<size_t>(cells), '#') + std::string(static_cast<size_t>(10 - cells), '-');
}

// Whole decibels, for the short form: "-42", "0", "-inf".
std::string shortDecibels(double peak) {
    if (peak <= 0) return "-inf";
    const long db = std::lround(20.0 * std::log10(peak));
    return std::to_string(db == 0 ? 0 : db);
}

// "mic 1-2" -> "1-2", "S/PDIF" stays: the short form keeps what tells pairs apart.
std::string shortLabel(const std::string& label) {
    const size_t space = label.rfind(' ');
    return space == std::string::npos ? label : label.substr(space + 1);
}

}  // namespace

std::string Progress::line(const ProgressState& state, Form form, bool wholeRun) const {
    // snprintf cuts a long title off at this size; the meters go into the string and have no such
    // limit.
    char head[128];
    std::string text;
    if (form == Form::Short) {
        if (total_)
            std::snprintf(head, sizeof head, "%s %.1f/%.1f s  o %lld u %lld", title_.c_str(), state.elapsedSeconds,
                          *total_, state.overruns, state.underruns);
        else
            std::snprintf(head, sizeof head, "%s %.1f s  o %lld u %lld", title_.c_str(), state.elapsedSeconds,
                          state.overruns, state.underruns);
        text = head;
        if (wholeRun) text += "  peaks:";
    } else {
        // The time left is held at 0 once the stream runs past its total.
        if (total_)
            std::snprintf(head, sizeof head, "%s %6.1f s of %.1f s (%.1f s left)", title_.c_str(), state.elapsedSeconds,
                          *total_, std::fmax(0.0, *total_ - state.elapsedSeconds));
        else
            std::snprintf(head, sizeof head, "%s %6.1f s (Ctrl-C stops)", title_.c_str(), state.elapsedSeconds);
        // The counters come before the meters, which a narrow terminal cuts off first.
        text = head;
        text += "  overruns ";
        text += std::to_string(state.overruns);
        text += ", underruns ";
        text += std::to_string(state.underruns);
        if (wholeRun) text += "  whole-run peaks:";
    }
    for (size_t g = 0; g < groups_.size(); ++g) {
        text += form == Form::Short || (wholeRun && g == 0) ? " " : "  ";
        text += form == Form::Short ? shortLabel(groups_[g]) : groups_[g];
        // Group g owns peaks 2g and 2g + 1, so group 1 reads 2 and 3; the second bound leaves out
        // channels for which the state has no peak.
        for (size_t c = 2 * g; c < 2 * g + 2 && c < state.peaks.size(); ++c) {
            if (form == Form::Bars) {
                text += " [";
                text += bar(state.peaks[c]);
                text += ']';
            }
            text += ' ';
            text += form == Form::Short ? shortDecibels(state.peaks[c]) : decibels(state.peaks[c]);
        }
    }
    return text;
}

std::string Progress::fitted(const ProgressState& state, bool wholeRun, size_t width) const {
    // A line as wide as the terminal would wrap, and "\r" could not redraw it.
    if (width <= 1) return line(state, Form::Bars, wholeRun);
    // Tried from widest to narrowest; at 80 columns a text of up to 79 characters is accepted.
    for (Form form : {Form::Bars, Form::Numbers, Form::Short}) {
        std::string text = line(state, form, wholeRun);
        if (text.size() < width) return text;
    }
    std::string text = line(state, Form::Short, wholeRun);
    // Even the short form was at least width long here, so this only shortens.
    text.resize(width - 1);
    return text;
}

bool Progress::update(const ProgressState& state) {
    const auto now = std::chrono::steady_clock::now();
    const auto period = terminal_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000);
    // last_ moves only when a line is shown, so refused calls do not push the next one back.
    if (now - last_ < period) return false;
    last_ = now;
    // The carriage return goes to the first column and the escape sequence clears what a longer
    // earlier line left behind. The width is asked for anew each time, so a resized terminal is
    // followed.
    if (terminal_)
        report("\r%s\x1b[K", fitted(state, false, terminalWidth()).c_str());
    else
        report("%s\n", line(state, Form::Numbers, false).c_str());
    shown_ = true;
    lastShownSeconds_ = state.elapsedSeconds;
    return true;
}

void Progress::finish(const ProgressState& state) {
    // On a terminal this replaces the live line and ends it with a newline. Elsewhere a line is
    // printed if none was shown yet, as in a run under a second, or if time has moved on since the
    // last one.
    if (terminal_)
        report("\r%s\x1b[K\n", fitted(state, true, terminalWidth()).c_str());
    else if (!shown_ || state.elapsedSeconds != lastShownSeconds_)
        report("%s\n", line(state, Form::Numbers, true).c_str());
}

}  // namespace kemoasio_tool

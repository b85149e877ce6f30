// The progress of a long run, on stderr: on a terminal one line redrawn in
// place (elapsed, remaining, the overruns, underruns and clips there were,
// a peak meter per channel), fitted to the terminal's width; otherwise a
// plain line about once a second. -q shows none of it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kemoasio_tool {

struct ProgressState {
    double elapsedSeconds = 0;
    std::vector<double> peaks;  // per channel, 0..1 of full scale, since the last show
    long long overruns = 0;     // input ring buffers found full: frames may have been dropped
    long long underruns = 0;    // output ring buffers found empty: silence was played
    long long clips = 0;        // samples at full scale, in and out
};

class Progress {
  public:
    // groups: one label per pair ("mic 1-2"), two channels each.
    Progress(std::string title, std::vector<std::string> groups, std::optional<double> totalSeconds);
    // Shows the state when it is time to (10 times a second on a terminal,
    // once a second otherwise). Returns true when it showed it, and the
    // caller then starts new peaks.
    bool update(const ProgressState& state);
    // Ends the display with a last line; its peaks are those of the whole
    // run, and it says so.
    void finish(const ProgressState& state);

    static bool toTerminal();
    // "-6.0 dBFS" style level of a peak, "-inf" for silence.
    static std::string decibels(double peak);

    // The line for a terminal of the given width (0: unknown), the fullest
    // form that fits: meters with bars, then short bars with short labels
    // and whole decibels, then without bars; cut at the width as a last
    // resort. On a terminal the counters show only when not zero.
    std::string fitted(const ProgressState& state, bool wholeRun, size_t width) const;

  private:
    enum class Form { Bars, CompactBars, Numbers, Short };
    // A log's line (not a terminal's) shows every counter, zero or not.
    std::string line(const ProgressState& state, Form form, bool wholeRun, bool forLog = false) const;

    std::string title_;
    std::vector<std::string> groups_;
    std::vector<std::string> shortGroups_;  // for the compact forms
    std::optional<double> total_;
    bool terminal_;
    std::chrono::steady_clock::time_point last_;
    bool shown_ = false;
    double lastShownSeconds_ = -1;
};

}  // namespace kemoasio_tool

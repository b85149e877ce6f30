// The progress of a long run: on a terminal one line redrawn in place
// (elapsed, remaining, a peak meter per channel, overruns and underruns);
// otherwise a plain line about once a second.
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
};

class Progress {
  public:
    // groups: one label per pair ("mic 1-2"), two channels each.
    Progress(std::string title, std::vector<std::string> groups, std::optional<double> totalSeconds);
    // Shows the state when it is time to (10 times a second on a terminal,
    // once a second otherwise). Returns true when it showed it, and the
    // caller then starts new peaks.
    bool update(const ProgressState& state);
    // Ends the display with a last line; its peaks are those of the whole run.
    void finish(const ProgressState& state);

    static bool toTerminal();
    // "-6.0 dBFS" style level of a peak, "-inf" for silence.
    static std::string decibels(double peak);

  private:
    std::string line(const ProgressState& state, bool meters) const;

    std::string title_;
    std::vector<std::string> groups_;
    std::optional<double> total_;
    bool terminal_;
    std::chrono::steady_clock::time_point last_;
    bool shown_ = false;
    double lastShownSeconds_ = -1;
};

}  // namespace kemoasio_tool

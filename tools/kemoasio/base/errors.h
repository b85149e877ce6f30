// Every failure the tool reports ends up as one of these: one line of text
// for stderr and the exit status that goes with it.
#pragma once

#include <stdexcept>
#include <string>

namespace kemoasio_tool {

// Exit statuses: 1 for a failure while working, 2 for a command line that
// cannot be carried out as given, 141 (128 + SIGPIPE, what a shell shows for
// a program that died of a closed pipe) when the reader of stdout went away.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitBrokenPipe = 141;

class ToolError : public std::runtime_error {
  public:
    explicit ToolError(const std::string& message, int status = kExitFailure)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

// "1 channel", "3 channels": a count with its noun, singular or plural.
inline std::string counted(long long count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// A command line that names something wrong (unknown model, bad channel list...).
inline ToolError usageError(const std::string& message) { return ToolError(message, kExitUsage); }

}  // namespace kemoasio_tool

// The parts of the command line that every subcommand shares: choices
// checked by CLI11 with messages that name the problem, the help's footer,
// and suggestions for a mistyped subcommand.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace kemoasio_tool {

// Accepts exactly one of names; otherwise "unknown WHAT 'x' (WHATs: a, b, c)".
CLI::Validator oneOf(const std::vector<std::string>& names, const std::string& what);

// The environment variable and the exit status of each way a run ends.
std::string helpFooter();

// The name nearest to a mistyped word (a subcommand, an option), or "" when
// none is near: names that the word begins or nearly begins come before
// names a few edits away ("--sec" suggests "--seconds", not "--src").
std::string nearestName(const std::string& typed, const std::vector<std::string>& names);

}  // namespace kemoasio_tool

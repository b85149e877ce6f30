// CLI11's parse failures in the tool's own words: the option or argument at
// fault, what it takes, and the option meant when one was mistyped. The
// words come from the kind of failure (CLI11's typed exceptions), from
// CLI11's state of the options and from the arguments, never from CLI11's
// own message text; values are refused by the validators (cli/values.h,
// oneOf), whose messages are the tool's already.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace kemoasio_tool {

// The message for a failed parse of app (without "kemoasio: " and without
// the pointer to the help), e.g. "unknown option '--modle' for record; did
// you mean '--model'?".
// args: the arguments that were parsed, without the program's name.
std::string explainParseError(CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& args);

}  // namespace kemoasio_tool

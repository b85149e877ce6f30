// CLI11's parse failures in the tool's own words: the option or argument at
// fault, what it takes, and the option meant when one was mistyped.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace kemoasio_tool {

// The message for a failed parse of app (without "kemoasio: " and without
// the pointer to the help), e.g. "unknown option '--modle' for record; did
// you mean '--model'?".
std::string explainParseError(CLI::App& app, const CLI::ParseError& error);

}  // namespace kemoasio_tool

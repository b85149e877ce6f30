// GNU-style long options: an unambiguous beginning of a long option's name
// stands for the option (--sec for --seconds), as getopt_long takes it.
// CLI11 takes whole names only, so the arguments are completed before it
// parses them.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace kemoasio_tool {

// The arguments (without the program's name) with every long option that
// is the beginning of exactly one long option of its command written out
// whole; a name that is whole, or the beginning of none, stays as it is
// (CLI11 then reports an unknown one). Throws a usage error naming the
// candidates when a beginning fits several options. The command is the
// subcommand named before the option, or the tool itself; after "--"
// nothing is an option.
std::vector<std::string> completeLongOptions(const CLI::App& app, const std::vector<std::string>& args);

// The long option names of a command ("--seconds", ...).
std::vector<std::string> longOptionNames(const CLI::App& command);

}  // namespace kemoasio_tool

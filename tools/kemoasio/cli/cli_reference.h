// Shell completion scripts and the manual page, generated from the tool's
// own command line (its subcommands, their options, their choices and the
// help's texts), so that they name what the tool takes and nothing else.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace kemoasio_tool {

// The completion script for bash or zsh (zsh through its bash completion
// layer); "" for another shell.
std::string completionScript(CLI::App& app, const std::string& shell);

// The manual page, in troff (man(7)).
std::string manPage(CLI::App& app, const std::string& version);

}  // namespace kemoasio_tool

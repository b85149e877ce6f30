// The subcommands. Each cmd_*.cpp adds its own subcommand, with the options
// only it takes, to the tool's command line; main adds the common options,
// parses, and runs the one that was given.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

#include "device/session.h"

namespace kemoasio_tool {

struct Subcommand {
    CLI::App* command;
    // Runs the parsed subcommand with the common options; returns the exit
    // status, or throws a ToolError.
    std::function<int(const SessionOptions& session)> run;
};

Subcommand addDevicesCommand(CLI::App& app);
Subcommand addRecordCommand(CLI::App& app);
Subcommand addPlayCommand(CLI::App& app);
Subcommand addLoopbackCommand(CLI::App& app);
Subcommand addDemoCommand(CLI::App& app);
Subcommand addCompletionCommand(CLI::App& app);

// The subcommands in the order the help lists them.
inline constexpr Subcommand (*kSubcommands[])(CLI::App&) = {addDevicesCommand,  addRecordCommand, addPlayCommand,
                                                            addLoopbackCommand, addDemoCommand,   addCompletionCommand};

}  // namespace kemoasio_tool

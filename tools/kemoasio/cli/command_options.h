// The options that several subcommands share, added to each one's command
// line the same way, so that they read and are checked alike everywhere.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "device/session.h"
#include "device/target.h"

namespace kemoasio_tool {

// What every subcommand takes, listed in each one's --help.
struct CommonOptions {
    SessionOptions session;
    std::string virtualDrivers;
    bool quiet = false;
};
void addCommonOptions(CLI::App* command, CommonOptions& common);

// --model or --device, with --src/--pairs/--inputs when the command takes
// inputs and --dest/--outputs when it plays.
void addDeviceOptions(CLI::App* command, DeviceChoice& choice, bool inputs, bool outputs);

// An option that takes a duration (cli/values.h) into seconds, shown as DURATION.
CLI::Option* addDurationOption(CLI::App* command, const std::string& names, double& seconds,
                               const std::string& description);

// --gain DB of what a command records or plays; the factor it stands for.
void addGainOption(CLI::App* command, double& decibels, const std::string& what);
double gainFactor(double decibels);

// --map LIST: the channel of the file played ("the file", "the --play
// file") that each output channel plays.
void addMapOption(CLI::App* command, std::string& map, const std::string& file);

// --format and --bits of a recording, by name; empty when not given.
void addFormatOptions(CLI::App* command, std::optional<std::string>& container, std::optional<std::string>& bits);

}  // namespace kemoasio_tool

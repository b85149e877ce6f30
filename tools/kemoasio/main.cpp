// kemoasio: record, play and check multichannel interfaces through the
// KemoASIO library, from the command line.
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/errors.h"
#include "base/report.h"
#include "base/tool_output.h"
#include "cli/cli_errors.h"
#include "cli/cli_help.h"
#include "cli/cli_reference.h"
#include "cli/command_options.h"
#include "cli/long_options.h"
#include "commands/commands.h"
#include "device/backend_chatter.h"
#include "engine/stop_signal.h"
#include "files/file_format.h"

#ifndef KEMOASIO_VERSION
#define KEMOASIO_VERSION "unknown"
#endif

using namespace kemoasio_tool;

namespace {

// "kemoasio devics" names the subcommand meant.
int unknownSubcommand(const CLI::App& app, const std::string& typed) {
    std::vector<std::string> names;
    std::string list;
    for (const CLI::App* sub : app.get_subcommands({})) {
        names.push_back(sub->get_name());
        list += (list.empty() ? "" : ", ") + sub->get_name();
    }
    const std::string near = nearestName(typed, names);
    std::fprintf(stderr, "kemoasio: '%s' is not a subcommand%s (subcommands: %s; see kemoasio help)\n", typed.c_str(),
                 near.empty() ? "" : ("; did you mean '" + near + "'?").c_str(), list.c_str());
    return kExitUsage;
}

// CLI11's own ends of a parse (help, version) print and leave; any other
// failure of the command line is one line on stderr and status 2.
int parseFailure(CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
    if (dynamic_cast<const CLI::CallForHelp*>(&e) || dynamic_cast<const CLI::CallForAllHelp*>(&e) ||
        dynamic_cast<const CLI::CallForVersion*>(&e) || dynamic_cast<const CLI::Success*>(&e)) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = app.exit(e, out, err);
        output("%s", out.str().c_str());
        std::fputs(err.str().c_str(), stderr);
        return status;
    }
    // A first word that is no option and no subcommand is a mistyped subcommand.
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands().empty()) return unknownSubcommand(app, argv[1]);
    const std::string topic = app.get_subcommands().empty() ? "" : " " + app.get_subcommands().front()->get_name();
    std::fprintf(stderr, "kemoasio: %s (see kemoasio help%s)\n",
                 explainParseError(app, e, std::vector<std::string>(argv + 1, argv + argc)).c_str(), topic.c_str());
    return kExitUsage;
}

// kemoasio --list-formats
void printFormats() {
    output("Recording (the extension of -o, or --format; --bits):\n");
    for (const auto& w : writableFormats()) {
        std::string bits;
        for (const auto& b : w.bits) bits += (bits.empty() ? "" : ", ") + b;
        output("  %-6s %s\n", w.container.c_str(), bits.c_str());
    }
    output("Playing (any of these, 16-, 24-, 32-bit or float):\n");
    for (const auto& name : readableFormats()) output("  %s\n", name.c_str());
}

// kemoasio help [SUBCOMMAND]
int printHelp(CLI::App& app, const std::string& topic) {
    if (topic.empty()) {
        // The formatter itself: app.help() would show the help subcommand's
        // own usage, the subcommand that was parsed.
        output("%s", app.get_formatter()->make_help(&app, "kemoasio", CLI::AppFormatMode::Normal).c_str());
        return 0;
    }
    for (CLI::App* sub : app.get_subcommands({}))
        if (sub->get_name() == topic) {
            output("%s", sub->help("kemoasio").c_str());
            return 0;
        }
    return unknownSubcommand(app, topic);
}

int run(int argc, char** argv) {
    CLI::App app{
        "kemoasio: record from and play to multichannel audio interfaces through KemoASIO\n"
        "Streams run at 48000 Hz in 256-frame buffers (5.3 ms), in stereo pairs; the tool takes up to 4 "
        "pairs (8 channels) in and 4 out",
        "kemoasio"};
    app.require_subcommand(1);
    // A path such as /data/take.wav is an argument on Windows too; the
    // subcommands inherit this.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("kemoasio ") + KEMOASIO_VERSION);
    app.footer(helpFooter());
    // Before the subcommand is required: the listing ends the parse as --version does.
    app.add_flag_callback(
        "--list-formats",
        [] {
            printFormats();
            throw CLI::Success();
        },
        "List the formats this build records into and plays");
    CommonOptions common;
    addCommonOptions(&app, common);

    CLI::App* helpCmd = app.add_subcommand("help", "Show the help of kemoasio or of one subcommand");
    std::string helpTopic;
    helpCmd->add_option("subcommand", helpTopic, "The subcommand");
    addCommonOptions(helpCmd, common);

    std::vector<Subcommand> subcommands;
    for (const auto add : kSubcommands) {
        Subcommand sub = add(app);
        // The common options may stand before or after the subcommand.
        addCommonOptions(sub.command, common);
        sub.command->footer(helpFooter());
        subcommands.push_back(std::move(sub));
    }

    // The manual page, for the build to generate it (hidden: not for users).
    app.add_flag_callback(
           "--man-page",
           [&app] {
               output("%s", manPage(app, KEMOASIO_VERSION).c_str());
               throw CLI::Success();
           },
           "Print the manual page (troff)")
        ->group("");

    // Long options given by an unambiguous beginning, written out whole.
    std::vector<std::string> completed = completeLongOptions(app, std::vector<std::string>(argv + 1, argv + argc));
    std::vector<char*> args{argv[0]};
    for (auto& arg : completed) args.push_back(arg.data());
    try {
        app.parse(static_cast<int>(args.size()), args.data());
    } catch (const CLI::ParseError& e) {
        return parseFailure(app, e, static_cast<int>(args.size()), args.data());
    }
    if (helpCmd->parsed()) return printHelp(app, helpTopic);
    setQuiet(common.quiet);
    if (!common.virtualDrivers.empty()) common.session.virtualDrivers = common.virtualDrivers;
    if (!common.session.log) silenceBackendChatter();
    for (const Subcommand& sub : subcommands)
        if (sub.command->parsed()) return sub.run(common.session);
    return kExitUsage;
}

// The status of a whole run, whatever ends it.
int statusOfRun(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const ToolError& e) {
        flushOutput();
        std::fprintf(stderr, "kemoasio: %s\n", e.what());
        return e.status();
    } catch (const std::exception& e) {
        flushOutput();
        std::fprintf(stderr, "kemoasio: unexpected failure: %s\n", e.what());
        return kExitFailure;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything can load a driver that prints.
    keepStdoutForTool();
    // From the start, so that Ctrl-C during the setup also ends in a clean stop.
    installStopHandler();
    // Every file is closed once the run has returned.
    endProcess(statusOfRun(argc, argv));
}

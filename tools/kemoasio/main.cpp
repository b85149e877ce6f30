// kemoasio: record, play and check multichannel interfaces through the
// KemoASIO library, from the command line.
#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "audio_file.h"
#include "backend_chatter.h"
#include "cli_help.h"
#include "commands.h"
#include "errors.h"
#include "models.h"
#include "report.h"
#include "stop_signal.h"

#ifndef KEMOASIO_VERSION
#define KEMOASIO_VERSION "unknown"
#endif

using namespace kemoasio_tool;

namespace {

std::vector<std::string> modelNames() {
    std::vector<std::string> names;
    for (const auto& m : knownModels()) names.emplace_back(m.key);
    return names;
}

// What every subcommand takes, listed in each one's --help.
struct CommonOptions {
    SessionOptions session;
    std::string virtualDrivers;
    bool quiet = false;
};

void addCommonOptions(CLI::App* command, CommonOptions& common) {
    command->add_option("--virtual", common.virtualDrivers,
                        "Run on the virtual drivers: a preset by name (ftu, traveler, travelermk3, 4pre, usbpre, "
                        "usbpre2, generic-loopback, studio) or a description file");
    command->add_flag("--log", common.session.log,
                      "Print the library's log lines and the audio back end's own messages on stderr");
    command->add_flag("-q,--quiet", common.quiet, "No progress line and no summary on stderr (errors still show)");
    command->add_option("--jack-name", common.session.jackName,
                        "The JACK client name of the stream's ports, NAME:in_0, NAME:out_0... (default kemoasio)");
}

void addDeviceOptions(CLI::App* command, DeviceChoice& choice, bool inputs, bool outputs) {
    command->add_option("--model", choice.model, "A known model")->check(oneOf(modelNames(), "model"));
    command->add_option("--device", choice.device, "A generic device by its number in 'kemoasio devices'");
    if (inputs) {
        command
            ->add_option("--src", choice.src,
                         "Inputs of a model: mic (default), line, spdif, aesebu; "
                         "of a generic device: mic (default), line, digital")
            ->check(oneOf({"mic", "line", "spdif", "aesebu", "digital"}, "source"));
        command->add_option("--pairs", choice.pairs,
                            "Input pairs of a model, counted within its source (mic 3-4 of a model whose mic "
                            "inputs start at device input 9 is device inputs 11-12; 'kemoasio devices' shows where "
                            "each source lies): 1-2 (default), 3-4, 1-2,3-4 or all (loopback: one pair)");
        command->add_option("--inputs", choice.inputs,
                            "Input channels of a generic device, e.g. 1,2 or 1-4 (default 1,2)");
    }
    if (outputs) {
        command
            ->add_option("--dest", choice.dest,
                         "Outputs of a model: analog12, analog14, analog16, analog18, spdif, ac3, aesebu "
                         "(default: analog for the file's channels); of a generic device: analog (default), digital")
            ->check(
                oneOf({"analog12", "analog14", "analog16", "analog18", "spdif", "ac3", "aesebu", "analog", "digital"},
                      "destination"));
        command->add_option("--outputs", choice.outputs, "Output channels of a generic device (default 1,2,...)");
    }
}

void addFormatOptions(CLI::App* command, std::string& container, std::string& bits) {
    command
        ->add_option("--format", container,
                     "File format: wav (default; becomes RF64 by itself before passing 4 GiB), flac, w64, rf64")
        ->check(oneOf(containerNames(), "format"));
    command->add_option("--bits", bits, "Samples: 16, 24, 32 (default) or float; FLAC takes 16 or 24")
        ->check(oneOf(bitsNames(), "sample format"));
}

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

}  // namespace

int main(int argc, char** argv) {
    // From the start, so that Ctrl-C during the setup also ends in a clean stop.
    installStopHandler();
    try {
        CLI::App app{"kemoasio: record from and play to multichannel audio interfaces through KemoASIO", "kemoasio"};
        app.require_subcommand(1);
        app.set_version_flag("--version", std::string("kemoasio ") + KEMOASIO_VERSION);
        app.footer(helpFooter());
        CommonOptions common;
        addCommonOptions(&app, common);

        CLI::App* helpCmd = app.add_subcommand("help", "Show the help of kemoasio or of one subcommand");
        std::string helpTopic;
        helpCmd->add_option("subcommand", helpTopic, "The subcommand");
        addCommonOptions(helpCmd, common);

        bool json = false;
        CLI::App* devices = app.add_subcommand(
            "devices", "List every device: channels, stream settings, latencies, and the known models found");
        devices->add_flag("--json", json, "Print the list as JSON");

        RecordOptions record;
        std::optional<double> seconds;
        double secondsValue = 0;
        std::string recordContainer = "wav";
        std::string recordBits = "32";
        CLI::App* recordCmd =
            app.add_subcommand("record", "Record input pairs into audio files (WAV, FLAC, W64, RF64) or to stdout");
        addDeviceOptions(recordCmd, record.device, true, true);
        CLI::Option* secondsOption =
            recordCmd->add_option("--seconds", secondsValue, "How long to record (default: until Ctrl-C)");
        recordCmd->add_option("-o,--output", record.output,
                              "The file, '-' for stdout (several pairs: one file per pair, "
                              "named after it, unless --one-file)");
        recordCmd->add_flag("--one-file", record.oneFile, "All pairs in one multichannel file");
        addFormatOptions(recordCmd, recordContainer, recordBits);
        recordCmd->add_option("--play", record.play,
                              "Play this file ('-' for stdin) to --dest while recording; any rate, any format");

        PlayOptions play;
        CLI::App* playCmd =
            app.add_subcommand("play",
                               "Play an audio file (any format libsndfile reads, any rate: resampled to 48000 Hz) to a "
                               "destination's pairs");
        playCmd->add_option("file", play.file, "The file, '-' for stdin")->required();
        addDeviceOptions(playCmd, play.device, false, true);

        LoopbackOptions loopback;
        CLI::App* loopbackCmd = app.add_subcommand(
            "loopback",
            "Play a known pattern to an output pair, find it on an input pair, report latency and bit-exactness");
        addDeviceOptions(loopbackCmd, loopback.device, true, true);
        loopbackCmd->add_option("--out-pair", loopback.device.outPair,
                                "The output pair of a model that carries the pattern: 1-2 (default), 3-4, ...");
        loopbackCmd->add_option("--wait", loopback.waitSeconds,
                                "Run the stream this many seconds before the first pattern, to connect ports");
        loopbackCmd->add_option("--repeat", loopback.repeat,
                                "Measure this many times (default 1); 0 measures until Ctrl-C");

        DemoOptions demo;
        CLI::App* demoCmd = app.add_subcommand(
            "demo", "Record mic 1-2 of the virtual Fast Track Ultra for 2 s while playing a tone; writes demo.wav");
        demoCmd->add_option("-o,--output", demo.output, "The WAV file (default demo.wav)");

        // The common options may stand before or after the subcommand.
        for (CLI::App* sub : {devices, recordCmd, playCmd, loopbackCmd, demoCmd}) {
            addCommonOptions(sub, common);
            sub->footer(helpFooter());
        }

        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            return app.exit(e);
        } catch (const CLI::CallForAllHelp& e) {
            return app.exit(e);
        } catch (const CLI::CallForVersion& e) {
            return app.exit(e);
        } catch (const CLI::ParseError& e) {
            // A first word that is no option and no subcommand is a mistyped subcommand.
            if (argc > 1 && argv[1][0] != '-' && app.get_subcommands().empty()) return unknownSubcommand(app, argv[1]);
            std::fprintf(stderr, "kemoasio: %s (see kemoasio help %s)\n", e.what(),
                         app.get_subcommands().empty() ? "" : app.get_subcommands().front()->get_name().c_str());
            return kExitUsage;
        }
        if (helpCmd->parsed()) {
            if (helpTopic.empty()) {
                std::printf("%s", app.help().c_str());
                return 0;
            }
            for (CLI::App* sub : app.get_subcommands({}))
                if (sub->get_name() == helpTopic) {
                    std::printf("%s", sub->help("kemoasio").c_str());
                    return 0;
                }
            return unknownSubcommand(app, helpTopic);
        }
        setQuiet(common.quiet);
        if (!common.virtualDrivers.empty()) common.session.virtualDrivers = common.virtualDrivers;
        if (!common.session.log) silenceBackendChatter();
        const SessionOptions& session = common.session;
        if (secondsOption->count() > 0) seconds = secondsValue;

        if (devices->parsed()) return runDevices(session, json);
        if (recordCmd->parsed()) {
            record.session = session;
            record.seconds = seconds;
            record.format = {containerByName(recordContainer), bitsByName(recordBits)};
            return runRecord(record);
        }
        if (playCmd->parsed()) {
            play.session = session;
            return runPlay(play);
        }
        if (loopbackCmd->parsed()) {
            loopback.session = session;
            return runLoopback(loopback);
        }
        if (demoCmd->parsed()) {
            demo.session = session;
            return runDemo(demo);
        }
        return kExitUsage;
    } catch (const ToolError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "kemoasio: %s\n", e.what());
        return e.status();
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "kemoasio: unexpected failure: %s\n", e.what());
        return kExitFailure;
    }
}

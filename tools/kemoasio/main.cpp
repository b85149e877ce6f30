// kemoasio: record, play and check multichannel interfaces through the
// KemoASIO library, from the command line.
#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "errors.h"
#include "models.h"
#include "stop_signal.h"

using namespace kemoasio_tool;

namespace {

void addDeviceOptions(CLI::App* command, DeviceChoice& choice, bool inputs, bool outputs) {
    command->add_option("--model", choice.model, "A known model: " + modelKeys());
    command->add_option("--device", choice.device, "A generic device by its number in 'kemoasio devices'");
    if (inputs) {
        command->add_option("--src", choice.src,
                            "Inputs of a model: mic (default), line, spdif, aesebu; "
                            "of a generic device: mic (default), line, digital");
        command->add_option("--pairs", choice.pairs,
                            "Input pairs of a model's source: 1-2 (default), 3-4, 1-2,3-4 or all (loopback: one pair)");
        command->add_option("--inputs", choice.inputs,
                            "Input channels of a generic device, e.g. 1,2 or 1-4 (default 1,2)");
    }
    if (outputs) {
        command->add_option("--dest", choice.dest,
                            "Outputs of a model: analog12, analog14, analog16, analog18, spdif, "
                            "ac3, aesebu (default: analog for the file's channels); "
                            "of a generic device: analog (default), digital");
        command->add_option("--outputs", choice.outputs, "Output channels of a generic device (default 1,2,...)");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // From the start, so that Ctrl-C during the setup also ends in a clean stop.
    installStopHandler();
    try {
        CLI::App app{"kemoasio: record from and play to multichannel audio interfaces through KemoASIO"};
        app.require_subcommand(1);
        SessionOptions session;
        std::string virtualDrivers;
        app.add_option("--virtual", virtualDrivers,
                       "Use the virtual drivers: a preset by name (ftu, traveler, 4pre, ..., generic-loopback, studio) "
                       "or a description file");
        app.add_flag("--log", session.log, "Print the library's log lines on stderr");

        bool json = false;
        CLI::App* devices = app.add_subcommand("devices", "List every device, its channels and the known models found");
        devices->add_flag("--json", json, "Print the list as JSON");

        RecordOptions record;
        std::optional<double> seconds;
        double secondsValue = 0;
        CLI::App* recordCmd = app.add_subcommand("record", "Record input pairs to 32-bit 48000 Hz WAV files");
        addDeviceOptions(recordCmd, record.device, true, true);
        CLI::Option* secondsOption =
            recordCmd->add_option("--seconds", secondsValue, "How long to record (default: until Ctrl-C)");
        recordCmd->add_option("-o,--output", record.output,
                              "The WAV file (several pairs: one file per pair, "
                              "named after it, unless --one-file)");
        recordCmd->add_flag("--one-file", record.oneFile, "All pairs in one multichannel file");
        recordCmd->add_option("--play", record.play, "Play this 16-bit 48000 Hz WAV file to --dest while recording");

        PlayOptions play;
        CLI::App* playCmd = app.add_subcommand("play", "Play a 16-bit 48000 Hz WAV file to a destination's pairs");
        playCmd->add_option("file", play.file, "The WAV file")->required();
        addDeviceOptions(playCmd, play.device, false, true);

        LoopbackOptions loopback;
        CLI::App* loopbackCmd = app.add_subcommand(
            "loopback",
            "Play a known pattern to an output pair, find it on an input pair, report latency and bit-exactness");
        addDeviceOptions(loopbackCmd, loopback.device, true, true);
        loopbackCmd->add_option("--out-pair", loopback.device.outPair,
                                "The output pair of a model that carries the pattern: 1-2 (default), 3-4, ...");

        DemoOptions demo;
        CLI::App* demoCmd = app.add_subcommand(
            "demo", "Record mic 1-2 of the virtual Fast Track Ultra for 2 s while playing a tone; writes demo.wav");
        demoCmd->add_option("-o,--output", demo.output, "The WAV file (default demo.wav)");

        // --virtual and --log may stand before or after the subcommand.
        for (CLI::App* sub : {devices, recordCmd, playCmd, loopbackCmd, demoCmd}) sub->fallthrough();

        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            return app.exit(e);
        } catch (const CLI::CallForAllHelp& e) {
            return app.exit(e);
        } catch (const CLI::ParseError& e) {
            std::fprintf(stderr, "kemoasio: %s (see kemoasio --help)\n", e.what());
            return kExitUsage;
        }
        if (!virtualDrivers.empty()) session.virtualDrivers = virtualDrivers;
        if (secondsOption->count() > 0) seconds = secondsValue;

        if (devices->parsed()) return runDevices(session, json);
        if (recordCmd->parsed()) {
            record.session = session;
            record.seconds = seconds;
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

/*
 * Declares options on a CLI11 command and ties each one to a variable of the caller. The add
 * functions read no values themselves: CLI11 writes into the variables when it parses, so what is
 * passed by reference has to outlive that parse. Text from a fixed set of names is refused by
 * oneOf while parsing, durations and gains are rewritten as numbers by the validators of
 * values.cpp, and lists such as --pairs or --map have no validator attached.
 */
#include "cli/command_options.h"

#include <cmath>
#include <vector>

#include "cli/cli_help.h"
#include "cli/values.h"
#include "device/models.h"
#include "files/audio_file.h"

namespace kemoasio_tool {
namespace {

// Copies the keys into strings of their own. oneOf copies the list again into its validator, so
// the temporary vector made for --model may go as soon as the option is added.
std::vector<std::string> modelNames() {
    std::vector<std::string> names;
    for (const auto& m : knownModels()) names.emplace_back(m.key);
    return names;
}

}  // namespace

// An option that is not given leaves its variable alone, so the defaults are those of the struct:
// quiet, for one, stays false.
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

// inputs and outputs decide which options exist at all: for a command added with outputs false,
// --dest is an unknown option to CLI11, not an ignored one. Nothing here demands --model or
// --device or keeps the two apart; choice simply holds whatever was given.
void addDeviceOptions(CLI::App* command, DeviceChoice& choice, bool inputs, bool outputs) {
    command->add_option("--model", choice.model, "A known model")->check(oneOf(modelNames(), "model"));
    command->add_option(
        "--device", choice.device,
        "A generic device by its number in 'kemoasio devices' (counted from 1, as the deviceNumber of the library's "
        "generic setup record), its name, or a part of its name that only it has; may be left out when there is "
        "one device");
    if (inputs) {
        // The names of models and of generic devices are accepted together, because the validator
        // sees only its own text and not --model or --device. "digital" therefore passes beside
        // --model too, and passing here does not mean that the chosen device has that source.
        // --dest below works the same way.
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
                            "Input channels of a generic device, e.g. 1,2 or 1-4 (default 1,2); record takes one "
                            "channel too (--inputs 3), recorded alone into a mono file");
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

CLI::Option* addDurationOption(CLI::App* command, const std::string& names, double& seconds,
                               const std::string& description) {
    // transform() is needed here: with check() CLI11 would drop the validator's rewriting and then
    // fail to convert "1:30" to a double, while this way it converts "90". The option is returned
    // so that the caller can go on configuring it.
    return command->add_option(names, seconds, description)->transform(durationValue())->type_name("DURATION");
}

void addGainOption(CLI::App* command, double& decibels, const std::string& what) {
    // The variable receives decibels, not a factor: "-6dB" arrives as -6 and has to go through
    // gainFactor before samples are multiplied by it.
    command
        ->add_option("--gain", decibels,
                     "Gain in dB of " + what +
                         " (-6, +3.5; default 0): samples pushed past full scale saturate and "
                         "count as clips")
        ->transform(decibelsValue())
        ->type_name("DB");
}

// An amplitude ratio, hence the division by 20: 0 dB gives 1, +20 dB gives 10 and -6 dB about
// 0.501. Over the -100 to +60 dB that decibelsValue lets through, the factor runs from 0.00001 to
// 1000.
double gainFactor(double decibels) { return std::pow(10.0, decibels / 20.0); }

// file only goes into the help text. The list reaches map as typed, so its entries are neither
// counted nor checked for range while CLI11 parses.
void addMapOption(CLI::App* command, std::string& map, const std::string& file) {
    command
        ->add_option("--map", map,
                     "The channel of " + file +
                         " that each output channel plays, in the order of the outputs, 1-based, 0 for "
                         "silence: 1,1 plays a mono file's channel on both outputs of a pair, 2,1 swaps a pair, 1,0 "
                         "plays on the left only; one entry per output channel (of --dest or --outputs when given), "
                         "an even number, up to 8 (default: the file's channels in order)")
        ->type_name("LIST");
}

// The help offers the containers this build writes (writableContainers()),
// WAV, which libsndfile always writes, first.
void addFormatOptions(CLI::App* command, std::optional<std::string>& container, std::optional<std::string>& bits) {
    // Each name brings its own leading comma, because the list is appended straight after the
    // closing bracket of the WAV text: with flac and wav writable it is ", flac", and with wav
    // alone it is empty.
    std::string others;
    for (const auto& name : writableContainers())
        if (name != "wav") others += ", " + name;
    command
        ->add_option("--format", container,
                     "File format, which the file's extension sets: wav (default; 16-bit mono or stereo with the "
                     "plain header, up to 4 GiB; otherwise extensible, becoming RF64 by itself before passing 4 GiB)" +
                         others)
        ->check(oneOf(writableContainers(), "format"));
    // Only the wording depends on FLAC. The names accepted are bitsNames() either way, and --bits
    // is not compared with --format here.
    const std::string bitsHelp = writes("flac")
                                     ? "Samples: 16, 24, 32 (default; FLAC: 24) or float; FLAC takes 16 or 24"
                                     : "Samples: 16, 24, 32 (default) or float";
    command->add_option("--bits", bits, bitsHelp)->check(oneOf(bitsNames(), "sample format"));
}

}  // namespace kemoasio_tool

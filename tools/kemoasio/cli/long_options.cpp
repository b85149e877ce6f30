/*
 * Completes shortened long options by walking the arguments once from left to right. The walk
 * carries two pieces of state: the command whose options apply, and whether the next argument is
 * an option's value. Both have to follow the way CLI11 will read the same line, or a value could
 * be taken for an option and rewritten. The names come from the CLI::App itself, so its
 * subcommands and options must be set up before the call.
 */
#include "cli/long_options.h"

#include "base/errors.h"

namespace kemoasio_tool {
namespace {

// The option of command named exactly so ("--seconds"), or null.
const CLI::Option* optionNamed(const CLI::App& command, const std::string& name) {
    for (const CLI::Option* option : command.get_options())
        for (const auto& l : option->get_lnames())
            if ("--" + l == name) return option;
    return nullptr;
}

// A flag has an expected minimum of 0. Null counts as taking no value, so an unknown option does
// not claim the argument after it.
bool takesValue(const CLI::Option* option) { return option != nullptr && option->get_expected_min() > 0; }

}  // namespace

std::vector<std::string> longOptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options())
        for (const auto& l : option->get_lnames()) names.push_back("--" + l);
    return names;
}

std::vector<std::string> completeLongOptions(const CLI::App& app, const std::vector<std::string>& args) {
    std::vector<std::string> out;
    // Moves to a subcommand at the first word that names one and then stays there, since words are
    // looked up only while this is still the tool. Options before that word are completed from the
    // tool's names, later ones from the subcommand's.
    const CLI::App* command = &app;
    bool valueNext = false;  // the argument is the value of the option before it
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Tested before anything else, so that a value is kept even when it looks like an option:
        // in "--device --sec", "--sec" passes through untouched as the device.
        if (valueNext) {
            valueNext = false;
            out.push_back(arg);
            continue;
        }
        if (arg == "--") {
            out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        if (arg.rfind("--", 0) == 0) {
            const size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            const std::string value = equals == std::string::npos ? std::string() : arg.substr(equals);
            const CLI::Option* option = optionNamed(*command, name);
            std::string whole = name;
            // A whole name skips this search, so it is never ambiguous, even when a longer name
            // begins with it.
            if (option == nullptr) {
                std::vector<std::string> fits;
                for (const auto& candidate : longOptionNames(*command))
                    if (candidate.rfind(name, 0) == 0) fits.push_back(candidate);
                if (fits.size() > 1) {
                    std::string list;
                    for (const auto& f : fits) list += (list.empty() ? "" : ", ") + f;
                    const std::string where = command == &app ? "kemoasio" : command->get_name();
                    const std::string help = command == &app ? "kemoasio help" : "kemoasio help " + where;
                    throw usageError("'" + name + "' is the beginning of several options of " + where + ": " + list +
                                     "; give more of the name (see " + help + ")");
                }
                if (fits.size() == 1) {
                    whole = fits.front();
                    option = optionNamed(*command, whole);
                }
            }
            // value still holds its "=": where --seconds is the only fit, "--sec=5" becomes
            // "--seconds=5", and valueNext stays false because the value is already attached.
            out.push_back(whole + value);
            valueNext = equals == std::string::npos && takesValue(option);
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            // A short option: its value follows unless it is attached (-d5).
            const CLI::Option* option = nullptr;
            for (const CLI::Option* o : command->get_options())
                for (const auto& s : o->get_snames())
                    if (arg == "-" + s) option = o;
            // "-d5" equals no short name, so option stays null and the next argument is read
            // normally. A bare "-d" that takes a value claims the next argument.
            valueNext = takesValue(option);
            out.push_back(arg);
            continue;
        }
        // A word: the subcommand, when it names one (only the tool has them).
        if (command == &app)
            for (const CLI::App* sub : app.get_subcommands({}))
                if (sub->get_name() == arg) command = sub;
        out.push_back(arg);
    }
    return out;
}

}  // namespace kemoasio_tool

#include "cli/cli_errors.h"

#include <vector>

#include "cli/cli_help.h"
#include "cli/long_options.h"

namespace kemoasio_tool {
namespace {

// The parsed subcommand, or the tool itself when none was reached.
CLI::App& where(CLI::App& app) { return app.get_subcommands().empty() ? app : *app.get_subcommands().front(); }

std::string nameOf(const CLI::App& command) { return command.get_parent() ? command.get_name() : "kemoasio"; }

std::vector<std::string> optionNames(const CLI::App& command) {
    std::vector<std::string> names = longOptionNames(command);
    for (const CLI::Option* option : command.get_options())
        for (const auto& s : option->get_snames()) names.push_back("-" + s);
    return names;
}

std::string unexpected(CLI::App& command) {
    const std::vector<std::string> extras = command.remaining();
    for (const auto& extra : extras) {
        if (extra.size() < 2 || extra[0] != '-') continue;
        const std::string option = extra.substr(0, extra.find('='));
        // A one-letter option is too short to guess from.
        const std::string near = option.size() > 2 ? nearestName(option, optionNames(command)) : std::string();
        return "unknown option '" + option + "' for " + nameOf(command) +
               (near.empty() ? std::string() : "; did you mean '" + near + "'?");
    }
    return "unexpected argument '" + (extras.empty() ? std::string() : extras.front()) + "' for " + nameOf(command);
}

// The option of the command that an argument names ("--model", "-o",
// "--one-file=x"), or null.
const CLI::Option* optionOf(const CLI::App& command, const std::string& arg) {
    const std::string name = arg.substr(0, arg.find('='));
    for (const CLI::Option* option : command.get_options()) {
        for (const auto& l : option->get_lnames())
            if (name == "--" + l) return option;
        for (const auto& s : option->get_snames())
            if (name == "-" + s) return option;
    }
    return nullptr;
}

// CLI11 refused the number of values an option got: given twice, or given
// without its value at the end of the line (it stops before storing either).
std::string mismatch(const CLI::App& command, const std::vector<std::string>& args) {
    for (const CLI::Option* option : command.get_options())
        if (option->get_expected_max() == 1 && option->count() > 1)
            return option->get_name() + " is given more than once";
    int seen = 0;
    const CLI::Option* last = nullptr;
    for (const auto& arg : args)
        if (const CLI::Option* option = optionOf(command, arg)) {
            if (option == last && option->get_expected_max() == 1 && ++seen > 1)
                return option->get_name() + " is given more than once";
            if (option != last) seen = 1;
            last = option;
        }
    if (!args.empty())
        if (const CLI::Option* option = optionOf(command, args.back());
            option != nullptr && option->get_expected_min() > 0 && args.back().find('=') == std::string::npos)
            return option->get_name() + " needs a value";
    return {};
}

// A flag given a value (--one-file=x): CLI11 cannot make a flag of it.
std::string flagWithValue(const CLI::App& command, const std::vector<std::string>& args) {
    for (const auto& arg : args)
        if (const size_t equals = arg.find('='); equals != std::string::npos)
            if (const CLI::Option* option = optionOf(command, arg);
                option != nullptr && option->get_expected_min() == 0)
                return option->get_name() + " takes no value, not '" + arg.substr(equals + 1) + "'";
    return {};
}

}  // namespace

std::string explainParseError(CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& args) {
    CLI::App& command = where(app);
    std::string text;
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) return unexpected(command);
    if (dynamic_cast<const CLI::ConversionError*>(&error)) text = flagWithValue(command, args);
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) text = mismatch(command, args);
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        if (app.get_subcommands().empty()) {
            std::string list;
            for (const CLI::App* sub : app.get_subcommands({})) list += (list.empty() ? "" : ", ") + sub->get_name();
            return "give a subcommand: " + list;
        }
        for (const CLI::Option* option : command.get_options())
            if (option->get_required() && option->count() == 0)
                return nameOf(command) + " needs its " + option->get_name() + " argument";
    }
    // A validator's refusal (ValidationError) is already in the tool's words.
    return text.empty() ? error.what() : text;
}

}  // namespace kemoasio_tool

#include "cli/cli_errors.h"

#include <regex>
#include <vector>

#include "cli/cli_help.h"

namespace kemoasio_tool {
namespace {

// The parsed subcommand, or the tool itself when none was reached.
CLI::App& where(CLI::App& app) { return app.get_subcommands().empty() ? app : *app.get_subcommands().front(); }

std::string nameOf(const CLI::App& command) { return command.get_parent() ? command.get_name() : "kemoasio"; }

std::vector<std::string> optionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        for (const auto& l : option->get_lnames()) names.push_back("--" + l);
        for (const auto& s : option->get_snames()) names.push_back("-" + s);
    }
    return names;
}

// What an option's value has to be, for "--seconds takes a number".
std::string whatItTakes(const CLI::Option& option) {
    if (option.get_expected_min() == 0) return "no value";
    const std::string type = option.get_type_name();
    if (type == "FLOAT") return "a number";
    if (type == "INT" || type == "UINT") return "a whole number";
    return "a value";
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

}  // namespace

std::string explainParseError(CLI::App& app, const CLI::ParseError& error) {
    CLI::App& command = where(app);
    const std::string text = error.what();
    std::smatch m;
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) return unexpected(command);
    if (dynamic_cast<const CLI::ConversionError*>(&error) &&
        std::regex_match(text, m, std::regex("Could not convert: (\\S+) = (.*)"))) {
        const CLI::Option* option = command.get_option_no_throw(m[1]);
        return m[1].str() + " takes " + (option ? whatItTakes(*option) : "another value") + ", not '" + m[2].str() +
               "'";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        if (std::regex_match(text, m, std::regex("(\\S+): At Most .*"))) return m[1].str() + " is given more than once";
        if (std::regex_match(text, m, std::regex("(\\S+): [0-9]+ required .* missing")))
            return m[1].str() + " needs a value";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        if (text == "A subcommand is required") {
            std::string list;
            for (const CLI::App* sub : app.get_subcommands({})) list += (list.empty() ? "" : ", ") + sub->get_name();
            return "give a subcommand: " + list;
        }
        if (std::regex_match(text, m, std::regex("(\\S+) is required")))
            return nameOf(command) + " needs its " + m[1].str() + " argument";
    }
    return text;
}

}  // namespace kemoasio_tool

// kemoasio completion bash|zsh: the completion script of the tool's command
// line, generated from it, for the shell to source.
#include <memory>
#include <string>

#include "base/tool_output.h"
#include "cli/cli_help.h"
#include "cli/cli_reference.h"
#include "commands/commands.h"

namespace kemoasio_tool {

Subcommand addCompletionCommand(CLI::App& app) {
    auto shell = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(
        "completion",
        "Print the shell completion script of kemoasio for bash or zsh: source <(kemoasio completion bash)");
    command->add_option("shell", *shell, "bash or zsh")->required()->check(oneOf({"bash", "zsh"}, "shell"));
    // The script is made when the command runs, from the whole command line.
    return {command, [&app, shell](const SessionOptions&) {
                output("%s", completionScript(app, *shell).c_str());
                flushOutput();
                return 0;
            }};
}

}  // namespace kemoasio_tool

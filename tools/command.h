// zo3-tool's subcommands. Each one lives in its own source file and
// registers itself with ZO3_TOOL_COMMAND.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zo3::tool {

using CommandArgs = std::vector<std::string>;
// Runs the subcommand with the arguments after its name; returns the exit code.
using CommandFunction = int (*)(const CommandArgs& args);

struct Command {
    const char* name;
    const char* usage;    // the argument synopsis after the name
    const char* summary;  // one line for the overview
    CommandFunction run;
};

struct CommandRegistrar {
    explicit CommandRegistrar(const Command& command);
};

const std::vector<Command>& commands();

// Runs a command's work: a DataError it throws becomes "zo3-tool: MESSAGE" on
// standard error, and output that cannot be written is an error too. Returns
// the exit code, 0 or 1.
int reportingFailures(const std::function<void()>& work);

}  // namespace zo3::tool

#define ZO3_TOOL_COMMAND(identifier, name, usage, summary, function) \
    static const ::zo3::tool::CommandRegistrar identifier##Registrar(  \
        ::zo3::tool::Command{name, usage, summary, function})

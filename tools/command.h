// zo3-tool's subcommands. Each one lives in its own source file and
// registers itself with ZO3_TOOL_COMMAND.
#pragma once

#include <functional>
#include <stdexcept>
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

// Every command ends with one of these.
constexpr int kExitSuccess = 0;
constexpr int kExitRefused = 1;  // an input (file, script, data) the command cannot use
constexpr int kExitUsage = 2;    // a command line the command cannot use

// A command line the command cannot use: "zo3-tool COMMAND: MESSAGE" on
// standard error, exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs a command with its arguments, reporting every failure in one place:
// UsageError exits with 2, DataError and ScriptError (with the script's
// FILE:LINE:COLUMN), running out of memory and any other std::exception with
// 1, each as "zo3-tool COMMAND: ..." on standard error; standard output that
// cannot be written is refused too.
int runCommand(const Command& command, const CommandArgs& args);

// Runs a command's work and returns 0; its failures go to runCommand's
// reporter.
int reportingFailures(const std::function<void()>& work);

}  // namespace zo3::tool

#define ZO3_TOOL_COMMAND(identifier, name, usage, summary, function) \
    static const ::zo3::tool::CommandRegistrar identifier##Registrar(  \
        ::zo3::tool::Command{name, usage, summary, function})

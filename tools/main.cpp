// zo3-tool: inspects and makes the show's files, renders and captures it.
#include "tools/command.h"

#include "resources/data_error.h"
#include "script/error.h"
#include "zo3_version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace zo3::tool {
namespace {

std::vector<Command>& registry() {
    static std::vector<Command> all;
    return all;
}

void printUsage(std::FILE* out) {
    std::fprintf(out, "usage: zo3-tool COMMAND [ARGS...]\n       zo3-tool --version\n\ncommands:\n");
    std::vector<Command> sorted = commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const Command& command : sorted) {
        std::fprintf(out, "  %s %s\n      %s\n", command.name, command.usage, command.summary);
    }
    std::fprintf(out,
                 "\n'zo3-tool COMMAND --help' shows one command's usage.\n"
                 "\nFailures are one line on standard error, \"zo3-tool COMMAND: ...\"; a\n"
                 "picture-language error names FILE:LINE:COLUMN. Exit codes: 0 done,\n"
                 "1 an input (file, script, data) refused, 2 a command line not understood.\n");
}

}  // namespace

CommandRegistrar::CommandRegistrar(const Command& command) { registry().push_back(command); }

const std::vector<Command>& commands() { return registry(); }

int reportingFailures(const std::function<void()>& work) {
    work();
    return kExitSuccess;
}

int runCommand(const Command& command, const CommandArgs& args) {
    const std::string prefix = std::string("zo3-tool ") + command.name + ": ";
    int code = kExitSuccess;
    try {
        code = command.run(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s%s\n", prefix.c_str(), e.what());
        return kExitUsage;
    } catch (const ScriptError& e) {
        std::fflush(stdout);
        std::fputs((prefix + e.located()).c_str(), stderr);
        return kExitRefused;
    } catch (const DataError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s%s\n", prefix.c_str(), e.what());
        return kExitRefused;
    } catch (const std::bad_alloc&) {
        // Whatever was being made did not fit: one line, not an abort.
        std::fprintf(stderr, "%sout of memory\n", prefix.c_str());
        return kExitRefused;
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%sstandard output: cannot be written\n", prefix.c_str());
        return kExitRefused;
    }
    return code;
}

}  // namespace zo3::tool

int main(int argc, char** argv) {
    using namespace zo3::tool;
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printUsage(stdout);
        return 0;
    }
    if (name == "--version") {
        std::printf("zo3-tool %s\n", ZO3_VERSION);
        return 0;
    }
    for (const Command& command : commands()) {
        if (name != command.name) continue;
        CommandArgs args(argv + 2, argv + argc);
        if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
            std::printf("usage: zo3-tool %s %s\n  %s\n", command.name, command.usage,
                        command.summary);
            return 0;
        }
        return runCommand(command, args);
    }
    std::fprintf(stderr, "zo3-tool: unknown command '%s' (try 'zo3-tool --help')\n",
                 name.c_str());
    return 2;
}

// zo3-tool: inspects and makes the show's files, renders and captures it.
#include "tools/command.h"

#include "zo3_version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zo3::tool {
namespace {

// Sorts a copy, so the list that commands() keeps stays in its own order; strcmp compares the text
// of the names, where a plain < on them would compare addresses.
void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: zo3-tool COMMAND [ARGS...]\n       zo3-tool --version\n\ncommands:\n");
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
}  // namespace zo3::tool

int main(int argc, char** argv) {
    using namespace zo3::tool;
    // A call without a command is a command line not understood, so the usage goes to standard
    // error with 2. Help that was asked for goes to standard output with 0 and can be piped.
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
        // Skips the program's and the command's own names: "zo3-tool music a.it" leaves {"a.it"}.
        // With argc at least 2 here, the range is at worst empty.
        CommandArgs args(argv + 2, argv + argc);
        // Help counts just as the first argument; further along it is handed to the command like
        // any other word.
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

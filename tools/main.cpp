// zo3-tool: inspects and makes the show's files, renders and captures it.
#include "tools/command.h"

#include "resources/data_error.h"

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
    std::fprintf(out, "usage: zo3-tool COMMAND [ARGS...]\n\ncommands:\n");
    std::vector<Command> sorted = commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const Command& command : sorted) {
        std::fprintf(out, "  %s %s\n      %s\n", command.name, command.usage, command.summary);
    }
    std::fprintf(out, "\n'zo3-tool COMMAND --help' shows one command's usage.\n");
}

}  // namespace

CommandRegistrar::CommandRegistrar(const Command& command) { registry().push_back(command); }

const std::vector<Command>& commands() { return registry(); }

int reportingFailures(const std::function<void()>& work) {
    try {
        work();
    } catch (const DataError& e) {
        std::fprintf(stderr, "zo3-tool: %s\n", e.what());
        return 1;
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "zo3-tool: standard output: cannot be written\n");
        return 1;
    }
    return 0;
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
    for (const Command& command : commands()) {
        if (name != command.name) continue;
        CommandArgs args(argv + 2, argv + argc);
        if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
            std::printf("usage: zo3-tool %s %s\n  %s\n", command.name, command.usage,
                        command.summary);
            return 0;
        }
        try {
            return command.run(args);
        } catch (const std::bad_alloc&) {
            // Whatever was being made did not fit: one line, not an abort.
            std::fprintf(stderr, "zo3-tool: %s: out of memory\n", command.name);
            return 1;
        }
    }
    std::fprintf(stderr, "zo3-tool: unknown command '%s' (try 'zo3-tool --help')\n",
                 name.c_str());
    return 2;
}

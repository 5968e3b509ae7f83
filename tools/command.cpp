// zo3-tool's command registry and its one failure reporter.
#include "tools/command.h"

#include "resources/data_error.h"
#include "script/error.h"

#include <cstdio>
#include <exception>
#include <new>

namespace zo3::tool {
namespace {

std::vector<Command>& registry() {
    static std::vector<Command> all;
    return all;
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
    } catch (const std::exception& e) {
        // Anything else the libraries throw (a thread that cannot start, an
        // index out of range) is a failure to report, not an abort. What is
        // not a std::exception passes on: a harness's own ending, a thread's
        // unwinding.
        std::fflush(stdout);
        std::fprintf(stderr, "%s%s\n", prefix.c_str(), e.what());
        return kExitRefused;
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%sstandard output: cannot be written\n", prefix.c_str());
        return kExitRefused;
    }
    return code;
}

}  // namespace zo3::tool

// zo3-tool's command line: one argument per line of the input, the command
// name first, through the tool's own dispatch, usage texts and every
// command's option parsing. It runs in a folder of its own that holds no
// input file, so a command stops at its first file once its arguments are
// understood, before any heavy work; arguments that would reach outside the
// folder are not run.
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

int zo3_tool_main(int argc, char** argv);

namespace {

// Outside the folder: a path with a folder in it, the parent, or an empty
// folder name, under which "/name" is made.
bool staysInside(const std::string& argument) {
    return !argument.empty() && argument.find('/') == std::string::npos && argument != "..";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The timeline command reads standard input.
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) {
        dup2(null, 0);
        close(null);
    }
    zo3::fuzz::silenceOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments = {"zo3-tool"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty()) arguments.push_back(current);
    // As the program gets them: a zero byte ends an argument.
    for (std::string& argument : arguments) argument = argument.c_str();
    for (const std::string& argument : arguments) {
        if (!staysInside(argument)) return 0;
    }
    // The fixture needs no input: with its one folder it writes a whole set.
    if (arguments.size() == 3 && arguments[1] == "fixture") return 0;

    static const std::string folder = zo3::fuzz::scratchFolder("tool");
    const int back = open(".", O_RDONLY | O_DIRECTORY);
    if (back < 0 || chdir(folder.c_str()) != 0) return 0;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Failures go to standard error, one line each; scripts/fuzz has
    // libFuzzer discard them.
    zo3::fuzz::runInput([&] { zo3_tool_main(static_cast<int>(argv.size()) - 1, argv.data()); });
    // Whatever a command made goes, so that every input starts alike.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
    if (fchdir(back) != 0) std::abort();
    close(back);
    return 0;
}

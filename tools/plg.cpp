// zo3-tool plg: loads one program of a script file as the show does, invokes
// it on an offscreen frame and prints its variables, its picture or the frame,
// for the people who write these programs.
#include "formats/file_writer.h"
#include "gl/offscreen.h"
#include "script/error.h"
#include "script/pictures.h"
#include "script/program.h"
#include "script/statements.h"
#include "script/variables.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/frame_png.h"

#include <GL/gl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zo3::tool {
namespace {

// One thing to print after the runs. `variable` is filled only for Variable; for Dump it stays
// empty and is not read.
struct Output {
    enum Kind { Variable, Dump } kind;
    std::string variable;
};

// The defaults hold for every option the command line leaves out. A `runs` of 0 is allowed and
// only loads the program; an empty `png` means that no picture is written.
struct PlgOptions {
    std::string file;
    std::string name;
    long runs = 1;
    long maxSteps = 100000000;
    long width = 1024;
    long height = 768;
    float grey = 1;
    float alfa = 0;
    std::vector<Output> outputs;  // in command-line order
    std::string png;
};

// Never returns, so the callers can read `args[i]` or the parsed value right after their check
// without a branch of their own.
[[noreturn]] void usageError(const std::string& text) { throw UsageError(text); }

// The value of an option, at index `i`, which the caller has already moved past the option's name.
// The whole text must be used up: "12x" stops strtol at the x and is refused, and an empty text is
// tested apart because there `*end` is already the terminator. errno is cleared first since strtol
// sets it on overflow but does not reset it. The upper bound keeps accepted values within an int.
long integerArgument(const CommandArgs& args, std::size_t i, const char* option, long least) {
    if (i >= args.size()) usageError(std::string(option) + " needs a value");
    const std::string& text = args[i];
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < least || value > 1000000000) {
        usageError(std::string(option) + ": '" + text + "' is not a whole number from " +
                   std::to_string(least));
    }
    return value;
}

// Like integerArgument, but without a range: what strtof reads to the end of the text is taken, so
// "-0.5" and "1e-2" both pass.
float floatArgument(const CommandArgs& args, std::size_t i, const char* option) {
    if (i >= args.size()) usageError(std::string(option) + " needs a value");
    const std::string& text = args[i];
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0') {
        usageError(std::string(option) + ": '" + text + "' is not a number");
    }
    return value;
}

// Options may stand before, between or after FILE and NAME. An option given twice keeps its last
// value, except --print and --dump, which add to `outputs` each time. An option takes the next
// argument as its value whatever that looks like, so `--grey -1` does not reach the test for
// unknown options.
PlgOptions parseOptions(const CommandArgs& args) {
    PlgOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--runs") {
            options.runs = integerArgument(args, ++i, "--runs", 0);
        } else if (arg == "--max-steps") {
            options.maxSteps = integerArgument(args, ++i, "--max-steps", 1);
        } else if (arg == "--size") {
            // Two statements, so that the width is read before the height: `--size 640 480` moves
            // `i` on by two in all.
            options.width = integerArgument(args, ++i, "--size", 1);
            options.height = integerArgument(args, ++i, "--size", 1);
            if (options.width > 16384 || options.height > 16384) {
                usageError("--size: at most 16384 x 16384");
            }
            // Both sides are at most 16384 here, so the casts to int lose nothing.
            if (const std::string problem = pictureSizeProblem(static_cast<int>(options.width),
                                                               static_cast<int>(options.height));
                !problem.empty()) {
                usageError(problem);
            }
        } else if (arg == "--grey") {
            options.grey = floatArgument(args, ++i, "--grey");
        } else if (arg == "--alfa") {
            options.alfa = floatArgument(args, ++i, "--alfa");
        } else if (arg == "--print") {
            if (++i >= args.size()) usageError("--print needs a variable name");
            options.outputs.push_back({Output::Variable, args[i]});
        } else if (arg == "--dump") {
            options.outputs.push_back({Output::Dump, ""});
        } else if (arg == "--png") {
            if (++i >= args.size()) usageError("--png needs a file name");
            options.png = args[i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to count as an option and goes with the positional
            // arguments.
            usageError("unknown option '" + arg + "'");
        } else {
            positional.push_back(arg);
        }
    }
    // Counted only after all arguments are read, so an unknown option or a bad value is reported
    // before a missing name.
    if (positional.size() != 2) usageError("expects FILE NAME (try 'zo3-tool plg --help')");
    options.file = positional[0];
    options.name = positional[1];
    return options;
}

// Goes from the cheap checks to the costly work: options, section, loading, names to print, GL
// context, runs, then the output. Bad usage and script errors leave as exceptions; the other
// faults print a line and return an exit code.
int runPlg(const CommandArgs& args) {
    const PlgOptions options = parseOptions(args);
    // Done before anything is read or drawn, so a --png that names the script is refused while the
    // script is still whole.
    if (!options.png.empty()) refuseOutputOverInput(options.png, options.file, "the script");

    const ScriptSection section = cutScriptSection(options.file, options.name);
    if (section.status != ScriptLoadStatus::Loaded) {
        std::fprintf(stderr, "zo3-tool plg: %s\n",
                     scriptSectionFault(options.file, options.name, section.status).c_str());
        // A file that cannot be read is a refused input, as in every command;
        // a section the file lacks is a name the command line got wrong.
        return section.status == ScriptLoadStatus::FileTooLong ||
                       section.status == ScriptLoadStatus::FileMissing
                   ? kExitRefused
                   : kExitUsage;
    }

    // Set before the program is loaded and run. The option is at least 1, so the cast to unsigned
    // cannot wrap round.
    setStepLimit(static_cast<std::uint64_t>(options.maxSteps));
    std::unique_ptr<ScriptProgram> program;
    try {
        program = loadScriptProgramText(section.text, options.name);
    } catch (const ScriptError& error) {
        // The program was loaded from the text of its section alone, so the error is given the
        // file, the section and the section's first line before it goes on.
        throw error.inFile(options.file, options.name, section.firstLine);
    }

    // Every name is looked up before the first run, so a misspelt one stops the command without a
    // GL context and without half of the output printed.
    for (const Output& output : options.outputs) {
        if (output.kind == Output::Variable &&
            !findVariable(program->variables.get(), output.variable)) {
            std::fprintf(stderr, "zo3-tool plg: section '%s' of %s has no variable '%s'\n",
                         options.name.c_str(), options.file.c_str(), output.variable.c_str());
            return 2;
        }
    }

    // Declared out here because the picture is read from it at the very end. `--runs 0` without
    // --png needs no GL at all, so variables can then be printed as loading left them.
    std::unique_ptr<OffscreenContext> context;
    if (options.runs > 0 || !options.png.empty()) {
        std::string error;
        context = OffscreenContext::create(static_cast<int>(options.width),
                                           static_cast<int>(options.height), &error);
        if (!context) {
            std::fprintf(stderr, "zo3-tool plg: no offscreen GL context: %s\n", error.c_str());
            return 2;
        }
        // Opaque black. This clear is what the picture shows with `--runs 0 --png`, when the loop
        // below makes no turn.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    try {
        for (long run = 0; run < options.runs; ++run) {
            // Each run starts on an empty frame, so the picture holds the last run alone and not
            // the runs drawn over each other.
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            runScriptProgram(*program, static_cast<float>(options.width),
                             static_cast<float>(options.height), options.grey,
                             options.alfa);
        }
    } catch (const ScriptError& error) {
        throw error.inFile(options.file, options.name, section.firstLine);
    }

    // Printed after the last run, in command-line order. The names were found before the runs, and
    // the lookup here relies on that.
    for (const Output& output : options.outputs) {
        if (output.kind == Output::Dump) {
            std::printf("%s\n", describePicture(program->out->value.get()).c_str());
        } else {
            const Table* variable = findVariable(program->variables.get(), output.variable);
            std::printf("%s = %s\n", output.variable.c_str(), describeVariable(*variable).c_str());
        }
    }
    // The printed text is out before the picture is written, so it is not held back if the writing
    // fails. A context exists whenever `png` is set, as the condition that creates it includes
    // that case.
    std::fflush(stdout);
    if (!options.png.empty()) writeFileBytes(options.png, framePng(*context));
    return 0;
}

}  // namespace

ZO3_TOOL_COMMAND(plg, "plg",
                 "FILE NAME [--runs N] [--size W H] [--grey G] [--alfa A] [--print VAR]... "
                 "[--dump] [--png OUT.png] [--max-steps N]",
                 "loads section NAME of a script file as the show does, invokes it N times "
                 "(default 1) on an offscreen frame and prints variables, the out picture or "
                 "the frame; a run of more than N steps (statements, loop turns, picture elements copied; default 100000000) is stopped",
                 runPlg);

}  // namespace zo3::tool

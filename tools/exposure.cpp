// zo3-tool exposure: the show played offscreen through its own frame
// function, and how its picture is exposed: per state the share of clipped
// (over-white) and black pixels and the mean grey, the worst stretch of six
// seconds, and warnings beyond the limits the show is held to.
#include "resources/number_text.h"
#include "shell/program_dir.h"
#include "timeline/content_names.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/exposure/show_exposure.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace zo3::tool {
namespace {

// Shared by the usage error and the command's registration at the end, so the two texts can't
// drift apart.
const char* const kUsage = "[--dir DIR] [--size W H] [--fps F] [--threshold T] [--try NAME=FACTOR]... [--frames]";

// Throws on every call; the int return type is there so runExposure can write it as a return
// statement.
int usageError(const std::string& message) {
    throw UsageError(message + "\nusage: zo3-tool exposure " + kUsage);
}

struct Options {
    exposure::MeasureOptions measure;
    bool listFrames = false;
};

// Gives back an empty string on success, otherwise the text of the problem. A repeated option
// overwrites its earlier value, except --try, which adds one more factor each time.
std::string parseOptions(const CommandArgs& args, Options& options) {
    exposure::MeasureOptions& m = options.measure;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--size") {
            // The count is tested first, so the two reads after it stay inside the list: with
            // --size at index 0, three arguments are just enough. The numbers are parsed straight
            // into the options, which is harmless on failure because the caller then throws.
            if (i + 2 >= args.size() || !parseInt(args[i + 1], m.width) ||
                !parseInt(args[i + 2], m.height) || m.width < 16 || m.height < 16 ||
                m.width > 4096 || m.height > 4096) {
                return "--size needs two whole numbers from 16 to 4096";
            }
            i += 2;
        } else if (arg == "--fps" || arg == "--threshold") {
            float value = 0;
            if (i + 1 >= args.size() || !parseFloat(args[i + 1], value)) {
                return arg + " needs a number";
            }
            ++i;
            if (arg == "--fps") {
                // The range is written as a negated test so that a NaN, which fails every
                // comparison, is refused too.
                if (!(value >= 0.1f && value <= 240.0f)) return "--fps must be from 0.1 to 240";
                m.fps = value;
            } else {
                if (!(value >= 0.0f && value <= 1e9f)) return "--threshold must be from 0 to 1e9";
                m.threshold = value;
            }
        } else if (arg == "--dir") {
            if (i + 1 >= args.size()) return "--dir is missing its value";
            m.dir = args[++i];
        } else if (arg == "--try") {
            // A --try at the end of the line leaves an empty value, which has no equals sign and
            // so gets the same message as a malformed one.
            const std::string value = i + 1 < args.size() ? args[++i] : std::string();
            const std::size_t equals = value.find('=');
            float factor = 0;
            // Splits at the first equals sign: hall=1.5 gives the name hall and the factor 1.5,
            // while =2 is refused for its empty name. Whether the show has such a scene set is
            // checked only in measureShow.
            if (equals == std::string::npos || equals == 0 ||
                !parseFloat(value.substr(equals + 1), factor) || !(factor > 0.0f) ||
                !(factor <= 1e6f)) {
                return "--try needs NAME=FACTOR, a scene set and a factor above 0 (at most 1e6)";
            }
            m.exposureFactors.emplace_back(value.substr(0, equals), factor);
        } else if (arg == "--frames") {
            options.listFrames = true;
        } else {
            return "unknown argument '" + arg + "'";
        }
    }
    if (m.dir.empty()) m.dir = programDirectory();
    return "";
}

// The report looks names up by state number, so the order of kSceneSets has to match the numbering
// of the states.
std::vector<std::string> stateNames() {
    std::vector<std::string> names;
    for (const StatePlan& set : kSceneSets) names.emplace_back(set.name);
    return names;
}

int runExposure(const CommandArgs& args) {
    Options options;
    const std::string problem = parseOptions(args, options);
    if (!problem.empty()) return usageError(problem);

    const bool terminal = isatty(STDERR_FILENO) != 0;
    auto last = std::chrono::steady_clock::now();
    // Called after every frame but limited by elapsed time: four updates a second on one rewritten
    // terminal line, or a full line every five seconds when stderr goes elsewhere. Progress stays
    // on stderr so that stdout carries only results.
    const auto frames = exposure::measureShow(options.measure, [&](double seconds, double length) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last < std::chrono::milliseconds(terminal ? 250 : 5000)) return;
        last = now;
        std::fprintf(stderr, "%sexposure: %.0f of %.0f s%s", terminal ? "\r" : "", seconds, length,
                     terminal ? "   " : "\n");
    });
    // Overwrites the leftover progress line with 40 blanks and returns the cursor, so the report
    // starts on a clean line.
    if (terminal) std::fprintf(stderr, "\r%40s\r", "");
    if (options.listFrames) {
        std::printf("seconds order row state clipped black grey\n");
        for (const auto& f : frames) {
            std::printf("%.3f %d %d %d %.4f %.4f %.4f\n", f.seconds, f.order, f.row, f.state,
                        f.shares.clipped, f.shares.black, f.shares.meanGrey);
        }
    }
    std::vector<std::string> warnings;
    const auto summary = exposure::summarise(frames);
    std::printf("exposure at %d x %d, %s frames a second:\n%s", options.measure.width,
                options.measure.height, numberText(options.measure.fps).c_str(),
                exposure::report(frames, summary, stateNames(), &warnings).c_str());
    // The list is filled by the report call above, so it can only be printed after it. Warnings
    // don't change the exit status.
    for (const std::string& warning : warnings) std::printf("warning: %s\n", warning.c_str());
    return kExitSuccess;
}

}  // namespace

ZO3_TOOL_COMMAND(exposure, "exposure", kUsage,
                 "plays the show offscreen through its frame function and reports how its "
                 "picture is exposed: per state the share of clipped and black pixels and the "
                 "mean grey, the worst six seconds, and warnings beyond the show's limits",
                 runExposure);

}  // namespace zo3::tool

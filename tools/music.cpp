// zo3-tool music: how a musician's module fits the show, the check to run
// after every save in the tracker.
#include "content/music/loudness.h"
#include "content/music/show_fit.h"
#include "content/show_content.h"
#include "resources/data_error.h"
#include "resources/file_bytes.h"
#include "tools/command.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace zo3::tool {
namespace {

const char* const kUsage = "MODULE";

// Prints the fit before it decides on a refusal, so a musician whose module is refused still sees
// the measured lines that explain why. The loudness line comes only for a module that is accepted.
int runMusic(const CommandArgs& args) {
    const std::string usage = std::string("usage: zo3-tool music ") + kUsage;
    if (args.size() != 1) throw UsageError(usage);
    // A module whose name starts with a dash has to be given with a path, as in "./-intro.it".
    if (!args[0].empty() && args[0][0] == '-') throw UsageError("unknown argument '" + args[0] + "'\n" + usage);
    const std::string& path = args[0];
    const std::vector<unsigned char> module = readFileBytes(path);

    const ShowFit fit = measureShowFit(module, path);
    std::printf("%s\n", path.c_str());
    for (const std::string& line : showFitLines(fit)) std::printf("  %s\n", line.c_str());
    // Standard output may be buffered when it goes to a file or pipe; flushing here puts the
    // figures ahead of whatever is written about the refusal thrown next.
    std::fflush(stdout);
    if (!fit.refusal.empty()) throw DataError(path + ": " + fit.refusal);

    // What the content build will make of it.
    LoudnessFigures levelled;
    // The levelled module is a separate vector, so the volumes the build sets and those the
    // musician saved can be printed side by side from the same two offsets.
    const std::vector<unsigned char> built = levelledModule(module, path, &levelled);
    std::printf("  loudness         %.1f LUFS, true peak %.1f dBTP at global volume %d, mix volume %d "
                "(as the content build levels it; the module has %d and %d)\n",
                levelled.integratedLufs, levelled.truePeakDbtp, built[0x30], built[0x31], module[0x30],
                module[0x31]);
    return kExitSuccess;
}

}  // namespace

ZO3_TOOL_COMMAND(music, "music", kUsage,
                 "how a tracker module fits the show: when each state, the logo, the finale and the "
                 "end (order 18) come, the rows the lamps answer in orders 0-3 and whether notes "
                 "start on them, warnings where the show gets less time than it needs, and the "
                 "global volume the content build levels it to; refuses a module the show cannot "
                 "end with",
                 runMusic);

}  // namespace zo3::tool

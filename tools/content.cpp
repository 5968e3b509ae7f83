// zo3-tool content: makes the show's content from its sources.
#include "content/baked_content.h"
#include "content/show_content.h"
#include "formats/file_writer.h"
#include "resources/data_error.h"
#include "timeline/content_names.h"
#include "tools/command.h"
#include "tools/exposure/show_exposure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

namespace zo3::tool {
namespace {

// The exposure report's frames: the whole show at a frame a second, a few
// seconds' work.
constexpr int kReportWidth = 640;
constexpr int kReportHeight = 480;
constexpr double kReportFps = 1;

// Holds only what follows the command's name: the registry takes it as it is, and runContent()
// puts the "usage:" words before it for its error messages.
const char* const kUsage =
    "SOURCES OUTDIR [--soundfont FILE] [--font FILE] [--update-cache] [--rebake ITEM|all] "
    "[--draft] [--only ITEM[,ITEM]]";

// The items named in a list; "all" stands for every baked one (--rebake),
// "music" for zo3.it (--only).
std::vector<std::string> itemList(const std::string& option, const std::string& value,
                                  const std::string& usage) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // The test is <= so that the text after a last comma is checked too: "foto1," gives "foto1"
    // and then an empty item, and an empty value gives one empty item.
    while (start <= value.size()) {
        // Without a further comma find() gives npos, which min() turns into the end of the value.
        // For "foto1,music" the commas are 5 and 11, so start goes 0, 6, 12 and the loop ends, as
        // 12 is past the size of 11.
        const std::size_t comma = std::min(value.find(',', start), value.size());
        const std::string item = value.substr(start, comma - start);
        // Each option takes one extra word beside the baked items, and the word of the other
        // option does not count here.
        bool known = item == (option == "--only" ? "music" : "all");
        for (const std::string& name : showBakeItems()) known = known || item == name;
        if (!known) {
            std::string names;
            for (const std::string& name : showBakeItems()) names += " " + name;
            throw UsageError(option + ": no item is called '" + item + "' (the items:" + names +
                             (option == "--only" ? " music" : " all") + ")\n" + usage);
        }
        items.push_back(item);
        start = comma + 1;
    }
    return items;
}

// How the built show's picture is exposed, state by state, as the show draws
// it: of the states whose scene was made (all without --only).
void reportExposure(const std::string& directory, const std::vector<std::string>& only) {
    exposure::MeasureOptions options;
    options.dir = directory;
    options.width = kReportWidth;
    options.height = kReportHeight;
    options.fps = kReportFps;
    options.stateMask = 0;
    std::vector<std::string> names;
    for (int state = 0; state < kSceneSetCount; ++state) {
        const std::string name = kSceneSets[state].name;
        // Every state's name goes in, chosen or not, so that an index into names stays the state's
        // number.
        names.push_back(name);
        if (only.empty() || std::find(only.begin(), only.end(), name) != only.end()) {
            // Bit n stands for kSceneSets[n]: choosing just the third set gives 1u << 2, a mask of
            // 4.
            options.stateMask |= 1u << state;
        }
    }
    // An --only list of nothing but photographs or music leaves no scene set to measure.
    if (options.stateMask == 0) return;
    std::vector<std::string> warnings;
    std::vector<exposure::FrameExposure> frames;
    try {
        frames = exposure::measureShow(options);
    } catch (const DataError& error) {
        // The content is made; only its look cannot be measured here (no
        // offscreen GL, say).
        std::fprintf(stderr, "content: no exposure report: %s\n", error.what());
        // Returning normally lets runContent() still end with success. Only DataError is treated
        // so; any other exception goes on to runCommand().
        return;
    }
    const std::string text = exposure::report(frames, exposure::summarise(frames), names, &warnings);
    std::fprintf(stderr, "content: exposure as the show draws it (%d x %d, a frame a second; "
                         "zo3-tool exposure tells more):\n",
                 kReportWidth, kReportHeight);
    std::size_t start = 0;
    while (start < text.size()) {
        // The report is cut into lines so that each gets the "content:" prefix. A last line
        // without a newline has end at npos: substr() then takes the rest and start moves to the
        // size, which ends the loop.
        const std::size_t end = text.find('\n', start);
        std::fprintf(stderr, "content:   %s\n", text.substr(start, end - start).c_str());
        start = end == std::string::npos ? text.size() : end + 1;
    }
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "content: warning: %s\n", warning.c_str());
    }
}

// Refuses an OUTDIR whose show files are among the sources or the fonts
// (OUTDIR the SOURCES folder, a link to a source): writing them would
// destroy what the build reads.
void refuseOutputsOverSources(const ShowContentInputs& inputs, const std::string& directory) {
    std::vector<std::string> outputs;
    for (const char* name : {"zo3.it", "zo3.plg", "zo3.dat", "zo3.sources"}) {
        const std::string path = directory + "/" + name;
        // An output that does not exist yet cannot be the same file as an input, so only existing
        // ones are compared. access() follows links, so a link that leads to a source counts as
        // existing.
        if (access(path.c_str(), F_OK) == 0) outputs.push_back(path);
    }
    // A first build into a new folder stops here and is spared the walk through the whole source
    // tree.
    if (outputs.empty()) return;
    for (const std::string& output : outputs) {
        refuseOutputOverInput(output, inputs.soundFont, "the SoundFont");
        refuseOutputOverInput(output, inputs.titleFont, "the font");
        refuseOutputOverInput(output, inputs.labelFont, "the font");
    }
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(inputs.sources, error), end;
    for (; !error && it != end; it.increment(error)) {
        // Folders are passed over as entries, but the walk still goes down into them. The test
        // follows links, so a link to a regular file is compared as well.
        if (!it->is_regular_file(error)) continue;
        for (const std::string& output : outputs) {
            refuseOutputOverInput(output, it->path().string(), "the source");
        }
    }
}

// The whole command line is checked before the disk is touched. Then the folder is made, the
// outputs are compared with the inputs, the content is written and its exposure is measured; the
// comparison must stay ahead of the writing, which could otherwise replace a source.
int runContent(const CommandArgs& args) {
    const std::string usage = std::string("usage: zo3-tool content ") + kUsage;
    if (args.size() < 2) throw UsageError(usage);
    // The defaults come first and the options below replace single fields of them, so an option
    // that is not given leaves its default in place.
    ShowContentInputs inputs = defaultShowContentInputs(args[0]);
    const std::string& directory = args[1];
    BakeCache cache;
    cache.build = directory + "/baked";
    for (std::size_t i = 2; i < args.size(); ++i) {
        // The two options without a value are dealt with first, since everything after this block
        // may count on args[i + 1] being there.
        if (args[i] == "--update-cache" || args[i] == "--draft") {
            (args[i] == "--draft" ? cache.draft : cache.update) = true;
            continue;
        }
        if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value\n" + usage);
        if (args[i] == "--soundfont") {
            inputs.soundFont = args[i + 1];
        } else if (args[i] == "--font") {
            // Only the title font changes; labelFont keeps what defaultShowContentInputs() gave
            // it.
            inputs.titleFont = args[i + 1];
        } else if (args[i] == "--rebake") {
            // The list is assigned, not added to, so when the option is repeated the last list
            // counts. The same holds for --only.
            cache.rebake = itemList(args[i], args[i + 1], usage);
        } else if (args[i] == "--only") {
            cache.only = itemList(args[i], args[i + 1], usage);
        } else {
            throw UsageError("unknown argument '" + args[i] + "'\n" + usage);
        }
        // Steps over the value just used; the loop's own ++i then reaches the next option.
        ++i;
    }
    // Tested after the loop because the two options may come in either order.
    if (cache.draft && cache.update) {
        throw UsageError("--draft bakes into OUTDIR/baked only: it cannot go with --update-cache\n" +
                         usage);
    }
    // A folder that is already there is fine, as on every rebuild. mkdir() makes only the last
    // part of the path, so its parent must exist.
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        throw DataError(directory + ": cannot create the folder (" + std::strerror(errno) + ")");
    }
    refuseOutputsOverSources(inputs, directory);
    writeShowContent(
        inputs, directory,
        [](const std::string& step) {
            std::fprintf(stderr, "content: %s\n", step.c_str());
            std::fflush(stderr);
        },
        cache);
    // Runs last because it measures the files just written into the folder; a build that throws
    // does not get this far.
    reportExposure(directory, cache.only);
    return kExitSuccess;
}

}  // namespace

// This defines a static object whose constructor adds the command to the registry, so the command
// is known without a central list naming it. The summary is one string made of adjacent literals,
// so each piece needs its own space before the next.
ZO3_TOOL_COMMAND(content, "content", kUsage,
                 "makes the show's content (zo3.it, zo3.plg, zo3.dat) from the sources in SOURCES "
                 "into OUTDIR; scene sets and photos come from SOURCES/baked or OUTDIR/baked when "
                 "their keys match and are baked into OUTDIR/baked otherwise (--update-cache: into "
                 "SOURCES/baked, for committing; --rebake: these items even when a cache has them). "
                 "--draft bakes the scene sets that no cache holds at low cost (few samples, no "
                 "bounces, coarse shadows) into OUTDIR/baked/draft under keys of their own, and "
                 "takes the photographs from a cache when it holds them for their final "
                 "settings, otherwise traces them quickly; the final build is not changed by it. "
                 "--only makes just these scene sets, photographs (foto1 ... foto5, "
                 "logo-backdrop) or the music: every other item comes from a cache, or as it was "
                 "in OUTDIR/zo3.dat or OUTDIR/zo3.it (or a cache under an older key), and is "
                 "made only when it was never built. "
                 "zo3.plg is refused, as zo3-tool plg refuses it, when a program does not load; "
                 "OUTDIR/zo3.sources records which source each piece came from, for play --watch. "
                 "The files replace the old ones all together or not at all; a second build into "
                 "OUTDIR waits for the first, saying so",
                 runContent);

}  // namespace zo3::tool

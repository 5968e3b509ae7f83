// zo3-tool bake: bakes the light of a glTF scene into a scene set inside an
// archive, keeping the archive's other entries.
#include "formats/archive_lock.h"
#include "formats/archive_writer.h"
#include "bake/baker.h"
#include "bake/bake_input.h"
#include "formats/file_writer.h"
#include "resources/archive.h"
#include "resources/data_error.h"
#include "tools/arguments.h"
#include "tools/command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <chrono>
#include <cstdio>
#include <string>

namespace zo3::tool {
namespace {

// Shared by usageError and the command's registration at the end, so an option added to
// parseOptions needs its mention here once.
constexpr const char* kUsage =
    "SCENE.gltf NAME OUT.dat [--lights N] [--frames F] [--bounces B] [--samples S] "
    "[--max-samples M] [--tolerance T] [--min-edge MM] [--light-radius MM] [--max-vertices N] "
    "[--exposure E] [--threads N]";

// Throws, so it does not return; the int result lets runBake write it as a return statement.
// runBake calls it before entering reportingFailures, so the UsageError goes to runBake's own
// caller.
int usageError(const std::string& problem) {
    throw UsageError(problem + "\nusage: zo3-tool bake " + kUsage);
}

// Fills `options`; returns an empty string or what is wrong.
std::string parseOptions(const CommandArgs& args, std::string& scene, std::string& out,
                         BakeOptions& options) {
    if (args.size() < 3) return "SCENE, NAME and OUT are required";
    scene = args[0];
    options.name = args[1];
    out = args[2];
    // Options come in pairs, so the body steps i a second time to reach the value. The size check
    // before that keeps the index inside the list: with SCENE NAME OUT --lights, i is 3 and the
    // size 4, and the answer is "--lights needs a value".
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (i + 1 >= args.size()) return option + " needs a value";
        const std::string& value = args[++i];
        // Points at the field a whole-number option sets, or is null for the other options, so one
        // parseInt call serves them all. A repeated option keeps its last value.
        int* whole = option == "--lights"         ? &options.lights
                     : option == "--frames"       ? &options.frames
                     : option == "--bounces"      ? &options.bounces
                     : option == "--samples"      ? &options.samples
                     : option == "--max-samples"  ? &options.maxSamples
                     : option == "--max-vertices" ? &options.maxVertices
                     : option == "--threads"      ? &options.threads
                                                  : nullptr;
        if (whole) {
            if (!parseInt(value, *whole)) return option + " needs a whole number, not " + value;
            continue;
        }
        float number = 0;
        if (option == "--tolerance" || option == "--min-edge" || option == "--light-radius" ||
            option == "--exposure") {
            if (!parseFloat(value, number)) return option + " needs a number, not " + value;
            if (option == "--tolerance") options.tolerance = number;
            if (option == "--min-edge") options.minEdge = number;
            if (option == "--light-radius") options.lightRadius = number;
            if (option == "--exposure") options.exposure = number;
            continue;
        }
        return "unknown option " + option;
    }
    return "";
}

// The archive's entries with the scene set's four replaced or added; a
// missing archive starts empty.
std::vector<ArchiveBlob> updatedEntries(const std::string& path, std::vector<ArchiveBlob> set) {
    std::vector<ArchiveBlob> blobs;
    Archive archive;
    if (openArchive(archive, path)) {
        for (const ArchiveEntry& entry : archiveEntries(archive)) {
            bool replaced = false;
            // A set blob takes the place of the entry with its name, which keeps the archive's
            // order: entries a, s, b with a set of s and t become a, the new s, b, t.
            for (ArchiveBlob& blob : set) {
                if (blob.name == entry.name && !blob.bytes.empty()) {
                    blobs.push_back(std::move(blob));
                    // Empty bytes mark a blob as placed. The language promises nothing about what
                    // a moved-from vector holds, so clear() makes the mark certain; the closing
                    // loop then skips this blob instead of adding it twice.
                    blob.bytes.clear();
                    replaced = true;
                }
            }
            if (replaced) continue;
            std::optional<std::vector<unsigned char>> bytes = readEntryBytes(archive, entry.name);
            blobs.push_back({entry.name, bytes ? std::move(*bytes) : std::vector<unsigned char>{}});
        }
    } else if (access(path.c_str(), F_OK) == 0) {
        // The file exists but did not open as an archive. Going on as if it were missing would let
        // runBake write the new set over everything it holds.
        throw DataError(path + ": cannot be opened");
    }
    for (ArchiveBlob& blob : set) {
        if (!blob.bytes.empty()) blobs.push_back(std::move(blob));
    }
    return blobs;
}

// Minutes and seconds, rounded to the nearest second: 89.6 becomes 90 and prints as 1:30. Hours
// are not split off, so 3725 prints as 62:05.
std::string clock(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// A progress bar on standard error: redrawn in place on a terminal, one
// line per step otherwise.
class ProgressBar {
public:
    ProgressBar() : terminal_(isatty(STDERR_FILENO) != 0), started_(std::chrono::steady_clock::now()) {}

    // Called during the bake through the lambda in runBake. The stage "done" draws no bar; it only
    // ends the line that a terminal bar was left on.
    void update(const BakeProgress& p) {
        if (p.stage == "done") {
            if (terminal_ && drawn_) std::fprintf(stderr, "\n");
            return;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        // Truncated, not rounded: a fraction of 0.378 gives 37 percent and, at 5 percent a mark, 7
        // marks and 13 dots. The fraction has to lie between 0 and 1, because 20 - filled below
        // must not become negative.
        const int percent = static_cast<int>(p.fraction * 100);
        std::string step = p.steps > 0 ? " " + std::to_string(p.step) + "/" + std::to_string(p.steps)
                                       : " round " + std::to_string(p.step);
        if (p.stage == "light" || p.stage == "bounce") step = " frame" + step;
        // Assumes that the rest goes at the average pace so far: 30 s spent at fraction 0.25 leave
        // 30 * 0.75 / 0.25 = 90 s, shown as 1:30. Up to 0.02 there is too little to judge by, and
        // at 0 the division has no finite result, so a question mark is shown.
        const std::string left =
            p.fraction > 0.02 ? clock(elapsed * (1 - p.fraction) / p.fraction) : "?";
        const int filled = percent / 5;
        const std::string bar = std::string(filled, '#') + std::string(20 - filled, '.');
        std::fprintf(stderr, "%sbake: [%s] %3d%% %s%s, %s left%s", terminal_ ? "\r" : "",
                     bar.c_str(), percent, p.stage.c_str(), step.c_str(), left.c_str(),
                     terminal_ ? "   " : "\n");
        std::fflush(stderr);
        drawn_ = true;
    }

private:
    bool terminal_;
    // Set by the first bar drawn; without it, a bake that reports only "done" would print an empty
    // line on a terminal.
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_;
};

// Refuses, before minutes of baking, an output that could not be written
// then: its folder (where the temporary and the lock go) not writable, or
// the output not a regular file that can be read for its other entries.
void checkOutputWritable(const std::string& out) {
    // Links are followed so that the checks look at the file and folder they lead to. For a file
    // that does not exist yet realpath fails, the path stays as given, stat fails as well, and
    // only the folder is checked.
    std::string target = out;
    char resolved[PATH_MAX];
    if (realpath(out.c_str(), resolved) != nullptr) target = resolved;
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) throw DataError(out + ": not a regular file; nothing was baked");
        if (access(target.c_str(), R_OK) != 0) {
            throw DataError(out + ": cannot be read for its other entries (" +
                            std::strerror(errno) + "); nothing was baked");
        }
    }
    // sets/a.dat gives the folder sets, /a.dat gives / and a.dat gives the current folder. Making
    // a file in a folder takes both write and search permission on it, hence W_OK with X_OK below.
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw DataError(out + ": its folder " + folder + " cannot be written (" +
                        std::strerror(errno) + "); nothing was baked");
    }
}

// Quick refusals come first, then the bake, and the archive is written last. The output can be
// compared with the scene's files only after readBakeScene has listed them. Results go to standard
// output, warnings and progress to standard error, so the results can be piped on their own.
int runBake(const CommandArgs& args) {
    std::string scenePath, out;
    BakeOptions options;
    const std::string problem = parseOptions(args, scenePath, out, options);
    if (!problem.empty()) return usageError(problem);
    return reportingFailures([&] {
        checkOutputWritable(out);
        const BakeScene scene = readBakeScene(scenePath);
        for (const std::string& file : scene.files) {
            refuseOutputOverInput(out, file, file == scenePath ? "the glTF" : "the glTF's file");
        }
        // The importer's warnings name the file already; the bake's own do not.
        for (const std::string& warning : scene.warnings) {
            const bool named = warning.rfind(scenePath + ": ", 0) == 0;
            std::fprintf(stderr, "bake: %s%s%s\n", named ? "" : scenePath.c_str(), named ? "" : ": ",
                         warning.c_str());
        }
        ProgressBar bar;
        BakeResult result = bakeSceneSet(scene, options, [&](const BakeProgress& p) { bar.update(p); });
        {
            // Read, changed and written under the archive's lock, so that another tool
            // writing it at the same time cannot lose this set or have its own lost.
            const ArchiveLock lock(out, "bake");
            writeFileBytes(out, buildArchive(updatedEntries(out, std::move(result.blobs))));
        }
        const BakeSummary& s = result.summary;
        // The negated comparison also counts a NaN duration as none. A single frame gets no note,
        // as there are no others for it to look the same as.
        if (!(s.duration > 0) && options.frames > 1) {
            std::fprintf(stderr, "bake: camera 0's eye track ends at time 0, so all %d frames show "
                                 "the scene at time 0\n", options.frames);
        }
        std::printf("scene set %s written to %s\n", options.name.c_str(), out.c_str());
        std::printf("frames %d over scene time 0 to %g\n", options.frames, s.duration);
        std::printf("lit vertices %d%s\n", s.litVertices,
                    s.hitVertexCap ? " (the --max-vertices cap was reached)" : "");
        std::printf("triangles %d\n", s.triangles);
        std::printf("rays %llu\n", static_cast<unsigned long long>(s.rays));
        std::printf("rays per second %.0f\n", s.raysPerSecond);
        std::printf("largest remaining error %.2f byte steps\n", s.largestError);
        std::printf("samples per vertex and frame: direct light %.1f mean, %d most; "
                    "hemisphere %.1f mean, %d most\n",
                    s.meanDirectSamples, s.maxDirectSamples, s.meanHemisphereSamples,
                    s.maxHemisphereSamples);
        std::printf("exposure %g\n", s.exposure);
        std::printf("jpeg quality %d (largest change %.0f)\n", s.jpegQuality, s.jpegError);
        std::printf("time %.1f s\n", s.seconds);
    });
}

}  // namespace

ZO3_TOOL_COMMAND(bake, "bake", kUsage,
                 "bakes the light of a glTF scene (shadows, bounced light, subdivision where "
                 "the light changes) into scene set NAME of archive OUT.dat, keeping its other "
                 "entries; each vertex takes --samples samples (default 32) and, while its "
                 "light is noisier than a fraction of --tolerance, doubles them up to "
                 "--max-samples (default 16 x --samples)",
                 runBake);

}  // namespace zo3::tool

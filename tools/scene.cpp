// zo3-tool scene: loads a scene set as the show does and prints what its
// loading made, so that authors can check a set before the show sees it.
#include "mesh/statistics.h"
#include "resources/archive.h"
#include "resources/data_error.h"
#include "scene/scene.h"
#include "mesh/scene_set.h"
#include "tools/arguments.h"
#include "tools/command.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zo3::tool {
namespace {

// Checks the arguments, loads the set into slot 0 and prints one line for each count or size, in a
// fixed order on standard output. Usage errors are thrown before the archive is touched; the
// loading and printing run inside reportingFailures, whose result becomes the exit code.
constexpr const char* kUsage = "ARCHIVE NAME LIGHTS [--threshold T]";
constexpr float kDefaultThreshold = 1024.0f;

// Never returns normally; the int type is there for the `return usageError(...)` lines in
// runScene.
int usageError(const std::string& problem) {
    throw UsageError(problem + "\nusage: zo3-tool scene " + kUsage);
}

int runScene(const CommandArgs& args) {
    // The threshold comes as an option and its value, so there are either three arguments or five;
    // four would be an option without its number.
    if (args.size() != 3 && args.size() != 5) return usageError("wrong number of arguments");
    const std::string& path = args[0];
    const std::string& name = args[1];
    int lights = 0;
    if (!parseInt(args[2], lights)) return usageError("LIGHTS is not a whole number: " + args[2]);
    float threshold = kDefaultThreshold;
    if (args.size() == 5) {
        if (args[3] != "--threshold") return usageError("unknown option " + args[3]);
        if (!parseFloat(args[4], threshold)) return usageError("T is not a number: " + args[4]);
    }
    return reportingFailures([&] {
        Archive archive;
        // Thrown inside the lambda, so it passes through reportingFailures and not straight out of
        // runScene.
        if (!openArchive(archive, path)) throw DataError(path + ": cannot be opened");
        const LoadedSceneSet& set = loadSceneSet(archive, 0, lights, threshold, name);
        // Counting uses the same threshold as the loading above; with a different one the
        // triangles would not belong to the set as loaded.
        const SceneSetCounts counts = countSceneSet(*set.scene, set.meshes, threshold);
        std::printf("objects %zu\n", counts.objects);
        std::printf("faces %zu\n", counts.faces);
        std::printf("cameras %zu\n", counts.cameras);
        std::printf("patches %zu\n", counts.patches);
        std::printf("split %zu\n", counts.split);
        std::printf("corners %zu\n", counts.corners);
        std::printf("midpoints %zu\n", counts.midpoints);
        std::printf("litVertexCount %d\n", set.values.litVertexCount);
        std::printf("image %d x %d\n", set.imageWidth, set.imageHeight);
        std::printf("framesPerLight %d\n", set.values.framesPerLight);
        // Here and on the next line the first figure is the bytes read and the second the bytes
        // there are; equal figures mean the stream was used up.
        std::printf("mez %zu / %zu\n", set.refinementBytesRead, set.refinementBytes);
        std::printf("orz %zu / %zu\n", set.decisionBytesRead, set.decisionBytes);
        std::printf("triangles %zu\n", counts.triangles);
    });
}

}  // namespace

ZO3_TOOL_COMMAND(scene, "scene", kUsage,
                 "loads a scene set as the show does (into slot 0, with LIGHTS lights) and "
                 "prints its objects, patches, records, light image, stream use and the "
                 "triangles drawn at the threshold (default 1024)",
                 runScene);

}  // namespace zo3::tool

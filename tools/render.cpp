// zo3-tool render: one frame of a scene set, drawn as the show draws it
// (camera 0, a field of view of 75 degrees) on an offscreen context and
// written as a PNG picture.
#include "formats/file_writer.h"
#include "formats/png_writer.h"
#include "gl/offscreen.h"
#include "resources/archive.h"
#include "resources/data_error.h"
#include "mesh/render_frame.h"
#include "scene/scene.h"
#include "mesh/scene_set.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/frame_png.h"

#include <GL/gl.h>
#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace zo3::tool {
namespace {

// Reads the command line into RenderOptions, loads the named set from the archive into slot 0,
// works out the light weights, and only then makes a GL context, draws one frame and writes its
// pixels. The output is written last, so a failure before that point leaves an existing picture as
// it was. Problems with the command line leave as UsageError; an archive, set or context that will
// not do leaves as DataError.
constexpr const char* kUsage =
    "ARCHIVE NAME LIGHTS --camera-time T --scene-time S [--size W H] [--levels L0 L1 ...] "
    "[--threshold T] --png OUT.png";
constexpr int kMaxSide = 16384;

// Always throws; the int return type only lets callers write `return usageError(...)` in functions
// that return an exit code.
int usageError(const std::string& problem) {
    throw UsageError(problem + "\nusage: zo3-tool render " + kUsage);
}

// The two times are optional so that a time of 0 can be told from one not given; parseOptions
// refuses the latter. An empty `levels` means the starting weights for every light.
struct RenderOptions {
    std::string archive;
    std::string name;
    int lights = 0;
    std::optional<float> cameraTime;
    std::optional<float> sceneTime;
    int width = 1024;
    int height = 768;
    std::vector<float> levels;
    float threshold = 1024.0f;
    std::string png;
};

// Fills `options`; returns an empty string or what is wrong.
std::string parseOptions(const CommandArgs& args, RenderOptions& options) {
    // These three are read by place, so they must stand before any option; the loop below starts
    // at index 3.
    if (args.size() < 3) return "ARCHIVE, NAME and LIGHTS are required";
    options.archive = args[0];
    options.name = args[1];
    if (!parseInt(args[2], options.lights)) return "LIGHTS is not a whole number: " + args[2];
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Takes the next word and moves `i` onto it, so the loop's own ++i then passes it. The
        // word is taken whatever it looks like, which lets "--camera-time -2" through as a number.
        // At the end of the arguments both `i` and `out` stay unchanged.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string text;
        float number = 0;
        if (option == "--camera-time" || option == "--scene-time" || option == "--threshold") {
            if (!value(text) || !parseFloat(text, number)) {
                return option + " needs a number";
            }
            if (option == "--camera-time") options.cameraTime = number;
            if (option == "--scene-time") options.sceneTime = number;
            if (option == "--threshold") options.threshold = number;
        } else if (option == "--size") {
            std::string w, h;
            if (!value(w) || !value(h) || !parseInt(w, options.width) ||
                !parseInt(h, options.height)) {
                return "--size needs a width and a height";
            }
            // The sides are bounded before pictureSizeProblem looks at the picture as a whole.
            if (options.width < 1 || options.height < 1 || options.width > kMaxSide ||
                options.height > kMaxSide) {
                return "--size must be 1.." + std::to_string(kMaxSide) + " in each direction";
            }
            if (const std::string problem = pictureSizeProblem(options.width, options.height);
                !problem.empty()) {
                return problem;
            }
        } else if (option == "--levels") {
            // A second --levels replaces the first list instead of adding to it.
            options.levels.clear();
            // The list ends at the next word that begins with two dashes; a single dash still
            // starts a number. So "--levels 0.5 -1 --png a.png" gives the two levels 0.5 and -1.
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                if (!parseFloat(args[++i], number)) return "not a light level: " + args[i];
                options.levels.push_back(number);
            }
        } else if (option == "--png") {
            if (!value(options.png)) return "--png needs a file name";
        } else {
            return "unknown option " + option;
        }
    }
    // Checked after the loop, so that the options may come in any order.
    if (!options.cameraTime) return "--camera-time is required";
    if (!options.sceneTime) return "--scene-time is required";
    if (options.png.empty()) return "--png is required";
    return "";
}


int runRender(const CommandArgs& args) {
    RenderOptions options;
    const std::string problem = parseOptions(args, options);
    if (!problem.empty()) return usageError(problem);
    {
        refuseOutputOverInput(options.png, options.archive, "the archive");
        Archive archive;
        if (!openArchive(archive, options.archive)) {
            throw DataError(options.archive + ": cannot be opened");
        }
        const LoadedSceneSet& set =
            loadSceneSet(archive, 0, options.lights, options.threshold, options.name);
        const SceneSlot& slot = set.values;
        if (slot.scene->cameraCount < 1) {
            throw DataError(options.archive + ": scene set " + options.name +
                            ": has no camera to render from");
        }
        // Fewer levels than lights are fine, more are refused. The check also bounds the copy
        // below, which stays inside `intensities` as long as lightCount is at most kMaxLights.
        if (options.levels.size() > static_cast<std::size_t>(slot.lightCount)) {
            throw DataError("--levels gives " + std::to_string(options.levels.size()) +
                            " levels for a scene set of " + std::to_string(slot.lightCount) +
                            " lights");
        }
        // Lights without a level keep the show's starting weights.
        float intensities[kMaxLights];
        for (int l = 0; l < kMaxLights; ++l) intensities[l] = kInitialLightIntensities[l];
        // With "--levels 0.2 0.7", lights 0 and 1 get these values and light 2 onwards keeps its
        // entry from the line above.
        for (std::size_t l = 0; l < options.levels.size(); ++l) intensities[l] = options.levels[l];

        std::string error;
        const std::unique_ptr<OffscreenContext> context =
            OffscreenContext::create(options.width, options.height, &error);
        if (!context) throw DataError("cannot create an offscreen GL context: " + error);
        glViewport(0, 0, options.width, options.height);
        std::vector<HierarchyStep> work;
        // `inputs` holds pointers to the slot, the weights and the work list, so all three must
        // live until renderScene returns.
        SceneFrameInputs inputs;
        inputs.set = &slot;
        inputs.intensities = intensities;
        inputs.threshold = options.threshold;
        inputs.work = &work;
        // Both sides are cast before dividing: 1024 / 768 must give 1.333, where whole numbers
        // would give 1.
        renderScene(inputs, 0, *options.cameraTime, *options.sceneTime,
                    static_cast<float>(options.width) / static_cast<float>(options.height),
                    kSceneFieldOfView);
        // The pixels come out of the context, so it must still exist here, after the draw.
        writeFileBytes(options.png, framePng(*context));
    }
    return 0;
}

}  // namespace

ZO3_TOOL_COMMAND(render, "render", kUsage,
                 "renders one frame of a scene set as the show does (camera 0, field of view "
                 "75, aspect W / H, default 1024 x 768) to a PNG picture",
                 runRender);

}  // namespace zo3::tool

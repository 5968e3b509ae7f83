// zo3-tool import: a glTF 2.0 scene from a modelling program as a packed
// scene file, with what each object got and how closely it follows the glTF.
#include "formats/file_writer.h"
#include "gltf/gltf_import.h"
#include "formats/scene_writer.h"
#include "tools/arguments.h"
#include "tools/command.h"

#include <cstdio>
#include <string>

namespace zo3::tool {
namespace {

constexpr const char* kUsage =
    "SCENE.gltf|SCENE.glb OUT.bzp [--camera NAME] [--time-scale K] [--camera-time-scale K] "
    "[--tolerance MM]";

// Gives room.bzp for out/room.bzp, and a path without a slash unchanged.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Never returns normally; the int type only lets runImport use it in a return statement.
int usageError(const std::string& problem) {
    throw UsageError(problem + "\nusage: zo3-tool import " + kUsage);
}

// Empty when the command line is good, otherwise what is wrong with it.
std::string parseArgs(const CommandArgs& args, std::string& in, std::string& out,
                      GltfImportOptions& options) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--camera" || a == "--time-scale" || a == "--camera-time-scale" ||
            a == "--tolerance") {
            // The next argument is taken as the value whatever it looks like, even if it starts
            // with two dashes.
            if (i + 1 == args.size()) return a + " needs a value";
            const std::string& value = args[++i];
            if (a == "--camera") {
                options.camera = value;
                continue;
            }
            double number = 0;
            // The negated test refuses zero, negative numbers and NaN alike. The number then goes
            // to the one option field that matches the name.
            if (!parseDouble(value, number) || !(number > 0)) {
                return a + " needs a number above 0, not \"" + value + "\"";
            }
            (a == "--time-scale"          ? options.timeScale
             : a == "--camera-time-scale" ? options.cameraTimeScale
                                          : options.tolerance) = number;
        } else if (a.rfind("--", 0) == 0) {
            // Only a double dash marks an option; an argument such as -x is taken as a file name.
            return "unknown option " + a;
        } else {
            files.push_back(a);
        }
    }
    // File names may stand before, between or after the options; only their order counts, input
    // first and output second.
    if (files.size() != 2) return "needs the glTF file and the output file";
    in = files[0];
    out = files[1];
    return "";
}

int runImport(const CommandArgs& args) {
    std::string in, out;
    GltfImportOptions options;
    const std::string problem = parseArgs(args, in, out, options);
    if (!problem.empty()) return usageError(problem);
    // The steps run inside reportingFailures, whose result becomes the exit status. A bad command
    // line is thrown before this, outside it.
    return reportingFailures([&] {
        const GltfImportResult result = importGltf(in, options);
        // The output is compared with each file the import lists, not just the one named on the
        // command line, so that writing it can't destroy a source of the scene.
        for (const std::string& file : result.files) {
            refuseOutputOverInput(out, file, file == in ? "the glTF" : "the glTF's file");
        }
        // Packing reads the file back with the show's reader before anything
        // is written, so a refused scene leaves no file behind.
        const std::vector<unsigned char> packed = packSceneFile(result.scene, baseName(out));
        // Warnings go to stderr, while the renames and the object table go to stdout and can be
        // piped on their own.
        for (const std::string& warning : result.warnings) {
            std::fprintf(stderr, "zo3-tool import: warning: %s\n", warning.c_str());
        }
        for (const std::string& rename : result.renames) std::printf("%s\n", rename.c_str());
        for (const SceneFileObject& object : result.scene.objects) {
            // The columns are name, vertices, faces and keys, the last being position and rotation
            // keys added together.
            std::printf("%s %zu %zu %zu\n", object.name.c_str(), object.vertices.size(),
                        object.faces.size(),
                        object.positionKeys.size() + object.rotationKeys.size());
        }
        std::printf("largest deviation %.4f mm (tolerance %g mm, %d frames at 60 Hz)\n",
                    result.largestDeviation, options.tolerance, result.frames);
        // Comes last, so a failure in any earlier step leaves an existing output file untouched.
        // The figures are printed before it and so don't prove that the file was written.
        writeFileBytes(out, packed);
    });
}

}  // namespace

ZO3_TOOL_COMMAND(import, "import", kUsage,
                 "imports a glTF 2.0 scene as a packed scene file, keyed to follow its "
                 "animation within the tolerance",
                 runImport);

}  // namespace zo3::tool

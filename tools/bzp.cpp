// zo3-tool bzp: a scene file's summary, so that authors can see what a scene
// holds and how its objects hang together without running the show.
#include "resources/archive.h"
#include "resources/data_error.h"
#include "resources/number_text.h"
#include "scene/hierarchy.h"
#include "scene/scene_file.h"
#include "scene/track.h"
#include "tools/arguments.h"
#include "tools/command.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace zo3::tool {
namespace {

constexpr const char* kUsage = "ARCHIVE ENTRY [--pose T]";

// The returned string is a temporary. The printf calls below take c_str() from it inside their own
// argument list, where it lives until the call is over; a pointer kept longer would dangle.
std::string number(float value) { return numberText(value); }

void printScene(const Scene& scene) {
    for (int i = 0; i < scene.materialCount; ++i) {
        std::printf("material %d \"%s\"\n", i, scene.materialNames[i].c_str());
    }
    for (const SceneCamera& camera : scene.cameras) {
        // The line printed next takes the first and last eye key, so a camera needs at least one:
        // front() and back() of an empty vector are undefined.
        const std::vector<TrackKey>& eye = camera.eyeTrack.keys;
        std::printf("camera \"%s\" target-keys=%d eye-keys=%d first-eye-time=%s last-eye-time=%s\n",
                    camera.name.c_str(), camera.targetTrack.keyCount, camera.eyeTrack.keyCount,
                    number(eye.front().time).c_str(), number(eye.back().time).c_str());
    }
    for (int i = 0; i < scene.objectCount; ++i) {
        // i is the object's place in the list, while id and parent are numbers stored in the
        // object. The tree printed below follows the node links instead of these numbers.
        const SceneObject& object = scene.objects[i];
        std::printf("object %d \"%s\" id=%d parent=%d vertices=%d faces=%d bsp-vertices=%d "
                    "position-keys=%d rotation-keys=%d\n",
                    i, object.name.c_str(), object.id, object.fileParentId, object.vertexCount,
                    object.faceCount, object.bspVertexCount, object.positionTrack.keyCount,
                    object.rotationTrack.keyCount);
    }
    std::printf("hierarchy:\n");
    // Depth first without recursion: a chain of parents may be long.
    std::vector<std::pair<const HierarchyNode*, int>> pending = {{scene.hierarchyRoot, 0}};
    while (!pending.empty()) {
        // Copied rather than bound by reference, because pop_back destroys the element. The child
        // is pushed after the sibling and so comes off first: A with child B, whose child is C,
        // and with sibling D prints A, B, C, D, with C indented by four spaces. Null links are
        // pushed freely and dropped here, which also covers an empty scene.
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (node == nullptr) continue;
        std::printf("%s%s\n", std::string(2 * static_cast<std::size_t>(depth), ' ').c_str(),
                    node->object->name.c_str());
        pending.push_back({node->nextSibling, depth});
        pending.push_back({node->firstChild, depth + 1});
    }
}

// Every object's world matrix at scene time `time` and camera 0's eye and
// target at camera time `time`, as the show's frame computes them.
void printPose(Scene& scene, float time) {
    if (!(time >= 0)) time = 0;  // as the show's frame treats such times
    std::vector<HierarchyStep> work;
    // Must run before the loop below, which prints the world matrices it computes; they are stored
    // in the objects, so the scene cannot be const here.
    updateHierarchy(scene.hierarchyRoot, kIdentityMatrix, time, work);
    for (const SceneObject& object : scene.objects) {
        std::printf("%s", object.name.c_str());
        for (float value : object.worldMatrix) std::printf(" %s", number(value).c_str());
        std::printf("\n");
    }
    if (scene.cameraCount == 0) return;
    const SceneCamera& camera = scene.cameras[0];
    float eye[3], target[3];
    evaluateTrack(camera.eyeTrack, time, &eye[0], &eye[1], &eye[2], nullptr);
    evaluateTrack(camera.targetTrack, time, &target[0], &target[1], &target[2], nullptr);
    std::printf("camera %s eye %s %s %s target %s %s %s\n", camera.name.c_str(),
                number(eye[0]).c_str(), number(eye[1]).c_str(), number(eye[2]).c_str(),
                number(target[0]).c_str(), number(target[1]).c_str(), number(target[2]).c_str());
}

int runBzp(const CommandArgs& args) {
    float poseTime = 0;
    // The option counts only as the third of exactly four arguments. ARCHIVE ENTRY --pose without
    // a time has three and so gets the usage line.
    const bool pose = args.size() == 4 && args[2] == "--pose";
    if (args.size() != 2 && !pose) {
        throw UsageError(std::string("usage: zo3-tool bzp ") + kUsage);
    }
    if (pose && !parseFloat(args[3], poseTime)) {
        throw UsageError("--pose needs a time, not \"" + args[3] + "\"");
    }
    const std::string& path = args[0];
    const std::string& entry = args[1];
    // Mistakes in the arguments were thrown above, outside reportingFailures; failures to open the
    // archive or find the entry are thrown inside it as DataError.
    return reportingFailures([&] {
        Archive archive;
        if (!openArchive(archive, path)) throw DataError(path + ": cannot be opened");
        const std::unique_ptr<Scene> scene = readSceneFile(archive, entry);
        if (!scene) throw DataError(path + ": no entry named \"" + entry + "\"");
        if (pose) {
            printPose(*scene, poseTime);
        } else {
            printScene(*scene);
        }
    });
}

}  // namespace

ZO3_TOOL_COMMAND(bzp, "bzp", kUsage,
                 "prints a scene file's materials, cameras, objects and object hierarchy; with "
                 "--pose, every object's world matrix and camera 0 at that time",
                 runBzp);

}  // namespace zo3::tool

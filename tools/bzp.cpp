// zo3-tool bzp: a scene file's summary, so that authors can see what a scene
// holds and how its objects hang together without running the show.
#include "resources/archive.h"
#include "resources/data_error.h"
#include "resources/number_text.h"
#include "scene/scene_file.h"
#include "tools/command.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace zo3::tool {
namespace {

constexpr const char* kUsage = "ARCHIVE ENTRY";

std::string number(float value) { return numberText(value); }

void printScene(const Scene& scene) {
    for (int i = 0; i < scene.materialCount; ++i) {
        std::printf("material %d \"%s\"\n", i, scene.materialNames[i].c_str());
    }
    for (const SceneCamera& camera : scene.cameras) {
        const std::vector<TrackKey>& eye = camera.eyeTrack.keys;
        std::printf("camera \"%s\" target-keys=%d eye-keys=%d first-eye-time=%s last-eye-time=%s\n",
                    camera.name.c_str(), camera.targetTrack.keyCount, camera.eyeTrack.keyCount,
                    number(eye.front().time).c_str(), number(eye.back().time).c_str());
    }
    for (int i = 0; i < scene.objectCount; ++i) {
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
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (node == nullptr) continue;
        std::printf("%s%s\n", std::string(2 * static_cast<std::size_t>(depth), ' ').c_str(),
                    node->object->name.c_str());
        pending.push_back({node->nextSibling, depth});
        pending.push_back({node->firstChild, depth + 1});
    }
}

int runBzp(const CommandArgs& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "zo3-tool bzp: usage: zo3-tool bzp %s\n", kUsage);
        return 2;
    }
    const std::string& path = args[0];
    const std::string& entry = args[1];
    return reportingFailures([&] {
        Archive archive;
        if (!openArchive(archive, path)) throw DataError(path + ": cannot be opened");
        const std::unique_ptr<Scene> scene = readSceneFile(archive, entry);
        if (!scene) throw DataError(path + ": no entry named \"" + entry + "\"");
        printScene(*scene);
    });
}

}  // namespace

ZO3_TOOL_COMMAND(bzp, "bzp", kUsage,
                 "prints a scene file's materials, cameras, objects and object hierarchy",
                 runBzp);

}  // namespace zo3::tool

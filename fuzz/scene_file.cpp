// Scene-file bytes as the reader gets them after unpacking: records, tracks
// and hierarchy; the hierarchy is then walked at a few times as frames do.
#include "fuzz/fuzz_support.h"
#include "scene/hierarchy.h"
#include "scene/scene_file.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zo3::fuzz::runInput([&] {
        const std::unique_ptr<zo3::Scene> scene = zo3::parseSceneFile(data, size, "fuzz.bzp");
        if (!scene || !scene->hierarchyRoot) return;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::vector<zo3::HierarchyStep> work;
        for (float time : {0.0f, 0.5f, 17.25f, -3.0f, 1e9f}) {
            zo3::updateHierarchy(scene->hierarchyRoot, identity, time, work);
        }
    });
    return 0;
}

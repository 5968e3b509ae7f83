// A whole archive loaded as a scene set: scene file, lit meshes built and
// subdivided by both streams, light image; then its light evaluated at a
// few positions as frames do.
#include "fuzz/fuzz_support.h"
#include "mesh/light.h"
#include "mesh/scene_set.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zo3::fuzz::runInput([&] {
        zo3::Archive archive;
        if (!zo3::fuzz::scratchArchiveFile(data, size, archive)) return;
        zo3::resetSceneRun();
        const int lightCount = size > 0 ? 1 + data[size - 1] % 4 : 1;
        const zo3::LoadedSceneSet& set =
            zo3::loadSceneSet(archive, 0, lightCount, 1024.0f, "jeskyne");
        for (float position : {0.0f, 0.3f, 7.5f}) {
            zo3::evaluateLight(set.values, zo3::kInitialLightIntensities, position);
        }
    });
    return 0;
}

// A whole archive loaded as a scene set: scene file, lit meshes built and
// subdivided by both streams, light image; then drawn as frames are, on a
// small offscreen context, from the prepared arrays and by walking the patch
// trees, at a few times and through the first and the last camera. Without a
// context the light is still evaluated as drawing does.
#include "fuzz/fuzz_support.h"
#include "gl/offscreen.h"
#include "mesh/light.h"
#include "mesh/prepared_draw.h"
#include "mesh/render_frame.h"
#include "mesh/scene_set.h"
#include "scene/scene.h"

#include <memory>
#include <vector>

namespace {

zo3::OffscreenContext* context() {
    static const std::unique_ptr<zo3::OffscreenContext> made = zo3::OffscreenContext::create(32, 24);
    return made.get();
}

void draw(const zo3::LoadedSceneSet& set) {
    std::vector<zo3::HierarchyStep> work;
    zo3::SceneFrameInputs inputs;
    inputs.set = &set.values;
    inputs.intensities = zo3::kInitialLightIntensities;
    inputs.threshold = 1024.0f;
    inputs.work = &work;
    const int lastCamera = static_cast<int>(set.scene->cameras.size()) - 1;
    for (zo3::DrawPath path : {zo3::DrawPath::PreparedArrays, zo3::DrawPath::Immediate}) {
        zo3::drawSettings().path = path;
        for (float time : {0.0f, 2.5f, 1e6f}) {
            zo3::renderScene(inputs, time > 1.0f ? lastCamera : 0, time, time, 4.0f / 3.0f,
                             zo3::kSceneFieldOfView);
        }
    }
    zo3::drawSettings() = zo3::DrawSettings{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zo3::fuzz::runInput([&] {
        zo3::Archive archive;
        if (!zo3::fuzz::scratchArchiveFile(data, size, archive)) return;
        zo3::resetSceneRun();
        const int lightCount = size > 0 ? 1 + data[size - 1] % 4 : 1;
        const zo3::LoadedSceneSet& set =
            zo3::loadSceneSet(archive, 0, lightCount, 1024.0f, "jeskyne");
        if (context()) {
            draw(set);
        } else {
            for (float position : {0.0f, 0.3f, 7.5f}) {
                zo3::evaluateLight(set.values, zo3::kInitialLightIntensities, position);
            }
        }
    });
    return 0;
}

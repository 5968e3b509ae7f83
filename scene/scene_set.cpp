/*
 * Keeps one scene state for the whole program, built on the first call that asks for it and reset
 * in place, so references to it stay valid.
 */
#include "scene/scene_set.h"

#include "mesh/lit_mesh.h"
#include "scene/scene.h"

#include <algorithm>

namespace zo3 {

LoadedSceneSet::LoadedSceneSet() = default;
LoadedSceneSet::~LoadedSceneSet() = default;
SceneRun::SceneRun() = default;
SceneRun::~SceneRun() = default;

SceneRun& sceneRun() {
    static SceneRun run;
    return run;
}

void resetSceneRun() {
    SceneRun& run = sceneRun();
    // A newly built run supplies the defaults, so they are not repeated here.
    const SceneRun fresh;
    std::fill(std::begin(run.slots), std::end(run.slots), SceneSlot{});
    run.activeScene = SceneSlot{};
    run.meshThreshold = fresh.meshThreshold;
    std::copy(std::begin(fresh.rootParentMatrix), std::end(fresh.rootParentMatrix),
              run.rootParentMatrix);
    std::copy(std::begin(fresh.lightIntensities), std::end(fresh.lightIntensities),
              run.lightIntensities);
    // The sets go last, once no slot holds its old value.
    run.loadedSets.clear();
}

}  // namespace zo3

// The per-frame scene function: sets the GL state, the projection and the
// camera, and draws a loaded scene set lit.
#pragma once

#include "scene/hierarchy.h"

#include <vector>

namespace zo3 {

struct SceneSlot;

// Field of view and clipping planes of the show's scenes.
constexpr float kSceneFieldOfView = 75.0f;
constexpr double kNearPlane = 0.01;
constexpr double kFarPlane = 1000.0;

// What renderScene needs besides the times and the view.
struct SceneFrameInputs {
    const SceneSlot* set = nullptr;  // a loaded scene set
    const float* intensities = nullptr;  // at least the set's lightCount weights
    float threshold = 0;  // level of detail of the drawing
    std::vector<HierarchyStep>* work = nullptr;  // the hierarchy walk's list
};

// cameraIndex must name one of the set's cameras. The camera's tracks are
// evaluated at cameraTime, the objects and the light animation at sceneTime;
// a negative or undefined time counts as 0.
void renderScene(const SceneFrameInputs& inputs, int cameraIndex, float cameraTime,
                 float sceneTime, float aspect, float fovY);

// The show's frame on its scene state (sceneRun()): makes `slot` the active
// scene, copies its lightCount intensities into the run's and renders it at
// the run's threshold. slot must hold a loaded scene set.
void renderSceneFrame(int slot, int cameraIndex, float cameraTime, float sceneTime, float aspect,
                      float fovY, const float* intensities);

}  // namespace zo3

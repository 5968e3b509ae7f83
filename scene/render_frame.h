// The per-frame scene function: makes one loaded scene set current, sets the
// GL state, the projection and the camera, and draws the lit scene.
#pragma once

namespace zo3 {

// Field of view and clipping planes of the show's scenes.
constexpr float kSceneFieldOfView = 75.0f;
constexpr double kNearPlane = 0.01;
constexpr double kFarPlane = 1000.0;

// slot must hold a loaded scene set and cameraIndex must name one of its
// cameras; intensities holds at least the set's lightCount weights. The
// camera's tracks are evaluated at cameraTime, the objects and the light
// animation at sceneTime; a negative or undefined time counts as 0.
void renderSceneFrame(int slot, int cameraIndex, float cameraTime, float sceneTime, float aspect,
                      float fovY, const float* intensities);

}  // namespace zo3

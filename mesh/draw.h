// Drawing the lit mesh: every object of a loaded scene set as triangles with
// the colours of its lit vertices, each face's patch tree walked down to a
// level of detail. The walk runs once at load into the set's prepared arrays;
// walking it every frame in immediate mode remains as the reference path
// (DrawPath::Immediate), with the same pixels.
#pragma once

#include "scene/hierarchy.h"

#include <vector>

namespace zo3 {

struct LitVertex;
struct Patch;
struct SceneSlot;

// Updates the world matrices of `set` through the hierarchy (with `work` as
// the walk's list), evaluates the light at the frame's light position
// (sceneTime over the length of the camera's eye track, times framesPerLight)
// weighted by `intensities`, and draws every object in scene order down to
// `threshold`: from the set's prepared arrays when drawSettings() asks for
// them and they were made at `threshold`, else walking the patch trees.
void drawLitScene(const SceneSlot& set, const float* intensities, float threshold,
                  std::vector<HierarchyStep>& work, float sceneTime, int cameraIndex);

// Emits one patch as a triangle, or its two children when it is split and its
// midpoint level is below threshold. colours are the lit vertices of the
// patch's corners c0, c1, c2.
void emitPatch(const Patch& patch, const LitVertex* const colours[3], float threshold);

// The light-frame position drawLitScene evaluates for sceneTime: sceneTime
// over the eye track's last key time, times framesPerLight; 0 when the eye
// track ends at time 0.
float lightPositionAt(float sceneTime, float eyeTrackEnd, int framesPerLight);

}  // namespace zo3

// Drawing the lit mesh: every object of the active scene set as triangles
// with the colours of its lit vertices, each face's patch tree walked down to
// the level of detail of meshThreshold. The walk runs once at load into the
// set's prepared arrays; walking it every frame in immediate mode remains as
// the reference path (DrawPath::Immediate), with the same pixels.
#pragma once

namespace zo3 {

struct Patch;
struct LitVertex;

// Updates the world matrices through the hierarchy, evaluates the light at
// the frame's light position (sceneTime over the length of the camera's eye
// track, times framesPerLight) and draws every object in scene order, from
// the prepared arrays when drawSettings() asks for them and they were
// made at the current meshThreshold.
void drawLitScene(float sceneTime, int cameraIndex);

// Emits one patch as a triangle, or its two children when it is split and its
// midpoint level is below meshThreshold. colours are the lit vertices of the
// patch's corners c0, c1, c2.
void emitPatch(const Patch& patch, const LitVertex* const colours[3]);

// The light-frame position drawLitScene evaluates for sceneTime: sceneTime
// over the eye track's last key time, times framesPerLight; 0 when the eye
// track ends at time 0.
float lightPositionAt(float sceneTime, float eyeTrackEnd, int framesPerLight);

}  // namespace zo3

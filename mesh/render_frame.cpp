/*
 * Renders one frame of a loaded scene set: GL state, cleared buffers, projection, camera, then
 * drawLitScene. renderSceneFrame makes a slot current in the shared run and copies the light
 * weights there, then passes pointers to that state on to renderScene, which takes its set,
 * weights and threshold from its inputs alone.
 */
#include "mesh/render_frame.h"

#include "mesh/draw.h"
#include "mesh/scene_set.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"
#include "scene/track.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace zo3 {

void renderScene(const SceneFrameInputs& inputs, int cameraIndex, float cameraTime,
                 float sceneTime, float aspect, float fovY) {
    // Written as a negation to catch NaN: every ordered comparison with NaN is false, so it
    // becomes 0 too.
    if (!(cameraTime >= 0.0f)) cameraTime = 0.0f;
    if (!(sceneTime >= 0.0f)) sceneTime = 0.0f;

    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glClear(GL_COLOR_BUFFER_BIT);
    glClear(GL_DEPTH_BUFFER_BIT);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fovY, aspect, kNearPlane, kFarPlane);

    const SceneCamera& camera = inputs.set->scene->cameras[cameraIndex];
    float eye[3];
    float target[3];
    evaluateTrack(camera.eyeTrack, cameraTime, &eye[0], &eye[1], &eye[2], nullptr);
    evaluateTrack(camera.targetTrack, cameraTime, &target[0], &target[1], &target[2], nullptr);
    // The object matrices are multiplied onto the current stack, so modelview must be selected and
    // hold the camera before drawing.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The up direction is always +y.
    gluLookAt(kSceneUnitScale * eye[0], kSceneUnitScale * eye[1], kSceneUnitScale * eye[2],
              kSceneUnitScale * target[0], kSceneUnitScale * target[1],
              kSceneUnitScale * target[2], 0.0, 1.0, 0.0);

    drawLitScene(*inputs.set, inputs.intensities, inputs.threshold, *inputs.work, sceneTime,
                 cameraIndex);
}

void renderSceneFrame(int slot, int cameraIndex, float cameraTime, float sceneTime, float aspect,
                      float fovY, const float* intensities) {
    SceneRun& run = sceneRun();
    run.activeScene = run.slots[slot];
    // Weights beyond the set's lightCount keep their earlier values.
    for (int l = 0; l < run.activeScene.lightCount && l < kMaxLights; ++l) {
        run.lightIntensities[l] = intensities[l];
    }
    SceneFrameInputs inputs;
    inputs.set = &run.activeScene;
    inputs.intensities = run.lightIntensities;
    inputs.threshold = run.meshThreshold;
    inputs.work = &run.hierarchySteps;
    renderScene(inputs, cameraIndex, cameraTime, sceneTime, aspect, fovY);
}

}  // namespace zo3

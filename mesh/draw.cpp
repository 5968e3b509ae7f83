/*
 * Draws one frame of a lit scene set through OpenGL, whose context must be current. World matrices
 * are updated first, then the light evaluation writes the vertex colours, and only then are
 * triangles issued, either from the prepared arrays or by walking every face's patch tree.
 */
#include "mesh/draw.h"

#include "mesh/light.h"
#include "mesh/lit_mesh.h"
#include "mesh/patch_walk.h"
#include "mesh/prepared_draw.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"
#include "mesh/scene_set.h"

#include <GL/gl.h>

namespace zo3 {
namespace {

void emit(const Patch& p, const LitVertex* const colours[3], float threshold) {
    // The colour goes first because glVertex3f takes the colour current at its call.
    auto corner = [](const Vec3& point, const LitVertex& colour) {
        glColor3f(colour.r, colour.g, colour.b);
        glVertex3f(point.x, point.y, point.z);
    };
    walkPatch(p, colours, threshold, corner);
}

}  // namespace

void emitPatch(const Patch& patch, const LitVertex* const colours[3], float threshold) {
    emit(patch, colours, threshold);
}

float lightPositionAt(float sceneTime, float eyeTrackEnd, int framesPerLight) {
    // An eye track that ends at time 0 gives the light animation no length.
    if (eyeTrackEnd == 0.0f) return 0.0f;
    // With a track ending at 10 and 100 frames, time 5 gives 50 and time 12 gives 120, which
    // lightFramePosition() wraps to 20.
    return sceneTime / eyeTrackEnd * static_cast<float>(framesPerLight);
}

void drawLitScene(const SceneSlot& set, const float* intensities, float threshold,
                  std::vector<HierarchyStep>& work, float sceneTime, int cameraIndex) {
    const Scene& scene = *set.scene;
    updateHierarchy(scene.hierarchyRoot, kIdentityMatrix, sceneTime, work);

    const Track& eye = scene.cameras[cameraIndex].eyeTrack;
    const float eyeEnd = eye.keyCount > 0 ? eye.keys[eye.keyCount - 1].time : 0.0f;
    evaluateLight(set, intensities, lightPositionAt(sceneTime, eyeEnd, set.framesPerLight));

    // The arrays hold the triangles of the threshold they were flattened at.
    const PreparedDraw* prepared = set.prepared;
    const DrawSettings& settings = drawSettings();
    // The exact float comparison is intended: arrays made for another threshold, or for another
    // mesh list, are passed over and the trees walked instead.
    if (settings.path == DrawPath::PreparedArrays && prepared != nullptr &&
        prepared->meshes == set.meshes && prepared->threshold == threshold) {
        drawPrepared(*prepared, settings.bufferObjects, settings.firstTriangleOnly);
        return;
    }
    const float unit = static_cast<float>(kSceneUnitScale);
    for (const std::unique_ptr<LitMesh>& mesh : *set.meshes) {
        glPushMatrix();
        glMultMatrixf(mesh->object->worldMatrix);
        // Issued after the world matrix, so it applies to the vertices first: they are scaled,
        // then placed in the world.
        glScalef(unit, unit, unit);
        glBegin(GL_TRIANGLES);
        for (const MeshFace* face : mesh->sceneOrder) emit(*face, face->cornerColours, threshold);
        glEnd();
        glPopMatrix();
    }
}

}  // namespace zo3

#include "mesh/draw.h"

#include "mesh/light.h"
#include "mesh/lit_mesh.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"
#include "mesh/scene_set.h"

#include <GL/gl.h>

namespace zo3 {
namespace {

void emit(const Patch& p, const LitVertex* const colours[3], float threshold) {
    if (!p.isSplit() || static_cast<float>(p.midpoint->level) >= threshold) {
        const MeshFace& face = *p.face;
        const Vec2 corners[3] = {p.origin, plus(p.origin, p.edgeA), plus(p.origin, p.edgeB)};
        for (int i = 0; i < 3; ++i) {
            const Vec3 point = facePoint(face, corners[i]);
            glColor3f(colours[i]->r, colours[i]->g, colours[i]->b);
            glVertex3f(point.x, point.y, point.z);
        }
        return;
    }
    // The children's corners are (ck, ck+1, m) and (ck, m, ck+2), whichever
    // slot holds them.
    const int k = p.splitCorner();
    const LitVertex* const first[3] = {colours[k], colours[(k + 1) % 3], p.midpoint};
    const LitVertex* const second[3] = {colours[k], p.midpoint, colours[(k + 2) % 3]};
    emit(*p.firstChild(), first, threshold);
    emit(*p.secondChild(), second, threshold);
}

}  // namespace

void emitPatch(const Patch& patch, const LitVertex* const colours[3], float threshold) {
    emit(patch, colours, threshold);
}

float lightPositionAt(float sceneTime, float eyeTrackEnd, int framesPerLight) {
    // An eye track that ends at time 0 gives the light animation no length.
    if (eyeTrackEnd == 0.0f) return 0.0f;
    return sceneTime / eyeTrackEnd * static_cast<float>(framesPerLight);
}

void drawLitScene(const SceneSlot& set, const float* intensities, float threshold,
                  std::vector<HierarchyStep>& work, float sceneTime, int cameraIndex) {
    const Scene& scene = *set.scene;
    updateHierarchy(scene.hierarchyRoot, kIdentityMatrix, sceneTime, work);

    const Track& eye = scene.cameras[cameraIndex].eyeTrack;
    const float eyeEnd = eye.keyCount > 0 ? eye.keys[eye.keyCount - 1].time : 0.0f;
    evaluateLight(set, intensities, lightPositionAt(sceneTime, eyeEnd, set.framesPerLight));

    const float unit = static_cast<float>(kSceneUnitScale);
    for (const std::unique_ptr<LitMesh>& mesh : *set.meshes) {
        glPushMatrix();
        glMultMatrixf(mesh->object->worldMatrix);
        glScalef(unit, unit, unit);
        glBegin(GL_TRIANGLES);
        for (const MeshFace* face : mesh->sceneOrder) emit(*face, face->cornerColours, threshold);
        glEnd();
        glPopMatrix();
    }
}

}  // namespace zo3

#include "scene/hierarchy.h"

#include "scene/scene.h"
#include "scene/track.h"

namespace zo3 {

void multiplyMatrices(const float a[16], const float b[16], float out[16]) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = a[i * 4 + 0] * b[0 * 4 + j];
            sum += a[i * 4 + 1] * b[1 * 4 + j];
            sum += a[i * 4 + 2] * b[2 * 4 + j];
            sum += a[i * 4 + 3] * b[3 * 4 + j];
            out[i * 4 + j] = sum;
        }
    }
}

void updateHierarchy(const HierarchyNode* node, const float parentMatrix[16], float time) {
    if (node == nullptr) return;
    float parent[16];
    for (int i = 0; i < 16; ++i) parent[i] = parentMatrix[i];
    if (node->nextSibling != nullptr) updateHierarchy(node->nextSibling, parent, time);

    SceneObject& object = *node->object;
    float x = 0, y = 0, z = 0;
    evaluateTrack(object.positionTrack, time, &x, &y, &z, nullptr);
    float r[9];
    evaluateTrack(object.rotationTrack, time, nullptr, nullptr, nullptr, r);

    // The track's rotation transposed (for row vectors), then the position.
    float local[16];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) local[i * 4 + j] = r[3 * j + i];
        local[i * 4 + 3] = 0.0f;
    }
    local[12] = static_cast<float>(kSceneUnitScale * x);
    local[13] = static_cast<float>(kSceneUnitScale * y);
    local[14] = static_cast<float>(kSceneUnitScale * z);
    local[15] = 1.0f;

    float baseLocal[16];
    multiplyMatrices(object.baseMatrix, local, baseLocal);
    multiplyMatrices(baseLocal, parent, object.worldMatrix);

    if (node->firstChild != nullptr) updateHierarchy(node->firstChild, object.worldMatrix, time);
}

}  // namespace zo3

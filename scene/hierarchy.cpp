#include "scene/hierarchy.h"

#include "scene/scene.h"
#include "scene/track.h"

#include <vector>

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

namespace {

// W = baseMatrix × L × parent for one object.
void composeWorldMatrix(SceneObject& object, const float parent[16], float time) {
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
}

}  // namespace

void updateHierarchy(const HierarchyNode* node, const float parentMatrix[16], float time,
                     std::vector<HierarchyStep>& work) {
    if (node == nullptr) return;
    float root[16];
    for (int i = 0; i < 16; ++i) root[i] = parentMatrix[i];
    // An explicit stack instead of recursion: a chain of parents may be 65535
    // objects long. Every object's matrix depends only on its own tracks and
    // its parent's matrix, so visiting a node before its siblings' subtrees
    // gives the same matrices. The scene-set loader reserves the stack, so a
    // frame allocates nothing.
    std::vector<HierarchyStep>& pending = work;
    pending.clear();
    pending.push_back({node, root});
    while (!pending.empty()) {
        const HierarchyStep step = pending.back();
        pending.pop_back();
        for (const HierarchyNode* n = step.chain; n != nullptr; n = n->nextSibling) {
            composeWorldMatrix(*n->object, step.parent, time);
            if (n->firstChild != nullptr) pending.push_back({n->firstChild, n->object->worldMatrix});
        }
    }
}

}  // namespace zo3

// The object hierarchy: every frame each object's world matrix is composed
// from its base matrix, its tracks at the scene time and its parent's world
// matrix. Matrices are 16 floats, row-major, for row vectors (translation in
// the fourth row), so they go to glMultMatrixf unchanged.
#pragma once

#include <vector>

namespace zo3 {

struct HierarchyNode;

// A sibling chain of the hierarchy waiting for its world matrices, with the
// matrix of its parent.
struct HierarchyStep {
    const HierarchyNode* chain = nullptr;
    const float* parent = nullptr;
};

// Scene coordinates are in the file's unit; drawing units are 0.001 of them.
constexpr double kSceneUnitScale = 0.001;

constexpr float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// out = a × b (a applied first). out may not alias a or b.
void multiplyMatrices(const float a[16], const float b[16], float out[16]);

// Writes worldMatrix of every object in the node's subtree and in the chain of
// its next siblings: W = baseMatrix × L × parent, where L holds the rotation
// and the scaled position of the object's tracks at `time`; siblings get the
// same parent matrix. A null node does nothing. Works through chains of any
// length and depth; `work` is the walk's list of waiting chains, which
// allocates nothing when it holds room for one chain per object and one more.
void updateHierarchy(const HierarchyNode* node, const float parentMatrix[16], float time,
                     std::vector<HierarchyStep>& work);

}  // namespace zo3

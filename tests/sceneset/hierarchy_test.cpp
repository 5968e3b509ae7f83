#include "scene/hierarchy.h"
#include "scene/scene.h"
#include "scene/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace zo3 {
namespace {

// The walk's list of waiting chains, shared by the cases.
std::vector<HierarchyStep> work;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Track constantPosition(float x, float y, float z) {
    Track track;
    TrackKey key;
    key.value[1] = x;
    key.value[2] = y;
    key.value[3] = z;
    track.keys = {key};
    track.keyCount = 1;
    track.cyclic = track.repeat = 1;
    prepareTrack(track, kPositionTrack);
    return track;
}

// A rotation of `angle` radians about +z, as the quaternion of one key.
Track constantRotationZ(double angle) {
    Track track;
    TrackKey key;
    key.value[0] = static_cast<float>(std::cos(angle / 2));
    key.value[3] = static_cast<float>(std::sin(angle / 2));
    track.keys = {key};
    track.keyCount = 1;
    track.cyclic = track.repeat = 1;
    prepareTrack(track, kRotationTrack);
    return track;
}

void expectMatrixNear(const float* actual, const float* expected) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << "element " << i;
}

void expectMatrixEq(const float* actual, const float* expected) {
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(actual[i], expected[i]) << "element " << i;
}

TEST(Hierarchy, ComposesTracksAndScalesTheTranslation) {
    SceneObject object;
    object.positionTrack = constantPosition(1000, 2000, -3000);
    object.rotationTrack = constantRotationZ(std::numbers::pi / 2);
    HierarchyNode node{&object, nullptr, nullptr};

    updateHierarchy(&node, kIdentity, 0.0f, work);
    // Rows for row vectors: the rotation's transpose, then the position in
    // drawing units.
    const float expected[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 2, -3, 1};
    expectMatrixNear(object.worldMatrix, expected);
}

TEST(Hierarchy, ChildWithIdentityTracksGetsItsBaseTimesTheParent) {
    SceneObject parent;
    parent.positionTrack = constantPosition(500, 0, 250);
    parent.rotationTrack = constantRotationZ(0.7);
    SceneObject child;
    child.positionTrack = constantPosition(0, 0, 0);
    child.rotationTrack = constantRotationZ(0.0);
    // A quarter turn about x as the child's fixed base rotation.
    const float base[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    std::copy(base, base + 16, child.baseMatrix);

    HierarchyNode childNode{&child, nullptr, nullptr};
    HierarchyNode parentNode{&parent, &childNode, nullptr};
    updateHierarchy(&parentNode, kIdentity, 3.0f, work);

    float expected[16];
    multiplyMatrices(base, parent.worldMatrix, expected);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(child.worldMatrix[i], expected[i]) << "element " << i;
    // And the parent's translation reaches the child's fourth row.
    EXPECT_FLOAT_EQ(child.worldMatrix[12], 0.5f);
    EXPECT_FLOAT_EQ(child.worldMatrix[14], 0.25f);
}

TEST(Hierarchy, TopLevelSiblingsAreIndependent) {
    SceneObject first;
    first.positionTrack = constantPosition(1000, 0, 0);
    first.rotationTrack = constantRotationZ(0.3);
    SceneObject second;
    second.positionTrack = constantPosition(0, 4000, 0);
    second.rotationTrack = constantRotationZ(0.0);
    HierarchyNode secondNode{&second, nullptr, nullptr};
    HierarchyNode firstNode{&first, nullptr, &secondNode};

    updateHierarchy(&firstNode, kIdentity, 0.0f, work);
    const float secondExpected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1};
    expectMatrixEq(second.worldMatrix, secondExpected);
    float firstBefore[16];
    std::copy(first.worldMatrix, first.worldMatrix + 16, firstBefore);

    // Moving and turning the first object leaves the second where it was.
    first.positionTrack = constantPosition(-7000, 1, 2);
    first.rotationTrack = constantRotationZ(2.0);
    updateHierarchy(&firstNode, kIdentity, 0.0f, work);
    expectMatrixEq(second.worldMatrix, secondExpected);
    EXPECT_NE(first.worldMatrix[12], firstBefore[12]);
}

TEST(Hierarchy, WalksAChainOfTheLongestLength) {
    // 65535 objects, each the child of the one before, each one unit further
    // along x: deeper than a recursive walk could go.
    const int count = 65535;
    std::vector<SceneObject> objects(count);
    std::vector<HierarchyNode> nodes(count);
    const Track step = constantPosition(1, 0, 0);
    const Track still = constantRotationZ(0.0);
    for (int i = 0; i < count; ++i) {
        objects[i].positionTrack = step;
        objects[i].rotationTrack = still;
        nodes[i].object = &objects[i];
        if (i + 1 < count) nodes[i].firstChild = &nodes[i + 1];
    }
    updateHierarchy(&nodes[0], kIdentity, 0.0f, work);
    EXPECT_NEAR(objects[0].worldMatrix[12], 0.001f, 1e-9);
    EXPECT_NEAR(objects[count - 1].worldMatrix[12], 65.535f, 0.1);  // float sums
    EXPECT_EQ(objects[count - 1].worldMatrix[0], 1.0f);
}

TEST(Hierarchy, MatrixProductAppliesTheLeftOperandFirst) {
    // Scale by 2, then translate by (1, 2, 3): the translation stays unscaled.
    const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    float product[16];
    multiplyMatrices(scale, translate, product);
    const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    expectMatrixEq(product, expected);
}

}  // namespace
}  // namespace zo3

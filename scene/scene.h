// The in-memory scene: objects with their tracks, vertices and faces, the
// cameras and the object hierarchy. Filled once by the scene-file reader and
// then only read, except the world matrices that the hierarchy walk writes
// every frame.
#pragma once

#include "scene/track.h"

#include <memory>
#include <string>
#include <vector>

namespace zo3 {

struct SceneVertex {
    int index = 0;  // its own position in the array
    float position[3] = {0, 0, 0};
    float extra0 = 0;
    float extra1 = 0;
};

struct SceneFace {
    int materialIndex = 0;
    float faceValues[4] = {0, 0, 0, 0};
    SceneVertex* a = nullptr;
    SceneVertex* b = nullptr;
    SceneVertex* c = nullptr;
};

struct BspPolygon {
    SceneFace* face = nullptr;
    std::vector<SceneVertex*> outline;
    float planeValues[4] = {0, 0, 0, 0};
};

struct BspNode {
    std::vector<BspPolygon> polygons;
    std::unique_ptr<BspNode> first;
    std::unique_ptr<BspNode> second;

    BspNode() = default;
    BspNode(const BspNode&) = delete;
    BspNode& operator=(const BspNode&) = delete;
    // Frees the subtrees without recursion: a file may nest nodes deeply.
    ~BspNode();
};

struct SceneObject {
    int id = 0;
    std::string name;
    int parentId = 0;  // the hierarchy build sets it to -1 once linked
    int fileParentId = 0;  // parentId as read (65535 = top level), kept for listings
    int vertexCount = 0;
    int faceCount = 0;
    int bspVertexCount = 0;
    // 4x4, row-major, for row vectors (translation in the fourth row).
    float baseMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float worldMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Track positionTrack;
    Track rotationTrack;
    std::vector<SceneFace> faces;
    std::vector<SceneVertex> vertices;
    std::unique_ptr<BspNode> bspRoot;
    std::vector<SceneVertex> bspVertices;
};

struct SceneCamera {
    std::string name;
    Track eyeTrack;
    Track targetTrack;
};

struct HierarchyNode {
    SceneObject* object = nullptr;
    HierarchyNode* firstChild = nullptr;
    HierarchyNode* nextSibling = nullptr;
};

struct Scene {
    int materialCount = 0;
    int cameraCount = 0;
    int objectCount = 0;
    // Never resized after reading: faces and nodes point into these arrays.
    std::vector<SceneObject> objects;
    std::vector<SceneCamera> cameras;
    std::vector<std::string> materialNames;
    HierarchyNode* hierarchyRoot = nullptr;
    std::vector<std::unique_ptr<HierarchyNode>> hierarchyNodes;  // owns the tree's nodes
};

}  // namespace zo3

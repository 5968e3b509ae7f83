// Writes scene files (".bzp" entries) from in-memory records, in the exact
// layout that readSceneFile reads (scene/scene_file.h), and packs them as
// archive entries. Failures throw DataError (resources/data_error.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zo3 {

struct SceneFilePositionKey {
    float time = 0;
    float x = 0, y = 0, z = 0;
};

// Angle in radians as the file stores it (the reader negates it), about an
// axis that is written as given.
struct SceneFileRotationKey {
    float time = 0;
    float angle = 0;
    float axis[3] = {0, 0, 1};
};

struct SceneFileVertex {
    float x = 0, y = 0, z = 0;
    float extra0 = 0, extra1 = 0;
};

struct SceneFileFace {
    int materialIndex = 0;
    int a = 0, b = 0, c = 0;  // 0-based into the object's vertices
    float faceValues[4] = {0, 0, 0, 0};
};

struct SceneFileBspPolygon {
    std::vector<int> vertexNumbers;  // 1-based into the BSP vertices, file order
    float planeValues[4] = {0, 0, 0, 0};
    int faceIndex = 0;
};

// BSP nodes are listed in file order (pre-order): each node is followed by
// its first subtree, then its second, where its flags say they are present.
struct SceneFileBspNode {
    std::vector<SceneFileBspPolygon> polygons;
    bool hasFirst = false;
    bool hasSecond = false;
};

struct SceneFileBsp {
    std::vector<SceneFileVertex> vertices;
    std::vector<SceneFileBspNode> nodes;
};

constexpr int kSceneFileTopLevel = 65535;

struct SceneFileObject {
    std::string name;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // unused by the reader
    int id = 0;
    int parentId = kSceneFileTopLevel;
    std::vector<SceneFilePositionKey> positionKeys;
    std::vector<SceneFileRotationKey> rotationKeys;
    std::vector<SceneFileVertex> vertices;
    std::vector<SceneFileFace> faces;
    // Without one, the BSP section is the object's own vertices and a single
    // node that lists every face as one polygon with the face's plane.
    std::optional<SceneFileBsp> bsp;
};

struct SceneFileCamera {
    std::string name;
    std::vector<SceneFilePositionKey> targetKeys;
    std::vector<SceneFilePositionKey> eyeKeys;
};

struct SceneFileSource {
    std::string magic = "BSP\n";  // exactly 4 bytes
    int headerCount0 = 0;
    int headerCount1 = 0;
    std::vector<std::string> materials;
    std::vector<SceneFileCamera> cameras;
    std::vector<SceneFileObject> objects;
};

// The decompressed file's bytes, written as given: only values that do not
// fit their fields (names over 11 bytes or holding a zero byte, counts and
// numbers outside 0..65535, a magic that is not 4 bytes) are refused, so a
// deliberately inconsistent file can be made.
std::vector<unsigned char> buildSceneFile(const SceneFileSource& source);

// The packed entry of the scene file, after checking that the show's reader
// accepts it (the reader's message names `entryName`).
std::vector<unsigned char> packSceneFile(const SceneFileSource& source,
                                         const std::string& entryName);

}  // namespace zo3

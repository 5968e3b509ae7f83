// A glTF mesh as the importer's geometry: its primitives' triangles (fans
// and strips unrolled, points and lines skipped), positions that are the
// same vertex merged, each vertex's colour for the bake; then split into the
// parts a scene file's object can hold.
#pragma once

#include "formats/scene_writer.h"
#include "mesh/vec_double.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
struct Primitive;
struct Image;
}  // namespace tinygltf

namespace zo3 {

class GltfReader;

struct MeshGeometry {
    std::vector<Vec3d> positions;  // glTF units, the mesh's own coordinates
    // By position: COLOR_0 (white without) times the base colour texture;
    // empty when no primitive has either.
    std::vector<std::array<float, 3>> colours;
    std::vector<std::array<std::uint32_t, 3>> triangles;  // into positions
    std::vector<int> materials;                           // by triangle
};

// Vertices and faces of one scene-file object.
struct MeshPart {
    std::vector<SceneFileVertex> vertices;
    std::vector<SceneFileFace> faces;
    std::vector<std::array<float, 3>> colours;  // by vertex, when the mesh has colours
};

class MeshReader {
public:
    // `defaultMaterial` gives the material index of primitives without one;
    // warnings are added to `warnings` as "PATH: what".
    MeshReader(const tinygltf::Model& model, const GltfReader& reader, const std::string& path,
               bool vertexColours, std::function<int()> defaultMaterial,
               std::vector<std::string>& warnings);

    // The mesh `meshIndex`, named `meshLabel` in messages.
    MeshGeometry read(int meshIndex, const std::string& meshLabel);

private:
    struct Texture;

    [[noreturn]] void fail(const std::string& what) const;
    void warn(const std::string& what);
    void addPrimitive(const tinygltf::Primitive& primitive, const std::string& label,
                      MeshGeometry& mesh, bool& coloured);
    Texture textureOf(int material) const;
    std::vector<std::array<float, 3>> primitiveColours(const tinygltf::Primitive& primitive,
                                                       int material, std::size_t count,
                                                       const std::string& label) const;
    void requireFinite(const std::vector<double>& values, int components, const std::string& label,
                       const char* attribute) const;

    const tinygltf::Model& model_;
    const GltfReader& reader_;
    std::string path_;
    bool vertexColours_;
    std::function<int()> defaultMaterial_;
    std::vector<std::string>& warnings_;
};

// The mesh's faces in order, their corners mapped by `vertexMap` into file
// units, in parts of at most 65535 vertices and faces each; none for a mesh
// without faces. A corner beyond the float range is refused as "WHAT:
// POSITION of vertex N lies too far out for the scene file".
std::vector<MeshPart> splitMesh(const MeshGeometry& mesh, const Mat3d& vertexMap,
                                const std::string& what);

}  // namespace zo3

/*
 * Turns one glTF mesh into vertex and triangle lists, then into parts small enough for the scene
 * file. MeshReader::read joins all primitives of a mesh into one MeshGeometry, in which positions
 * and colours run in parallel, as do triangles and materials. Each primitive is checked, coloured
 * if vertex colours are wanted, and has its equal vertices joined before its triangles are added.
 * splitMesh then takes that geometry, maps the positions with a matrix and deals the faces out to
 * parts, each with its own vertex numbering. Faults in the data throw DataError, while things that
 * can be left out only add a warning.
 */
#include "gltf/gltf_meshes.h"

#include "gltf/gltf_document.h"
#include "resources/data_error.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace zo3 {
namespace {

// Applied to vertices and to faces separately, so the highest vertex number a face can hold is
// 65534.
constexpr int kMaxPerObject = 65535;

// Exporters split a vertex wherever its faces' normals differ (Blender
// does for every face of a flat-shaded mesh), which would give each face
// corner light of its own and draw curved surfaces as a checkerboard of
// facets. Within one primitive (one material) a vertex at the same place
// with the same colour as an earlier one is taken for it: each index to
// the first of its kind. The lit mesh then decides by the faces' angles
// which corners share their light, as it does for any shared vertex.
std::vector<std::uint32_t> sameVertices(const std::vector<double>& xyz,
                                               const std::vector<std::array<float, 3>>& colours) {
    const std::size_t count = xyz.size() / 3;
    std::vector<std::uint32_t> first(count);
    // The comparison is exact, without a tolerance: vertices that differ in the last bit of a
    // coordinate or colour stay apart.
    std::map<std::array<double, 6>, std::uint32_t> seen;
    for (std::size_t v = 0; v < count; ++v) {
        const std::array<double, 6> key{xyz[3 * v],    xyz[3 * v + 1], xyz[3 * v + 2],
                                        colours[v][0], colours[v][1],  colours[v][2]};
        // try_emplace leaves an existing entry alone, so the lowest index wins. If vertices 0 and
        // 3 are equal, first[3] becomes 0, and an entry never points to a later vertex.
        first[v] = seen.try_emplace(key, static_cast<std::uint32_t>(v)).first->second;
    }
    return first;
}

}  // namespace

// A decoded base colour texture and the texture coordinate set it uses.
struct MeshReader::Texture {
    // Points into the model's image list rather than holding a copy; null means that there is no
    // texture to apply, and at() must not be called then.
    const tinygltf::Image* image = nullptr;
    int set = 0;

    // The linear colour at (u, v), repeating, from the nearest texel (the
    // texture holds sRGB values).
    std::array<double, 3> at(double u, double v) const {
        const int w = image->width, h = image->height;
        // Keeps the fractional part, so -0.25 becomes 0.75 and falls on texel 3 of 4. The min is
        // for a tiny negative x, whose fraction can round up to exactly 1 and would give texel n.
        const auto wrap = [](double x, int n) {
            const double f = x - std::floor(x);
            return std::min(n - 1, static_cast<int>(f * n));
        };
        // Row times width plus column, times the bytes per texel. In an RGB picture of 4 by 2, u
        // 0.3 and v 0.6 give column 1 and row 1, so byte (4 + 1) * 3 = 15.
        const std::size_t i = (static_cast<std::size_t>(wrap(v, h)) * static_cast<std::size_t>(w) +
                               static_cast<std::size_t>(wrap(u, w))) *
                              static_cast<std::size_t>(image->component);
        // The sRGB curve: straight near black, a power above it. Byte 10 gives about 0.003, byte
        // 128 about 0.216 and byte 255 exactly 1.
        const auto linear = [](unsigned char c) {
            const double s = c / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        // A grey picture (with or without alpha) is grey in every channel.
        const std::size_t g = image->component >= 3 ? 1 : 0;
        return {linear(image->image[i]), linear(image->image[i + g]),
                linear(image->image[i + 2 * g])};
    }
};

MeshReader::MeshReader(const tinygltf::Model& model, const GltfReader& reader,
                       const std::string& path, bool vertexColours,
                       std::function<int()> defaultMaterial, std::vector<std::string>& warnings)
    : model_(model),
      reader_(reader),
      path_(path),
      vertexColours_(vertexColours),
      defaultMaterial_(std::move(defaultMaterial)),
      warnings_(warnings) {}

void MeshReader::fail(const std::string& what) const { throw DataError(path_ + ": " + what); }
// Not const, so the const methods that warn add to warnings_ themselves and must put the path in
// front as done here.
void MeshReader::warn(const std::string& what) { warnings_.push_back(path_ + ": " + what); }

// One primitive's positions and triangles (as the first of each same
// vertex) added to the mesh; points and lines are skipped with a warning.
void MeshReader::addPrimitive(const tinygltf::Primitive& primitive, const std::string& label,
                              MeshGeometry& mesh, bool& coloured) {
    static const char* const kSkipped[] = {"points", "lines", "line loops",
                                           "line strips"};
    // Modes 0 to 3 index the table above. A negative mode passes both checks here and is read as
    // plain triangles further down.
    if (primitive.mode >= 0 && primitive.mode <= 3) {
        warn(label + ": " + kSkipped[primitive.mode] + " skipped");
        return;
    }
    if (primitive.mode > 6)
        fail(label + ": unknown mode " + std::to_string(primitive.mode));
    const auto position = primitive.attributes.find("POSITION");
    if (position == primitive.attributes.end()) {
        warn(label + ": no positions, skipped");
        return;
    }
    const std::vector<double> xyz =
        reader_.floats(position->second, 3, label + " positions");
    const std::size_t count = xyz.size() / 3;
    // This has to come before the joining of equal vertices: a NaN has no place in the order a
    // std::map relies on.
    requireFinite(xyz, 3, label, "POSITION");
    const auto normal = primitive.attributes.find("NORMAL");
    if (normal != primitive.attributes.end()) {
        // The normals are read only for this check and then dropped; MeshGeometry gets none from
        // here.
        requireFinite(reader_.floats(normal->second, 3, label + " normals"), 3, label,
                      "NORMAL");
    }
    std::vector<std::uint32_t> index;
    if (primitive.indices >= 0) {
        index = reader_.indices(primitive.indices, label + " indices");
        // Later steps use these numbers to index the joined vertices and the positions without
        // another check.
        for (std::uint32_t v : index) {
            if (v >= count) {
                fail(label + ": index " + std::to_string(v) + " is outside the " +
                     std::to_string(count) + " vertices");
            }
        }
    } else {
        // Without indices the vertices are taken in their stored order, as if the indices were 0,
        // 1, 2 and so on.
        index.resize(count);
        for (std::size_t v = 0; v < count; ++v)
            index[v] = static_cast<std::uint32_t>(v);
    }
    int material = primitive.material;
    if (material >= static_cast<int>(model_.materials.size())) {
        fail(label + ": material " + std::to_string(material) + " does not exist");
    }
    // Asked for only when a primitive names no material. The number it returns is not held against
    // the model's materials, which is why textureOf checks the range again.
    if (material < 0) material = defaultMaterial_();
    // Taken before this primitive's positions are added: if earlier primitives brought 24
    // vertices, its vertex 0 is number 24 in the mesh.
    const std::uint32_t offset = static_cast<std::uint32_t>(mesh.positions.size());
    for (std::size_t v = 0; v < count; ++v) {
        mesh.positions.push_back({xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]});
    }
    std::vector<std::array<float, 3>> own =
        primitiveColours(primitive, material, count, label);
    coloured = coloured || !own.empty();
    // Keeps one colour per position even when this primitive has none, since another primitive of
    // the mesh may have some. read() drops the list if none had.
    own.resize(count, {1, 1, 1});
    mesh.colours.insert(mesh.colours.end(), own.begin(), own.end());
    // Without vertex colours every entry is white here, so position alone decides. With them, a
    // seam where the colours differ stays split, and the same mesh can give different triangles.
    const std::vector<std::uint32_t> same = sameVertices(xyz, own);
    auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        a = same[a];
        b = same[b];
        c = same[c];
        // Tested after the joining, so a triangle whose corners have different indices but share a
        // place and colour goes too. The three corners of a stored triangle are therefore always
        // different.
        if (a == b || b == c || a == c) return;  // draws nothing
        mesh.triangles.push_back({offset + a, offset + b, offset + c});
        mesh.materials.push_back(material);
    };
    if (primitive.mode == TINYGLTF_MODE_TRIANGLES || primitive.mode < 0) {
        // One or two indices left over at the end form no triangle and are ignored.
        for (std::size_t t = 0; t + 2 < index.size(); t += 3)
            add(index[t], index[t + 1], index[t + 2]);
    } else if (primitive.mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        for (std::size_t t = 0; t + 2 < index.size(); ++t) {
            // Every second triangle of a strip runs the other way round, so two corners are
            // swapped: indices 0 1 2 3 give (0, 1, 2) and (2, 1, 3). The parity follows the place
            // in the strip, so triangles dropped by add do not upset the facing of later ones.
            if (t % 2 == 0) {
                add(index[t], index[t + 1], index[t + 2]);
            } else {
                add(index[t + 1], index[t], index[t + 2]);
            }
        }
    } else {
        // All triangles share the first index: 0 1 2 3 gives (0, 1, 2) and (0, 2, 3).
        for (std::size_t t = 1; t + 1 < index.size(); ++t)
            add(index[0], index[t], index[t + 1]);
    }
}

// Expects a valid meshIndex, as it is not checked here. All positions are kept, even those no
// triangle uses after the joining; splitMesh copies only the ones its faces need.
MeshGeometry MeshReader::read(int meshIndex, const std::string& meshLabel) {
    const tinygltf::Mesh& gltfMesh = model_.meshes[static_cast<std::size_t>(meshIndex)];
    MeshGeometry mesh;
    bool coloured = false;
    for (std::size_t p = 0; p < gltfMesh.primitives.size(); ++p) {
        addPrimitive(gltfMesh.primitives[p], meshLabel + " primitive " + std::to_string(p), mesh,
                     coloured);
    }
    // The list was filled with white only to stay in step with the positions; empty tells
    // splitMesh that there are no colours to carry.
    if (!coloured) mesh.colours.clear();
    return mesh;
}

// The material's decoded base colour texture, or none.
MeshReader::Texture MeshReader::textureOf(int material) const {
    if (!vertexColours_ || material < 0 ||
        material >= static_cast<int>(model_.materials.size())) {
        return {};
    }
    const tinygltf::TextureInfo& info =
        model_.materials[static_cast<std::size_t>(material)].pbrMetallicRoughness.baseColorTexture;
    if (info.index < 0 || info.index >= static_cast<int>(model_.textures.size())) return {};
    const int source = model_.textures[static_cast<std::size_t>(info.index)].source;
    if (source < 0 || source >= static_cast<int>(model_.images.size())) return {};
    const tinygltf::Image& image = model_.images[static_cast<std::size_t>(source)];
    // Texture::at reads one byte per channel without bounds checks, so it relies on the size and
    // depth tested here.
    if (image.bits != 8 || image.component < 1 || image.width < 1 || image.height < 1 ||
        image.image.size() < static_cast<std::size_t>(image.width) *
                                 static_cast<std::size_t>(image.height) *
                                 static_cast<std::size_t>(image.component)) {
        // Said once for each material, however many primitives use it.
        const tinygltf::Material& m = model_.materials[static_cast<std::size_t>(material)];
        // A data: URI holds the picture itself and would flood the message, so the image's name or
        // number stands in for it.
        const std::string named = !image.uri.empty() && image.uri.rfind("data:", 0) != 0 ? image.uri
                                  : !image.name.empty()                                ? image.name
                                  : "image " + std::to_string(source);
        const std::string text = path_ + ": material \"" + m.name + "\": its base colour texture (" + named +
                                 ") could not be read or is not a picture the import decodes (PNG or "
                                 "JPEG, 8 bits): baked with the base colour alone";
        if (std::find(warnings_.begin(), warnings_.end(), text) == warnings_.end()) warnings_.push_back(text);
        return {};
    }
    return {&image, info.texCoord};
}

// Each vertex's colour factor: COLOR_0 (white without) times the
// material's base colour texture; empty when the primitive has neither.
std::vector<std::array<float, 3>> MeshReader::primitiveColours(const tinygltf::Primitive& primitive,
                                                   int material, std::size_t count,
                                                   const std::string& label) const {
    // COLOR_0 and the texture coordinates are not even read without the option, so faults in them
    // go unreported then.
    if (!vertexColours_) return {};
    const auto colour = primitive.attributes.find("COLOR_0");
    Texture texture = textureOf(material);
    std::vector<double> uv;
    if (texture.image != nullptr) {
        const std::string set = "TEXCOORD_" + std::to_string(texture.set);
        const auto coordinates = primitive.attributes.find(set);
        if (coordinates == primitive.attributes.end()) {
            // Clearing the texture lets the rest go on with COLOR_0 alone, or return empty if that
            // is missing too.
            texture = {};
            warnings_.push_back(path_ + ": " + label + ": its material's base colour texture reads " + set +
                                ", which it does not have (no UV map): baked with the base colour alone");
        } else {
            uv = reader_.floats(coordinates->second, 2, label + " " + set);
            requireFinite(uv, 2, label, set.c_str());
            // The loop below reads uv[2 * v + 1] for every vertex, so the counts must match
            // exactly.
            if (uv.size() != 2 * count) fail(label + ": " + set + " does not have one pair per vertex");
        }
    }
    if (colour == primitive.attributes.end() && texture.image == nullptr) return {};
    std::vector<double> c;
    int width = 0;
    if (colour != primitive.attributes.end()) {
        const tinygltf::Accessor& a = reader_.accessor(colour->second, label + " COLOR_0");
        // Also the stride through c below; a fourth component is stepped over and does not reach
        // the colour.
        width = a.type == TINYGLTF_TYPE_VEC4 ? 4 : 3;
        c = reader_.floats(colour->second, width, label + " COLOR_0");
        requireFinite(c, width, label, "COLOR_0");
        if (c.size() != static_cast<std::size_t>(width) * count) {
            fail(label + ": COLOR_0 does not have one colour per vertex");
        }
    }
    std::vector<std::array<float, 3>> out(count, {1, 1, 1});
    for (std::size_t v = 0; v < count; ++v) {
        std::array<double, 3> f{1, 1, 1};
        if (!c.empty()) {
            for (std::size_t k = 0; k < 3; ++k) f[k] = c[v * static_cast<std::size_t>(width) + k];
        }
        if (texture.image != nullptr) {
            const std::array<double, 3> t = texture.at(uv[2 * v], uv[2 * v + 1]);
            for (std::size_t k = 0; k < 3; ++k) f[k] *= t[k];
        }
        out[v] = {static_cast<float>(f[0]), static_cast<float>(f[1]), static_cast<float>(f[2])};
    }
    return out;
}

// Refuses a number the show cannot draw with, naming the first vertex.
void MeshReader::requireFinite(const std::vector<double>& values, int components, const std::string& label,
                   const char* attribute) const {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            // The values lie one vertex after another, so with 3 components value 7 belongs to
            // vertex 2.
            fail(label + ": " + attribute + " of vertex " +
                 std::to_string(i / static_cast<std::size_t>(components)) +
                 " is not a finite number");
        }
    }
}


// Faces in order, into parts of at most 65535 vertices and faces each.
std::vector<MeshPart> splitMesh(const MeshGeometry& mesh, const Mat3d& vertexMap,
                                const std::string& what) {
    const std::vector<Vec3d>& positions = mesh.positions;
    const std::vector<std::array<float, 3>>& colours = mesh.colours;
    const std::vector<std::array<std::uint32_t, 3>>& triangles = mesh.triangles;
    const std::vector<int>& materials = mesh.materials;
    std::vector<MeshPart> parts;
    // A mirroring map turns the faces over; swapping two corners keeps
    // their front side.
    const bool mirrored = determinant(vertexMap) < 0;
    // For each mesh vertex, its number in the part being filled, or -1 if that part does not have
    // it yet. A vertex shared by faces of two parts is copied into both.
    std::vector<int> slot(positions.size(), -1);
    // The vertices whose slot is set, so that starting a part resets just those instead of the
    // whole list.
    std::vector<std::uint32_t> used;
    parts.emplace_back();
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        MeshPart* part = &parts.back();
        int fresh = 0;
        // Counts the corners the part still lacks; each counts once because addPrimitive never
        // stores a triangle with a repeated corner.
        for (std::uint32_t v : triangles[t]) fresh += slot[v] < 0 ? 1 : 0;
        // Tested before anything is added, so a face is never spread over two parts. With 65534
        // vertices in the part, a face bringing one new vertex still fits, while one bringing two
        // opens the next part.
        if (part->vertices.size() + static_cast<std::size_t>(fresh) > kMaxPerObject ||
            part->faces.size() + 1 > kMaxPerObject) {
            for (std::uint32_t v : used) slot[v] = -1;
            used.clear();
            parts.emplace_back();
            part = &parts.back();
        }
        int corner[3];
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t v = triangles[t][static_cast<std::size_t>(c)];
            if (slot[v] < 0) {
                slot[v] = static_cast<int>(part->vertices.size());
                used.push_back(v);
                const Vec3d p = times(vertexMap, positions[v]);
                // A coordinate that is finite as a double can still be beyond the range of a
                // float, and the map may have enlarged it, so the test is on the converted value.
                if (!std::isfinite(static_cast<float>(p.x)) ||
                    !std::isfinite(static_cast<float>(p.y)) ||
                    !std::isfinite(static_cast<float>(p.z))) {
                    throw DataError(what + ": POSITION of vertex " + std::to_string(v) +
                                    " lies too far out for the scene file");
                }
                part->vertices.push_back({static_cast<float>(p.x), static_cast<float>(p.y),
                                          static_cast<float>(p.z), 0, 0});
                // Pushed together with the vertex, so a part's colours are either empty or match
                // its vertices one to one.
                if (!colours.empty()) part->colours.push_back(colours[v]);
            }
            corner[c] = slot[v];
        }
        SceneFileFace face;
        face.materialIndex = materials[t];
        face.a = corner[0];
        face.b = mirrored ? corner[2] : corner[1];
        face.c = mirrored ? corner[1] : corner[2];
        part->faces.push_back(face);
    }
    // Only a mesh without triangles gets here, as each further part is opened for a face that is
    // then put in it. The caller receives an empty list.
    if (parts.size() == 1 && parts[0].faces.empty()) {
        // Vertices without faces would only be skipped by the reader's users.
        parts.clear();
    }
    return parts;
}


}  // namespace zo3

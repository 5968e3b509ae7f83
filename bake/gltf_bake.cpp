/*
 * Turns a glTF file into the input of a light bake by reading it twice: importGltf yields the
 * scene as the show will hold it, and tinygltf yields the raw model, from which materials, lamps
 * and vertex colours are taken. The two readings meet in world space at time 0. The imported scene
 * is built into its file form, parsed and posed, while the glTF nodes are walked from the roots
 * with their starting pose. Lamps are then carried into the space of the object their node became,
 * and colours are matched to vertices by position. The walk's order also decides how lamps without
 * a number are numbered. Input that cannot be used as a whole ends in a DataError, whereas an
 * unreadable accessor or texture just contributes nothing.
 */
#include "bake/gltf_bake.h"

#include "gltf/gltf_import.h"
#include "resources/data_error.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"
#include "scene/scene_file.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <map>

namespace zo3 {

namespace {

using Matrix4 = std::array<double, 16>;  // column-major, for column vectors, as glTF

Matrix4 identity4() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Element (row r, column c) sits at c * 4 + r. The product applies b first and then a, so a node's
// world matrix is multiply(parent, local), in that order.
Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 out{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    }
    return out;
}

// Translation, rotation (x, y, z, w) and scale of a node.
struct Trs {
    // A part that is absent is an empty vector, and localMatrix leaves the identity in its place.
    std::vector<double> t, r, s;
};

// The node's local transform for the given parts.
Matrix4 localMatrix(const tinygltf::Node& node, const Trs& trs) {
    // A node given as a matrix ignores `trs`, and so also whatever poseAtStart read from an
    // animation; glTF does not allow an animated node to carry a matrix.
    if (node.matrix.size() == 16) {
        Matrix4 m;
        for (int i = 0; i < 16; ++i) m[i] = node.matrix[i];
        return m;
    }
    Matrix4 t = identity4(), r = identity4(), s = identity4();
    if (trs.t.size() == 3) {
        t[12] = trs.t[0];
        t[13] = trs.t[1];
        t[14] = trs.t[2];
    }
    if (trs.r.size() == 4) {
        double x = trs.r[0], y = trs.r[1], z = trs.r[2], w = trs.r[3];
        const double length = std::sqrt(x * x + y * y + z * z + w * w);
        // The rotation formula below holds for unit quaternions. One of length zero is left as it
        // is instead of dividing by zero, and its zeros turn the formula into the identity.
        if (length > 0) {
            x /= length;
            y /= length;
            z /= length;
            w /= length;
        }
        // Each group of four is a column, the image of one axis. A quarter turn about z has z = w
        // = 0.7071, so the first column becomes (1 - 2 × 0.5, 2 × 0.5, 0) = (0, 1, 0): x is turned
        // onto y.
        r = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
             2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
             2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
             0,                       0,                       0,                       1};
    }
    if (trs.s.size() == 3) {
        s[0] = trs.s[0];
        s[5] = trs.s[1];
        s[10] = trs.s[2];
    }
    // Scale acts first, then rotation, then translation, as glTF defines it; another order would
    // let the scale stretch the offset or shear the rotated shape.
    return multiply(t, multiply(r, s));
}

// `components` numbers per element of an accessor as doubles, normalised
// integers as 0..1; empty when the accessor cannot be read that way.
std::vector<double> readNumbers(const tinygltf::Model& model, int index, int& components) {
    // The count is set before the later checks, so a refused accessor can return an empty vector
    // together with a count of, say, 3. Callers have to look at the vector as well as the count.
    components = 0;
    if (index < 0 || index >= static_cast<int>(model.accessors.size())) return {};
    const tinygltf::Accessor& a = model.accessors[index];
    components = a.type == TINYGLTF_TYPE_SCALAR ? 1
                 : a.type == TINYGLTF_TYPE_VEC2 ? 2
                 : a.type == TINYGLTF_TYPE_VEC3 ? 3
                 : a.type == TINYGLTF_TYPE_VEC4 ? 4
                                                : 0;
    // Matrix accessors end up with 0 components and are refused here, as are sparse ones and those
    // without a buffer view, whose values do not lie plainly in a buffer.
    if (components == 0 || a.sparse.isSparse || a.bufferView < 0 ||
        a.bufferView >= static_cast<int>(model.bufferViews.size())) {
        return {};
    }
    const tinygltf::BufferView& view = model.bufferViews[a.bufferView];
    if (view.buffer < 0 || view.buffer >= static_cast<int>(model.buffers.size())) return {};
    const std::vector<unsigned char>& data = model.buffers[view.buffer].data;
    const int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
    const int stride = a.ByteStride(view);
    // tinygltf reports an unknown component type or an invalid stride as a negative number. A
    // count of 0 has to leave here too, because a.count - 1 below is unsigned and would wrap
    // round.
    if (size <= 0 || stride <= 0 || a.count == 0) return {};
    const std::size_t start = view.byteOffset + a.byteOffset;
    // The last element needs its own bytes but no full stride after it: three float VEC3 elements
    // at a stride of 16 end at 16 × 2 + 12 = 44 bytes, not 48. Counting 48 would refuse tightly
    // ended interleaved buffers.
    const std::size_t end = start + static_cast<std::size_t>(stride) * (a.count - 1) +
                            static_cast<std::size_t>(size) * components;
    if (end > view.byteOffset + view.byteLength || end > data.size()) return {};
    std::vector<double> out;
    out.reserve(a.count * components);
    for (std::size_t e = 0; e < a.count; ++e) {
        const unsigned char* p = data.data() + start + e * stride;
        for (int c = 0; c < components; ++c, p += size) {
            switch (a.componentType) {
                case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                    float f;
                    // Copied byte by byte because p may not be aligned for a float; the 16-bit
                    // case below does the same.
                    std::memcpy(&f, p, 4);
                    out.push_back(f);
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                    out.push_back(*p / 255.0);
                    break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    std::uint16_t v;
                    std::memcpy(&v, p, 2);
                    out.push_back(v / 65535.0);
                    break;
                }
                default:
                    // A component type not handled above empties the whole result, so a caller
                    // never gets part of an accessor.
                    return {};
            }
        }
    }
    return out;
}

// Every node's translation, rotation and scale at animation time 0.
std::vector<Trs> poseAtStart(const tinygltf::Model& model) {
    std::vector<Trs> pose;
    // Starts from the nodes' own values, one entry per node, so the pose shares the model's node
    // numbers. Channels then overwrite single parts; where two drive the same part, the later one
    // stays.
    for (const tinygltf::Node& n : model.nodes) pose.push_back({n.translation, n.rotation, n.scale});
    for (const tinygltf::Animation& animation : model.animations) {
        for (const tinygltf::AnimationChannel& channel : animation.channels) {
            if (channel.target_node < 0 || channel.target_node >= static_cast<int>(pose.size()) ||
                channel.sampler < 0 || channel.sampler >= static_cast<int>(animation.samplers.size())) {
                continue;
            }
            const tinygltf::AnimationSampler& sampler = animation.samplers[channel.sampler];
            int one = 0, width = 0;
            const std::vector<double> times = readNumbers(model, sampler.input, one);
            const std::vector<double> values = readNumbers(model, sampler.output, width);
            if (times.empty() || one != 1) continue;
            // The key in force at time 0 (the first, or the last one before it).
            std::size_t key = 0;
            while (key + 1 < times.size() && times[key + 1] <= 0) ++key;
            // CUBICSPLINE stores three elements per key: the in-tangent, the value and the
            // out-tangent. The value of key 2 is therefore element 2 × 3 + 1 = 7.
            const std::size_t element = sampler.interpolation == "CUBICSPLINE" ? key * 3 + 1 : key;
            // Catches an output accessor shorter than its times call for, and one that could not
            // be read but still reported a width.
            if ((element + 1) * width > values.size()) continue;
            std::vector<double> v(values.begin() + element * width, values.begin() + (element + 1) * width);
            Trs& trs = pose[channel.target_node];
            // The width has to fit the path, since localMatrix silently drops a part of another
            // size. Other paths, such as morph weights, change nothing.
            if (channel.target_path == "translation" && width == 3) trs.t = v;
            if (channel.target_path == "rotation" && width == 4) trs.r = v;
            if (channel.target_path == "scale" && width == 3) trs.s = v;
        }
    }
    return pose;
}

// The file's ending picks tinygltf's binary or text reader. A failure becomes a DataError that
// names the path, with a general text when tinygltf gave none.
tinygltf::Model loadModel(const std::string& path) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string error, warning;
    const bool binary = path.size() >= 4 && path.compare(path.size() - 4, 4, ".glb") == 0;
    const bool loaded = binary ? loader.LoadBinaryFromFile(&model, &error, &warning, path)
                               : loader.LoadASCIIFromFile(&model, &error, &warning, path);
    if (!loaded) {
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
        // tinygltf can report several errors on lines of their own; the first one is kept so that
        // the message stays on one line. Trailing line ends were stripped beforehand, so they
        // cannot count as a break here.
        const std::size_t line = error.find('\n');
        if (line != std::string::npos) error = error.substr(0, line);
        throw DataError(path + ": " + (error.empty() ? "cannot be read as glTF" : error));
    }
    return model;
}

// Gives `otherwise` for a missing key, a value that is not a number, or a parent that is not an
// object, so extension data can be read without checks at the call.
double numberIn(const tinygltf::Value& object, const char* key, double otherwise) {
    if (!object.IsObject() || !object.Has(key)) return otherwise;
    const tinygltf::Value& v = object.Get(key);
    return v.IsNumber() ? v.GetNumberAsDouble() : otherwise;
}

// A decoded base colour texture and the texture coordinate set it uses.
struct Texture {
    // Points into the model's images, so the model has to outlive it. Null marks a material
    // without a usable texture, and at() must not be called then.
    const tinygltf::Image* image = nullptr;
    // The n of the TEXCOORD_n attribute to read.
    int set = 0;

    // The linear colour at (u, v), repeating, from the nearest texel (the
    // texture holds sRGB values).
    BakeColour at(double u, double v) const {
        const int w = image->width, h = image->height;
        // Keeps the fractional part, so -0.25 on a width of 4 becomes 0.75 and texel 3. The min is
        // needed for tiny negative values: x - floor(x) can round to exactly 1, which would give
        // texel n, one past the end.
        const auto wrap = [](double x, int n) {
            const double f = x - std::floor(x);
            return std::min(n - 1, static_cast<int>(f * n));
        };
        // Rows run along v, with v = 0 in the first stored row. The step is the image's own
        // channel count, so an alpha channel is passed over.
        const std::size_t i = (static_cast<std::size_t>(wrap(v, h)) * w + wrap(u, w)) *
                              static_cast<std::size_t>(image->component);
        // The two branches of the sRGB curve: bytes up to 10 (10 / 255 = 0.039) fall on the
        // straight part, higher ones on the power curve. Byte 128 comes out near 0.216.
        const auto linear = [](unsigned char c) {
            const double s = c / 255.0;
            return static_cast<float>(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
        };
        return BakeColour{linear(image->image[i]), linear(image->image[i + 1]),
                          linear(image->image[i + 2])};
    }
};

// Vertex colours (COLOR_0) and base colour textures sampled at the
// vertices, matched to the scene file's vertices by where the glTF and the
// show put them at time 0, so that nothing depends on how the importer
// ordered or split them.
void readVertexColours(const tinygltf::Model& model,
                       const std::vector<std::pair<int, Matrix4>>& nodes, const Scene& posed,
                       BakeScene& bake) {
    constexpr double kCell = 0.002;  // metres; the importer keeps within 0.5 mm
    struct ColourPoint {
        double x, y, z;
        BakeColour colour;
    };
    auto cellKey = [](std::int64_t x, std::int64_t y, std::int64_t z) {
        // Packs three cell numbers of 21 bits each into one key; the mask turns -1 into 2097151,
        // so negative cells work. Numbers repeat after 2097152 cells, about 4.2 km, but far cells
        // sharing a key merely share a bucket, because the search compares real distances.
        return ((x & 0x1FFFFF) << 42) | ((y & 0x1FFFFF) << 21) | (z & 0x1FFFFF);
    };
    std::unordered_map<std::int64_t, std::vector<ColourPoint>> cells;
    // Each material's base colour texture, where it has one that was decoded.
    std::vector<Texture> textures(model.materials.size());
    for (std::size_t m = 0; m < model.materials.size(); ++m) {
        const tinygltf::TextureInfo& info = model.materials[m].pbrMetallicRoughness.baseColorTexture;
        if (info.index < 0 || info.index >= static_cast<int>(model.textures.size())) continue;
        const int source = model.textures[info.index].source;
        if (source < 0 || source >= static_cast<int>(model.images.size())) continue;
        const tinygltf::Image& image = model.images[source];
        // Texture::at reads three bytes per texel without bounds checks, so this has to hold
        // first: 8-bit channels, at least three of them, and enough bytes for the full width and
        // height.
        if (image.bits != 8 || image.component < 3 || image.width < 1 || image.height < 1 ||
            image.image.size() < static_cast<std::size_t>(image.width) * image.height * image.component) {
            continue;
        }
        textures[m] = Texture{&image, info.texCoord};
    }
    // A mesh used by several nodes adds its points once per node, each time at that node's place.
    for (const auto& [index, world] : nodes) {
        const int mesh = model.nodes[index].mesh;
        if (mesh < 0 || mesh >= static_cast<int>(model.meshes.size())) continue;
        for (const tinygltf::Primitive& primitive : model.meshes[mesh].primitives) {
            const auto position = primitive.attributes.find("POSITION");
            const auto colour = primitive.attributes.find("COLOR_0");
            const Texture* texture = nullptr;
            std::vector<double> uv;
            if (primitive.material >= 0 && primitive.material < static_cast<int>(textures.size()) &&
                textures[primitive.material].image) {
                texture = &textures[primitive.material];
                const auto coordinates =
                    primitive.attributes.find("TEXCOORD_" + std::to_string(texture->set));
                int uw = 0;
                if (coordinates != primitive.attributes.end()) {
                    uv = readNumbers(model, coordinates->second, uw);
                }
                // uw stays 0 when the primitive lacks the coordinate set the texture asks for, and
                // the texture is then dropped; COLOR_0 may still supply colours.
                if (uw != 2) texture = nullptr;
            }
            if (position == primitive.attributes.end() ||
                (colour == primitive.attributes.end() && !texture)) {
                continue;
            }
            int pw = 0, cw = 0;
            const std::vector<double> p = readNumbers(model, position->second, pw);
            std::vector<double> c;
            if (colour != primitive.attributes.end()) c = readNumbers(model, colour->second, cw);
            const std::size_t count = p.size() / 3;
            // The three attributes have to agree on the vertex count, since one index v runs
            // through them. The test cw < 3 comes before the division by cw. A COLOR_0 that could
            // not be read leaves c empty and counts as white.
            if (pw != 3 || (!c.empty() && (cw < 3 || c.size() / cw != count)) ||
                (texture && uv.size() / 2 != count)) {
                continue;
            }
            for (std::size_t v = 0; v < count; ++v) {
                ColourPoint point;
                const double* q = &p[3 * v];
                point.x = world[0] * q[0] + world[4] * q[1] + world[8] * q[2] + world[12];
                point.y = world[1] * q[0] + world[5] * q[1] + world[9] * q[2] + world[13];
                point.z = world[2] * q[0] + world[6] * q[1] + world[10] * q[2] + world[14];
                point.colour = BakeColour{1, 1, 1};
                if (!c.empty()) {
                    point.colour = BakeColour{static_cast<float>(c[cw * v]),
                                              static_cast<float>(c[cw * v + 1]),
                                              static_cast<float>(c[cw * v + 2])};
                }
                // glTF multiplies vertex colour and texture. The base colour factor is left out of
                // this product, as readBakeScene stores it in the material's baseColour.
                if (texture) {
                    const BakeColour t = texture->at(uv[2 * v], uv[2 * v + 1]);
                    point.colour.r *= t.r;
                    point.colour.g *= t.g;
                    point.colour.b *= t.b;
                }
                cells[cellKey(std::llround(point.x / kCell), std::llround(point.y / kCell),
                              std::llround(point.z / kCell))]
                    .push_back(point);
            }
        }
    }
    // Without any colour point vertexColours is left untouched, and no object gets a list.
    if (cells.empty()) return;
    bake.vertexColours.assign(posed.objects.size(), {});
    for (std::size_t o = 0; o < posed.objects.size(); ++o) {
        const SceneObject& object = posed.objects[o];
        const float* m = object.worldMatrix;
        std::vector<BakeColour> colours(object.vertices.size(), BakeColour{1, 1, 1});
        bool any = false;
        for (std::size_t v = 0; v < object.vertices.size(); ++v) {
            const float* q = object.vertices[v].position;
            // Brings file units to metres before the world matrix is applied, so that the result
            // can be compared with the glTF's points.
            const double x = kSceneUnitScale * q[0], y = kSceneUnitScale * q[1],
                         z = kSceneUnitScale * q[2];
            const double wx = x * m[0] + y * m[4] + z * m[8] + m[12];
            const double wy = x * m[1] + y * m[5] + z * m[9] + m[13];
            const double wz = x * m[2] + y * m[6] + z * m[10] + m[14];
            const std::int64_t cx = std::llround(wx / kCell), cy = std::llround(wy / kCell),
                               cz = std::llround(wz / kCell);
            // The starting limit is one cell width squared, so a point 2 mm or more away never
            // matches and the vertex stays white.
            double best = kCell * kCell;
            // Neighbouring cells have to be searched because rounding can part close points: 2.9
            // mm rounds to cell 1 and 3.1 mm to cell 2. Points nearer than one cell width differ
            // by at most one cell per axis, so these 27 cells suffice.
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dz = -1; dz <= 1; ++dz) {
                        const auto found = cells.find(cellKey(cx + dx, cy + dy, cz + dz));
                        if (found == cells.end()) continue;
                        for (const ColourPoint& p : found->second) {
                            const double d = (p.x - wx) * (p.x - wx) + (p.y - wy) * (p.y - wy) +
                                             (p.z - wz) * (p.z - wz);
                            // The strict comparison keeps the first of several points at equal
                            // distance, so the result follows the order of the search and of the
                            // node walk.
                            if (d < best) {
                                best = d;
                                colours[v] = p.colour;
                                any = true;
                            }
                        }
                    }
                }
            }
        }
        // An object with no match keeps its empty list; one with a match gets a full list in which
        // the unmatched vertices are white.
        if (any) bake.vertexColours[o] = std::move(colours);
    }
}

}  // namespace

// Reads the digits at the end of a name: "lamp12" gives 12, while "lamp" and "lamp1234" give -1.
// The limit of three digits also keeps std::stoi within range.
int punctualLightNumber(const std::string& name) {
    std::size_t start = name.size();
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    if (start == name.size() || name.size() - start > 3) return -1;
    return std::stoi(name.substr(start));
}

BakeScene readBakeScene(const std::string& path, const GltfImportOptions& import) {
    // The importer refuses what is not a readable scene (a folder, a missing
    // or unreadable buffer) before tinygltf's own reader sees the path.
    GltfImportResult imported = importGltf(path, import);
    const tinygltf::Model model = loadModel(path);
    // The importer would stand a camera in front of the scene; a bake
    // needs the camera whose eye track times the light animation.
    if (std::none_of(model.nodes.begin(), model.nodes.end(),
                     [](const tinygltf::Node& n) { return n.camera >= 0; })) {
        throw DataError(path + ": the scene has no camera: the light animation follows camera "
                               "0's eye track");
    }
    BakeScene bake;
    // Moves out the scene and warnings alone; imported.renames is still needed further down.
    bake.scene = std::move(imported.scene);
    bake.warnings = std::move(imported.warnings);

    // Materials keep the glTF order; a default one may follow.
    bake.materials.resize(bake.scene.materials.size());
    // Index i means the same material in both lists. A material past the end of the glTF's list
    // keeps the defaults of its type.
    for (std::size_t i = 0; i < model.materials.size() && i < bake.materials.size(); ++i) {
        const tinygltf::Material& m = model.materials[i];
        const auto& base = m.pbrMetallicRoughness.baseColorFactor;
        if (base.size() >= 3) {
            bake.materials[i].baseColour = BakeColour{static_cast<float>(base[0]),
                                                      static_cast<float>(base[1]),
                                                      static_cast<float>(base[2])};
        }
        double strength = 1;
        const auto ext = m.extensions.find("KHR_materials_emissive_strength");
        if (ext != m.extensions.end()) strength = numberIn(ext->second, "emissiveStrength", 1);
        if (m.emissiveFactor.size() == 3) {
            // The strength can lift emission above 1: a factor of 0.5 with a strength of 10 gives
            // 5.
            bake.materials[i].emission = BakeColour{static_cast<float>(m.emissiveFactor[0] * strength),
                                                    static_cast<float>(m.emissiveFactor[1] * strength),
                                                    static_cast<float>(m.emissiveFactor[2] * strength)};
        }
    }

    // Punctual lights: where the glTF puts them at rest, carried into the
    // space of the object their node became, so that they move with it.
    std::map<std::string, std::string> renamed;
    // Each entry reads "old -> new" and is split at the first arrow, whose four characters are
    // skipped. If an old name occurs twice, emplace keeps the first.
    for (const std::string& r : imported.renames) {
        const std::size_t arrow = r.find(" -> ");
        if (arrow != std::string::npos) renamed.emplace(r.substr(0, arrow), r.substr(arrow + 4));
    }
    // The object numbers used for lamps and vertex colours are those of this parsed scene.
    // updateHierarchy has to run before any worldMatrix is read below.
    std::unique_ptr<Scene> posed = parseSceneFile(buildSceneFile(bake.scene), path);
    std::vector<HierarchyStep> work;
    updateHierarchy(posed->hierarchyRoot, kIdentityMatrix, 0.0f, work);
    // Looks for the name as given first and for its renamed form in the second pass; -1 means that
    // no object carries either.
    auto objectNamed = [&](const std::string& name) {
        for (int pass = 0; pass < 2; ++pass) {
            const auto found = renamed.find(name);
            const std::string& wanted = pass == 0 || found == renamed.end() ? name : found->second;
            for (std::size_t o = 0; o < posed->objects.size(); ++o) {
                if (posed->objects[o].name == wanted) return static_cast<int>(o);
            }
        }
        return -1;
    };

    const int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
    const std::vector<Trs> start = poseAtStart(model);
    int unnumbered = 0;
    std::vector<std::pair<int, Matrix4>> stack;
    if (sceneIndex < static_cast<int>(model.scenes.size())) {
        for (int root : model.scenes[sceneIndex].nodes) stack.emplace_back(root, identity4());
    }
    std::vector<std::pair<int, Matrix4>> order;  // nodes in depth-first order with world matrices
    while (!stack.empty()) {
        // The entry is copied, not referenced, because pop_back destroys it before it is used.
        auto [index, parent] = stack.back();
        stack.pop_back();
        // The size test ends the walk if nodes form a cycle. A proper tree never visits more nodes
        // than the model has, so it is not cut short.
        if (index < 0 || index >= static_cast<int>(model.nodes.size()) || order.size() > model.nodes.size()) {
            continue;
        }
        const Matrix4 world = multiply(parent, localMatrix(model.nodes[index], start[index]));
        order.emplace_back(index, world);
        const auto& children = model.nodes[index].children;
        // Pushed in reverse so that the stack hands children out in file order, which the
        // numbering of unnumbered lamps depends on.
        for (auto c = children.rbegin(); c != children.rend(); ++c) stack.emplace_back(*c, world);
    }
    for (const auto& [index, world] : order) {
        const tinygltf::Node& node = model.nodes[index];
        const auto ext = node.extensions.find("KHR_lights_punctual");
        if (ext == node.extensions.end()) continue;
        // A missing "light" entry becomes -1 and so runs into the error below.
        const int lightIndex = static_cast<int>(numberIn(ext->second, "light", -1));
        if (lightIndex < 0 || lightIndex >= static_cast<int>(model.lights.size())) {
            throw DataError(path + ": node \"" + node.name + "\" names light " +
                            std::to_string(lightIndex) + ", which does not exist");
        }
        const tinygltf::Light& light = model.lights[lightIndex];
        if (light.type != "point" && light.type != "spot") {
            bake.warnings.push_back("light " + node.name + ": " + light.type +
                                    " lights are not baked");
            continue;
        }
        BakePunctualLight p;
        p.name = node.name.empty() ? "light" + std::to_string(lightIndex) : node.name;
        // Taken from the node's own name, not from p.name: the fallback "light" plus an index ends
        // in digits and would otherwise count as a chosen number. Lamps without a number are
        // counted from 0 in walk order.
        const int number = punctualLightNumber(node.name);
        p.light = number >= 0 ? number : unnumbered++;
        p.kind = light.type == "spot" ? PunctualKind::Spot : PunctualKind::Point;
        const double r = light.color.size() >= 3 ? light.color[0] : 1;
        const double g = light.color.size() >= 3 ? light.color[1] : 1;
        const double b = light.color.size() >= 3 ? light.color[2] : 1;
        p.intensity = BakeColour{static_cast<float>(r * light.intensity),
                                 static_cast<float>(g * light.intensity),
                                 static_cast<float>(b * light.intensity)};
        p.innerConeAngle = static_cast<float>(light.spot.innerConeAngle);
        p.outerConeAngle = static_cast<float>(light.spot.outerConeAngle);
        // World position and the -z axis the light shines along, in metres,
        // which are the drawing units of the show.
        const double wp[3] = {world[12], world[13], world[14]};
        double wd[3] = {-world[8], -world[9], -world[10]};
        // The fallback name has to be the one under which the scene holds an unnamed node's
        // object.
        p.object = objectNamed(node.name.empty() ? "node" + std::to_string(index) : node.name);
        if (p.object >= 0) {
            const float* m = posed->objects[p.object].worldMatrix;
            // Row vectors: world = local × R + t, so local = (world - t) × Rᵀ.
            for (int i = 0; i < 3; ++i) {
                // The dot products with the rows of R undo the object's rotation, which holds as
                // long as R carries no scale. With t = (1, 0, 0) and a first row of (0, 1, 0), a
                // lamp at (1, 2, 0) lies 2 along the object's x axis. The position then goes back
                // to file units, while the direction has no offset or unit to remove.
                double position = 0, direction = 0;
                for (int j = 0; j < 3; ++j) {
                    position += (wp[j] - m[12 + j]) * m[i * 4 + j];
                    direction += wd[j] * m[i * 4 + j];
                }
                p.position[i] = static_cast<float>(position / kSceneUnitScale);
                p.direction[i] = static_cast<float>(direction);
            }
        } else {
            // With no object to ride on, p.object stays -1 and the position and direction are kept
            // in world space.
            for (int i = 0; i < 3; ++i) {
                p.position[i] = static_cast<float>(wp[i] / kSceneUnitScale);
                p.direction[i] = static_cast<float>(wd[i]);
            }
        }
        bake.lights.push_back(p);
    }
    // Needs the finished walk and the posed objects, since it compares world positions from both.
    readVertexColours(model, order, *posed, bake);
    return bake;
}

}  // namespace zo3

// Small glTF scenes written by the tests themselves (JSON with a base64
// buffer, or GLB), and an evaluation of them that owes nothing to the
// importer: where the glTF puts a point at a time.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zo3::test {

// gltfJson gives each channel a sampler of its own with the same index, and channelValue evaluates
// the same data directly, so both sides read one description. The evaluation needs at least one
// key.
struct GltfChannel {
    int node = 0;
    // The evaluators take whatever is neither "translation" nor "rotation" as scale, and only
    // "rotation" has four numbers per value; the others have three.
    std::string path;  // "translation", "rotation" or "scale"
    std::string interpolation = "LINEAR";
    // Seconds, in increasing order: channelValue searches forward through them and divides by the
    // gap between neighbours.
    std::vector<float> times;
    std::vector<float> values;  // cubic: in-tangent, value, out-tangent per key
};

// An aggregate that the tests fill by position, as in {positions, indices, material, mode}, so the
// order of the fields matters.
struct GltfPrimitive {
    std::vector<float> positions;
    std::vector<std::uint16_t> indices;  // none: the positions in order
    // An index into GltfScene::materials; a negative one leaves the member out of the JSON.
    int material = -1;
    // The glTF primitive mode: 4 is separate triangles, 5 a strip, 6 a fan, and 0 to 3 are points
    // and lines.
    int mode = 4;
};

// The constructor's defaults let a test write {"Lone"} for a bare node or stop after the last
// argument it cares about.
struct GltfNode {
    GltfNode(std::string theName = "", std::vector<int> theChildren = {},
             std::array<double, 3> theT = {0, 0, 0}, std::array<double, 4> theR = {0, 0, 0, 1},
             std::array<double, 3> theS = {1, 1, 1}, int theMesh = -1, int theCamera = -1)
        : name(std::move(theName)),
          children(std::move(theChildren)),
          t(theT),
          r(theR),
          s(theS),
          mesh(theMesh),
          camera(theCamera) {}
    // Goes into the JSON unescaped, so it must hold no quote or backslash. The comparison also
    // looks up imported objects by it.
    std::string name;
    // Indices into GltfScene::nodes. No parent is stored; worldPose finds it by searching these
    // lists.
    std::vector<int> children;
    std::array<double, 3> t{0, 0, 0};
    std::array<double, 4> r{0, 0, 0, 1};  // x, y, z, w
    std::array<double, 3> s{1, 1, 1};
    int mesh = -1;
    int camera = -1;
};

struct GltfMaterial {
    std::string name;
    std::array<float, 3> emissive{0, 0, 0};
};

// Its parts refer to each other by index, and nothing here checks the indices, so a test can
// describe a broken file on purpose.
struct GltfScene {
    std::vector<GltfNode> nodes;
    std::vector<int> roots;
    std::vector<std::vector<GltfPrimitive>> meshes;
    std::vector<GltfMaterial> materials;
    std::vector<double> cameraFovs;  // vertical field of view, radians
    std::vector<GltfChannel> channels;
};

// Packs three bytes into 24 bits and writes them as four 6-bit digits. Bytes missing from the last
// group count as zero and their digits become '='. A single byte 0x4D gives v = 0x4D0000, digits
// 19 and 16, and so "TQ==".
inline std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned v = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// Nine significant digits bring a float back exactly when it is read again, so the importer starts
// from the same value as the evaluation here.
inline std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// Takes whatever has size() and indexing, integers included, which pass through double. An empty
// container gives "[]".
template <typename T>
std::string list(const T& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + number(values[i]);
    return out + "]";
}

// Accumulates the binary buffer and its views and accessors.
class GltfBuffer {
public:
    // `components` must be 1, 3 or 4: it picks the accessor type and divides the number of floats.
    // Six floats of three components count as 2 elements. 5126 is glTF's code for 32-bit floats.
    int floats(const std::vector<float>& values, int components) {
        const char* types[] = {"", "SCALAR", "", "VEC3", "VEC4"};
        return add(values.data(), values.size() * 4,
                   values.size() / static_cast<std::size_t>(components), 5126, types[components]);
    }
    // 5123 is glTF's code for unsigned 16-bit integers, which is why an element takes two bytes.
    int indices(const std::vector<std::uint16_t>& values) {
        return add(values.data(), values.size() * 2, values.size(), 5123, "SCALAR");
    }
    std::vector<unsigned char> bytes;
    // JSON objects as text. Each add() appends one to both, so accessor i reads through view i.
    std::vector<std::string> views, accessors;

private:
    // Starts each block on a multiple of four, as glTF asks of float data, then records where it
    // lies. A quad gives 48 bytes of positions at 0 and 12 bytes of indices at 48, 60 in all;
    // several fault messages in the tests quote these numbers. The bytes are copied in the host's
    // order, which must be little-endian to match glTF.
    int add(const void* data, std::size_t size, std::size_t count, int type, const char* name) {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
        const std::size_t offset = bytes.size();
        bytes.resize(offset + size);
        // An empty vector may hand over a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (size > 0) std::memcpy(bytes.data() + offset, data, size);
        views.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
                        ",\"byteLength\":" + std::to_string(size) + "}");
        accessors.push_back("{\"bufferView\":" + std::to_string(views.size() - 1) +
                            ",\"componentType\":" + std::to_string(type) +
                            ",\"count\":" + std::to_string(count) + ",\"type\":\"" + name + "\"}");
        return static_cast<int>(accessors.size()) - 1;
    }
};

// The glTF JSON; with `glb`, the buffer is left for a GLB's binary chunk.
inline std::string gltfJson(const GltfScene& scene, GltfBuffer& buffer, bool glb = false) {
    // Writing the text also fills the buffer, so accessor numbers follow the order of the calls:
    // for each primitive positions and then indices, and after the meshes two for each channel.
    // The buffer's own section has to come last, when its length is final.
    std::string meshes;
    for (const auto& mesh : scene.meshes) {
        std::string primitives;
        for (const GltfPrimitive& p : mesh) {
            std::string text =
                "{\"attributes\":{\"POSITION\":" + std::to_string(buffer.floats(p.positions, 3)) +
                "}";
            if (!p.indices.empty())
                text += ",\"indices\":" + std::to_string(buffer.indices(p.indices));
            if (p.material >= 0) text += ",\"material\":" + std::to_string(p.material);
            text += ",\"mode\":" + std::to_string(p.mode) + "}";
            primitives += (primitives.empty() ? "" : ",") + text;
        }
        // The std::string is needed because two C strings cannot be added with +.
        meshes += std::string(meshes.empty() ? "" : ",") + "{\"primitives\":[" + primitives + "]}";
    }
    std::string nodes;
    for (const GltfNode& n : scene.nodes) {
        // Translation, rotation and scale are written even at their defaults, so the tests can
        // rely on this exact text when they edit it.
        std::string text = "{\"name\":\"" + n.name + "\",\"translation\":" + list(n.t) +
                           ",\"rotation\":" + list(n.r) + ",\"scale\":" + list(n.s);
        if (!n.children.empty()) text += ",\"children\":" + list(n.children);
        if (n.mesh >= 0) text += ",\"mesh\":" + std::to_string(n.mesh);
        if (n.camera >= 0) text += ",\"camera\":" + std::to_string(n.camera);
        nodes += (nodes.empty() ? "" : ",") + text + "}";
    }
    std::string materials;
    for (const GltfMaterial& m : scene.materials) {
        materials += (materials.empty() ? "" : ",") + std::string("{\"name\":\"") + m.name +
                     "\",\"emissiveFactor\":" + list(m.emissive) + "}";
    }
    std::string cameras;
    for (double fov : scene.cameraFovs) {
        cameras += (cameras.empty() ? "" : ",") +
                   std::string("{\"type\":\"perspective\",\"perspective\":{\"yfov\":") +
                   number(fov) + ",\"znear\":0.1}}";
    }
    std::string samplers, channels;
    for (std::size_t i = 0; i < scene.channels.size(); ++i) {
        const GltfChannel& c = scene.channels[i];
        // Must agree with the width in channelValue, or the file and the evaluation would split
        // the values differently.
        const int width = c.path == "rotation" ? 4 : 3;
        const int input = buffer.floats(c.times, 1);
        const int output = buffer.floats(c.values, width);
        samplers += (i ? "," : "") + std::string("{\"input\":") + std::to_string(input) +
                    ",\"output\":" + std::to_string(output) + ",\"interpolation\":\"" +
                    c.interpolation + "\"}";
        channels += (i ? "," : "") + std::string("{\"sampler\":") + std::to_string(i) +
                    ",\"target\":{\"node\":" + std::to_string(c.node) + ",\"path\":\"" + c.path +
                    "\"}}";
    }
    auto join = [](const std::vector<std::string>& items) {
        std::string out;
        for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
        return out;
    };
    std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":" + list(scene.roots) +
        "}],\"nodes\":[" + nodes + "]";
    // A section without entries is left out altogether instead of being written as an empty array.
    if (!meshes.empty()) json += ",\"meshes\":[" + meshes + "]";
    if (!materials.empty()) json += ",\"materials\":[" + materials + "]";
    if (!cameras.empty()) json += ",\"cameras\":[" + cameras + "]";
    if (!channels.empty()) {
        json +=
            ",\"animations\":[{\"samplers\":[" + samplers + "],\"channels\":[" + channels + "]}]";
    }
    // A scene of bare nodes has no accessors and so gets no buffer at all.
    if (!buffer.accessors.empty()) {
        // Without a uri, buffer 0 of a GLB is its binary chunk; otherwise the bytes travel inside
        // the JSON as a data URI.
        std::string uri =
            glb ? ""
                : ",\"uri\":\"data:application/octet-stream;base64," + base64(buffer.bytes) + "\"";
        json += ",\"buffers\":[{\"byteLength\":" + std::to_string(buffer.bytes.size()) + uri +
                "}],\"bufferViews\":[" + join(buffer.views) + "],\"accessors\":[" +
                join(buffer.accessors) + "]";
    }
    return json + "}";
}

// For callers that need only the text: the buffer's content is already in it as base64.
inline std::string gltfJson(const GltfScene& scene) {
    GltfBuffer buffer;
    return gltfJson(scene, buffer);
}

// Lays out a 12-byte header, then the JSON chunk and the binary chunk, each behind an 8-byte
// header of length and type. Chunks must end on a multiple of four, so the JSON is padded with
// spaces, which a parser skips, and the binary data with zeros.
inline std::vector<unsigned char> glbBytes(const GltfScene& scene) {
    GltfBuffer buffer;
    // Has to run before anything reads the buffer, because this call is what fills it.
    std::string json = gltfJson(scene, buffer, true);
    while (json.size() % 4 != 0) json += ' ';
    while (buffer.bytes.size() % 4 != 0) buffer.bytes.push_back(0);
    std::vector<unsigned char> out;
    // Writes the lowest byte first, as GLB wants, whatever the host's byte order.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // Going through std::string leaves out the literal's terminating zero, which a loop over the
    // literal itself would write.
    for (char c : std::string("glTF")) out.push_back(static_cast<unsigned char>(c));
    u32(2);
    // The length of the whole file, both chunk headers and the padding included; it must be taken
    // after the padding.
    u32(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + buffer.bytes.size()));
    u32(static_cast<std::uint32_t>(json.size()));
    // The chunk type: written lowest byte first, it reads "JSON".
    u32(0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    u32(static_cast<std::uint32_t>(buffer.bytes.size()));
    // The same for the binary chunk: "BIN" and a zero byte.
    u32(0x004E4942);
    out.insert(out.end(), buffer.bytes.begin(), buffer.bytes.end());
    return out;
}

// ---- the glTF's own motion ----

struct Pose {
    // Rotation and scale together, for column vectors: a point goes to m * p + t. The default is
    // the identity.
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double t[3] = {0, 0, 0};

    std::array<double, 3> apply(const std::array<double, 3>& p) const {
        std::array<double, 3> out;
        for (int i = 0; i < 3; ++i)
            out[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + t[i];
        return out;
    }
};

// The pose that applies `child` first and `parent` after it: then(a, b).apply(p) equals
// a.apply(b.apply(p)). Swapping the arguments gives a different motion.
inline Pose then(const Pose& parent, const Pose& child) {
    Pose out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out.m[i][j] = 0;
            for (int k = 0; k < 3; ++k) out.m[i][j] += parent.m[i][k] * child.m[k][j];
        }
        out.t[i] = parent.t[i];
        for (int k = 0; k < 3; ++k) out.t[i] += parent.m[i][k] * child.t[k];
    }
    return out;
}

// The channel's value at t, as glTF defines its interpolation.
inline std::vector<double> channelValue(const GltfChannel& c, double t) {
    const std::size_t width = c.path == "rotation" ? 4 : 3;
    const bool cubic = c.interpolation == "CUBICSPLINE";
    // For cubic channels `part` picks the in-tangent (0), the value (1) or the out-tangent (2);
    // for others it is ignored. The value of key 1 of a cubic translation starts at (3 * 1 + 1) *
    // 3 = 12.
    auto value = [&](std::size_t key, std::size_t part) {
        std::vector<double> v(width);
        for (std::size_t i = 0; i < width; ++i) {
            v[i] = c.values[(cubic ? (3 * key + part) : key) * width + i];
        }
        return v;
    };
    const std::size_t n = c.times.size();
    // Outside its keys a channel holds its first or last value. This also settles a channel with a
    // single key, so the search below has at least two.
    if (t <= c.times[0]) return value(0, 1);
    if (t >= c.times[n - 1]) return value(n - 1, 1);
    // t lies strictly between the first and last key here, so the search stops in range. A time
    // exactly on a key belongs to the interval that starts there, which makes STEP jump at the key
    // itself.
    std::size_t k = 0;
    while (t >= c.times[k + 1]) ++k;
    const double dt = c.times[k + 1] - c.times[k];
    const double s = (t - c.times[k]) / dt;
    std::vector<double> a = value(k, 1), b = value(k + 1, 1), out(width);
    if (c.interpolation == "STEP") return a;
    if (cubic) {
        const std::vector<double> outTangent = value(k, 2), inTangent = value(k + 1, 0);
        for (std::size_t i = 0; i < width; ++i) {
            // The cubic Hermite curve. Tangents are per second, hence the factor dt. Halfway, at s
            // = 0.5, the weights are 0.5 for both values and 0.125 dt and -0.125 dt for the
            // tangents.
            out[i] = (2 * s * s * s - 3 * s * s + 1) * a[i] +
                     (s * s * s - 2 * s * s + s) * dt * outTangent[i] +
                     (-2 * s * s * s + 3 * s * s) * b[i] + (s * s * s - s * s) * dt * inTangent[i];
        }
    } else if (width == 4) {
        double d = 0;
        for (std::size_t i = 0; i < 4; ++i) d += a[i] * b[i];
        // q and -q are the same rotation; turning one round makes the interpolation take the
        // shorter way.
        if (d < 0) {
            for (double& v : b) v = -v;
            d = -d;
        }
        // Rounding can lift the dot product just above 1, where acos gives NaN.
        const double theta = std::acos(std::min(1.0, d));
        for (std::size_t i = 0; i < 4; ++i) {
            // For nearly equal rotations sin(theta) goes to zero, so the division is replaced by a
            // plain linear blend.
            out[i] = theta < 1e-9
                         ? (1 - s) * a[i] + s * b[i]
                         : (std::sin((1 - s) * theta) * a[i] + std::sin(s * theta) * b[i]) /
                               std::sin(theta);
        }
    } else {
        for (std::size_t i = 0; i < width; ++i) out[i] = (1 - s) * a[i] + s * b[i];
    }
    // A cubic blend of unit quaternions is not of unit length, and the matrix in localPose is a
    // rotation only for a unit one.
    if (width == 4) {
        const double l =
            std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
        for (double& v : out) v /= l;
    }
    return out;
}

// Starts from the node's fixed values and lets its channels replace them; a property without a
// channel keeps the fixed one.
inline Pose localPose(const GltfScene& scene, int index, double time) {
    const GltfNode& n = scene.nodes[static_cast<std::size_t>(index)];
    std::vector<double> t(n.t.begin(), n.t.end()), r(n.r.begin(), n.r.end()),
        s(n.s.begin(), n.s.end());
    for (const GltfChannel& c : scene.channels) {
        if (c.node != index) continue;
        (c.path == "translation" ? t : c.path == "rotation" ? r : s) = channelValue(c, time);
    }
    const double x = r[0], y = r[1], z = r[2], w = r[3];
    const double rot[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                              {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                              {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    Pose pose;
    for (int i = 0; i < 3; ++i) {
        // Scaling the columns means the scale acts before the rotation, as glTF orders a node's
        // transform.
        for (int j = 0; j < 3; ++j) pose.m[i][j] = rot[i][j] * s[static_cast<std::size_t>(j)];
        pose.t[i] = t[static_cast<std::size_t>(i)];
    }
    return pose;
}

// The node's world pose at glTF time `time` (metres).
inline Pose worldPose(const GltfScene& scene, int index, double time) {
    int parent = -1;
    for (std::size_t p = 0; p < scene.nodes.size(); ++p) {
        for (int c : scene.nodes[p].children) {
            if (c == index) parent = static_cast<int>(p);
        }
    }
    const Pose local = localPose(scene, index, time);
    // Climbs to the root by recursion, so the children lists must form a tree; a cycle would never
    // end.
    return parent < 0 ? local : then(worldPose(scene, parent, time), local);
}

// The latest last key of the channels, and 0 for a scene without animation. Channels that end
// earlier hold their last value until then.
inline double animationLength(const GltfScene& scene) {
    double length = 0;
    for (const GltfChannel& c : scene.channels) length = std::max<double>(length, c.times.back());
    return length;
}

// The node's local translation, rotation and scale at `time` as vectors.
inline std::array<std::vector<double>, 3> localParts(const GltfScene& scene, int index,
                                                    double time) {
    // Gathers the same values as localPose but leaves them apart, because cyclePose has to ease
    // translation and rotation separately.
    const GltfNode& n = scene.nodes[static_cast<std::size_t>(index)];
    std::array<std::vector<double>, 3> parts{std::vector<double>(n.t.begin(), n.t.end()),
                                             std::vector<double>(n.r.begin(), n.r.end()),
                                             std::vector<double>(n.s.begin(), n.s.end())};
    for (const GltfChannel& c : scene.channels) {
        if (c.node != index) continue;
        parts[c.path == "translation" ? 0 : c.path == "rotation" ? 1 : 2] = channelValue(c, time);
    }
    return parts;
}

// The pose the show is to follow at `time` of its cycle: the glTF's, and for
// an animation that does not end where it starts, after its end a move back
// to the start over 1/60 s, each node's translation and rotation eased
// (3s² - 2s³) from their last values to their first.
inline Pose cyclePose(const GltfScene& scene, int index, double time) {
    const double length = animationLength(scene);
    if (time <= length) return worldPose(scene, index, time);
    int parent = -1;
    for (std::size_t p = 0; p < scene.nodes.size(); ++p) {
        for (int c : scene.nodes[p].children) {
            if (c == index) parent = static_cast<int>(p);
        }
    }
    // Runs from 0 at the end of the animation to 1 one 60 Hz frame later, and stays there. The
    // easing that follows turns 0.25 into 0.15625 and leaves 0.5 as it is.
    double u = std::min(1.0, (time - length) * 60);
    u = u * u * (3 - 2 * u);
    const auto end = localParts(scene, index, length), start = localParts(scene, index, 0);
    std::vector<double> t(3), r(4), b = start[1];
    double d = 0;
    for (std::size_t i = 0; i < 4; ++i) d += end[1][i] * b[i];
    if (d < 0) {
        for (double& v : b) v = -v;
        d = -d;
    }
    const double theta = std::acos(std::min(1.0, d));
    for (std::size_t i = 0; i < 3; ++i) t[i] = (1 - u) * end[0][i] + u * start[0][i];
    for (std::size_t i = 0; i < 4; ++i) {
        r[i] = theta < 1e-9 ? (1 - u) * end[1][i] + u * b[i]
                            : (std::sin((1 - u) * theta) * end[1][i] + std::sin(u * theta) * b[i]) /
                                  std::sin(theta);
    }
    const double l = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    for (double& v : r) v /= l;
    const double x = r[0], y = r[1], z = r[2], w = r[3];
    const double rot[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                              {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                              {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    Pose local;
    for (int i = 0; i < 3; ++i) {
        // The scale stays at its value at the end; only translation and rotation move back.
        for (int j = 0; j < 3; ++j) local.m[i][j] = rot[i][j] * end[2][static_cast<std::size_t>(j)];
        local.t[i] = t[static_cast<std::size_t>(i)];
    }
    // Each ancestor eases in its own local space, so a child swings round with its parent rather
    // than crossing in a straight line.
    return parent < 0 ? local : then(cyclePose(scene, parent, time), local);
}

// A quaternion (x, y, z, w) for a turn of `angle` about a unit axis.
inline std::array<float, 4> turn(double angle, double x, double y, double z) {
    // A quaternion holds the half angle: a quarter turn about y is (0, 0.7071, 0, 0.7071).
    const double s = std::sin(angle / 2);
    return {static_cast<float>(x * s), static_cast<float>(y * s), static_cast<float>(z * s),
            static_cast<float>(std::cos(angle / 2))};
}

// A quad of side 2 m around the origin in the xy plane, as two triangles.
inline GltfPrimitive quad(int material = -1, double size = 1) {
    // `size` is half the side, since the corners lie at plus and minus s. They run
    // counter-clockwise seen from +z.
    const float s = static_cast<float>(size);
    return {{-s, -s, 0, s, -s, 0, s, s, 0, -s, s, 0}, {0, 1, 2, 0, 2, 3}, material, 4};
}

// A box of `size` (metres) around the origin, two triangles a side, its
// faces turned outward (a crate) or inward (a room).
inline GltfPrimitive box(const std::array<double, 3>& size, bool inward, int material = -1) {
    const float x = static_cast<float>(size[0] / 2), y = static_cast<float>(size[1] / 2),
                z = static_cast<float>(size[2] / 2);
    // Corners 0 to 3 lie at -z and 4 to 7 at +z, in the same order round; the table of sides
    // depends on this numbering.
    const float corners[8][3] = {{-x, -y, -z}, {x, -y, -z}, {x, y, -z}, {-x, y, -z},
                                 {-x, -y, z},  {x, -y, z},  {x, y, z},  {-x, y, z}};
    // Counter-clockwise from outside.
    const int sides[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    GltfPrimitive box;
    box.material = material;
    for (const auto& side : sides) {
        // Each side gets four vertices of its own, so a box has 24 vertices and 36 indices.
        const std::uint16_t first = static_cast<std::uint16_t>(box.positions.size() / 3);
        for (int k = 0; k < 4; ++k) {
            // Reading a side's corners backwards reverses its winding, and that is what turns the
            // face inward.
            const float* c = corners[side[inward ? 3 - k : k]];
            box.positions.insert(box.positions.end(), {c[0], c[1], c[2]});
        }
        for (int k : {0, 1, 2, 0, 2, 3}) {
            box.indices.push_back(static_cast<std::uint16_t>(first + k));
        }
    }
    return box;
}

}  // namespace zo3::test

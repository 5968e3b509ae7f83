#include "gltf/gltf_import.h"

#include "gltf/face_overlap.h"
#include "resources/data_error.h"
#include "resources/number_text.h"
#include "scene/hierarchy.h"
#include "scene/light_material.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/track.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zo3 {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMillimetresPerMetre = 1000.0;
constexpr int kMaxPerObject = 65535;
constexpr int kMaxNameBytes = kSceneNameBytes - 1;
constexpr double kShowFieldOfView = 75.0;
// Passes of key placement that add a key in the middle part of every straying
// segment; beyond them every frame of a straying segment becomes a key.
constexpr int kHalvingPasses = 48;
// Elements an accessor without a buffer view (all zeros) may have.
constexpr std::size_t kMaxViewlessElements = 1 << 24;
// Key placement aims this far inside the tolerance (see placeKeys).
constexpr double kCheckMargin = 0.9;
// Check times per stretch of cut-down tracks.
constexpr int kWindowChecks = 128;
// A STEP key's jump, which the show's splines cannot make, takes this long.
constexpr double kStepSeconds = 1.0 / 960;
// Keys may lie on this grid (and at the glTF's own key times); the pose is
// checked there and halfway between.
constexpr double kKeyGridRate = 120.0;
// An animation that does not end where it starts goes back to its start pose
// over this time, as a looping player holds its last frame for one frame.
constexpr double kWrapSeconds = 1.0 / 60;

// ---- small double-precision geometry (column vectors) ----

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator+(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(const V3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double length(const V3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

struct M3 {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};
M3 operator*(const M3& a, const M3& b) {
    M3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    return r;
}
V3 operator*(const M3& a, const V3& v) {
    return {a.m[0][0] * v.x + a.m[0][1] * v.y + a.m[0][2] * v.z,
            a.m[1][0] * v.x + a.m[1][1] * v.y + a.m[1][2] * v.z,
            a.m[2][0] * v.x + a.m[2][1] * v.y + a.m[2][2] * v.z};
}
M3 transposed(const M3& a) {
    M3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[j][i];
    }
    return r;
}
M3 scaled(const M3& a, double s) {
    M3 r = a;
    for (auto& row : r.m) {
        for (double& v : row) v *= s;
    }
    return r;
}
M3 diagonal(const V3& s) {
    M3 r;
    r.m[0][0] = s.x;
    r.m[1][1] = s.y;
    r.m[2][2] = s.z;
    return r;
}
double determinant(const M3& a) {
    return a.m[0][0] * (a.m[1][1] * a.m[2][2] - a.m[1][2] * a.m[2][1]) -
           a.m[0][1] * (a.m[1][0] * a.m[2][2] - a.m[1][2] * a.m[2][0]) +
           a.m[0][2] * (a.m[1][0] * a.m[2][1] - a.m[1][1] * a.m[2][0]);
}

struct Q4 {
    double w = 1, x = 0, y = 0, z = 0;
};
Q4 normalised(const Q4& q) {
    const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(n > 0)) return {};
    return {q.w / n, q.x / n, q.y / n, q.z / n};
}
Q4 multiply(const Q4& a, const Q4& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
Q4 conjugate(const Q4& q) { return {q.w, -q.x, -q.y, -q.z}; }
M3 rotationMatrix(const Q4& raw) {
    const Q4 q = normalised(raw);
    M3 r;
    r.m[0][0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    r.m[0][1] = 2 * (q.x * q.y - q.w * q.z);
    r.m[0][2] = 2 * (q.x * q.z + q.w * q.y);
    r.m[1][0] = 2 * (q.x * q.y + q.w * q.z);
    r.m[1][1] = 1 - 2 * (q.x * q.x + q.z * q.z);
    r.m[1][2] = 2 * (q.y * q.z - q.w * q.x);
    r.m[2][0] = 2 * (q.x * q.z - q.w * q.y);
    r.m[2][1] = 2 * (q.y * q.z + q.w * q.x);
    r.m[2][2] = 1 - 2 * (q.x * q.x + q.y * q.y);
    return r;
}
Q4 quaternionOf(const M3& r) {
    const auto& m = r.m;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    Q4 q;
    if (trace > 0) {
        const double s = std::sqrt(trace + 1) * 2;
        q = {0.25 * s, (m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s};
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]) * 2;
        q = {(m[2][1] - m[1][2]) / s, 0.25 * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s};
    } else if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]) * 2;
        q = {(m[0][2] - m[2][0]) / s, (m[0][1] + m[1][0]) / s, 0.25 * s, (m[1][2] + m[2][1]) / s};
    } else {
        const double s = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]) * 2;
        q = {(m[1][0] - m[0][1]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25 * s};
    }
    return normalised(q);
}
// The angle between two rotations.
double angleBetween(const Q4& a, const Q4& b) {
    const double d = std::fabs(a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z);
    return 2 * std::acos(std::min(1.0, d));
}

// p' = linear · p + translation.
struct Affine {
    M3 linear;
    V3 translation;
};
Affine compose(const Affine& parent, const Affine& child) {
    return {parent.linear * child.linear, parent.linear * child.translation + parent.translation};
}
V3 apply(const Affine& a, const V3& p) { return a.linear * p + a.translation; }

// ---- names ----

// At most `limit` bytes of `text`, not ending inside a UTF-8 sequence.
std::string cutBytes(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool marksLight(const std::string& name) { return isLightMaterial(name); }

// The largest emissive strength a material may have.
constexpr double kMaxEmissiveStrength = 1e6;

// KHR_materials_emissive_strength's factor on the emissive colour; 1 without it.
double emissiveStrength(const tinygltf::Material& m) {
    const auto ext = m.extensions.find("KHR_materials_emissive_strength");
    if (ext == m.extensions.end() || !ext->second.IsObject() ||
        !ext->second.Has("emissiveStrength")) {
        return 1;
    }
    const tinygltf::Value& v = ext->second.Get("emissiveStrength");
    return v.IsNumber() ? v.GetNumberAsDouble() : 1;
}

// Hands out file names that fit the 12-byte fields and are unique in one list.
class NameList {
public:
    // `marker` is kept at the end of the stem when given (a light material).
    std::string take(std::string wanted, const std::string& marker = "") {
        wanted.erase(std::remove(wanted.begin(), wanted.end(), '\0'), wanted.end());
        for (int n = 1;; ++n) {
            const std::string suffix = n == 1 ? "" : "~" + std::to_string(n);
            std::string name;
            if (marker.empty()) {
                name = cutBytes(wanted, kMaxNameBytes - suffix.size()) + suffix;
            } else {
                const std::string cut = cutBytes(wanted, kMaxNameBytes - suffix.size());
                name =
                    marksLight(cut)
                        ? cut
                        : cutBytes(wanted, kMaxNameBytes - marker.size() - suffix.size()) + marker;
                name += suffix;
                if (!marksLight(name)) continue;
            }
            if (taken_.insert(name).second) return name;
        }
    }

private:
    std::set<std::string> taken_;
};

// ---- reading the glTF ----

struct FileState {
    std::vector<std::string> missing;
    std::vector<std::string> read;  // the buffers and pictures the file names
};

// Only a regular file can be a buffer: a device or a pipe named by a buffer's
// path could be read without end.
bool isReadableFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), R_OK) == 0;
}

bool fileExists(const std::string& path, void* user) {
    if (isReadableFile(path)) return true;
    static_cast<FileState*>(user)->missing.push_back(path);
    return false;
}

std::string expandPath(const std::string& path, void*) { return path; }

bool readWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                   void* user) {
    std::ifstream in;
    if (isReadableFile(path)) in.open(path, std::ios::binary);
    if (!in.is_open() || !in) {
        static_cast<FileState*>(user)->missing.push_back(path);
        if (err != nullptr) *err += "File not found : " + path + "\n";
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    static_cast<FileState*>(user)->read.push_back(path);
    return true;
}

bool writeWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&,
                    void*) {
    if (err != nullptr) *err += "writing is not supported\n";
    return false;
}

// Textures are not part of a scene file.
bool skipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int,
               const unsigned char*, int, void*) {
    return true;
}

std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Extensions a file may require: the importer and the bake read them.
const char* const kDecodedExtensions[] = {"KHR_lights_punctual", "KHR_materials_emissive_strength"};

tinygltf::Model loadModel(const std::string& path, bool images, std::vector<std::string>& files) {
    std::ifstream in;
    // A folder opens, but reading it fails with an exception of the stream's own.
    if (isReadableFile(path)) in.open(path, std::ios::binary);
    if (!in.is_open() || !in) throw DataError(path + ": cannot be opened");
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    if (in.bad()) throw DataError(path + ": cannot be read");

    FileState state;
    tinygltf::TinyGLTF loader;
    if (!images) loader.SetImageLoader(skipImage, nullptr);
    loader.SetFsCallbacks({fileExists, expandPath, readWholeFile, writeWholeFile, &state});
    const std::size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);

    tinygltf::Model model;
    std::string err, warn;
    bool loaded = false;
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    if (binary) {
        if (bytes.size() < 12) {
            throw DataError(path + ": the GLB file is cut short within its 12-byte header");
        }
        const std::uint32_t version = le32(bytes.data() + 4);
        const std::uint32_t total = le32(bytes.data() + 8);
        if (version != 2) {
            throw DataError(path + ": GLB version " + std::to_string(version) +
                            " is not supported (only 2 is)");
        }
        if (total > bytes.size()) {
            throw DataError(path + ": the GLB file is cut short: its header gives " +
                            std::to_string(total) + " bytes, the file has " +
                            std::to_string(bytes.size()));
        }
        loaded = loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(),
                                             static_cast<unsigned int>(total), directory);
    } else {
        std::size_t first = 0;
        while (first < bytes.size() && std::isspace(bytes[first]) != 0) ++first;
        if (first == bytes.size() || bytes[first] != '{') {
            throw DataError(path + ": not a glTF file (neither JSON nor GLB)");
        }
        const std::string text(bytes.begin(), bytes.end());
        loaded = loader.LoadASCIIFromString(&model, &err, &warn, text.c_str(),
                                            static_cast<unsigned int>(text.size()), directory);
    }
    // A required extension that is not decoded (compressed geometry, say)
    // makes the rest unreadable: name it rather than what breaks after it.
    for (const std::string& extension : model.extensionsRequired) {
        if (std::find(std::begin(kDecodedExtensions), std::end(kDecodedExtensions), extension) ==
            std::end(kDecodedExtensions)) {
            throw DataError(path + ": the file requires the extension \"" + extension +
                            "\", which is not supported");
        }
    }
    if (!loaded) {
        if (!state.missing.empty()) {
            throw DataError(path + ": the file \"" + baseName(state.missing.front()) +
                            "\" that it refers to cannot be read");
        }
        const std::string reason = firstLine(err);
        throw DataError(path + ": not a valid glTF file" +
                        (reason.empty() ? std::string() : ": " + reason));
    }
    if (model.asset.version.rfind("2.", 0) != 0) {
        throw DataError(path + ": glTF version \"" + model.asset.version +
                        "\" is not supported (only 2.x is)");
    }
    files.push_back(path);
    files.insert(files.end(), state.read.begin(), state.read.end());
    return model;
}

// Reads accessors after checking that they lie inside their buffers.
class Reader {
public:
    Reader(const tinygltf::Model& model, const std::string& path) : model_(model), path_(path) {}

    [[noreturn]] void fail(const std::string& what) const { throw DataError(path_ + ": " + what); }

    const tinygltf::Accessor& accessor(int index, const std::string& use) const {
        if (index < 0 || index >= static_cast<int>(model_.accessors.size())) {
            fail(use + ": accessor " + std::to_string(index) + " does not exist");
        }
        return model_.accessors[static_cast<std::size_t>(index)];
    }

    // Every element's components as doubles (normalised integers are scaled).
    std::vector<double> floats(int index, int components, const std::string& use) const {
        const tinygltf::Accessor& a = accessor(index, use);
        const std::string name = use + ": accessor " + std::to_string(index);
        if (tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)) != components) {
            fail(name + " has " +
                 std::to_string(
                     tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type))) +
                 " components per element, " + std::to_string(components) + " are needed");
        }
        const unsigned char* base = elements(a, name, components);
        std::vector<double> out(a.count * static_cast<std::size_t>(components), 0.0);
        if (base == nullptr) return out;
        const std::size_t size = componentSize(a, name);
        const std::size_t stride = strideOf(a, name, components);
        for (std::size_t i = 0; i < a.count; ++i) {
            const unsigned char* element = base + i * stride;
            for (int c = 0; c < components; ++c) {
                out[i * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)] =
                    component(element + static_cast<std::size_t>(c) * size, a.componentType,
                              a.normalized, name);
            }
        }
        return out;
    }

    std::vector<std::uint32_t> indices(int index, const std::string& use) const {
        const tinygltf::Accessor& a = accessor(index, use);
        const std::string name = use + ": accessor " + std::to_string(index);
        if (a.type != TINYGLTF_TYPE_SCALAR) fail(name + " does not hold scalar indices");
        if (a.bufferView >= 0 && a.bufferView < static_cast<int>(model_.bufferViews.size()) &&
            model_.bufferViews[static_cast<std::size_t>(a.bufferView)].byteStride != 0) {
            fail(name + ": buffer view " + std::to_string(a.bufferView) +
                 " has a byteStride, which a view of indices may not have");
        }
        const unsigned char* base = elements(a, name, 1);
        std::vector<std::uint32_t> out(a.count, 0);
        if (base == nullptr) return out;
        const std::size_t stride = strideOf(a, name, 1);
        for (std::size_t i = 0; i < a.count; ++i) {
            const unsigned char* p = base + i * stride;
            switch (a.componentType) {
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                    out[i] = p[0];
                    break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
                    out[i] = static_cast<std::uint32_t>(p[0] | p[1] << 8);
                    break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
                    out[i] = le32(p);
                    break;
                default:
                    fail(name + " does not hold unsigned integer indices");
            }
        }
        return out;
    }

private:
    std::size_t componentSize(const tinygltf::Accessor& a, const std::string& name) const {
        const int size =
            tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
        if (size <= 0) fail(name + " has an unknown component type");
        return static_cast<std::size_t>(size);
    }

    // The bytes from one element to the next: the view's byteStride when it
    // gives one (glTF: 4 to 252, a multiple of the component size, and room
    // for the element), else the element's own size.
    std::size_t strideOf(const tinygltf::Accessor& a, const std::string& name,
                         int components) const {
        const std::size_t size = componentSize(a, name);
        const std::size_t element = size * static_cast<std::size_t>(components);
        const tinygltf::BufferView& view =
            model_.bufferViews[static_cast<std::size_t>(a.bufferView)];
        if (view.byteStride == 0) return element;
        if (view.byteStride < 4 || view.byteStride > 252 || view.byteStride % size != 0 ||
            view.byteStride < element) {
            fail(name + ": buffer view " + std::to_string(a.bufferView) + " has a byteStride of " +
                 std::to_string(view.byteStride) + ", which is not from 4 to 252, a multiple of " +
                 std::to_string(size) + " and at least the element's " + std::to_string(element) +
                 " bytes");
        }
        return view.byteStride;
    }

    // The first element's bytes, after checking that all elements lie within
    // the view and the view within its buffer; null for an accessor without a
    // view (all zeros).
    const unsigned char* elements(const tinygltf::Accessor& a, const std::string& name,
                                  int components) const {
        if (a.sparse.isSparse) fail(name + " is sparse, which is not supported");
        if (a.bufferView < 0) {
            // All zeros, which take no room in the file: a count beyond any
            // real mesh is a fault, not a request for memory.
            if (a.count > kMaxViewlessElements) {
                fail(name + " has no buffer view and " + std::to_string(a.count) + " elements");
            }
            return nullptr;
        }
        if (a.bufferView >= static_cast<int>(model_.bufferViews.size())) {
            fail(name + " names buffer view " + std::to_string(a.bufferView) +
                 ", which does not exist");
        }
        const tinygltf::BufferView& view =
            model_.bufferViews[static_cast<std::size_t>(a.bufferView)];
        if (view.buffer < 0 || view.buffer >= static_cast<int>(model_.buffers.size())) {
            fail(name + ": buffer view " + std::to_string(a.bufferView) +
                 " names a buffer that does not exist");
        }
        const tinygltf::Buffer& buffer = model_.buffers[static_cast<std::size_t>(view.buffer)];
        if (view.byteOffset > buffer.data.size() ||
            view.byteLength > buffer.data.size() - view.byteOffset) {
            fail(name + ": buffer view " + std::to_string(a.bufferView) +
                 " lies outside its buffer of " + std::to_string(buffer.data.size()) + " bytes");
        }
        if (a.count == 0) return buffer.data.data() + view.byteOffset;
        const std::size_t element = componentSize(a, name) * static_cast<std::size_t>(components);
        const std::size_t stride = strideOf(a, name, components);
        // The last element ends within the view: counted without a sum that
        // could pass 2^64 and wrap round.
        const bool inside = a.byteOffset <= view.byteLength &&
                            element <= view.byteLength - a.byteOffset &&
                            a.count - 1 <= (view.byteLength - a.byteOffset - element) / stride;
        if (!inside) {
            fail(name + " reaches outside its buffer view (" + std::to_string(a.count) +
                 " elements from byte " + std::to_string(a.byteOffset) + " of " +
                 std::to_string(view.byteLength) + ")");
        }
        return buffer.data.data() + view.byteOffset + a.byteOffset;
    }

    double component(const unsigned char* p, int type, bool normalized,
                     const std::string& name) const {
        switch (type) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                float f;
                std::memcpy(&f, p, sizeof f);
                return f;
            }
            case TINYGLTF_COMPONENT_TYPE_BYTE: {
                const double v = static_cast<std::int8_t>(p[0]);
                return normalized ? std::max(v / 127.0, -1.0) : v;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                return normalized ? p[0] / 255.0 : p[0];
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                const double v = static_cast<std::int16_t>(p[0] | p[1] << 8);
                return normalized ? std::max(v / 32767.0, -1.0) : v;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                const double v = p[0] | p[1] << 8;
                return normalized ? v / 65535.0 : v;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                const double v = le32(p);
                return normalized ? v / 4294967295.0 : v;
            }
            default:
                fail(name + " has a component type that numbers cannot be read from");
        }
    }

    const tinygltf::Model& model_;
    std::string path_;
};

// ---- animation samplers ----

// Eases in and out, so that a move the glTF makes at once starts and ends at
// rest, which splines can follow.
double smoothStep(double s) {
    s = std::clamp(s, 0.0, 1.0);
    return s * s * (3 - 2 * s);
}

enum class Interpolation { Linear, Step, Cubic };

struct Sampler {
    std::vector<double> times;
    std::vector<double> values;  // per key: components (cubic: in-tangent, value, out-tangent)
    int components = 3;
    Interpolation interpolation = Interpolation::Linear;
    bool rotation = false;

    const double* at(std::size_t key, int part) const {
        const std::size_t c = static_cast<std::size_t>(components);
        return interpolation == Interpolation::Cubic
                   ? &values[(3 * key + static_cast<std::size_t>(part)) * c]
                   : &values[key * c];
    }

    std::vector<double> sample(double t) const {
        const std::size_t c = static_cast<std::size_t>(components);
        std::vector<double> out(c);
        const std::size_t n = times.size();
        if (t <= times.front() || n == 1) {
            std::copy_n(at(0, 1), c, out.begin());
            return out;
        }
        if (t >= times.back()) {
            std::copy_n(at(n - 1, 1), c, out.begin());
            return out;
        }
        const std::size_t k = static_cast<std::size_t>(
                                  std::upper_bound(times.begin(), times.end(), t) - times.begin()) -
                              1;
        const double dt = times[k + 1] - times[k];
        const double s = (t - times[k]) / dt;
        const double* a = at(k, 1);
        const double* b = at(k + 1, 1);
        switch (interpolation) {
            case Interpolation::Step: {
                // The show cannot jump: a step becomes a straight move over
                // the last kStepSeconds before its key.
                const double r = (t - (times[k + 1] - kStepSeconds)) / kStepSeconds;
                if (r <= 0 || dt <= kStepSeconds) {
                    std::copy_n(a, c, out.begin());
                    return out;
                }
                const double ramp = smoothStep(r);
                for (std::size_t i = 0; i < c; ++i) out[i] = (1 - ramp) * a[i] + ramp * b[i];
                if (!rotation) return out;
                if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] < 0) {
                    for (std::size_t i = 0; i < c; ++i) out[i] = (1 - ramp) * a[i] - ramp * b[i];
                }
                break;
            }
            case Interpolation::Cubic: {
                const double s2 = s * s, s3 = s2 * s;
                const double* outTangent = at(k, 2);
                const double* inTangent = at(k + 1, 0);
                for (std::size_t i = 0; i < c; ++i) {
                    out[i] = (2 * s3 - 3 * s2 + 1) * a[i] + dt * (s3 - 2 * s2 + s) * outTangent[i] +
                             (-2 * s3 + 3 * s2) * b[i] + dt * (s3 - s2) * inTangent[i];
                }
                break;
            }
            case Interpolation::Linear:
                if (rotation) {
                    double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
                    const double sign = d < 0 ? -1 : 1;
                    d = std::fabs(d);
                    double k0 = 1 - s, k1 = s;
                    if (d < 1 - 1e-9) {
                        const double theta = std::acos(d);
                        k0 = std::sin((1 - s) * theta) / std::sin(theta);
                        k1 = std::sin(s * theta) / std::sin(theta);
                    }
                    for (std::size_t i = 0; i < c; ++i) out[i] = k0 * a[i] + sign * k1 * b[i];
                } else {
                    for (std::size_t i = 0; i < c; ++i) out[i] = (1 - s) * a[i] + s * b[i];
                }
                break;
        }
        if (rotation) {
            const double n2 =
                std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
            if (n2 > 0) {
                for (double& v : out) v /= n2;
            }
        }
        return out;
    }
};

// ---- the scene being imported ----

struct NodeAnimation {
    const Sampler* translation = nullptr;
    const Sampler* rotation = nullptr;
    const Sampler* scale = nullptr;
};

struct ImportNode {
    int gltfIndex = -1;
    int parent = -1;  // index into the import list
    std::string name;
    std::string fileName;
    bool hasMatrix = false;
    Affine staticLocal;  // a matrix node's transform
    V3 translation;
    Q4 rotation;
    V3 scale{1, 1, 1};
    NodeAnimation animation;
    // Placement in the file: the node's own part of its parent's linear map
    // that goes into its vertices and its children.
    M3 vertexMap;  // glTF local coordinates -> file units
    bool rotationTrack = false;
    M3 rotationConjugation;  // Q of the parent's similarity map
    M3 parentMap;            // the parent's vertexMap (file units per parent unit)
    // Frame samples (only for animated channels).
    std::vector<V3> translations;
    std::vector<Q4> rotations;
    // Check points in the node's glTF local coordinates: origin and the
    // corners of its mesh's bounding box.
    std::vector<V3> checkPoints;
    bool hasMesh = false;
};

struct PointTrack {
    std::vector<int> keys;  // frame indices
};

struct Requests {
    std::vector<std::pair<int, double>> frames;  // frame, how much it strays
};

class Importer {
public:
    Importer(const std::string& path, const GltfImportOptions& options)
        : path_(path),
          options_(options),
          model_(loadModel(path, options.vertexColours, files_)),
          reader_(model_, path) {}

    GltfImportResult run() {
        readScene();
        chooseCameras();
        sampleFrames();
        placeKeys();
        writeObjects();
        result_.nodeWorlds.assign(model_.nodes.size(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Affine& w = firstWorld_[i];
            std::array<double, 16>& m =
                result_.nodeWorlds[static_cast<std::size_t>(nodes_[i].gltfIndex)];
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) m[static_cast<std::size_t>(c * 4 + r)] = w.linear.m[r][c];
            }
            m[12] = w.translation.x;
            m[13] = w.translation.y;
            m[14] = w.translation.z;
        }
        result_.model = std::make_shared<const tinygltf::Model>(std::move(model_));
        result_.files = files_;
        return std::move(result_);
    }

    // What checkOverlaps finds, without the rest of the import.
    std::vector<std::string> overlaps() {
        readScene();
        return overlapWarnings_;
    }

private:
    // The nodes, materials, animation and meshes, placed at time 0, and the
    // faces that overlap there.
    void readScene() {
        checkOptions();
        collectNodes();
        collectMaterials();
        collectAnimation();
        placeNodes();
        collectMeshes();
        checkOverlaps();
    }

    [[noreturn]] void fail(const std::string& what) const { throw DataError(path_ + ": " + what); }
    void warn(const std::string& what) { result_.warnings.push_back(path_ + ": " + what); }

    std::string nodeLabel(int gltfIndex) const {
        const std::string& name = model_.nodes[static_cast<std::size_t>(gltfIndex)].name;
        return name.empty() ? "node " + std::to_string(gltfIndex) : "node \"" + name + "\"";
    }

    void checkOptions() const {
        if (!(options_.timeScale > 0) || !(options_.cameraTimeScale > 0)) {
            throw DataError("the time scales must be above 0");
        }
        if (!(options_.tolerance > 0)) throw DataError("the tolerance must be above 0 mm");
    }

    // The default scene's nodes, parents before children, checked for cycles.
    void collectNodes() {
        int sceneIndex = model_.defaultScene;
        if (model_.scenes.empty()) fail("the file has no scene");
        if (sceneIndex < 0) sceneIndex = 0;
        if (sceneIndex >= static_cast<int>(model_.scenes.size())) {
            fail("the default scene " + std::to_string(sceneIndex) + " does not exist");
        }
        const std::size_t nodeCount = model_.nodes.size();
        std::vector<int> state(nodeCount, 0);  // 0 new, 1 on the path, 2 done
        struct Pending {
            int node;
            int self;           // its index in the import list
            std::size_t child;  // next child to visit
        };
        for (int root : model_.scenes[static_cast<std::size_t>(sceneIndex)].nodes) {
            if (root < 0 || root >= static_cast<int>(nodeCount)) {
                fail("the scene lists node " + std::to_string(root) + ", which does not exist");
            }
            if (state[static_cast<std::size_t>(root)] != 0) {
                fail(nodeLabel(root) + " appears twice in the node tree");
            }
            std::vector<Pending> stack;
            auto enter = [&](int node, int parent) {
                state[static_cast<std::size_t>(node)] = 1;
                ImportNode imported;
                imported.gltfIndex = node;
                imported.parent = parent;
                nodes_.push_back(imported);
                stack.push_back({node, static_cast<int>(nodes_.size()) - 1, 0});
            };
            enter(root, -1);
            while (!stack.empty()) {
                Pending& top = stack.back();
                const std::vector<int>& children =
                    model_.nodes[static_cast<std::size_t>(top.node)].children;
                if (top.child == children.size()) {
                    state[static_cast<std::size_t>(top.node)] = 2;
                    stack.pop_back();
                    continue;
                }
                const int child = children[top.child++];
                if (child < 0 || child >= static_cast<int>(nodeCount)) {
                    fail(nodeLabel(top.node) + " has child " + std::to_string(child) +
                         ", which does not exist");
                }
                if (state[static_cast<std::size_t>(child)] == 1) {
                    fail("the node tree has a cycle: " + nodeLabel(child) + " is its own ancestor");
                }
                if (state[static_cast<std::size_t>(child)] == 2) {
                    fail(nodeLabel(child) + " has more than one parent");
                }
                enter(child, stack.back().self);
            }
        }
        if (nodes_.size() >= static_cast<std::size_t>(kSceneFileTopLevel)) {
            fail("the scene has " + std::to_string(nodes_.size()) + " nodes, more than 65534");
        }
        NameList names;
        bool skinWarned = false;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            ImportNode& n = nodes_[i];
            const tinygltf::Node& node = model_.nodes[static_cast<std::size_t>(n.gltfIndex)];
            n.name = node.name.empty() ? "node" + std::to_string(n.gltfIndex) : node.name;
            if (node.matrix.size() == 16) {
                n.hasMatrix = true;
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c)
                        n.staticLocal.linear.m[r][c] =
                            node.matrix[static_cast<std::size_t>(c * 4 + r)];
                }
                n.staticLocal.translation = {node.matrix[12], node.matrix[13], node.matrix[14]};
            }
            if (node.translation.size() == 3) {
                n.translation = {node.translation[0], node.translation[1], node.translation[2]};
            }
            if (node.rotation.size() == 4) {
                n.rotation = normalised(
                    {node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2]});
            }
            if (node.scale.size() == 3) n.scale = {node.scale[0], node.scale[1], node.scale[2]};
            n.hasMesh = node.mesh >= 0;
            if (node.skin >= 0 && !skinWarned) {
                warn("skins are not imported: skinned meshes keep their bind pose");
                skinWarned = true;
            }
            if (node.mesh >= static_cast<int>(model_.meshes.size())) {
                fail(nodeLabel(n.gltfIndex) + " names mesh " + std::to_string(node.mesh) +
                     ", which does not exist");
            }
        }
        for (ImportNode& n : nodes_) {
            n.fileName = names.take(n.name);
            if (n.fileName != n.name) result_.renames.push_back(n.name + " -> " + n.fileName);
        }
    }

    void collectMaterials() {
        NameList names;
        for (std::size_t i = 0; i < model_.materials.size(); ++i) {
            const tinygltf::Material& m = model_.materials[i];
            const std::string wanted = m.name.empty() ? "material" + std::to_string(i) : m.name;
            bool emissive = false;
            for (double v : m.emissiveFactor) emissive = emissive || v > 0;
            const bool named = marksLight(wanted);
            const std::string name = names.take(wanted, named || emissive ? "LIGHT" : "");
            const std::string label = "material \"" + wanted + "\"";
            checkMaterialNumbers(m, label);
            if (named && !(emissive && emissiveStrength(m) > 0)) {
                warn(label + " is named as light " + std::to_string(emitterLight(wanted)) +
                     " but emits nothing: it bakes black (give it an emission colour and a "
                     "strength above 0)");
            } else if (!named && emissive) {
                warn(label + " emits but its name marks no light (LIGHTn or SVETLOn): it is "
                             "taken as light " + std::to_string(emitterLight(name)) + " under the name \"" +
                     name + "\"");
            }
            if (!m.name.empty() && name != m.name)
                result_.renames.push_back(m.name + " -> " + name);
            result_.scene.materials.push_back(name);
        }
        materialNames_ = std::move(names);
    }

    // The colours and the strength the bake multiplies light by: glTF's
    // range for the base colour; an emission far beyond any scene's (a
    // Blender neon tube's strength is tens) but finite all through the bake.
    // The emissive colour may exceed 1, as scenes written without the
    // strength extension carry their strength in it.
    void checkMaterialNumbers(const tinygltf::Material& m, const std::string& label) const {
        auto numbers = [](const std::vector<double>& values, std::size_t count, double most) {
            if (values.size() != count) return false;
            for (double v : values) {
                if (!(v >= 0 && v <= most)) return false;
            }
            return true;
        };
        if (!numbers(m.pbrMetallicRoughness.baseColorFactor, 4, 1)) {
            fail(label + ": baseColorFactor must hold four numbers from 0 to 1");
        }
        if (!numbers(m.emissiveFactor, 3, kMaxEmissiveStrength)) {
            fail(label + ": emissiveFactor must hold three numbers from 0 to " +
                 numberText(kMaxEmissiveStrength));
        }
        const double strength = emissiveStrength(m);
        if (!(strength >= 0 && strength <= kMaxEmissiveStrength)) {
            fail(label + ": emissiveStrength " + numberText(strength) +
                 " is not a number from 0 to " + numberText(kMaxEmissiveStrength));
        }
    }

    int defaultMaterial() {
        if (defaultMaterial_ < 0) {
            defaultMaterial_ = static_cast<int>(result_.scene.materials.size());
            result_.scene.materials.push_back(materialNames_.take("default"));
        }
        return defaultMaterial_;
    }

    void collectAnimation() {
        std::map<int, int> listIndex;
        for (std::size_t i = 0; i < nodes_.size(); ++i)
            listIndex[nodes_[i].gltfIndex] = static_cast<int>(i);
        std::size_t samplerCount = 0;
        for (const tinygltf::Animation& a : model_.animations) samplerCount += a.samplers.size();
        samplers_.reserve(samplerCount);
        bool weightsWarned = false;
        for (std::size_t ai = 0; ai < model_.animations.size(); ++ai) {
            const tinygltf::Animation& animation = model_.animations[ai];
            const std::string label = "animation " + std::to_string(ai);
            const std::size_t first = samplers_.size();
            for (std::size_t si = 0; si < animation.samplers.size(); ++si) {
                samplers_.emplace_back();
                samplerUsed_.push_back(false);
            }
            for (const tinygltf::AnimationChannel& channel : animation.channels) {
                const auto found = listIndex.find(channel.target_node);
                if (found == listIndex.end()) continue;  // not in this scene
                if (channel.target_path == "weights") {
                    if (!weightsWarned) warn("morph target weights are not imported");
                    weightsWarned = true;
                    continue;
                }
                if (channel.sampler < 0 ||
                    channel.sampler >= static_cast<int>(animation.samplers.size())) {
                    fail(label + ": a channel names sampler " + std::to_string(channel.sampler) +
                         ", which does not exist");
                }
                ImportNode& node = nodes_[static_cast<std::size_t>(found->second)];
                const std::size_t index = first + static_cast<std::size_t>(channel.sampler);
                Sampler& sampler = samplers_[index];
                const bool rotation = channel.target_path == "rotation";
                if (!samplerUsed_[index]) {
                    readSampler(animation.samplers[static_cast<std::size_t>(channel.sampler)],
                                rotation ? 4 : 3, rotation,
                                label + " sampler " + std::to_string(channel.sampler), sampler);
                    samplerUsed_[index] = true;
                }
                if (node.hasMatrix) {
                    fail(nodeLabel(node.gltfIndex) + " has a matrix and is animated");
                }
                if (channel.target_path == "translation") {
                    node.animation.translation = &sampler;
                } else if (rotation) {
                    node.animation.rotation = &sampler;
                } else if (channel.target_path == "scale") {
                    node.animation.scale = &sampler;
                } else {
                    fail(label + ": unknown target path \"" + channel.target_path + "\"");
                }
                if (sampler.components != (rotation ? 4 : 3)) {
                    fail(label + ": sampler " + std::to_string(channel.sampler) +
                         " drives both rotations and vectors");
                }
                duration_ = std::max(duration_, sampler.times.back());
            }
        }
    }

    void readSampler(const tinygltf::AnimationSampler& source, int components, bool rotation,
                     const std::string& label, Sampler& sampler) {
        sampler.components = components;
        sampler.rotation = rotation;
        if (source.interpolation == "STEP") {
            sampler.interpolation = Interpolation::Step;
        } else if (source.interpolation == "CUBICSPLINE") {
            sampler.interpolation = Interpolation::Cubic;
        } else if (source.interpolation.empty() || source.interpolation == "LINEAR") {
            sampler.interpolation = Interpolation::Linear;
        } else {
            fail(label + ": unknown interpolation \"" + source.interpolation + "\"");
        }
        sampler.times = reader_.floats(source.input, 1, label + " input");
        sampler.values = reader_.floats(source.output, components, label + " output");
        const std::size_t n = sampler.times.size();
        if (n == 0) fail(label + " has no keys");
        const std::size_t perKey = sampler.interpolation == Interpolation::Cubic ? 3 : 1;
        if (sampler.values.size() != n * perKey * static_cast<std::size_t>(components)) {
            fail(label + " has " + std::to_string(n) + " key times but " +
                 std::to_string(sampler.values.size() / static_cast<std::size_t>(components)) +
                 " output values");
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(sampler.times[i]) || sampler.times[i] < 0 ||
                (i > 0 && !(sampler.times[i] > sampler.times[i - 1]))) {
                fail(label + ": key times must be finite, not negative and increasing");
            }
        }
        for (double v : sampler.values) {
            if (!std::isfinite(v)) fail(label + " has a value that is not a finite number");
        }
    }

    // The static part of each node that goes into its vertices, and whether
    // its rotation needs a track.
    void placeNodes() {
        for (ImportNode& n : nodes_) {
            n.parentMap = n.parent < 0 ? scaled(M3{}, kMillimetresPerMetre)
                                       : nodes_[static_cast<std::size_t>(n.parent)].vertexMap;
            if (n.animation.scale != nullptr) {
                const Sampler& s = *n.animation.scale;
                const std::vector<double> first = s.sample(0);
                for (std::size_t i = 0; i < s.values.size(); ++i) {
                    const double expected =
                        s.interpolation == Interpolation::Cubic && (i / 3) % 3 != 1 ? 0
                                                                                    : first[i % 3];
                    if (std::fabs(s.values[i] - expected) >
                        1e-6 * std::max(1.0, std::fabs(expected))) {
                        fail(nodeLabel(n.gltfIndex) +
                             ": its scale is animated, and scene files have no scale track");
                    }
                }
                n.scale = {first[0], first[1], first[2]};
            }
            if (n.hasMatrix) {
                n.vertexMap = n.parentMap * n.staticLocal.linear;
            } else if (n.animation.rotation != nullptr) {
                // parentMap · R(t) = (Q R(t) Qᵀ) · parentMap when parentMap = s Q.
                const M3 gram = transposed(n.parentMap) * n.parentMap;
                const double s2 = (gram.m[0][0] + gram.m[1][1] + gram.m[2][2]) / 3;
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c) {
                        if (std::fabs(gram.m[r][c] - (r == c ? s2 : 0)) > 1e-6 * s2) {
                            fail(nodeLabel(n.gltfIndex) +
                                 ": its rotation is animated under a non-uniform scale of a "
                                 "parent, which scene files cannot hold");
                        }
                    }
                }
                n.rotationConjugation = s2 > 0 ? scaled(n.parentMap, 1 / std::sqrt(s2)) : M3{};
                n.rotationTrack = true;
                n.vertexMap = n.parentMap * diagonal(n.scale);
            } else {
                n.vertexMap = n.parentMap * rotationMatrix(n.rotation) * diagonal(n.scale);
            }
        }
    }

    struct Part {
        std::vector<SceneFileVertex> vertices;
        std::vector<SceneFileFace> faces;
        std::vector<std::array<float, 3>> colours;  // by vertex, when the mesh has colours
    };

    // A decoded base colour texture and the texture coordinate set it uses.
    struct Texture {
        const tinygltf::Image* image = nullptr;
        int set = 0;

        // The linear colour at (u, v), repeating, from the nearest texel (the
        // texture holds sRGB values).
        std::array<double, 3> at(double u, double v) const {
            const int w = image->width, h = image->height;
            const auto wrap = [](double x, int n) {
                const double f = x - std::floor(x);
                return std::min(n - 1, static_cast<int>(f * n));
            };
            const std::size_t i = (static_cast<std::size_t>(wrap(v, h)) * static_cast<std::size_t>(w) +
                                   static_cast<std::size_t>(wrap(u, w))) *
                                  static_cast<std::size_t>(image->component);
            const auto linear = [](unsigned char c) {
                const double s = c / 255.0;
                return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
            };
            return {linear(image->image[i]), linear(image->image[i + 1]),
                    linear(image->image[i + 2])};
        }
    };

    // The material's decoded base colour texture, or none.
    Texture textureOf(int material) const {
        if (!options_.vertexColours || material < 0 ||
            material >= static_cast<int>(model_.materials.size())) {
            return {};
        }
        const tinygltf::TextureInfo& info =
            model_.materials[static_cast<std::size_t>(material)].pbrMetallicRoughness.baseColorTexture;
        if (info.index < 0 || info.index >= static_cast<int>(model_.textures.size())) return {};
        const int source = model_.textures[static_cast<std::size_t>(info.index)].source;
        if (source < 0 || source >= static_cast<int>(model_.images.size())) return {};
        const tinygltf::Image& image = model_.images[static_cast<std::size_t>(source)];
        if (image.bits != 8 || image.component < 3 || image.width < 1 || image.height < 1 ||
            image.image.size() < static_cast<std::size_t>(image.width) *
                                     static_cast<std::size_t>(image.height) *
                                     static_cast<std::size_t>(image.component)) {
            return {};
        }
        return {&image, info.texCoord};
    }

    // Each vertex's colour factor: COLOR_0 (white without) times the
    // material's base colour texture; empty when the primitive has neither.
    std::vector<std::array<float, 3>> primitiveColours(const tinygltf::Primitive& primitive,
                                                       int material, std::size_t count,
                                                       const std::string& label) const {
        if (!options_.vertexColours) return {};
        const auto colour = primitive.attributes.find("COLOR_0");
        Texture texture = textureOf(material);
        std::vector<double> uv;
        if (texture.image != nullptr) {
            const std::string set = "TEXCOORD_" + std::to_string(texture.set);
            const auto coordinates = primitive.attributes.find(set);
            if (coordinates == primitive.attributes.end()) {
                texture = {};
            } else {
                uv = reader_.floats(coordinates->second, 2, label + " " + set);
                requireFinite(uv, 2, label, set.c_str());
                if (uv.size() != 2 * count) fail(label + ": " + set + " does not have one pair per vertex");
            }
        }
        if (colour == primitive.attributes.end() && texture.image == nullptr) return {};
        std::vector<double> c;
        int width = 0;
        if (colour != primitive.attributes.end()) {
            const tinygltf::Accessor& a = reader_.accessor(colour->second, label + " COLOR_0");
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
    void requireFinite(const std::vector<double>& values, int components, const std::string& label,
                       const char* attribute) const {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!std::isfinite(values[i])) {
                fail(label + ": " + attribute + " of vertex " +
                     std::to_string(i / static_cast<std::size_t>(components)) +
                     " is not a finite number");
            }
        }
    }

    void collectMeshes() {
        parts_.resize(nodes_.size());
        std::vector<Affine> startWorld(nodes_.size());
        worldAtTime(0, startWorld);
        startFaces_.reserve(std::min<std::size_t>(triangleEstimate(), 1 << 24));
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            ImportNode& n = nodes_[i];
            n.checkPoints.push_back({});
            if (!n.hasMesh) continue;
            const int meshIndex = model_.nodes[static_cast<std::size_t>(n.gltfIndex)].mesh;
            const tinygltf::Mesh& mesh = model_.meshes[static_cast<std::size_t>(meshIndex)];
            const std::string meshLabel = mesh.name.empty() ? "mesh " + std::to_string(meshIndex)
                                                            : "mesh \"" + mesh.name + "\"";
            std::vector<V3> positions;
            std::vector<std::array<float, 3>> colours;  // by position
            bool coloured = false;
            std::vector<std::array<std::uint32_t, 3>> triangles;
            std::vector<int> materials;
            for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
                const tinygltf::Primitive& primitive = mesh.primitives[p];
                const std::string label = meshLabel + " primitive " + std::to_string(p);
                static const char* const kSkipped[] = {"points", "lines", "line loops",
                                                       "line strips"};
                if (primitive.mode >= 0 && primitive.mode <= 3) {
                    warn(label + ": " + kSkipped[primitive.mode] + " skipped");
                    continue;
                }
                if (primitive.mode > 6)
                    fail(label + ": unknown mode " + std::to_string(primitive.mode));
                const auto position = primitive.attributes.find("POSITION");
                if (position == primitive.attributes.end()) {
                    warn(label + ": no positions, skipped");
                    continue;
                }
                const std::vector<double> xyz =
                    reader_.floats(position->second, 3, label + " positions");
                const std::size_t count = xyz.size() / 3;
                requireFinite(xyz, 3, label, "POSITION");
                const auto normal = primitive.attributes.find("NORMAL");
                if (normal != primitive.attributes.end()) {
                    requireFinite(reader_.floats(normal->second, 3, label + " normals"), 3, label,
                                  "NORMAL");
                }
                std::vector<std::uint32_t> index;
                if (primitive.indices >= 0) {
                    index = reader_.indices(primitive.indices, label + " indices");
                    for (std::uint32_t v : index) {
                        if (v >= count) {
                            fail(label + ": index " + std::to_string(v) + " is outside the " +
                                 std::to_string(count) + " vertices");
                        }
                    }
                } else {
                    index.resize(count);
                    for (std::size_t v = 0; v < count; ++v)
                        index[v] = static_cast<std::uint32_t>(v);
                }
                int material = primitive.material;
                if (material >= static_cast<int>(model_.materials.size())) {
                    fail(label + ": material " + std::to_string(material) + " does not exist");
                }
                if (material < 0) material = defaultMaterial();
                const std::uint32_t offset = static_cast<std::uint32_t>(positions.size());
                for (std::size_t v = 0; v < count; ++v) {
                    positions.push_back({xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]});
                }
                std::vector<std::array<float, 3>> own =
                    primitiveColours(primitive, material, count, label);
                coloured = coloured || !own.empty();
                own.resize(count, {1, 1, 1});
                colours.insert(colours.end(), own.begin(), own.end());
                const std::vector<std::uint32_t> same = sameVertices(xyz, own);
                auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
                    a = same[a];
                    b = same[b];
                    c = same[c];
                    if (a == b || b == c || a == c) return;  // draws nothing
                    triangles.push_back({offset + a, offset + b, offset + c});
                    materials.push_back(material);
                };
                if (primitive.mode == TINYGLTF_MODE_TRIANGLES || primitive.mode < 0) {
                    for (std::size_t t = 0; t + 2 < index.size(); t += 3)
                        add(index[t], index[t + 1], index[t + 2]);
                } else if (primitive.mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
                    for (std::size_t t = 0; t + 2 < index.size(); ++t) {
                        if (t % 2 == 0) {
                            add(index[t], index[t + 1], index[t + 2]);
                        } else {
                            add(index[t + 1], index[t], index[t + 2]);
                        }
                    }
                } else {
                    for (std::size_t t = 1; t + 1 < index.size(); ++t)
                        add(index[0], index[t], index[t + 1]);
                }
            }
            if (triangles.empty()) {
                warn(nodeLabel(n.gltfIndex) + ": its " + meshLabel +
                     " holds no triangles; the object draws nothing (a modifier that makes its faces, "
                     "left unapplied? content/blender/export.py applies them)");
            }
            if (positions.empty()) continue;
            V3 low = positions[0], high = positions[0];
            for (const V3& p : positions) {
                low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
                high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
            }
            for (int c = 0; c < 8; ++c) {
                n.checkPoints.push_back(
                    {c & 1 ? high.x : low.x, c & 2 ? high.y : low.y, c & 4 ? high.z : low.z});
            }
            if (!coloured) colours.clear();
            for (std::size_t t = 0; t < triangles.size(); ++t) {
                OverlapTriangle face;
                for (std::size_t c = 0; c < 3; ++c) {
                    const V3 p = apply(startWorld[i], positions[triangles[t][c]]);
                    face.corners[c] = {p.x, p.y, p.z};
                }
                face.node = static_cast<int>(i);
                face.material = materials[t];
                startFaces_.push_back(face);
            }
            splitMesh(n, positions, colours, triangles, materials, parts_[i]);
        }
        std::size_t faces = 0;
        for (const std::vector<Part>& parts : parts_) {
            for (const Part& part : parts) faces += part.faces.size();
        }
        if (faces == 0) {
            const bool meshes = std::any_of(nodes_.begin(), nodes_.end(),
                                            [](const ImportNode& n) { return n.hasMesh; });
            fail(std::string("nothing to draw: ") +
                 (nodes_.empty() ? "the scene has no nodes"
                  : !meshes      ? "no node of the scene has a mesh"
                                 : "the meshes of the scene hold no triangles"));
        }
    }

    // About how many triangles the scene's meshes hold, from their accessors'
    // counts, before they are read.
    std::size_t triangleEstimate() const {
        std::size_t count = 0;
        for (const ImportNode& n : nodes_) {
            if (!n.hasMesh) continue;
            const tinygltf::Node& node = model_.nodes[static_cast<std::size_t>(n.gltfIndex)];
            const tinygltf::Mesh& mesh = model_.meshes[static_cast<std::size_t>(node.mesh)];
            for (const tinygltf::Primitive& p : mesh.primitives) {
                const auto position = p.attributes.find("POSITION");
                const int accessor = p.indices >= 0 ? p.indices
                                     : position != p.attributes.end() ? position->second
                                                                      : -1;
                if (accessor >= 0 && accessor < static_cast<int>(model_.accessors.size())) {
                    count += model_.accessors[static_cast<std::size_t>(accessor)].count / 3;
                }
            }
        }
        return count;
    }

    // Faces in one plane that face the same way and overlap flicker in the
    // show. They are looked for in the pose at time 0: objects that move
    // through each other meet only for moments, and a maker means them to.
    void checkOverlaps() {
        auto materialName = [&](int index) {
            const std::size_t i = static_cast<std::size_t>(index);
            if (i >= model_.materials.size()) return result_.scene.materials.at(i);
            return model_.materials[i].name.empty() ? "material" + std::to_string(i)
                                                    : model_.materials[i].name;
        };
        for (const FaceOverlap& o : findFaceOverlaps(startFaces_)) {
            const std::string text = path_ + ": " +
                faceOverlapMessage(nodes_[static_cast<std::size_t>(o.nodeA)].name,
                                   materialName(o.materialA),
                                   nodes_[static_cast<std::size_t>(o.nodeB)].name,
                                   materialName(o.materialB), o.area);
            overlapWarnings_.push_back(text);
            result_.warnings.push_back(text);
        }
        startFaces_.clear();
        startFaces_.shrink_to_fit();
    }

    // Exporters split a vertex wherever its faces' normals differ (Blender
    // does for every face of a flat-shaded mesh), which would give each face
    // corner light of its own and draw curved surfaces as a checkerboard of
    // facets. Within one primitive (one material) a vertex at the same place
    // with the same colour as an earlier one is taken for it: each index to
    // the first of its kind. The lit mesh then decides by the faces' angles
    // which corners share their light, as it does for any shared vertex.
    static std::vector<std::uint32_t> sameVertices(const std::vector<double>& xyz,
                                                   const std::vector<std::array<float, 3>>& colours) {
        const std::size_t count = xyz.size() / 3;
        std::vector<std::uint32_t> first(count);
        std::map<std::array<double, 6>, std::uint32_t> seen;
        for (std::size_t v = 0; v < count; ++v) {
            const std::array<double, 6> key{xyz[3 * v],    xyz[3 * v + 1], xyz[3 * v + 2],
                                            colours[v][0], colours[v][1],  colours[v][2]};
            first[v] = seen.try_emplace(key, static_cast<std::uint32_t>(v)).first->second;
        }
        return first;
    }

    // Faces in order, into parts of at most 65535 vertices and faces each.
    void splitMesh(const ImportNode& n, const std::vector<V3>& positions,
                   const std::vector<std::array<float, 3>>& colours,
                   const std::vector<std::array<std::uint32_t, 3>>& triangles,
                   const std::vector<int>& materials, std::vector<Part>& parts) {
        // A mirroring map turns the faces over; swapping two corners keeps
        // their front side.
        const bool mirrored = determinant(n.vertexMap) < 0;
        std::vector<int> slot(positions.size(), -1);
        std::vector<std::uint32_t> used;
        parts.emplace_back();
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            Part* part = &parts.back();
            int fresh = 0;
            for (std::uint32_t v : triangles[t]) fresh += slot[v] < 0 ? 1 : 0;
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
                    const V3 p = n.vertexMap * positions[v];
                    if (!std::isfinite(static_cast<float>(p.x)) ||
                        !std::isfinite(static_cast<float>(p.y)) ||
                        !std::isfinite(static_cast<float>(p.z))) {
                        fail(nodeLabel(n.gltfIndex) + ": POSITION of vertex " + std::to_string(v) +
                             " lies too far out for the scene file");
                    }
                    part->vertices.push_back({static_cast<float>(p.x), static_cast<float>(p.y),
                                              static_cast<float>(p.z), 0, 0});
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
        if (parts.size() == 1 && parts[0].faces.empty()) {
            // Vertices without faces would only be skipped by the reader's users.
            parts.clear();
        }
    }

    // ---- cameras ----

    struct CameraNode {
        int node = -1;  // import list index
        std::string fileName;
        PointTrack eye, target;
        std::vector<V3> eyePoints, targetPoints;  // mm, per frame
    };

    void chooseCameras() {
        std::vector<int> cameraNodes;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const int camera = model_.nodes[static_cast<std::size_t>(nodes_[i].gltfIndex)].camera;
            if (camera < 0) continue;
            if (camera >= static_cast<int>(model_.cameras.size())) {
                fail(nodeLabel(nodes_[i].gltfIndex) + " names camera " + std::to_string(camera) +
                     ", which does not exist");
            }
            cameraNodes.push_back(static_cast<int>(i));
        }
        if (!options_.camera.empty()) {
            auto named = std::find_if(cameraNodes.begin(), cameraNodes.end(), [&](int i) {
                return nodes_[static_cast<std::size_t>(i)].name == options_.camera;
            });
            if (named == cameraNodes.end()) {
                named = std::find_if(cameraNodes.begin(), cameraNodes.end(), [&](int i) {
                    const int c = model_
                                      .nodes[static_cast<std::size_t>(
                                          nodes_[static_cast<std::size_t>(i)].gltfIndex)]
                                      .camera;
                    return model_.cameras[static_cast<std::size_t>(c)].name == options_.camera;
                });
            }
            if (named == cameraNodes.end()) fail("no camera named \"" + options_.camera + "\"");
            std::rotate(cameraNodes.begin(), named, named + 1);
        }
        NameList names;
        for (int i : cameraNodes) {
            CameraNode camera;
            camera.node = i;
            const ImportNode& n = nodes_[static_cast<std::size_t>(i)];
            camera.fileName = names.take(n.name);
            cameras_.push_back(camera);
        }
        if (!cameras_.empty()) {
            const ImportNode& n = nodes_[static_cast<std::size_t>(cameras_[0].node)];
            const tinygltf::Camera& camera = model_.cameras[static_cast<std::size_t>(
                model_.nodes[static_cast<std::size_t>(n.gltfIndex)].camera)];
            if (camera.type == "perspective") {
                const double degrees = camera.perspective.yfov * 180 / kPi;
                if (std::fabs(degrees - kShowFieldOfView) > 1) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "camera \"%s\" has a vertical field of view of %.1f degrees; "
                                  "the show draws with 75",
                                  n.name.c_str(), degrees);
                    warn(text);
                }
            } else {
                warn("camera \"" + n.name + "\" is orthographic; the show draws in perspective");
            }
        } else {
            warn("no camera; camera 0 looks at the scene from the front");
        }
    }

    // ---- frames ----

    // A node's local transform at a frame, in glTF terms.
    V3 translationAt(const ImportNode& n, std::size_t frame) const {
        if (n.animation.translation != nullptr) return n.translations[frame];
        return n.hasMatrix ? n.staticLocal.translation : n.translation;
    }
    Q4 rotationAt(const ImportNode& n, std::size_t frame) const {
        return n.animation.rotation != nullptr ? n.rotations[frame] : n.rotation;
    }
    Affine gltfLocal(const ImportNode& n, std::size_t frame) const {
        if (n.hasMatrix) return n.staticLocal;
        return {rotationMatrix(rotationAt(n, frame)) * diagonal(n.scale), translationAt(n, frame)};
    }

    // A node's local translation and rotation at glTF time t; past the end of
    // an animation that does not close, the move back to the start pose.
    V3 sampledTranslation(const ImportNode& n, double t) const {
        if (t > duration_ && duration_ > 0) {
            const double s = smoothStep((t - duration_) / kWrapSeconds);
            return sampledTranslation(n, duration_) * (1 - s) + sampledTranslation(n, 0) * s;
        }
        const std::vector<double> v = n.animation.translation->sample(t);
        return {v[0], v[1], v[2]};
    }
    Q4 sampledRotation(const ImportNode& n, double t) const {
        if (t > duration_ && duration_ > 0) {
            const double s = smoothStep((t - duration_) / kWrapSeconds);
            return slerp(sampledRotation(n, duration_), sampledRotation(n, 0), s);
        }
        const std::vector<double> v = n.animation.rotation->sample(t);
        return normalised({v[3], v[0], v[1], v[2]});
    }
    static Q4 slerp(const Q4& a, Q4 b, double s) {
        double d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
        if (d < 0) {
            b = {-b.w, -b.x, -b.y, -b.z};
            d = -d;
        }
        double k0 = 1 - s, k1 = s;
        if (d < 1 - 1e-9) {
            const double theta = std::acos(std::min(1.0, d));
            k0 = std::sin((1 - s) * theta) / std::sin(theta);
            k1 = std::sin(s * theta) / std::sin(theta);
        }
        return normalised({k0 * a.w + k1 * b.w, k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y,
                           k0 * a.z + k1 * b.z});
    }

    // World transforms at glTF time t, straight from the samplers.
    void worldAtTime(double t, std::vector<Affine>& world) const {
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const ImportNode& n = nodes_[i];
            Affine local = n.hasMatrix ? n.staticLocal : Affine{};
            if (!n.hasMatrix) {
                const V3 translation =
                    n.animation.translation != nullptr ? sampledTranslation(n, t) : n.translation;
                const Q4 rotation =
                    n.animation.rotation != nullptr ? sampledRotation(n, t) : n.rotation;
                local = {rotationMatrix(rotation) * diagonal(n.scale), translation};
            }
            world[i] = n.parent < 0 ? local
                                    : compose(world[static_cast<std::size_t>(n.parent)], local);
        }
    }

    // Whether the animation ends where it starts: then it loops on its own
    // length; otherwise it goes back to the start over kWrapSeconds.
    bool endsWhereItStarts() const {
        if (!(duration_ > 0)) return true;
        std::vector<Affine> first(nodes_.size()), last(nodes_.size());
        worldAtTime(0, first);
        worldAtTime(duration_, last);
        double span = 0;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            for (const V3& p : nodes_[i].checkPoints) {
                span = std::max(span, length(apply(last[i], p) - apply(first[i], p)));
            }
            if (model_.nodes[static_cast<std::size_t>(nodes_[i].gltfIndex)].camera >= 0) {
                const V3 ahead{0, 0, -1};
                span = std::max(span, length(apply(last[i], ahead) - apply(first[i], ahead)));
            }
        }
        return span * kMillimetresPerMetre <= options_.tolerance / 4;
    }

    // The times keys may lie on: the key grid, the glTF's own key times, and
    // ever closer times around the corners of the motion (hand-set linear
    // and step keys, the end and the move back to the start), where the
    // spline needs keys close together to turn sharply.
    std::vector<double> keyCandidates(const std::vector<double>& frames) const {
        const double end = closed_ ? duration_ : duration_ + kWrapSeconds;
        std::vector<double> times(frames);
        for (int k = 1; k / kKeyGridRate < duration_; ++k) times.push_back(k / kKeyGridRate);
        std::vector<double> corners;
        auto around = [&](double corner, bool before, bool after) {
            for (double d = 1 / 240.0; d > 1 / 32000.0; d /= 2) {
                if (before) times.push_back(corner - d);
                if (after) times.push_back(corner + d);
            }
        };
        // A move the glTF makes at once is followed closely throughout.
        auto across = [&](double from, double span, int parts) {
            for (int i = 1; i < parts; ++i) times.push_back(from + span * i / parts);
        };
        for (const ImportNode& n : nodes_) {
            for (const Sampler* s : {n.animation.translation, n.animation.rotation}) {
                if (s == nullptr) continue;
                const bool few = s->times.size() * 4 <= frames.size();
                for (double t : s->times) {
                    times.push_back(t);
                    if (s->interpolation == Interpolation::Step) {
                        times.push_back(t - kStepSeconds);
                        across(t - kStepSeconds, kStepSeconds, 32);
                        around(t - kStepSeconds, true, true);
                        around(t, true, true);
                    } else if (few) {
                        around(t, true, true);
                    }
                }
            }
        }
        if (!closed_) {
            around(0, false, true);
            around(duration_, true, true);
            across(duration_, kWrapSeconds, 128);
            around(end, true, false);
        }
        times.push_back(end);
        std::sort(times.begin(), times.end());
        // Each kept time must stay a distinct key time, as floats, at both
        // time scales; the 60 Hz frames are known to be.
        std::vector<double> kept;
        std::size_t nextFrame = 0;
        auto scaled = [](double t, double scale) { return static_cast<float>(t * scale); };
        for (double t : times) {
            if (t < 0 || t > end) continue;
            while (nextFrame < frames.size() && frames[nextFrame] < t) ++nextFrame;
            const bool frame = nextFrame < frames.size() && frames[nextFrame] == t;
            if (!kept.empty() && t == kept.back()) continue;
            if (!frame && t != end && !kept.empty()) {
                bool distinct = true;
                for (double scale : {options_.timeScale, options_.cameraTimeScale}) {
                    const float time = scaled(t, scale);
                    const double next = nextFrame < frames.size() ? frames[nextFrame] : end;
                    distinct = distinct && time > scaled(kept.back(), scale) &&
                               time < scaled(next, scale);
                }
                if (!distinct) continue;
            }
            kept.push_back(t);
        }
        return kept;
    }

    void sampleFrames() {
        const double step = 1 / kImportSampleRate;
        // Refused before sampling, too, so that a key time far out costs nothing.
        if (duration_ > (kMaxPerObject + 1) * step) {
            fail("the animation is too long for 65535 keys per track at 60 Hz");
        }
        std::vector<double> frames;
        for (int k = 0; k * step < duration_ - 0.1 * step; ++k) frames.push_back(k * step);
        if (frames.empty() || duration_ > 0) frames.push_back(duration_);
        if (frames.size() > static_cast<std::size_t>(kMaxPerObject) - 1) {
            fail("the animation is too long for 65535 keys per track at 60 Hz");
        }
        result_.frames = static_cast<int>(frames.size());
        // Key times must increase strictly as floats, the cycle's closing key included.
        for (const double scale : {options_.timeScale, options_.cameraTimeScale}) {
            float previous = -1;
            for (std::size_t k = 0; k <= frames.size(); ++k) {
                const double seconds =
                    k < frames.size() ? frames[k] : frames.back() + 1 / kImportSampleRate;
                const float time = static_cast<float>(seconds * scale);
                if (!std::isfinite(time) || !(time > previous)) {
                    char text[120];
                    std::snprintf(
                        text, sizeof text,
                        "a time scale of %g does not give the 60 Hz frames distinct key times",
                        scale);
                    fail(text);
                }
                previous = time;
            }
        }
        closed_ = frames.size() == 1 || endsWhereItStarts();
        // Key candidates at even places, the checks halfway between them at odd ones.
        const std::vector<double> candidates = keyCandidates(frames);
        frameTimes_.clear();
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            if (c > 0) frameTimes_.push_back((candidates[c - 1] + candidates[c]) / 2);
            frameTimes_.push_back(candidates[c]);
        }
        for (ImportNode& n : nodes_) {
            if (n.animation.translation != nullptr) {
                for (double t : frameTimes_) n.translations.push_back(sampledTranslation(n, t));
            }
            if (n.animation.rotation != nullptr) {
                Q4 previous;
                for (double t : frameTimes_) {
                    Q4 q = sampledRotation(n, t);
                    if (q.w * previous.w + q.x * previous.x + q.y * previous.y + q.z * previous.z <
                        0) {
                        q = {-q.w, -q.x, -q.y, -q.z};
                    }
                    n.rotations.push_back(q);
                    previous = q;
                }
            }
        }
        // Camera points and the world check points, time by time.
        const std::size_t checks = frameTimes_.size();
        std::vector<Affine> world(nodes_.size());
        double roll = 0;
        for (CameraNode& camera : cameras_) {
            camera.eyePoints.resize(checks);
            camera.targetPoints.resize(checks);
        }
        for (std::size_t k = 0; k < checks; ++k) {
            worldAt(k, world);
            for (CameraNode& camera : cameras_) {
                const Affine& w = world[static_cast<std::size_t>(camera.node)];
                V3 ahead = w.linear * V3{0, 0, -1};
                const double l = length(ahead);
                ahead = l > 0 ? ahead * (1 / l) : V3{0, 0, -1};
                camera.eyePoints[k] = w.translation * kMillimetresPerMetre;
                camera.targetPoints[k] = (w.translation + ahead) * kMillimetresPerMetre;
                if (&camera == &cameras_[0]) roll = std::max(roll, rollAngle(w.linear, ahead));
            }
            if (k == 0) {
                firstWorld_ = world;
                for (std::size_t i = 0; i < nodes_.size(); ++i) {
                    for (const V3& p : nodes_[i].checkPoints) {
                        const V3 q = apply(world[i], p);
                        low_ = {std::min(low_.x, q.x), std::min(low_.y, q.y),
                                std::min(low_.z, q.z)};
                        high_ = {std::max(high_.x, q.x), std::max(high_.y, q.y),
                                 std::max(high_.z, q.z)};
                    }
                }
            }
        }
        if (roll > 1) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "camera \"%s\" rolls up to %.1f degrees about its view direction; the "
                          "show keeps +y up",
                          nodes_[static_cast<std::size_t>(cameras_[0].node)].name.c_str(), roll);
            warn(text);
        }
    }

    // Degrees between the camera's up direction and the one the show's view
    // takes (world +y, square to the view direction); none when looking
    // straight up or down.
    static double rollAngle(const M3& linear, const V3& ahead) {
        V3 up = linear * V3{0, 1, 0};
        const V3 showUp = V3{0, 1, 0} - ahead * ahead.y;
        const double showLength = length(showUp);
        up = up - ahead * (up.x * ahead.x + up.y * ahead.y + up.z * ahead.z);
        const double upLength = length(up);
        if (showLength < 1e-6 || upLength < 1e-9) return 0;
        const double c =
            (up.x * showUp.x + up.y * showUp.y + up.z * showUp.z) / (upLength * showLength);
        return std::acos(std::clamp(c, -1.0, 1.0)) * 180 / kPi;
    }

    void worldAt(std::size_t frame, std::vector<Affine>& world) const {
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Affine local = gltfLocal(nodes_[i], frame);
            world[i] = nodes_[i].parent < 0
                           ? local
                           : compose(world[static_cast<std::size_t>(nodes_[i].parent)], local);
        }
    }

    // ---- key placement ----

    bool animatedPosition(const ImportNode& n) const { return n.animation.translation != nullptr; }
    bool animatedRotation(const ImportNode& n) const { return n.rotationTrack; }

    float sceneTime(std::size_t frame) const {
        return static_cast<float>(frameTimes_[frame] * options_.timeScale);
    }
    float cameraTime(std::size_t frame) const {
        return static_cast<float>(frameTimes_[frame] * options_.cameraTimeScale);
    }
    V3 filePosition(const ImportNode& n, std::size_t frame) const {
        return n.parentMap * translationAt(n, frame);
    }
    // The node's rotation in the file's terms: Q R(t) Qᵀ.
    Q4 fileRotation(const ImportNode& n, std::size_t frame) const {
        return quaternionOf(n.rotationConjugation * rotationMatrix(rotationAt(n, frame)) *
                            transposed(n.rotationConjugation));
    }

    // Initial keys: the ends, and the frames nearest the glTF's own keys when
    // those are few (hand-set keys, whose corners the spline needs); densely
    // sampled exports start from the ends alone.
    std::vector<int> initialKeys(const Sampler* sampler) const {
        std::set<int> keys = {0, static_cast<int>(frameTimes_.size()) - 1};
        // The key candidate (an even place) nearest to t.
        auto nearest = [&](double t) {
            const auto at = std::lower_bound(frameTimes_.begin(), frameTimes_.end(), t);
            std::size_t k = static_cast<std::size_t>(at - frameTimes_.begin());
            if (k == frameTimes_.size() ||
                (k > 0 && t - frameTimes_[k - 1] < frameTimes_[k] - t)) {
                --k;
            }
            if (k % 2 == 1) k = t < frameTimes_[k] ? k - 1 : k + 1;
            return static_cast<int>(k);
        };
        // The end of an animation that does not close is a corner.
        if (!closed_) keys.insert(nearest(duration_));
        if (sampler != nullptr &&
            sampler->times.size() * 4 <= static_cast<std::size_t>(result_.frames)) {
            for (double t : sampler->times) {
                keys.insert(nearest(t));
                if (sampler->interpolation == Interpolation::Step) {
                    keys.insert(nearest(t - kStepSeconds));
                }
            }
        }
        return {keys.begin(), keys.end()};
    }

    std::vector<SceneFilePositionKey> positionKeys(const std::vector<int>& frames,
                                                   const std::vector<V3>& values,
                                                   double timeScale) const {
        std::vector<SceneFilePositionKey> keys;
        const bool animated = frames.size() > 1;
        for (int f : frames) {
            const std::size_t k = static_cast<std::size_t>(f);
            // The last key is the first one again: the track is a closed cycle.
            const V3& v = animated && k + 1 == frameTimes_.size() ? values[0] : values[k];
            keys.push_back({static_cast<float>(frameTimes_[k] * timeScale), static_cast<float>(v.x),
                            static_cast<float>(v.y), static_cast<float>(v.z)});
        }
        return keys;
    }

    // JSON holds no infinities, but a double beyond the float range becomes one.
    void requireFloatRange(const ImportNode& n, const std::vector<SceneFilePositionKey>& keys) const {
        for (const SceneFilePositionKey& k : keys) {
            if (!std::isfinite(k.x) || !std::isfinite(k.y) || !std::isfinite(k.z)) {
                fail(nodeLabel(n.gltfIndex) + ": its position lies too far out for the scene file");
            }
        }
    }

    std::vector<SceneFilePositionKey> nodePositionKeys(const ImportNode& n,
                                                       const std::vector<int>& frames) const {
        std::vector<V3> values(frameTimes_.size());
        if (!animatedPosition(n))
            return {{0, toFloat(filePosition(n, 0).x), toFloat(filePosition(n, 0).y),
                     toFloat(filePosition(n, 0).z)}};
        for (int f : frames)
            values[static_cast<std::size_t>(f)] = filePosition(n, static_cast<std::size_t>(f));
        values[0] = filePosition(n, 0);
        return positionKeys(frames, values, options_.timeScale);
    }

    static float toFloat(double v) { return static_cast<float>(v); }

    // Rotation keys in the file's terms: key 0 is the rotation at the start
    // (the reader makes it the base matrix), every other key the turn from the
    // key before as the reader will have chained it.
    std::vector<SceneFileRotationKey> nodeRotationKeys(const ImportNode& n,
                                                       const std::vector<int>& frames) const {
        if (!animatedRotation(n)) return {{0, 0, {0, 0, 1}}};
        const Q4 start = fileRotation(n, 0);
        std::vector<SceneFileRotationKey> keys;
        keys.push_back(fileKey(0, conjugate(start)));
        // The show holds a track quaternion v for the rotation conj(v); the
        // chain starts at the identity that key 0 leaves behind.
        Quat chained{1, 0, 0, 0};
        std::vector<std::pair<double, Q4>> wanted;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const std::size_t k = static_cast<std::size_t>(frames[i]);
            const bool wrapEnd = k + 1 == frameTimes_.size();
            const Q4 absolute = wrapEnd ? Q4{} : multiply(fileRotation(n, k), conjugate(start));
            wanted.push_back({frameTimes_[k], absolute});
        }
        for (const auto& [seconds, absolute] : wanted) {
            const Q4 target = conjugate(absolute);
            const double norm = double{chained.w} * chained.w + double{chained.x} * chained.x +
                                double{chained.y} * chained.y + double{chained.z} * chained.z;
            const Q4 inverse{chained.w / norm, -chained.x / norm, -chained.y / norm,
                             -chained.z / norm};
            const SceneFileRotationKey key =
                fileKey(seconds * options_.timeScale, multiply(inverse, target));
            keys.push_back(key);
            // What the reader makes of the key, chained as the show chains it.
            const float half = -key.angle / 2;
            const double s = std::sin(double{half});
            const Quat relative{
                static_cast<float>(std::cos(double{half})), static_cast<float>(s * key.axis[0]),
                static_cast<float>(s * key.axis[1]), static_cast<float>(s * key.axis[2])};
            chained = quatMultiply(chained, relative);
        }
        return keys;
    }

    // The file key whose reader quaternion is r: the file angle is negated on reading.
    static SceneFileRotationKey fileKey(double time, Q4 r) {
        r = normalised(r);
        if (r.w < 0) r = {-r.w, -r.x, -r.y, -r.z};
        const double v = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
        SceneFileRotationKey key;
        key.time = static_cast<float>(time);
        if (v == 0) return key;
        const double angle = 2 * std::atan2(v, r.w);
        key.angle = static_cast<float>(-angle);
        key.axis[0] = static_cast<float>(r.x / v);
        key.axis[1] = static_cast<float>(r.y / v);
        key.axis[2] = static_cast<float>(r.z / v);
        return key;
    }

    SceneFileSource probeScene() const {
        SceneFileSource source;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            SceneFileObject object;
            object.id = static_cast<int>(i) + 1;
            object.parentId = nodes_[i].parent < 0 ? kSceneFileTopLevel : nodes_[i].parent + 1;
            object.positionKeys = nodePositionKeys(nodes_[i], positionFrames_[i].keys);
            requireFloatRange(nodes_[i], object.positionKeys);
            object.rotationKeys = nodeRotationKeys(nodes_[i], rotationFrames_[i].keys);
            source.objects.push_back(std::move(object));
        }
        for (const CameraNode& camera : cameras_) source.cameras.push_back(cameraRecord(camera));
        if (cameras_.empty()) source.cameras.push_back(defaultCamera());
        return source;
    }

    SceneFileCamera cameraRecord(const CameraNode& camera) const {
        SceneFileCamera record;
        record.name = camera.fileName;
        const bool eyeMoves = camera.eye.keys.size() > 1,
                   targetMoves = camera.target.keys.size() > 1;
        record.eyeKeys =
            eyeMoves ? positionKeys(camera.eye.keys, camera.eyePoints, options_.cameraTimeScale)
                     : positionKeys({0}, camera.eyePoints, options_.cameraTimeScale);
        record.targetKeys =
            targetMoves
                ? positionKeys(camera.target.keys, camera.targetPoints, options_.cameraTimeScale)
                : positionKeys({0}, camera.targetPoints, options_.cameraTimeScale);
        return record;
    }

    SceneFileCamera defaultCamera() const {
        SceneFileCamera record;
        record.name = "default";
        V3 centre{0, 0, 0}, size{1, 1, 1};
        if (low_.x <= high_.x) {
            centre = (low_ + high_) * 0.5;
            size = high_ - low_;
        }
        const double distance = std::max({size.x, size.y, size.z, 0.001}) * 1.5 + size.z / 2;
        const V3 eye = (centre + V3{0, 0, distance}) * kMillimetresPerMetre;
        const V3 target = centre * kMillimetresPerMetre;
        record.eyeKeys = {{0, toFloat(eye.x), toFloat(eye.y), toFloat(eye.z)}};
        record.targetKeys = {{0, toFloat(target.x), toFloat(target.y), toFloat(target.z)}};
        return record;
    }

    // A track gets keys where the spline strays: in each straying segment
    // one key at the candidate nearest its worst check, kept within the
    // segment's middle half so that segments shrink geometrically; after
    // kHalvingPasses every candidate of a straying segment becomes a key.
    // Returns whether keys were added.
    static bool refine(std::vector<int>& keys, Requests& requests, bool everyFrame) {
        if (requests.frames.empty()) return false;
        std::sort(requests.frames.begin(), requests.frames.end());
        std::vector<int> added;
        std::size_t segment = 0;
        std::size_t r = 0;
        while (r < requests.frames.size()) {
            const int frame = requests.frames[r].first;
            while (segment + 1 < keys.size() && keys[segment + 1] <= frame) ++segment;
            if (segment + 1 >= keys.size() || keys[segment] == frame) {
                ++r;
                continue;
            }
            const int a = keys[segment], b = keys[segment + 1];
            int worst = frame;
            double worstError = -1;
            for (; r < requests.frames.size() && requests.frames[r].first < b; ++r) {
                if (requests.frames[r].second > worstError) {
                    worstError = requests.frames[r].second;
                    worst = requests.frames[r].first;
                }
            }
            // Keys lie on candidates (even places); checks lie between them too.
            const int ca = a / 2, cb = b / 2;
            if (cb - ca < 2) continue;
            if (everyFrame) {
                for (int c = ca + 1; c < cb; ++c) added.push_back(2 * c);
                continue;
            }
            const int quarter = (cb - ca) / 4;
            const int c = std::clamp((worst + 1) / 2, ca + std::max(1, quarter),
                                     cb - std::max(1, quarter));
            added.push_back(2 * c);
        }
        requests.frames.clear();
        if (added.empty()) return false;
        std::vector<int> merged;
        merged.reserve(keys.size() + added.size());
        std::merge(keys.begin(), keys.end(), added.begin(), added.end(),
                   std::back_inserter(merged));
        merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
        keys = std::move(merged);
        return true;
    }

    void placeKeys() {
        const std::size_t count = nodes_.size();
        positionFrames_.resize(count);
        rotationFrames_.resize(count);
        const int last = static_cast<int>(frameTimes_.size()) - 1;
        for (std::size_t i = 0; i < count; ++i) {
            const ImportNode& n = nodes_[i];
            positionFrames_[i].keys = animatedPosition(n) && last > 0
                                          ? initialKeys(n.animation.translation)
                                          : std::vector<int>{0};
            rotationFrames_[i].keys = animatedRotation(n) && last > 0
                                          ? initialKeys(n.animation.rotation)
                                          : std::vector<int>{0};
        }
        for (CameraNode& camera : cameras_) {
            bool moves = false;
            for (int a = camera.node; a >= 0 && !moves;
                 a = nodes_[static_cast<std::size_t>(a)].parent) {
                const ImportNode& up = nodes_[static_cast<std::size_t>(a)];
                moves = up.animation.translation != nullptr || up.animation.rotation != nullptr;
            }
            camera.eye.keys = moves && last > 0 ? initialKeys(nullptr) : std::vector<int>{0};
            camera.target.keys = camera.eye.keys;
        }
        std::vector<Requests> positionRequests(count), rotationRequests(count);
        std::vector<Requests> eyeRequests(cameras_.size()), targetRequests(cameras_.size());
        std::vector<Affine> world(count);
        std::vector<HierarchyStep> work;  // the hierarchy walk's list
        // The checks are dense but not every moment: a little room keeps the
        // spline's peaks between them within the tolerance too.
        const double aim = options_.tolerance * kCheckMargin;
        for (int pass = 0;; ++pass) {
            const bool everyFrame = pass >= kHalvingPasses;
            const std::vector<unsigned char> bytes = buildSceneFile(probeScene());
            const std::unique_ptr<Scene> scene = parseSceneFile(bytes, path_ + " (key placement)");
            // The show finds a time's segment by walking its track from the
            // first key, so frames are checked a stretch at a time on tracks
            // cut down to the keys around the stretch (see trackWindow).
            std::vector<Track> fullPositions(count), fullRotations(count);
            for (std::size_t i = 0; i < count; ++i) {
                fullPositions[i] = std::move(scene->objects[i].positionTrack);
                fullRotations[i] = std::move(scene->objects[i].rotationTrack);
            }
            std::vector<Track> fullEyes(cameras_.size()), fullTargets(cameras_.size());
            for (std::size_t c = 0; c < cameras_.size(); ++c) {
                fullEyes[c] = std::move(scene->cameras[c].eyeTrack);
                fullTargets[c] = std::move(scene->cameras[c].targetTrack);
            }
            double largest = 0;
            for (std::size_t k = 0; k < frameTimes_.size(); ++k) {
                if (k % kWindowChecks == 0) {
                    const int from = static_cast<int>(k), to = from + kWindowChecks;
                    for (std::size_t i = 0; i < count; ++i) {
                        scene->objects[i].positionTrack =
                            trackWindow(fullPositions[i], positionFrames_[i].keys, from, to);
                        scene->objects[i].rotationTrack =
                            trackWindow(fullRotations[i], rotationFrames_[i].keys, from, to);
                    }
                    for (std::size_t c = 0; c < cameras_.size(); ++c) {
                        scene->cameras[c].eyeTrack =
                            trackWindow(fullEyes[c], cameras_[c].eye.keys, from, to);
                        scene->cameras[c].targetTrack =
                            trackWindow(fullTargets[c], cameras_[c].target.keys, from, to);
                    }
                }
                worldAt(k, world);
                updateHierarchy(scene->hierarchyRoot, kIdentityMatrix, sceneTime(k), work);
                for (std::size_t i = 0; i < count; ++i) {
                    const double error = objectDeviation(scene->objects[i], nodes_[i], world[i]);
                    largest = std::max(largest, error);
                    if (error > aim) {
                        blame(*scene, i, k, world, positionRequests, rotationRequests);
                    }
                }
                for (std::size_t c = 0; c < cameras_.size(); ++c) {
                    const SceneCamera& shown = scene->cameras[c];
                    const double eye =
                        pointDeviation(shown.eyeTrack, cameraTime(k), cameras_[c].eyePoints[k]);
                    const double target = pointDeviation(shown.targetTrack, cameraTime(k),
                                                         cameras_[c].targetPoints[k]);
                    largest = std::max({largest, eye, target});
                    if (eye > aim)
                        eyeRequests[c].frames.push_back({static_cast<int>(k), eye});
                    if (target > aim)
                        targetRequests[c].frames.push_back({static_cast<int>(k), target});
                }
            }
            result_.largestDeviation = largest;
            bool added = false;
            for (std::size_t i = 0; i < count; ++i) {
                if (positionFrames_[i].keys.size() > 1)
                    added |= refine(positionFrames_[i].keys, positionRequests[i], everyFrame);
                if (rotationFrames_[i].keys.size() > 1)
                    added |= refine(rotationFrames_[i].keys, rotationRequests[i], everyFrame);
                positionRequests[i].frames.clear();
                rotationRequests[i].frames.clear();
            }
            for (std::size_t c = 0; c < cameras_.size(); ++c) {
                if (cameras_[c].eye.keys.size() > 1)
                    added |= refine(cameras_[c].eye.keys, eyeRequests[c], everyFrame);
                if (cameras_[c].target.keys.size() > 1)
                    added |= refine(cameras_[c].target.keys, targetRequests[c], everyFrame);
                eyeRequests[c].frames.clear();
                targetRequests[c].frames.clear();
            }
            if (!added) break;
        }
        std::size_t most = 0;
        for (std::size_t i = 0; i < count; ++i) {
            most = std::max({most, positionFrames_[i].keys.size(), rotationFrames_[i].keys.size()});
        }
        for (const CameraNode& camera : cameras_) {
            most = std::max({most, camera.eye.keys.size(), camera.target.keys.size()});
        }
        if (most + 1 > static_cast<std::size_t>(kMaxPerObject)) {
            fail("the animation needs more than 65535 keys per track to stay within the "
                 "tolerance");
        }
    }

    // The prepared track cut down to its first and last key and the keys
    // around frames [from, to): the show evaluates a time from the two keys
    // of its segment and the first and last key times alone, so for those
    // frames the cut track gives the very same values, and the walk to the
    // segment stays short. `frames` are the frames of the track's keys; a
    // key after them closes the cycle.
    static Track trackWindow(const Track& full, const std::vector<int>& frames, int from, int to) {
        const int n = full.keyCount;
        if (n < 4) return full;
        int low = static_cast<int>(std::upper_bound(frames.begin(), frames.end(), from) -
                                   frames.begin()) -
                  2;
        int high =
            static_cast<int>(std::lower_bound(frames.begin(), frames.end(), to) - frames.begin()) +
            1;
        low = std::max(low, 0);
        high = std::min(high, n - 1);
        Track window;
        window.cyclic = full.cyclic;
        window.repeat = full.repeat;
        if (low > 0) window.keys.push_back(full.keys[0]);
        window.keys.insert(window.keys.end(), full.keys.begin() + low,
                           full.keys.begin() + high + 1);
        if (high < n - 1) window.keys.push_back(full.keys[static_cast<std::size_t>(n - 1)]);
        window.keyCount = static_cast<int>(window.keys.size());
        return window;
    }

    // How far (mm) the show puts the node's check points from the glTF.
    double objectDeviation(const SceneObject& shown, const ImportNode& n,
                           const Affine& target) const {
        double worst = 0;
        for (const V3& p : n.checkPoints) {
            worst = std::max(
                worst, length(shownPoint(shown, n, p) - apply(target, p) * kMillimetresPerMetre));
        }
        return worst;
    }

    // Where the show draws a check point (mm).
    static V3 shownPoint(const SceneObject& shown, const ImportNode& n, const V3& p) {
        const V3 file = n.vertexMap * p;
        const double v[3] = {double{static_cast<float>(file.x)} * kSceneUnitScale,
                             double{static_cast<float>(file.y)} * kSceneUnitScale,
                             double{static_cast<float>(file.z)} * kSceneUnitScale};
        const float* w = shown.worldMatrix;
        V3 out;
        double* o[3] = {&out.x, &out.y, &out.z};
        for (int j = 0; j < 3; ++j) {
            *o[j] = (v[0] * w[j] + v[1] * w[4 + j] + v[2] * w[8 + j] + w[12 + j]) *
                    kMillimetresPerMetre;
        }
        return out;
    }

    static double pointDeviation(const Track& track, float time, const V3& wanted) {
        float x = 0, y = 0, z = 0;
        evaluateTrack(track, time, &x, &y, &z, nullptr);
        return length(V3{x, y, z} - wanted);
    }

    // Whether a key can still be added to the track's segment around a check:
    // a track that cannot take one there is not blamed for it.
    static bool splittable(const std::vector<int>& keys, std::size_t check) {
        if (keys.size() < 2) return false;
        const auto after = std::upper_bound(keys.begin(), keys.end(), static_cast<int>(check));
        if (after == keys.begin() || after == keys.end()) return false;
        return *after / 2 - *(after - 1) / 2 >= 2;
    }

    // The track of the object or of an ancestor that strays most at the
    // check, weighted by how far its error carries to the object's points.
    void blame(const Scene& scene, std::size_t object, std::size_t frame,
               const std::vector<Affine>& world, std::vector<Requests>& positions,
               std::vector<Requests>& rotations) const {
        const float time = sceneTime(frame);
        double best = 0;
        Requests* chosen = nullptr;
        std::vector<V3> points;
        for (const V3& p : nodes_[object].checkPoints) {
            points.push_back(apply(world[object], p) * kMillimetresPerMetre);
        }
        for (int a = static_cast<int>(object); a >= 0;
             a = nodes_[static_cast<std::size_t>(a)].parent) {
            const std::size_t ai = static_cast<std::size_t>(a);
            const ImportNode& n = nodes_[ai];
            const SceneObject& shown = scene.objects[ai];
            if (splittable(positionFrames_[ai].keys, frame)) {
                const double error =
                    pointDeviation(shown.positionTrack, time, filePosition(n, frame));
                if (error > best) {
                    best = error;
                    chosen = &positions[ai];
                }
            }
            if (splittable(rotationFrames_[ai].keys, frame)) {
                float m[9];
                evaluateTrack(shown.rotationTrack, time, nullptr, nullptr, nullptr, m);
                M3 r;
                for (int i = 0; i < 3; ++i) {
                    for (int j = 0; j < 3; ++j) r.m[i][j] = m[3 * i + j];
                }
                const Q4 wanted = multiply(fileRotation(n, frame), conjugate(fileRotation(n, 0)));
                const double angle = angleBetween(quaternionOf(r), wanted);
                const V3 origin = world[ai].translation * kMillimetresPerMetre;
                double lever = 0;
                for (const V3& p : points) lever = std::max(lever, length(p - origin));
                if (angle * lever > best) {
                    best = angle * lever;
                    chosen = &rotations[ai];
                }
            }
        }
        if (chosen != nullptr) chosen->frames.push_back({static_cast<int>(frame), best});
    }

    // ---- the file's records ----

    void writeObjects() {
        SceneFileSource& scene = result_.scene;
        result_.nodeObjects.assign(model_.nodes.size(), -1);
        const SceneFileSource probe = probeScene();
        scene.cameras = probe.cameras;
        std::vector<int> ids(nodes_.size());
        int nextId = 1;
        for (std::size_t i = 0; i < nodes_.size(); ++i) ids[i] = nextId + static_cast<int>(i);
        nextId += static_cast<int>(nodes_.size());
        NameList names;
        for (std::size_t i = 0; i < nodes_.size(); ++i) names.take(nodes_[i].fileName);
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const ImportNode& n = nodes_[i];
            SceneFileObject object = probe.objects[i];
            object.name = n.fileName;
            object.id = ids[i];
            object.parentId =
                n.parent < 0 ? kSceneFileTopLevel : ids[static_cast<std::size_t>(n.parent)];
            std::vector<Part>& parts = parts_[i];
            if (!parts.empty()) {
                object.vertices = std::move(parts[0].vertices);
                object.faces = std::move(parts[0].faces);
            }
            result_.nodeObjects[static_cast<std::size_t>(n.gltfIndex)] =
                static_cast<int>(scene.objects.size());
            result_.vertexColours.push_back(parts.empty() ? std::vector<std::array<float, 3>>{}
                                                          : std::move(parts[0].colours));
            scene.objects.push_back(object);
            // The rest of a split mesh: siblings that move exactly alike.
            for (std::size_t p = 1; p < parts.size(); ++p) {
                SceneFileObject extra = probe.objects[i];
                extra.name = names.take(n.fileName);
                if (nextId >= kSceneFileTopLevel) fail("more than 65534 objects");
                extra.id = nextId++;
                extra.parentId = object.parentId;
                extra.vertices = std::move(parts[p].vertices);
                extra.faces = std::move(parts[p].faces);
                result_.vertexColours.push_back(std::move(parts[p].colours));
                scene.objects.push_back(std::move(extra));
            }
            if (parts.size() > 1) {
                std::string list;
                const std::size_t first = scene.objects.size() - parts.size();
                for (std::size_t o = first; o < scene.objects.size(); ++o) {
                    list += (o == first ? "" : ", ") + scene.objects[o].name + " (" +
                            std::to_string(scene.objects[o].faces.size()) + " faces)";
                }
                warn(nodeLabel(n.gltfIndex) + ": its mesh is split into " +
                     std::to_string(parts.size()) +
                     " objects of at most 65535 vertices and faces each: " + list);
            }
        }
    }

    std::string path_;
    GltfImportOptions options_;
    std::vector<std::string> files_;  // before model_, which fills it
    tinygltf::Model model_;
    Reader reader_;
    GltfImportResult result_;
    std::vector<ImportNode> nodes_;
    NameList materialNames_;
    int defaultMaterial_ = -1;
    std::vector<Sampler> samplers_;
    std::vector<bool> samplerUsed_;
    double duration_ = 0;
    std::vector<std::vector<Part>> parts_;
    std::vector<OverlapTriangle> startFaces_;  // world space at time 0, metres
    std::vector<std::string> overlapWarnings_;
    std::vector<CameraNode> cameras_;
    std::vector<double> frameTimes_;
    bool closed_ = true;
    std::vector<Affine> firstWorld_;
    V3 low_{1e300, 1e300, 1e300}, high_{-1e300, -1e300, -1e300};
    std::vector<PointTrack> positionFrames_, rotationFrames_;
};

}  // namespace

GltfImportResult importGltf(const std::string& path, const GltfImportOptions& options) {
    return Importer(path, options).run();
}

std::vector<std::string> overlappingFaceWarnings(const std::string& path) {
    return Importer(path, GltfImportOptions{}).overlaps();
}

}  // namespace zo3

/*
 * Serialises in-memory scene records into the binary scene layout and packs the result as an
 * archive entry. buildSceneFile writes materials, cameras and objects in a fixed order through
 * Output, which refuses numbers and names that do not fit their fields. An object without a BSP
 * section gets one from defaultBsp. packSceneFile checks the BSP node flags first, then builds the
 * bytes and runs them through parseSceneFile, so a file that the reader refuses is never packed.
 */
#include "formats/scene_writer.h"

#include "formats/packed_entry_writer.h"
#include "resources/data_error.h"
#include "resources/little_endian.h"
#include "scene/scene_file.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zo3 {
namespace {

// Appends fields to a byte vector that it only borrows, so the vector must outlive it. Each range
// check comes before its append, so a refused number or name adds no bytes.
class Output {
public:
    explicit Output(std::vector<unsigned char>& bytes) : bytes_(bytes) {}

    void u16(int value, const std::string& what) {
        if (value < 0 || value > 65535) {
            throw DataError("scene file: " + what + " " + std::to_string(value) +
                            " does not fit 16 bits");
        }
        appendU16(bytes_, static_cast<std::uint32_t>(value));
    }
    void count(std::size_t value, const std::string& what) {
        // Compared while still a size_t: narrowed to int first, a huge size could wrap to a small
        // number and pass the check in u16.
        if (value > 65535) {
            throw DataError("scene file: " + std::to_string(value) + " " + what +
                            " are more than 65535");
        }
        u16(static_cast<int>(value), what);
    }
    void f32(float value) {
        appendF32(bytes_, value);
    }
    void name(const std::string& text, const std::string& what) {
        if (text.size() >= static_cast<std::size_t>(kSceneNameBytes) ||
            text.find('\0') != std::string::npos) {
            throw DataError("scene file: " + what + " name \"" + text +
                            "\" must be at most 11 bytes without a zero byte");
        }
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        // Zeros fill the field to its fixed width. The length check above leaves room for at least
        // one, so the stored text always ends in a zero byte.
        bytes_.insert(bytes_.end(), kSceneNameBytes - text.size(), 0);
    }
    // Writes no count of its own, because a camera stores both of its counts ahead of both key
    // lists; callers write the count first.
    void positionKeys(const std::vector<SceneFilePositionKey>& keys) {
        for (const SceneFilePositionKey& key : keys) {
            f32(key.time);
            f32(key.x);
            f32(key.y);
            f32(key.z);
        }
    }
    void vertices(const std::vector<SceneFileVertex>& list, const std::string& what) {
        count(list.size(), what);
        for (const SceneFileVertex& v : list) {
            f32(v.x);
            f32(v.y);
            f32(v.z);
            f32(v.extra0);
            f32(v.extra1);
        }
    }

private:
    std::vector<unsigned char>& bytes_;
};

// The plane (unit normal, distance) through a face, for the generated BSP
// section; a degenerate face gets an all-zero plane.
void facePlane(const SceneFileObject& object, const SceneFileFace& face, float plane[4]) {
    const int n = static_cast<int>(object.vertices.size());
    for (int i = 0; i < 4; ++i) plane[i] = 0;
    if (face.a < 0 || face.a >= n || face.b < 0 || face.b >= n || face.c < 0 || face.c >= n) {
        return;  // the reader will refuse the face itself
    }
    const SceneFileVertex& a = object.vertices[static_cast<std::size_t>(face.a)];
    const SceneFileVertex& b = object.vertices[static_cast<std::size_t>(face.b)];
    const SceneFileVertex& c = object.vertices[static_cast<std::size_t>(face.c)];
    // The edges are widened to double before the subtraction, which limits rounding in the cross
    // product of small faces far from the origin.
    const double u[3] = {double{b.x} - a.x, double{b.y} - a.y, double{b.z} - a.z};
    const double v[3] = {double{c.x} - a.x, double{c.y} - a.y, double{c.z} - a.z};
    double normal[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                        u[0] * v[1] - u[1] * v[0]};
    const double length =
        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    // Catches collinear or repeated corners, where the division below would yield NaN; a NaN
    // length also ends here.
    if (!(length > 0)) return;
    for (double& component : normal) component /= length;
    plane[0] = static_cast<float>(normal[0]);
    plane[1] = static_cast<float>(normal[1]);
    plane[2] = static_cast<float>(normal[2]);
    // The distance makes normal . p + plane[3] zero on the face. Corners (0,0,2), (1,0,2) and
    // (0,1,2) give the normal (0,0,1) and the distance -2.
    plane[3] = static_cast<float>(-(normal[0] * a.x + normal[1] * a.y + normal[2] * a.z));
}

SceneFileBsp defaultBsp(const SceneFileObject& object) {
    SceneFileBsp bsp;
    bsp.vertices = object.vertices;
    SceneFileBspNode node;
    for (std::size_t f = 0; f < object.faces.size(); ++f) {
        const SceneFileFace& face = object.faces[f];
        SceneFileBspPolygon polygon;
        // Face indices are 0-based but outline numbers are 1-based, since 0 ends an outline in the
        // file: the face 0, 1, 2 becomes 1, 2, 3. The shift is valid because the BSP vertices are
        // a copy of the object's own, in the same order.
        polygon.vertexNumbers = {face.a + 1, face.b + 1, face.c + 1};
        facePlane(object, face, polygon.planeValues);
        polygon.faceIndex = static_cast<int>(f);
        node.polygons.push_back(polygon);
    }
    // Added even for an object without faces, so the section still has its root node. Both flags
    // stay false, which makes it the only node.
    bsp.nodes.push_back(node);
    return bsp;
}

}  // namespace

std::vector<unsigned char> buildSceneFile(const SceneFileSource& source) {
    if (source.magic.size() != 4) throw DataError("scene file: the magic must be 4 bytes");
    std::vector<unsigned char> bytes(source.magic.begin(), source.magic.end());
    Output out(bytes);
    out.u16(source.headerCount0, "header value");
    out.u16(source.headerCount1, "header value");
    out.count(source.materials.size(), "materials");
    for (const std::string& material : source.materials) out.name(material, "material");

    out.count(source.cameras.size(), "cameras");
    for (const SceneFileCamera& camera : source.cameras) {
        out.name(camera.name, "camera");
        out.count(camera.targetKeys.size(), "target keys");
        out.count(camera.eyeKeys.size(), "eye keys");
        out.positionKeys(camera.targetKeys);
        out.positionKeys(camera.eyeKeys);
    }

    out.count(source.objects.size(), "objects");
    for (const SceneFileObject& object : source.objects) {
        const std::string what = "object \"" + object.name + "\"";
        out.name(object.name, "object");
        for (float value : object.matrix) out.f32(value);
        out.u16(object.id, what + " id");
        out.u16(object.parentId, what + " parent id");
        out.count(object.positionKeys.size(), "position keys");
        out.positionKeys(object.positionKeys);
        out.count(object.rotationKeys.size(), "rotation keys");
        for (const SceneFileRotationKey& key : object.rotationKeys) {
            out.f32(key.time);
            out.f32(key.angle);
            out.f32(key.axis[0]);
            out.f32(key.axis[1]);
            out.f32(key.axis[2]);
        }
        out.vertices(object.vertices, "vertices");
        out.count(object.faces.size(), "faces");
        for (const SceneFileFace& face : object.faces) {
            out.u16(face.materialIndex, what + " material index");
            out.u16(face.a, what + " vertex index");
            out.u16(face.b, what + " vertex index");
            out.u16(face.c, what + " vertex index");
            for (float value : face.faceValues) out.f32(value);
        }
        const SceneFileBsp bsp = object.bsp ? *object.bsp : defaultBsp(object);
        out.vertices(bsp.vertices, "BSP vertices");
        for (const SceneFileBspNode& node : bsp.nodes) {
            for (const SceneFileBspPolygon& polygon : node.polygons) {
                for (int number : polygon.vertexNumbers) out.u16(number, what + " BSP vertex number");
                // Neither outlines nor polygon lists carry a count. A 0 after the last vertex
                // number closes the outline, and a 0 where the next outline would begin closes the
                // list.
                out.u16(0, "outline end");
                for (float value : polygon.planeValues) out.f32(value);
                out.u16(polygon.faceIndex, what + " BSP face index");
            }
            out.u16(0, "polygon list end");
            // The number of nodes is not written either; these two flags alone tell a reader
            // whether subtrees follow, so the nodes must stay in pre-order.
            out.u16(node.hasFirst ? 1 : 0, "flag");
            out.u16(node.hasSecond ? 1 : 0, "flag");
        }
    }
    return bytes;
}

std::vector<unsigned char> packSceneFile(const SceneFileSource& source,
                                         const std::string& entryName) {
    // A node list whose flags reach fewer nodes than it holds would leave
    // bytes that the reader takes for what follows.
    for (const SceneFileObject& object : source.objects) {
        if (!object.bsp) continue;
        // open counts the nodes promised by flags but not yet listed, starting with the root. A
        // root with both flags and two leaves takes it through 1, 2, 1, 0 with 3 listed, which
        // matches. An empty list leaves it at 1 and is refused.
        std::size_t open = 1, listed = 0;
        for (const SceneFileBspNode& node : object.bsp->nodes) {
            // The tree is complete here, so further nodes are surplus and listed stays short of
            // the list's size. Stopping also keeps the unsigned open - 1 from wrapping.
            if (open == 0) break;
            open = open - 1 + (node.hasFirst ? 1 : 0) + (node.hasSecond ? 1 : 0);
            ++listed;
        }
        if (open != 0 || listed != object.bsp->nodes.size()) {
            throw DataError("scene file " + entryName + ": object \"" + object.name +
                            "\": the BSP nodes' flags do not match the " +
                            std::to_string(object.bsp->nodes.size()) + " nodes listed");
        }
    }
    const std::vector<unsigned char> bytes = buildSceneFile(source);
    parseSceneFile(bytes, "scene file " + entryName);  // throws what the show would refuse
    return packEntry(bytes);
}

}  // namespace zo3

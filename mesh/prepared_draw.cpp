#define GL_GLEXT_PROTOTYPES 1
#include "mesh/prepared_draw.h"

#include "mesh/lit_mesh.h"
#include "mesh/patch_walk.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace zo3 {
namespace {

constexpr std::uint32_t kNoColumn = std::numeric_limits<std::uint32_t>::max();

// One emitted corner while the vertices are being merged.
struct CornerKey {
    std::uint32_t column;  // kNoColumn for a record outside the table
    std::uint32_t x, y, z;  // the position's bits: only identical floats merge
    std::uint32_t corner;  // position in emission order

    bool samePoint(const CornerKey& o) const {
        return column == o.column && x == o.x && y == o.y && z == o.z;
    }
};

std::uint32_t bitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float floatOf(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

std::unique_ptr<PreparedDraw> prepareDraw(const Scene& scene, LitVertex* const* table,
                                          int litVertexCount, float threshold) {
    auto draw = std::make_unique<PreparedDraw>();
    draw->scene = &scene;
    draw->threshold = threshold;

    // The light evaluation writes the columns in order, so a record listed
    // twice ends up with its last column's colour.
    std::unordered_map<const LitVertex*, std::uint32_t> columnOf;
    columnOf.reserve(static_cast<std::size_t>(litVertexCount));
    for (int v = 0; v < litVertexCount; ++v) columnOf[table[v]] = static_cast<std::uint32_t>(v);

    std::vector<CornerKey> keys;
    draw->objects.reserve(scene.objects.size());
    auto corner = [&](const Vec3& point, const LitVertex& record) {
        const auto found = columnOf.find(&record);
        keys.push_back({found == columnOf.end() ? kNoColumn : found->second, bitsOf(point.x),
                        bitsOf(point.y), bitsOf(point.z), static_cast<std::uint32_t>(keys.size())});
    };
    for (const SceneObject& object : scene.objects) {
        PreparedObject prepared;
        prepared.firstIndex = static_cast<std::uint32_t>(keys.size());
        for (const SceneFace& sceneFace : object.faces) {
            const MeshFace& face = *sceneFace.meshFace;
            walkPatch(face, face.cornerColours, threshold, corner);
        }
        prepared.indexCount = static_cast<std::uint32_t>(keys.size()) - prepared.firstIndex;
        draw->objects.push_back(prepared);
    }
    draw->triangleCount = static_cast<std::uint32_t>(keys.size() / 3);

    // Vertices in column order, so that each column's vertices are one run;
    // corners with the same column and the same position bits share one.
    const std::uint32_t lastCorner = keys.empty() ? 0 : keys.back().corner;
    std::sort(keys.begin(), keys.end(), [](const CornerKey& a, const CornerKey& b) {
        if (a.column != b.column) return a.column < b.column;
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.z < b.z;
    });
    draw->indices.resize(keys.size());
    draw->columnStart.assign(static_cast<std::size_t>(litVertexCount) + 1, 0);
    std::uint32_t vertex = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const CornerKey& key = keys[i];
        if (i == 0 || !key.samePoint(keys[i - 1])) {
            vertex = draw->vertexCount();
            draw->positions.insert(draw->positions.end(),
                                   {floatOf(key.x), floatOf(key.y), floatOf(key.z)});
            if (key.column != kNoColumn) ++draw->columnStart[key.column + 1];
        }
        draw->indices[key.corner] = vertex;
        if (key.corner == lastCorner) draw->lastVertex = vertex;
    }
    for (int v = 0; v < litVertexCount; ++v) draw->columnStart[v + 1] += draw->columnStart[v];
    // Records outside the table are never lit; the others are written every frame.
    draw->colours.assign(draw->positions.size(), 0.0f);
    for (int v = 0; v < litVertexCount; ++v) {
        const LitVertex& record = *table[v];
        setPreparedColour(*draw, v, record.r, record.g, record.b);
    }
    return draw;
}

namespace {

// Buffer objects are core from GL 1.5 on.
bool contextHasBufferObjects() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    int minor = 0;
    if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2) return false;
    return major > 1 || (major == 1 && minor >= 5);
}

template <typename T>
GLsizeiptr byteSize(const std::vector<T>& v) {
    return static_cast<GLsizeiptr>(v.size() * sizeof(T));
}

void makeBuffers(const PreparedDraw& draw) {
    PreparedDraw::Buffers& b = draw.buffers;
    b.tried = true;
    if (draw.indices.empty() || !contextHasBufferObjects()) return;
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint names[3] = {0, 0, 0};
    glGenBuffers(3, names);
    glBindBuffer(GL_ARRAY_BUFFER, names[0]);
    glBufferData(GL_ARRAY_BUFFER, byteSize(draw.positions), draw.positions.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, names[1]);
    glBufferData(GL_ARRAY_BUFFER, byteSize(draw.colours), draw.colours.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, names[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, byteSize(draw.indices), draw.indices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Out of memory for them: the client arrays still draw.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(3, names);
        return;
    }
    b.positions = names[0];
    b.colours = names[1];
    b.indices = names[2];
}

}  // namespace

void drawPrepared(const PreparedDraw& draw, bool useBuffers) {
    if (useBuffers && !draw.buffers.tried) makeBuffers(draw);
    const bool buffered = useBuffers && draw.buffers.positions != 0;
    const float unit = static_cast<float>(kSceneUnitScale);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    if (buffered) {
        glBindBuffer(GL_ARRAY_BUFFER, draw.buffers.positions);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, draw.buffers.colours);
        glBufferSubData(GL_ARRAY_BUFFER, 0, byteSize(draw.colours), draw.colours.data());
        glColorPointer(3, GL_FLOAT, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, draw.buffers.indices);
    } else {
        glVertexPointer(3, GL_FLOAT, 0, draw.positions.data());
        glColorPointer(3, GL_FLOAT, 0, draw.colours.data());
    }
    const std::vector<SceneObject>& objects = draw.scene->objects;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const PreparedObject& object = draw.objects[i];
        glPushMatrix();
        glMultMatrixf(objects[i].worldMatrix);
        glScalef(unit, unit, unit);
        if (object.indexCount > 0) {
            // With the index buffer bound, the pointer is an offset into it.
            const void* first =
                buffered ? reinterpret_cast<const void*>(static_cast<std::uintptr_t>(
                               object.firstIndex * sizeof(std::uint32_t)))
                         : static_cast<const void*>(draw.indices.data() + object.firstIndex);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(object.indexCount),
                           GL_UNSIGNED_INT, first);
        }
        glPopMatrix();
    }
    if (buffered) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    // Drawing from a colour array leaves the current colour undefined; the
    // walk leaves its last corner's.
    if (draw.lastVertex >= 0) glColor3fv(draw.colours.data() + 3 * draw.lastVertex);
}

}  // namespace zo3

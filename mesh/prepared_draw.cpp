// Flattens the patch trees of a scene set once into an index list over merged vertices, then draws
// that list with one call per object. prepareDraw records a key for each emitted corner,
// counting-sorts the keys by colour column, merges equal positions within a column and fills in
// the first colours. The sort leaves each column's vertices in one run, so setPreparedColour can
// recolour a column by writing a single range. drawPrepared makes the buffer objects on the first
// draw that asks for them and otherwise reads the vectors directly. GL_GLEXT_PROTOTYPES must be
// defined before the GL headers, or glext.h does not declare the buffer functions.
#define GL_GLEXT_PROTOTYPES 1
#include "mesh/prepared_draw.h"

#include "mesh/lit_mesh.h"
#include "mesh/patch_walk.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <limits>

namespace zo3 {
namespace {

// Cannot clash with a real column, since those are numbered from 0 by an int.
constexpr std::uint32_t kNoColumn = std::numeric_limits<std::uint32_t>::max();

// One emitted corner while the vertices are being merged.
struct CornerKey {
    std::uint32_t column;  // kNoColumn for a record outside the table
    std::uint32_t x, y, z;  // the position's bits: only identical floats merge
};

// Copies the bytes because reading a float through an integer pointer breaks the aliasing rules.
// Comparing bits also keeps 0.0 and -0.0 apart, which == would merge.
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

// Corners of one column beyond this many no longer look for a vertex to
// share (a costlier search for a smaller array).
constexpr std::uint32_t kMergeSearch = 64;

}  // namespace

DrawSettings& drawSettings() {
    static DrawSettings settings;
    return settings;
}

std::unique_ptr<PreparedDraw> prepareDraw(const std::vector<std::unique_ptr<LitMesh>>& meshes,
                                          LitVertex* const* table, int litVertexCount,
                                          float threshold) {
    auto draw = std::make_unique<PreparedDraw>();
    // Only the address is kept: the vector must outlive the result and keep its order, because
    // drawPrepared pairs meshes[i] with objects[i].
    draw->meshes = &meshes;
    draw->threshold = threshold;

    // The later write wins for a record listed twice: at columns 3 and 7 it ends with 7, and
    // column 3 gets an empty run.
    for (int v = 0; v < litVertexCount; ++v) table[v]->column = static_cast<std::uint32_t>(v);
    std::vector<CornerKey> keys;
    keys.reserve(6 * static_cast<std::size_t>(litVertexCount));
    draw->objects.reserve(meshes.size());
    // walkPatch calls this three times per triangle, so the key count stays a multiple of 3 and a
    // key's place here is its place in the final index list.
    auto corner = [&](const Vec3& point, const LitVertex& record) {
        keys.push_back({record.column, bitsOf(point.x), bitsOf(point.y), bitsOf(point.z)});
    };
    for (const std::unique_ptr<LitMesh>& mesh : meshes) {
        PreparedObject prepared;
        prepared.firstIndex = static_cast<std::uint32_t>(keys.size());
        for (const MeshFace* face : mesh->sceneOrder) {
            walkPatch(*face, face->cornerColours, threshold, corner);
        }
        prepared.indexCount = static_cast<std::uint32_t>(keys.size()) - prepared.firstIndex;
        draw->objects.push_back(prepared);
    }
    draw->triangleCount = static_cast<std::uint32_t>(keys.size() / 3);

    // Vertices in column order, so that each column's vertices are one run
    // (records outside the table last); corners of one column at the same
    // position bits share a vertex. Buckets by column, in emission order.
    const std::size_t buckets = static_cast<std::size_t>(litVertexCount) + 1;
    // With 5 columns there are 6 buckets, and records outside the table go to bucket 5.
    auto bucketOf = [&](const CornerKey& key) {
        return key.column == kNoColumn ? buckets - 1 : static_cast<std::size_t>(key.column);
    };
    std::vector<std::uint32_t> bucketStart(buckets + 1, 0);
    // Counts go one place up so that the running sum turns them into starts: bucket sizes 2, 0, 3
    // become 0, 2, 2, 5.
    for (const CornerKey& key : keys) ++bucketStart[bucketOf(key) + 1];
    for (std::size_t b = 0; b < buckets; ++b) bucketStart[b + 1] += bucketStart[b];
    std::vector<std::uint32_t> order(keys.size());
    {
        // A copy of the starts serves as write cursors, since the merge below still needs
        // bucketStart unchanged.
        std::vector<std::uint32_t> next(bucketStart.begin(), bucketStart.end() - 1);
        for (std::uint32_t c = 0; c < keys.size(); ++c) order[next[bucketOf(keys[c])]++] = c;
    }
    draw->indices.resize(keys.size());
    draw->columnStart.assign(buckets, 0);
    draw->positions.reserve(3 * keys.size());
    for (std::size_t b = 0; b < buckets; ++b) {
        // The search begins at this bucket's first vertex, so corners of different columns never
        // share one, even at the same position. Sharing would give one vertex two colour records.
        const std::uint32_t first = draw->vertexCount();
        for (std::uint32_t i = bucketStart[b]; i < bucketStart[b + 1]; ++i) {
            const CornerKey& key = keys[order[i]];
            const std::uint32_t end = draw->vertexCount();
            std::uint32_t vertex = end;
            // Only the column's first 64 vertices are compared. A corner equal to the 65th gets a
            // vertex of its own, which costs memory but draws the same.
            for (std::uint32_t v = first; v < end && v < first + kMergeSearch; ++v) {
                const float* p = &draw->positions[3 * static_cast<std::size_t>(v)];
                if (bitsOf(p[0]) == key.x && bitsOf(p[1]) == key.y && bitsOf(p[2]) == key.z) {
                    vertex = v;
                    break;
                }
            }
            if (vertex == end) {
                draw->positions.insert(draw->positions.end(),
                                       {floatOf(key.x), floatOf(key.y), floatOf(key.z)});
            }
            // Buckets are visited by column, but the index goes back to the corner's emission
            // place, which keeps the drawing order.
            draw->indices[order[i]] = vertex;
        }
        // The last bucket stores no end, so the final entry is where the outside-table vertices
        // begin, which also closes the last column's run.
        if (b + 1 < buckets) draw->columnStart[b + 1] = draw->vertexCount();
    }
    draw->positions.shrink_to_fit();
    if (!keys.empty()) draw->lastVertex = draw->indices.back();
    // Records outside the table are never lit; the others are written every frame.
    draw->colours.assign(draw->positions.size(), 0.0f);
    // Has to follow the merge, because setPreparedColour reads columnStart[v + 1] and writes into
    // the sized colour array.
    for (int v = 0; v < litVertexCount; ++v) {
        const LitVertex& record = *table[v];
        setPreparedColour(*draw, v, record.r, record.g, record.b);
    }
    return draw;
}

namespace {

// Buffer objects are core from GL 1.5 on.
bool contextHasBufferObjects() {
    // Null without a current context. Text that does not begin with two numbers is refused as
    // well, so "1.4" and "OpenGL ES 2.0" both give false and "1.5" gives true.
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
    // Set before anything can fail, so a context that cannot supply buffers is asked once and not
    // at every draw.
    b.tried = true;
    if (draw.indices.empty() || !contextHasBufferObjects()) return;
    // Discards errors left by earlier calls, so that the check after the uploads sees only its
    // own.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint names[3] = {0, 0, 0};
    glGenBuffers(3, names);
    glBindBuffer(GL_ARRAY_BUFFER, names[0]);
    glBufferData(GL_ARRAY_BUFFER, byteSize(draw.positions), draw.positions.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, names[1]);
    glBufferData(GL_ARRAY_BUFFER, byteSize(draw.colours), draw.colours.data(), GL_STREAM_DRAW);
    // A buffer left bound would make later client array pointers count as offsets into it.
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
    // Stored only after every upload succeeded: a nonzero positions name tells drawPrepared that
    // all three buffers exist.
    b.positions = names[0];
    b.colours = names[1];
    b.indices = names[2];
}

}  // namespace

void drawPrepared(const PreparedDraw& draw, bool useBuffers, bool firstTriangleOnly) {
    if (useBuffers && !draw.buffers.tried) makeBuffers(draw);
    const bool buffered = useBuffers && draw.buffers.positions != 0;
    const float unit = static_cast<float>(kSceneUnitScale);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    if (buffered) {
        // glVertexPointer and glColorPointer each remember the array buffer bound when they are
        // called, so it can be unbound afterwards. The index buffer is looked up by glDrawElements
        // and must stay bound through the loop.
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
    const std::vector<std::unique_ptr<LitMesh>>& meshes = *draw.meshes;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const PreparedObject& object = draw.objects[i];
        glPushMatrix();
        // The scale is multiplied in last and so reaches the vertices first; the world matrix's
        // own translation is not scaled.
        glMultMatrixf(meshes[i]->object->worldMatrix);
        glScalef(unit, unit, unit);
        if (object.indexCount > 0) {
            // With the index buffer bound, the pointer is an offset into it.
            const void* first =
                buffered ? reinterpret_cast<const void*>(static_cast<std::uintptr_t>(
                               object.firstIndex * sizeof(std::uint32_t)))
                         : static_cast<const void*>(draw.indices.data() + object.firstIndex);
            const std::uint32_t count = firstTriangleOnly ? 3 : object.indexCount;
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT, first);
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

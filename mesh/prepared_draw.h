// Drawing from prepared arrays: the threshold is fixed for the whole run, so
// at load every object's emitted triangles are flattened once into an index
// list over one vertex array of the scene set. Each frame the light
// evaluation writes the colours straight into the array's colour column and
// each object is drawn with one call. The triangles, their vertex order,
// positions and colours are exactly those of the patch walk.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zo3 {

struct LitMesh;
struct LitVertex;

// One object's share of the index list.
struct PreparedObject {
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
};

struct PreparedDraw {
    const std::vector<std::unique_ptr<LitMesh>>* meshes = nullptr;  // the set's, one per object
    float threshold = 0;  // the meshThreshold the walk was flattened for
    // Three floats per vertex each. A vertex is one position (as the walk
    // computes it, bit for bit) with one colour record; the vertices that
    // take their colour from column v of litVertexTable are the run
    // [columnStart[v], columnStart[v + 1]), the ones of records outside the
    // table come last and stay black.
    std::vector<float> positions;
    std::vector<float> colours;
    std::vector<std::uint32_t> columnStart;  // litVertexCount + 1 entries
    std::vector<std::uint32_t> indices;  // three per triangle, in emission order
    std::vector<PreparedObject> objects;  // one per mesh, in order
    std::uint32_t triangleCount = 0;
    // The vertex of the last triangle's last corner, whose colour the walk
    // leaves as GL's current colour; none when nothing is drawn.
    std::int64_t lastVertex = -1;
    // Buffer objects holding the arrays, made at the first draw that may use
    // them (names of the GL context current then; 0 while there are none).
    struct Buffers {
        bool tried = false;
        unsigned positions = 0;
        unsigned colours = 0;
        unsigned indices = 0;
    };
    mutable Buffers buffers;

    std::uint32_t vertexCount() const { return static_cast<std::uint32_t>(positions.size() / 3); }
};

// How drawLitScene sends the triangles: from the arrays prepared at load, or
// walking the patch trees in immediate mode (the reference the arrays are
// checked against; the pixels are the same).
enum class DrawPath { PreparedArrays, Immediate };

struct DrawSettings {
    DrawPath path = DrawPath::PreparedArrays;
    // The prepared arrays may live in buffer objects: set by a program that
    // draws in one GL context for the whole run (buffer names belong to it).
    bool bufferObjects = false;
    // Draws only each object's first triangle from the arrays: the GL state
    // of the whole drawing for a sliver of its work (for a warm-up).
    bool firstTriangleOnly = false;
};

// The process's drawing settings.
DrawSettings& drawSettings();

// Flattens the patch trees of every mesh of a scene set (built and
// subdivided) at `threshold`, faces in the scene's order. `table` is the
// set's litVertexTable; a record listed more than once takes the colour of
// its last column, as the light evaluation leaves it.
std::unique_ptr<PreparedDraw> prepareDraw(const std::vector<std::unique_ptr<LitMesh>>& meshes,
                                          LitVertex* const* table, int litVertexCount,
                                          float threshold);

// Copies the colour of column `column` into its vertices.
inline void setPreparedColour(PreparedDraw& draw, int column, float r, float g, float b) {
    const std::uint32_t end = draw.columnStart[column + 1];
    float* out = draw.colours.data();
    for (std::uint32_t i = draw.columnStart[column]; i < end; ++i) {
        out[3 * i] = r;
        out[3 * i + 1] = g;
        out[3 * i + 2] = b;
    }
}

// Draws every object of the set under its world matrix from the arrays,
// one glDrawElements per object: from buffer objects when `useBuffers` and
// the context offers them (GL 1.5; positions and indices uploaded once, the
// colours every frame), else from client arrays (GL 1.1). Buffer objects
// belong to one context, so only a caller that keeps one context for the
// whole run may ask for them. With `firstTriangleOnly`, each object's first
// triangle alone. Leaves the client state disabled, no buffer bound and GL's
// current colour as the walk would.
void drawPrepared(const PreparedDraw& draw, bool useBuffers, bool firstTriangleOnly = false);

}  // namespace zo3

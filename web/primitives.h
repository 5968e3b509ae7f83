// Immediate-mode primitives as WebGL draws them: the vertices of one
// glBegin ... glEnd turned into independent triangles or lines, with the
// colour that flat shading gives each primitive.
#pragma once

#include <cstdint>
#include <vector>

namespace zo3 {

struct WebVertex {
    float x, y, z;
    float r, g, b, a;
    float s, t;
};

using WebVertexList = std::vector<WebVertex>;

// OpenGL's primitive names (the values of GL_LINES ... GL_POLYGON).
enum class Primitive : std::uint32_t {
    lines = 0x0001,
    triangles = 0x0004,
    triangleFan = 0x0006,
    quads = 0x0007,
    polygon = 0x0009,
};

// Turns `in`, drawn as `mode`, into `out`: lines when `mode` is lines, else
// triangles (the result). Flat shading gives every vertex of a primitive the
// colour of its provoking vertex: the last of a line, triangle or quad, the
// first of a polygon (OpenGL's rule). A polygon is drawn as a fan about its
// first corner, as convex polygons are; incomplete primitives are dropped;
// other modes draw nothing.
Primitive expandPrimitive(std::uint32_t mode, bool flat, const WebVertexList& in,
                          WebVertexList& out);

}  // namespace zo3

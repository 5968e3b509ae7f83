/*
 * Expands shared corners into a flat list by copying vertices, with no index list. One helper does
 * the copying and, under flat shading, replaces the colour alone.
 */
#include "web/primitives.h"

#include <cstddef>

namespace zo3 {

Primitive expandPrimitive(std::uint32_t mode, bool flat, const WebVertexList& in,
                          WebVertexList& out) {
    // Cleared before `in` is read, so the two must be different lists.
    out.clear();
    auto add = [&](std::size_t i, std::size_t provoking) {
        WebVertex v = in[i];
        if (flat) {
            v.r = in[provoking].r;
            v.g = in[provoking].g;
            v.b = in[provoking].b;
            v.a = in[provoking].a;
        }
        out.push_back(v);
    };
    const std::size_t n = in.size();
    switch (static_cast<Primitive>(mode)) {
    case Primitive::lines:
        for (std::size_t i = 0; i + 2 <= n; i += 2) {
            add(i, i + 1);
            add(i + 1, i + 1);
        }
        return Primitive::lines;
    case Primitive::triangles:
        for (std::size_t i = 0; i + 3 <= n; i += 3) {
            for (std::size_t k = 0; k < 3; ++k) add(i + k, i + 2);
        }
        break;
    case Primitive::quads:
        for (std::size_t i = 0; i + 4 <= n; i += 4) {
            // Corners 0 1 2 and 0 2 3 share a diagonal, and both take corner 3's colour.
            for (std::size_t k : {0, 1, 2, 0, 2, 3}) add(i + k, i + 3);
        }
        break;
    case Primitive::polygon:
    case Primitive::triangleFan:
        // Five vertices give 0 1 2, 0 2 3 and 0 3 4; fewer than three give nothing.
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const std::size_t provoking =
                static_cast<Primitive>(mode) == Primitive::polygon ? 0 : i + 1;
            add(0, provoking);
            add(i, provoking);
            add(i + 1, provoking);
        }
        break;
    }
    return Primitive::triangles;
}

}  // namespace zo3

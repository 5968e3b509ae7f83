// The walk of one patch tree down to the level of detail: the corners of the
// triangles it emits, in drawing order. Immediate-mode drawing and the
// prepared arrays both take their triangles from this one walk.
#pragma once

#include "mesh/lit_mesh.h"

namespace zo3 {

// Calls corner(position, colourRecord) for corners c0, c1, c2 of every
// triangle emitted below `p`: p itself when it is not split or its midpoint
// level reaches `threshold`, else its first child's triangles and then its
// second child's. colours are the records of p's corners c0, c1, c2.
template <typename CornerFn>
void walkPatch(const Patch& p, const LitVertex* const colours[3], float threshold,
               CornerFn& corner) {
    if (!p.isSplit() || static_cast<float>(p.midpoint->level) >= threshold) {
        const MeshFace& face = *p.face;
        const Vec2 corners[3] = {p.origin, plus(p.origin, p.edgeA), plus(p.origin, p.edgeB)};
        for (int i = 0; i < 3; ++i) corner(facePoint(face, corners[i]), *colours[i]);
        return;
    }
    // The children's corners are (ck, ck+1, m) and (ck, m, ck+2), whichever
    // slot holds them.
    const int k = p.splitCorner();
    const LitVertex* const first[3] = {colours[k], colours[(k + 1) % 3], p.midpoint};
    const LitVertex* const second[3] = {colours[k], p.midpoint, colours[(k + 2) % 3]};
    walkPatch(*p.firstChild(), first, threshold, corner);
    walkPatch(*p.secondChild(), second, threshold, corner);
}

}  // namespace zo3

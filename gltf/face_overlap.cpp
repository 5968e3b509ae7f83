#include "gltf/face_overlap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <tuple>
#include <utility>

namespace zo3 {
namespace {

using Vec = std::array<double, 3>;

Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec scaled(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// Faces are first sorted by the way they face: the space of unit normals is
// cut into cubes of this side, centred on multiples of it so that the
// normals along the axes (most faces') lie well inside one, and a face is
// looked for in every cube its cone of `angle` around its normal reaches. A
// pair is measured only in the cube of its first face's normal, so once.
constexpr double kNormalCell = 0.1;
constexpr int kCellReach = 11;  // round(c / kNormalCell) for c in [-1, 1], and one more
constexpr int kCellsPerAxis = 2 * kCellReach + 1;

int cellStep(double c) {
    const int step = static_cast<int>(std::floor(c / kNormalCell + 0.5));
    return std::clamp(step, -kCellReach, kCellReach);
}

int cellIndex(int x, int y, int z) {
    return ((x + kCellReach) * kCellsPerAxis + (y + kCellReach)) * kCellsPerAxis + z + kCellReach;
}

// Corners farther out (or not numbers) leave their face out, so that no sum
// of coordinates overflows.
constexpr double kFarthest = 1e12;

struct Face {
    int triangle = 0;
    Vec normal{};
    int cell = 0;  // of its own normal
};

// A face as one normal cell sees it: the extent of its corners along the
// cell's normal (s) and across it (u, v), widened by the distance.
struct Member {
    int face = 0;
    double sLow = 0, sHigh = 0, uLow = 0, uHigh = 0, vLow = 0, vHigh = 0;
};

// A corner in a face's plane: u, v across it, h the height above it.
struct Corner {
    double u = 0, v = 0, h = 0;
};

// Sutherland-Hodgman: the part of the convex polygon `in` where the linear
// function `f` is 0 or more.
template <typename F>
int clipPolygon(const Corner* in, int count, Corner* out, F f) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const Corner& a = in[i];
        const Corner& b = in[(i + 1) % count];
        const double fa = f(a), fb = f(b);
        if (fa >= 0) out[kept++] = a;
        if ((fa >= 0) != (fb >= 0)) {
            const double t = fa / (fa - fb);
            out[kept++] = {a.u + t * (b.u - a.u), a.v + t * (b.v - a.v), a.h + t * (b.h - a.h)};
        }
    }
    return kept;
}

// The area of the part of `a`'s plane where `b` covers `a` and lies within
// `distance` of it, measured in `a`'s plane; `b` is seen along `a`'s normal.
double overlapArea(const OverlapTriangle& a, const Vec& normal, const OverlapTriangle& b,
                   double distance) {
    const Vec& origin = a.corners[0];
    Vec u = minus(a.corners[1], origin);
    u = scaled(u, 1 / std::sqrt(dot(u, u)));
    const Vec v = cross(normal, u);
    Corner outline[3];
    for (int i = 0; i < 3; ++i) {
        const Vec d = minus(a.corners[static_cast<std::size_t>(i)], origin);
        outline[i] = {dot(d, u), dot(d, v), 0};
    }
    // A cut keeps at most half as many corners again, even where rounding
    // puts corners on both sides of a line they lie on (each corner it adds
    // stands for a run of corners on the far side): five cuts of 3 corners
    // give at most 4, 6, 9, 13, 19.
    Corner polygon[20], cut[20];
    bool above = true, below = true;
    for (int i = 0; i < 3; ++i) {
        const Vec d = minus(b.corners[static_cast<std::size_t>(i)], origin);
        polygon[i] = {dot(d, u), dot(d, v), dot(d, normal)};
        above = above && polygon[i].h > distance;
        below = below && polygon[i].h < -distance;
    }
    if (above || below) return 0;
    int count = 3;
    // Inside a's edges: its corners turn counter-clockwise in (u, v).
    for (int i = 0; i < 3 && count >= 3; ++i) {
        const Corner& p = outline[i];
        const Corner& q = outline[(i + 1) % 3];
        count = clipPolygon(polygon, count, cut, [&](const Corner& x) {
            return (q.u - p.u) * (x.v - p.v) - (q.v - p.v) * (x.u - p.u);
        });
        std::copy(cut, cut + count, polygon);
    }
    // Within the distance: b may be tilted against a, so only a strip of it
    // comes that close.
    if (count >= 3) {
        count = clipPolygon(polygon, count, cut, [&](const Corner& x) { return distance - x.h; });
        std::copy(cut, cut + count, polygon);
    }
    if (count >= 3) {
        count = clipPolygon(polygon, count, cut, [&](const Corner& x) { return x.h + distance; });
        std::copy(cut, cut + count, polygon);
    }
    if (count < 3) return 0;
    double twice = 0;
    for (int i = 0; i < count; ++i) {
        const Corner& p = polygon[i];
        const Corner& q = polygon[(i + 1) % count];
        twice += p.u * q.v - q.u * p.v;
    }
    return std::fabs(twice) / 2;
}

// Calls `pair` once for every two members whose extents across the normal
// (u, v) meet: in a grid of squares about as large as a typical member, for
// each two members in one square where their extents' overlap begins.
template <typename Pair>
void acrossSlab(std::vector<Member>::iterator from, std::vector<Member>::iterator to, Pair pair) {
    const std::size_t count = static_cast<std::size_t>(to - from);
    if (count < 32) {
        for (auto a = from; a != to; ++a) {
            for (auto b = a + 1; b != to; ++b) {
                if (a->uLow <= b->uHigh && b->uLow <= a->uHigh && a->vLow <= b->vHigh &&
                    b->vLow <= a->vHigh) {
                    pair(*a, *b);
                }
            }
        }
        return;
    }
    double uLow = from->uLow, uHigh = from->uHigh, vLow = from->vLow, vHigh = from->vHigh;
    std::vector<double> sizes;
    sizes.reserve(count);
    for (auto m = from; m != to; ++m) {
        uLow = std::min(uLow, m->uLow);
        uHigh = std::max(uHigh, m->uHigh);
        vLow = std::min(vLow, m->vLow);
        vHigh = std::max(vHigh, m->vHigh);
        sizes.push_back(std::max(m->uHigh - m->uLow, m->vHigh - m->vLow));
    }
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(count / 2),
                     sizes.end());
    // No finer than 1/512 of the slab's extent, so that one large face
    // among many small ones fills at most 512 x 512 squares.
    const double side = std::max({sizes[count / 2], (uHigh - uLow) / 512,
                                  (vHigh - vLow) / 512, 1e-9});
    auto square = [&](double x, double low) { return static_cast<std::int64_t>((x - low) / side); };
    std::vector<std::pair<std::int64_t, std::uint32_t>> entries;  // square, member
    entries.reserve(count * 4);
    const std::int64_t columns = square(uHigh, uLow) + 1;
    for (std::size_t i = 0; i < count; ++i) {
        const Member& m = from[static_cast<std::ptrdiff_t>(i)];
        for (std::int64_t y = square(m.vLow, vLow); y <= square(m.vHigh, vLow); ++y) {
            for (std::int64_t x = square(m.uLow, uLow); x <= square(m.uHigh, uLow); ++x) {
                entries.emplace_back(y * columns + x, static_cast<std::uint32_t>(i));
            }
        }
    }
    std::sort(entries.begin(), entries.end());
    for (std::size_t begin = 0; begin < entries.size();) {
        std::size_t end = begin + 1;
        while (end < entries.size() && entries[end].first == entries[begin].first) ++end;
        const std::int64_t x = entries[begin].first % columns, y = entries[begin].first / columns;
        for (std::size_t i = begin; i < end; ++i) {
            const Member& a = from[entries[i].second];
            for (std::size_t j = i + 1; j < end; ++j) {
                const Member& b = from[entries[j].second];
                if (a.uLow > b.uHigh || b.uLow > a.uHigh || a.vLow > b.vHigh || b.vLow > a.vHigh) {
                    continue;
                }
                // Only in the square where the overlap of the two extents
                // begins, so once.
                if (square(std::max(a.uLow, b.uLow), uLow) == x &&
                    square(std::max(a.vLow, b.vLow), vLow) == y) {
                    pair(a, b);
                }
            }
        }
        begin = end;
    }
}

using Side = std::pair<int, int>;  // node, material

}  // namespace

std::vector<FaceOverlap> findFaceOverlaps(const std::vector<OverlapTriangle>& triangles,
                                          const FaceOverlapLimits& limits) {
    const double distance = limits.distance;
    // The chord of the cone of `angle`, a little wider for rounding.
    const double reach = 2 * std::sin(limits.angle / 2) + 1e-9;
    const double sameWay = std::cos(limits.angle);
    std::vector<Face> faces;
    std::vector<std::pair<int, int>> entries;  // normal cell, face
    faces.reserve(triangles.size());
    entries.reserve(triangles.size() + triangles.size() / 4);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const auto& c = triangles[t].corners;
        bool near = true;
        for (const Vec& p : c) {
            for (double x : p) near = near && std::fabs(x) < kFarthest;
        }
        const Vec n = cross(minus(c[1], c[0]), minus(c[2], c[0]));
        const double length = std::sqrt(dot(n, n));
        if (!near || !(length > 2e-12)) continue;  // under 1e-12 m²
        Face face;
        face.triangle = static_cast<int>(t);
        face.normal = scaled(n, 1 / length);
        const Vec& f = face.normal;
        face.cell = cellIndex(cellStep(f[0]), cellStep(f[1]), cellStep(f[2]));
        const int index = static_cast<int>(faces.size());
        for (int x = cellStep(f[0] - reach); x <= cellStep(f[0] + reach); ++x) {
            for (int y = cellStep(f[1] - reach); y <= cellStep(f[1] + reach); ++y) {
                for (int z = cellStep(f[2] - reach); z <= cellStep(f[2] + reach); ++z) {
                    entries.emplace_back(cellIndex(x, y, z), index);
                }
            }
        }
        faces.push_back(face);
    }
    {
        // By cell, each cell's faces in their order: a counting sort.
        std::vector<std::size_t> starts(kCellsPerAxis * kCellsPerAxis * kCellsPerAxis + 1, 0);
        for (const auto& e : entries) ++starts[static_cast<std::size_t>(e.first) + 1];
        for (std::size_t c = 1; c < starts.size(); ++c) starts[c] += starts[c - 1];
        std::vector<std::pair<int, int>> sorted(entries.size());
        for (const auto& e : entries) sorted[starts[static_cast<std::size_t>(e.first)]++] = e;
        entries = std::move(sorted);
    }

    std::map<std::pair<Side, Side>, double> sums;
    std::vector<Member> members;
    auto measure = [&](int cell, int first, int second) {
        if (first > second) std::swap(first, second);
        const Face& a = faces[static_cast<std::size_t>(first)];
        const Face& b = faces[static_cast<std::size_t>(second)];
        if (a.cell != cell || dot(a.normal, b.normal) < sameWay) return;
        const OverlapTriangle& ta = triangles[static_cast<std::size_t>(a.triangle)];
        const OverlapTriangle& tb = triangles[static_cast<std::size_t>(b.triangle)];
        const double area = overlapArea(ta, a.normal, tb, distance);
        if (!(area > 0)) return;
        Side sa{ta.node, ta.material}, sb{tb.node, tb.material};
        if (sb < sa) std::swap(sa, sb);
        sums[{sa, sb}] += area;
    };
    for (std::size_t begin = 0; begin < entries.size();) {
        const int cell = entries[begin].first;
        std::size_t end = begin;
        while (end < entries.size() && entries[end].first == cell) ++end;
        const bool home = std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(begin),
                                      entries.begin() + static_cast<std::ptrdiff_t>(end),
                                      [&](const std::pair<int, int>& e) {
                                          return faces[static_cast<std::size_t>(e.second)].cell ==
                                                 cell;
                                      });
        if (end - begin < 2 || !home) {
            begin = end;
            continue;
        }
        // The cell's middle normal and two directions across it.
        const int cx = cell / (kCellsPerAxis * kCellsPerAxis) - kCellReach;
        const int cy = cell / kCellsPerAxis % kCellsPerAxis - kCellReach;
        const int cz = cell % kCellsPerAxis - kCellReach;
        // A cube holding a unit normal lies at least 0.9 from the origin.
        Vec axis{cx * kNormalCell, cy * kNormalCell, cz * kNormalCell};
        axis = scaled(axis, 1 / std::sqrt(dot(axis, axis)));
        const Vec other = std::fabs(axis[0]) < 0.6 ? Vec{1, 0, 0} : Vec{0, 1, 0};
        Vec across = cross(axis, other);
        across = scaled(across, 1 / std::sqrt(dot(across, across)));
        const Vec up = cross(axis, across);
        members.clear();
        for (std::size_t e = begin; e < end; ++e) {
            const int index = entries[e].second;
            const auto& c = triangles[static_cast<std::size_t>(
                                          faces[static_cast<std::size_t>(index)].triangle)]
                                .corners;
            Member m;
            m.face = index;
            m.sLow = m.uLow = m.vLow = 1e300;
            m.sHigh = m.uHigh = m.vHigh = -1e300;
            for (const Vec& p : c) {
                const double s = dot(p, axis), u = dot(p, across), v = dot(p, up);
                m.sLow = std::min(m.sLow, s - distance);
                m.sHigh = std::max(m.sHigh, s + distance);
                m.uLow = std::min(m.uLow, u - distance);
                m.uHigh = std::max(m.uHigh, u + distance);
                m.vLow = std::min(m.vLow, v - distance);
                m.vHigh = std::max(m.vHigh, v + distance);
            }
            members.push_back(m);
        }
        // Slabs: runs of faces whose extents along the normal chain
        // together; faces in different slabs are too far apart to overlap.
        std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
            return std::tie(a.sLow, a.face) < std::tie(b.sLow, b.face);
        });
        for (std::size_t slabBegin = 0; slabBegin < members.size();) {
            std::size_t slabEnd = slabBegin + 1;
            double reachS = members[slabBegin].sHigh;
            while (slabEnd < members.size() && members[slabEnd].sLow <= reachS) {
                reachS = std::max(reachS, members[slabEnd].sHigh);
                ++slabEnd;
            }
            const auto from = members.begin() + static_cast<std::ptrdiff_t>(slabBegin);
            const auto to = members.begin() + static_cast<std::ptrdiff_t>(slabEnd);
            slabBegin = slabEnd;
            if (to - from < 2) continue;
            acrossSlab(from, to, [&](const Member& a, const Member& b) {
                if (a.sLow <= b.sHigh && b.sLow <= a.sHigh) measure(cell, a.face, b.face);
            });
        }
        begin = end;
    }

    std::vector<FaceOverlap> found;
    for (const auto& [sides, area] : sums) {
        if (area > limits.area) {
            found.push_back({sides.first.first, sides.first.second, sides.second.first,
                             sides.second.second, area});
        }
    }
    // Largest first in the report's steps of 0.01 m², then in the order of
    // the nodes and materials, so that overlaps alike keep the scene's order.
    const auto steps = [](const FaceOverlap& o) { return std::llround(o.area * 100); };
    std::stable_sort(found.begin(), found.end(), [&](const FaceOverlap& a, const FaceOverlap& b) {
        return steps(a) > steps(b);
    });
    return found;
}

std::string faceOverlapMessage(const std::string& nodeA, const std::string& materialA,
                               const std::string& nodeB, const std::string& materialB,
                               double area) {
    char amount[64];
    std::snprintf(amount, sizeof amount, area < 0.995 ? "%.2f" : "%.1f", area);
    std::string who;
    if (nodeA == nodeB && materialA == materialB) {
        who = "faces of \"" + nodeA + "\" overlap each other";
    } else if (materialA == materialB) {
        who = "faces of \"" + nodeA + "\" and \"" + nodeB + "\" overlap";
    } else {
        who = "faces of \"" + nodeA + "\" (material \"" + materialA + "\") and \"" + nodeB +
              "\" (material \"" + materialB + "\") overlap";
    }
    return who + " in one plane over " + amount +
           " m2: the show cannot order them and they flicker";
}

}  // namespace zo3

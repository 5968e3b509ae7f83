// Small vector maths and the random-number mixer shared by the light baker
// and the photo tracer: points placed by an object's world matrix (over
// mesh/vec.h's float operations), and a stateless mixer that gives every
// sample its own stream.
#pragma once

#include "bake/baker.h"
#include "mesh/vec.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace zo3 {
namespace trace {

inline constexpr float kPi = 3.14159265358979f;

inline Vec3 vec(const float p[3]) { return Vec3{p[0], p[1], p[2]}; }
inline Vec3 unit3(Vec3 a) {
    const float l = std::sqrt(dot(a, a));
    return l > 0 ? times(a, 1.0f / l) : Vec3{0, 0, 1};
}

using Matrix = std::array<float, 16>;

// A point in file units of an object to drawing units in the world.
inline Vec3 placePoint(const Matrix& m, Vec3 p) {
    const float s = static_cast<float>(kSceneUnitScale);
    const float x = p.x * s, y = p.y * s, z = p.z * s;
    return Vec3{x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
                x * m[2] + y * m[6] + z * m[10] + m[14]};
}

inline Vec3 turnDirection(const Matrix& m, Vec3 d) {
    return unit3(Vec3{d.x * m[0] + d.y * m[4] + d.z * m[8], d.x * m[1] + d.y * m[5] + d.z * m[9],
                      d.x * m[2] + d.y * m[6] + d.z * m[10]});
}

// A face placed in the world by its object's matrix: a corner, the two
// edges from it, its unit normal and its area (0 when it has none).
struct PlacedTriangle {
    Vec3 a, e1, e2, normal;
    float area = 0;
};

inline PlacedTriangle placeTriangle(const Matrix& m, const SceneFace& face) {
    PlacedTriangle t;
    t.a = placePoint(m, vec(face.a->position));
    t.e1 = minus(placePoint(m, vec(face.b->position)), t.a);
    t.e2 = minus(placePoint(m, vec(face.c->position)), t.a);
    const Vec3 n = cross(t.e1, t.e2);
    t.area = 0.5f * std::sqrt(dot(n, n));
    if (t.area > 0) t.normal = unit3(n);
    return t;
}

// A point or spot light placed in the world by the matrix of the object it
// moves with (the identity for one that stays in the world).
struct PlacedPunctual {
    Vec3 position;
    Vec3 direction;
    BakeColour intensity;
    bool spot = false;
    float cosOuter = 0;
    float cosInner = 1;
    float radius = 0;  // drawing units; 0 for a point
};

// `radius` in file units.
inline PlacedPunctual placePunctual(const BakePunctualLight& p, const Matrix& world,
                                    float radius = 0) {
    PlacedPunctual placed;
    placed.radius = std::max(0.0f, radius * static_cast<float>(kSceneUnitScale));
    placed.position = placePoint(world, vec(p.position));
    placed.direction = turnDirection(world, vec(p.direction));
    placed.intensity = p.intensity;
    placed.spot = p.kind == PunctualKind::Spot;
    placed.cosOuter = std::cos(p.outerConeAngle);
    placed.cosInner = std::cos(std::min(p.innerConeAngle, p.outerConeAngle));
    return placed;
}

// One direction from a point towards a punctual light, for a point (u, v)
// of the unit square, and what the light sends along it.
struct PunctualDirection {
    Vec3 direction;  // unit
    float distance = 0;  // to the light's near surface; 0: no shadow ray
    // The light's intensity times this, times the cosine at the receiver, is
    // an estimate of the irradiance it gives.
    float weight = 0;
};

// A point light gives one direction whatever (u, v). A sphere of radius R
// and intensity I glows with radiance I / (pi R^2), the same intensity
// from afar; its directions are spread evenly over the solid angle it
// fills as seen from `origin`, so the weight is that solid angle over
// pi R^2 (1 / r^2 far from it). A point inside the sphere sees it all round
// and gets the light of its surface, unshadowed.
inline PunctualDirection punctualDirection(const PlacedPunctual& p, Vec3 origin, float u, float v) {
    PunctualDirection out;
    const Vec3 d = minus(p.position, origin);
    const float r2 = dot(d, d);
    if (!(r2 > 0)) return out;
    const float r = std::sqrt(r2);
    const Vec3 w = times(d, 1.0f / r);
    const float radius2 = p.radius * p.radius;
    if (p.radius <= 0) {
        out.direction = w;
        out.distance = r;
        out.weight = 1 / r2;
        return out;
    }
    if (r2 <= radius2) {
        out.direction = w;
        out.weight = 1 / radius2;
        return out;
    }
    // 1 - cos of the cone's half angle, without cancelling for far lights.
    const float sin2 = radius2 / r2;
    const float cosMax = std::sqrt(std::max(0.0f, 1 - sin2));
    const float open = sin2 / (1 + cosMax);
    const float cosTheta = 1 - u * open;
    const float sinTheta = std::sqrt(std::max(0.0f, 1 - cosTheta * cosTheta));
    const float phi = 2 * kPi * v;
    const Vec3 t = unit3(std::fabs(w.x) > 0.5f ? cross(w, Vec3{0, 1, 0}) : cross(w, Vec3{1, 0, 0}));
    const Vec3 b = cross(w, t);
    out.direction = unit3(plus(times(w, cosTheta), plus(times(t, sinTheta * std::cos(phi)),
                                                       times(b, sinTheta * std::sin(phi)))));
    const float across = r * sinTheta;
    out.distance = std::max(0.0f, r * cosTheta - std::sqrt(std::max(0.0f, radius2 - across * across)));
    out.weight = 2 * open / radius2;
    return out;
}

inline constexpr Matrix kIdentityPlacement{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Cosine-weighted directions about a unit normal: a point (s, u) of the unit
// square to a direction whose density follows the cosine to the normal.
struct Hemisphere {
    explicit Hemisphere(Vec3 normal)
        : n(normal),
          t(unit3(std::fabs(normal.x) > 0.5f ? cross(normal, Vec3{0, 1, 0})
                                             : cross(normal, Vec3{1, 0, 0}))),
          b(cross(normal, t)) {}
    Vec3 cosineDirection(float s, float u) const {
        const float r = std::sqrt(s);
        const float phi = 2 * kPi * u;
        const float z = std::sqrt(std::max(0.0f, 1 - s));
        return unit3(plus(plus(times(t, r * std::cos(phi)), times(b, r * std::sin(phi))), times(n, z)));
    }
    Vec3 n, t, b;
};

// A spot light's falloff towards a point in direction `toPoint` (unit, from
// the light): 1 inside the inner cone, 0 outside the outer one, squared
// linear between.
inline float spotFalloff(Vec3 spotDirection, Vec3 toPoint, float cosInner, float cosOuter) {
    const float span = std::max(1e-3f, cosInner - cosOuter);
    const float f = std::clamp((-dot(spotDirection, toPoint) - cosOuter) / span, 0.0f, 1.0f);
    return f * f;
}

// splitmix64's finaliser.
inline std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A seed from three numbers: a point, a frame, a purpose.
inline std::uint64_t seedOf(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return mix(mix(mix(a) ^ b) ^ c);
}

// A stream of numbers in [0, 1): the top 24 bits of each mixed state, so the
// largest is 1 - 2^-24 and a product with a count never reaches the count.
// Each point, pixel, frame and purpose seeds its own stream, so no result
// depends on the thread that computed it.
struct Random {
    std::uint64_t state;
    float next() {
        state = mix(state);
        return static_cast<float>(state >> 40) * (1.0f / 16777216.0f);
    }
};

// Owen-scrambled Sobol points over the unit square: the first two
// dimensions of Sobol's sequence, their bits shuffled by a hash-based nested
// uniform scramble (Burley, "Practical Hash-based Owen Scrambling", 2020,
// with Nossum's better-mixing permutation). Every prefix of 2^k points puts
// one point in each of 2^k equal boxes of any shape 2^a x 2^b, so a point
// that adds samples in rounds of doubling counts stays stratified after
// each; the scramble, seeded per point and purpose, makes the estimates of
// different points independent.
struct SobolPoints {
    std::uint32_t seedX, seedY;

    explicit SobolPoints(std::uint64_t seed)
        : seedX(static_cast<std::uint32_t>(mix(seed))),
          seedY(static_cast<std::uint32_t>(mix(seed ^ 0x5EEDull) >> 32)) {}

    static std::uint32_t reverse(std::uint32_t x) {
        x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
        x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
        x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
        x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
        return (x >> 16) | (x << 16);
    }
    // Flips each bit by a hash of the bits above it (on bit-reversed
    // values: below it), as Owen's scramble does.
    static std::uint32_t scramble(std::uint32_t x, std::uint32_t seed) {
        x = reverse(x);
        x ^= x * 0x3D20ADEAu;
        x += seed;
        x *= (seed >> 16) | 1u;
        x ^= x * 0x05526C56u;
        x ^= x * 0x53A22864u;
        return reverse(x);
    }
    static float unit(std::uint32_t x) {
        return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
    }
    static std::uint32_t second(std::uint32_t i) {
        std::uint32_t y = 0;
        for (std::uint32_t v = 1u << 31; i != 0; i >>= 1, v ^= v >> 1) {
            if (i & 1u) y ^= v;
        }
        return y;
    }
    // Point i: x from the radical inverse of i in base 2, y from Sobol's
    // second dimension.
    void point(std::uint32_t i, float& x, float& y) const {
        x = unit(scramble(reverse(i), seedX));
        y = unit(scramble(second(i), seedY));
    }
    // Which of the 2^a x 2^b boxes of the square point i lies in, before
    // the scramble: the scramble moves whole boxes, so the points that
    // share a box are the same for every seed.
    static std::uint32_t box(std::uint32_t i, int a, int b) {
        const std::uint32_t column = a > 0 ? reverse(i) >> (32 - a) : 0;
        const std::uint32_t row = b > 0 ? second(i) >> (32 - b) : 0;
        return column | (row << a);
    }
};

}  // namespace trace
}  // namespace zo3

// Single-precision vectors of the mesh engine and its one angle formula.
// Every operation rounds its result to float, so equal inputs give equal
// outputs wherever the same operation is used.
#pragma once

#include <cmath>

namespace zo3 {

// A point or direction in a face's private 2D frame.
struct Vec2 {
    float u = 0;
    float v = 0;
};

// A point, edge, direction or normal in object space.
struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;
};

inline Vec2 set(float u, float v) { return Vec2{u, v}; }
inline Vec2 plus(Vec2 a, Vec2 b) { return Vec2{a.u + b.u, a.v + b.v}; }
inline Vec2 minus(Vec2 a, Vec2 b) { return Vec2{a.u - b.u, a.v - b.v}; }
inline Vec2 times(Vec2 a, float s) { return Vec2{a.u * s, a.v * s}; }
inline Vec2 dividedBy(Vec2 a, float s) { return Vec2{a.u / s, a.v / s}; }
inline Vec2& add(Vec2& a, Vec2 b) { return a = plus(a, b); }
inline Vec2& subtract(Vec2& a, Vec2 b) { return a = minus(a, b); }
inline Vec2& scale(Vec2& a, float s) { return a = times(a, s); }
inline Vec2& divide(Vec2& a, float s) { return a = dividedBy(a, s); }
// Both components compare equal: -0 equals 0, any NaN makes it false.
inline bool equals(Vec2 a, Vec2 b) { return a.u == b.u && a.v == b.v; }
inline Vec2 negated(Vec2 a) { return Vec2{-a.u, -a.v}; }
inline float squaredLength(Vec2 a) { return a.u * a.u + a.v * a.v; }
inline float length(Vec2 a) { return std::sqrt(squaredLength(a)); }

// Each component divided by the length rounded to float; NaN for a zero vector.
inline Vec2 normalized(Vec2 a) {
    const float l = length(a);
    return Vec2{a.u / l, a.v / l};
}

inline float dot(Vec2 a, Vec2 b) { return a.u * b.u + a.v * b.v; }
inline Vec2 perpendicularCW(Vec2 a) { return Vec2{a.v, -a.u}; }
inline Vec2 perpendicularCCW(Vec2 a) { return Vec2{-a.v, a.u}; }
// Positive when b lies counter-clockwise of a.
inline float cross(Vec2 a, Vec2 b) { return a.u * b.v - a.v * b.u; }

inline Vec3 plus(Vec3 a, Vec3 b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 minus(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 times(Vec3 a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
inline Vec3 dividedBy(Vec3 a, float s) { return Vec3{a.x / s, a.y / s, a.z / s}; }
inline bool equals(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

inline Vec3 cross(Vec3 a, Vec3 b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float squaredLength(Vec3 a) { return a.x * a.x + a.y * a.y + a.z * a.z; }
inline float length(Vec3 a) { return std::sqrt(squaredLength(a)); }

inline Vec3 normalized(Vec3 a) {
    const float l = length(a);
    return Vec3{a.x / l, a.y / l, a.z / l};
}

inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The angle at which a chord of squared length d meets the unit circle:
// acos(1 - d/2) in double precision, rounded to float. The argument is held
// to [-1, 1], so two opposite unit vectors whose chord rounds just above 2
// still give pi rather than NaN.
float chordAngle(float d);

// Angle in radians between the directions of a and b, by the chord form
// (never acos of the dot product): both normalised, then chordAngle of the
// squared distance between them.
float unitAngle(Vec3 a, Vec3 b);
float unitAngle(Vec2 a, Vec2 b);
// The same for callers that already hold unit vectors (face normals).
float unitAngleOfUnits(Vec3 a, Vec3 b);

}  // namespace zo3

// Single-precision vectors of the mesh engine and its one angle formula.
// Every operation rounds its result to float, so equal inputs give equal
// outputs wherever the same operation is used.
#pragma once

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

Vec2 set(float u, float v);
Vec2 plus(Vec2 a, Vec2 b);
Vec2 minus(Vec2 a, Vec2 b);
Vec2 times(Vec2 a, float s);
Vec2 dividedBy(Vec2 a, float s);
Vec2& add(Vec2& a, Vec2 b);
Vec2& subtract(Vec2& a, Vec2 b);
Vec2& scale(Vec2& a, float s);
Vec2& divide(Vec2& a, float s);
// Both components compare equal: -0 equals 0, any NaN makes it false.
bool equals(Vec2 a, Vec2 b);
Vec2 negated(Vec2 a);
float length(Vec2 a);
float squaredLength(Vec2 a);
// Each component divided by the length rounded to float; NaN for a zero vector.
Vec2 normalized(Vec2 a);
float dot(Vec2 a, Vec2 b);
Vec2 perpendicularCW(Vec2 a);
Vec2 perpendicularCCW(Vec2 a);
// Positive when b lies counter-clockwise of a.
float cross(Vec2 a, Vec2 b);

Vec3 plus(Vec3 a, Vec3 b);
Vec3 minus(Vec3 a, Vec3 b);
Vec3 times(Vec3 a, float s);
Vec3 dividedBy(Vec3 a, float s);
bool equals(Vec3 a, Vec3 b);
Vec3 cross(Vec3 a, Vec3 b);
float length(Vec3 a);
float squaredLength(Vec3 a);
Vec3 normalized(Vec3 a);
float dot(Vec3 a, Vec3 b);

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

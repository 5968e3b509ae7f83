#include "mesh/vec.h"

#include <algorithm>
#include <cmath>

namespace zo3 {

Vec2 set(float u, float v) { return Vec2{u, v}; }
Vec2 plus(Vec2 a, Vec2 b) { return Vec2{a.u + b.u, a.v + b.v}; }
Vec2 minus(Vec2 a, Vec2 b) { return Vec2{a.u - b.u, a.v - b.v}; }
Vec2 times(Vec2 a, float s) { return Vec2{a.u * s, a.v * s}; }
Vec2 dividedBy(Vec2 a, float s) { return Vec2{a.u / s, a.v / s}; }
Vec2& add(Vec2& a, Vec2 b) { return a = plus(a, b); }
Vec2& subtract(Vec2& a, Vec2 b) { return a = minus(a, b); }
Vec2& scale(Vec2& a, float s) { return a = times(a, s); }
Vec2& divide(Vec2& a, float s) { return a = dividedBy(a, s); }
bool equals(Vec2 a, Vec2 b) { return a.u == b.u && a.v == b.v; }
Vec2 negated(Vec2 a) { return Vec2{-a.u, -a.v}; }
float squaredLength(Vec2 a) { return a.u * a.u + a.v * a.v; }
float length(Vec2 a) { return std::sqrt(squaredLength(a)); }

Vec2 normalized(Vec2 a) {
    const float l = length(a);
    return Vec2{a.u / l, a.v / l};
}

float dot(Vec2 a, Vec2 b) { return a.u * b.u + a.v * b.v; }
Vec2 perpendicularCW(Vec2 a) { return Vec2{a.v, -a.u}; }
Vec2 perpendicularCCW(Vec2 a) { return Vec2{-a.v, a.u}; }
float cross(Vec2 a, Vec2 b) { return a.u * b.v - a.v * b.u; }

Vec3 plus(Vec3 a, Vec3 b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 minus(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 times(Vec3 a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
Vec3 dividedBy(Vec3 a, float s) { return Vec3{a.x / s, a.y / s, a.z / s}; }
bool equals(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

Vec3 cross(Vec3 a, Vec3 b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float squaredLength(Vec3 a) { return a.x * a.x + a.y * a.y + a.z * a.z; }
float length(Vec3 a) { return std::sqrt(squaredLength(a)); }

Vec3 normalized(Vec3 a) {
    const float l = length(a);
    return Vec3{a.x / l, a.y / l, a.z / l};
}

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float chordAngle(float d) {
    const double c = 1.0 - static_cast<double>(d) / 2.0;
    return static_cast<float>(std::acos(std::clamp(c, -1.0, 1.0)));
}

float unitAngleOfUnits(Vec3 a, Vec3 b) { return chordAngle(squaredLength(minus(a, b))); }

float unitAngle(Vec3 a, Vec3 b) { return unitAngleOfUnits(normalized(a), normalized(b)); }

float unitAngle(Vec2 a, Vec2 b) {
    return chordAngle(squaredLength(minus(normalized(a), normalized(b))));
}

}  // namespace zo3

/*
 * Measures angles through the squared distance between unit vectors, which chordAngle turns into
 * radians.
 */
#include "mesh/vec.h"

#include <algorithm>
#include <cmath>

namespace zo3 {

float chordAngle(float d) {
    // A squared chord of 2 gives acos(0), a right angle.
    const double c = 1.0 - static_cast<double>(d) / 2.0;
    return static_cast<float>(std::acos(std::clamp(c, -1.0, 1.0)));
}

float unitAngleOfUnits(Vec3 a, Vec3 b) { return chordAngle(squaredLength(minus(a, b))); }

float unitAngle(Vec3 a, Vec3 b) { return unitAngleOfUnits(normalized(a), normalized(b)); }

float unitAngle(Vec2 a, Vec2 b) {
    return chordAngle(squaredLength(minus(normalized(a), normalized(b))));
}

}  // namespace zo3

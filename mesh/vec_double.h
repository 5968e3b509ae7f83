// Double-precision companions of mesh/vec.h's vectors, for the tools that
// work in the modeller's coordinates before anything is rounded to the
// show's floats (the glTF importer): the same function names on Vec3d, plus
// 3x3 matrices (column vectors), rotation quaternions and affine maps.
// Nothing here rounds to float; the mesh engine's own maths stays in vec.h.
#pragma once

#include <algorithm>
#include <cmath>

namespace zo3 {

struct Vec3d {
    double x = 0;
    double y = 0;
    double z = 0;
};

inline Vec3d plus(const Vec3d& a, const Vec3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3d minus(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3d times(const Vec3d& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(const Vec3d& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// Row-major: m[row][column]; the identity unless set.
struct Mat3d {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

inline Mat3d times(const Mat3d& a, const Mat3d& b) {
    Mat3d r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    return r;
}
inline Vec3d times(const Mat3d& a, const Vec3d& v) {
    return {a.m[0][0] * v.x + a.m[0][1] * v.y + a.m[0][2] * v.z,
            a.m[1][0] * v.x + a.m[1][1] * v.y + a.m[1][2] * v.z,
            a.m[2][0] * v.x + a.m[2][1] * v.y + a.m[2][2] * v.z};
}
inline Mat3d times(const Mat3d& a, double s) {
    Mat3d r = a;
    for (auto& row : r.m) {
        for (double& v : row) v *= s;
    }
    return r;
}
inline Mat3d transposed(const Mat3d& a) {
    Mat3d r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[j][i];
    }
    return r;
}
inline Mat3d diagonal(const Vec3d& s) {
    Mat3d r;
    r.m[0][0] = s.x;
    r.m[1][1] = s.y;
    r.m[2][2] = s.z;
    return r;
}
inline double determinant(const Mat3d& a) {
    return a.m[0][0] * (a.m[1][1] * a.m[2][2] - a.m[1][2] * a.m[2][1]) -
           a.m[0][1] * (a.m[1][0] * a.m[2][2] - a.m[1][2] * a.m[2][0]) +
           a.m[0][2] * (a.m[1][0] * a.m[2][1] - a.m[1][1] * a.m[2][0]);
}

// A rotation quaternion; the identity unless set.
struct Quatd {
    double w = 1, x = 0, y = 0, z = 0;
};

inline double dot(const Quatd& a, const Quatd& b) {
    return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Quatd negated(const Quatd& q) { return {-q.w, -q.x, -q.y, -q.z}; }
inline Quatd conjugated(const Quatd& q) { return {q.w, -q.x, -q.y, -q.z}; }

// Of unit length; unlike the float vectors' normalized, the identity (not
// NaN) for a zero quaternion, which names no rotation.
inline Quatd normalized(const Quatd& q) {
    const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(n > 0)) return {};
    return {q.w / n, q.x / n, q.y / n, q.z / n};
}

// The rotation b, then a.
inline Quatd times(const Quatd& a, const Quatd& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

inline Mat3d rotationMatrix(const Quatd& raw) {
    const Quatd q = normalized(raw);
    Mat3d r;
    r.m[0][0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    r.m[0][1] = 2 * (q.x * q.y - q.w * q.z);
    r.m[0][2] = 2 * (q.x * q.z + q.w * q.y);
    r.m[1][0] = 2 * (q.x * q.y + q.w * q.z);
    r.m[1][1] = 1 - 2 * (q.x * q.x + q.z * q.z);
    r.m[1][2] = 2 * (q.y * q.z - q.w * q.x);
    r.m[2][0] = 2 * (q.x * q.z - q.w * q.y);
    r.m[2][1] = 2 * (q.y * q.z + q.w * q.x);
    r.m[2][2] = 1 - 2 * (q.x * q.x + q.y * q.y);
    return r;
}

// The unit quaternion of a rotation matrix.
inline Quatd quaternionOf(const Mat3d& r) {
    const auto& m = r.m;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    Quatd q;
    if (trace > 0) {
        const double s = std::sqrt(trace + 1) * 2;
        q = {0.25 * s, (m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s};
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]) * 2;
        q = {(m[2][1] - m[1][2]) / s, 0.25 * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s};
    } else if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]) * 2;
        q = {(m[0][2] - m[2][0]) / s, (m[0][1] + m[1][0]) / s, 0.25 * s, (m[1][2] + m[2][1]) / s};
    } else {
        const double s = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]) * 2;
        q = {(m[1][0] - m[0][1]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25 * s};
    }
    return normalized(q);
}

// The angle (radians) between two rotations.
inline double angleBetween(const Quatd& a, const Quatd& b) {
    const double d = std::fabs(dot(a, b));
    return 2 * std::acos(std::min(1.0, d));
}

// Along the shorter arc from a (s = 0) to b (s = 1).
inline Quatd slerp(const Quatd& a, Quatd b, double s) {
    double d = dot(a, b);
    if (d < 0) {
        b = negated(b);
        d = -d;
    }
    double k0 = 1 - s, k1 = s;
    if (d < 1 - 1e-9) {
        const double theta = std::acos(std::min(1.0, d));
        k0 = std::sin((1 - s) * theta) / std::sin(theta);
        k1 = std::sin(s * theta) / std::sin(theta);
    }
    return normalized(Quatd{k0 * a.w + k1 * b.w, k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y,
                            k0 * a.z + k1 * b.z});
}

// p' = linear · p + translation.
struct Affine3d {
    Mat3d linear;
    Vec3d translation;
};

// The child's map, then the parent's.
inline Affine3d compose(const Affine3d& parent, const Affine3d& child) {
    return {times(parent.linear, child.linear),
            plus(times(parent.linear, child.translation), parent.translation)};
}
inline Vec3d apply(const Affine3d& a, const Vec3d& p) {
    return plus(times(a.linear, p), a.translation);
}

}  // namespace zo3

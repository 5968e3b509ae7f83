// Track preparation and evaluation. Floats are rounded where the stored data
// is single precision; the math functions run in double precision on float
// arguments and are rounded when the result is stored, as C promotion does.
#include "scene/track.h"

#include <algorithm>
#include <cmath>

namespace zo3 {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// A jump between neighbouring key angles up to this size still gets the
// logarithm of its quaternions; a larger one takes a quarter turn about the axis.
constexpr double kWholeTurnLimit = 6.283184307179586;
constexpr float kHalfPiFloat = 1.5707964f;

struct Vec {
    float x = 0, y = 0, z = 0;
};

Vec vecOf(const float v[4]) { return {v[1], v[2], v[3]}; }
Vec vecPart(const Quat& q) { return {q.x, q.y, q.z}; }
Vec add(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec scale(const Vec& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
void storeVec(const Vec& v, float out[4]) {
    out[0] = 0;
    out[1] = v.x;
    out[2] = v.y;
    out[3] = v.z;
}

Quat scaleQuat(const Quat& q, float s) { return {q.w * s, q.x * s, q.y * s, q.z * s}; }
Quat addQuat(const Quat& a, const Quat& b) { return {a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z}; }

// Kochanek-Bartels tangents of key c between p and n; `wrapTime` is the last
// key's time, added when the neighbours lie across the wrap of a cycle.
void positionTangents(const TrackKey& p, TrackKey& c, const TrackKey& n, float wrapTime) {
    const float tp = p.time;
    float tc = c.time;
    float tn = n.time;
    if (!(tp <= tc)) {
        tc = tc + wrapTime;
        tn = tn + wrapTime;
    } else if (tc > tn) {
        tn = tn + wrapTime;
    }
    const float h = (tc - tp) / (tn - tp);
    const float g = (tn - tc) / (tn - tp);
    const float T = c.tension, C = c.continuity, B = c.bias;
    const Vec back = sub(vecOf(c.value), vecOf(p.value));
    const Vec ahead = sub(vecOf(n.value), vecOf(c.value));
    const Vec in = scale(add(scale(back, (1 - T) * (1 - C) * (1 + B)),
                             scale(ahead, (1 - T) * (1 + C) * (1 - B))),
                         h);
    const Vec out = scale(add(scale(back, (1 - T) * (1 + C) * (1 + B)),
                              scale(ahead, (1 - T) * (1 - C) * (1 - B))),
                          g);
    storeVec(in, c.inControl);
    storeVec(out, c.outControl);
}

void preparePositions(Track& track) {
    std::vector<TrackKey>& k = track.keys;
    const int last = track.keyCount - 1;
    if (track.keyCount == 2) {
        const Vec chord = sub(vecOf(k[1].value), vecOf(k[0].value));
        storeVec(scale(chord, 1 - k[0].tension), k[0].outControl);
        storeVec(scale(chord, 1 - k[1].tension), k[1].inControl);
        return;
    }
    const float wrapTime = k[last].time;
    for (int i = 1; i < last; ++i) positionTangents(k[i - 1], k[i], k[i + 1], wrapTime);
    if (track.cyclic != 0) {
        // First and last key are the same point of a closed cycle.
        positionTangents(k[last - 1], k[0], k[1], wrapTime);
        positionTangents(k[last - 1], k[last], k[1], wrapTime);
    }
}

Quat quatExp(const Vec& v) {
    const float theta = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float s = theta <= 0 ? 1.0f : static_cast<float>(std::sin(double{theta}) / theta);
    return {static_cast<float>(std::cos(double{theta})), v.x * s, v.y * s, v.z * s};
}

// The conjugate scaled by 1/|q|, used where a neighbour lies on the far side.
Quat farSide(const Quat& q) {
    float length = std::sqrt(quatDot(q, q));
    if (length == 0) length = 1;
    return {q.w / length, -q.x / length, -q.y / length, -q.z / length};
}

bool withinWholeTurn(float from, float to) {
    return std::fabs(to - from) <= kWholeTurnLimit;
}

// Squad control quaternions of key c; p or n is null at an end of the track.
void rotationControls(const TrackKey* p, TrackKey& c, const TrackKey* n) {
    const Quat qc = quatFromArray(c.value);
    Quat gp, gn;
    if (p != nullptr) {
        if (withinWholeTurn(p->angle, c.angle)) {
            Quat qp = quatFromArray(p->value);
            if (quatDot(qp, qc) < 0) qp = farSide(qp);
            gp = quatLogRatio(qp, qc);
        } else {
            gp = {0, c.axis[0] * kHalfPiFloat, c.axis[1] * kHalfPiFloat, c.axis[2] * kHalfPiFloat};
        }
    }
    if (n != nullptr) {
        if (withinWholeTurn(c.angle, n->angle)) {
            Quat qn = quatFromArray(n->value);
            if (quatDot(qn, qc) < 0) qn = farSide(qn);
            gn = quatLogRatio(qc, qn);
        } else {
            gn = {0, n->axis[0] * kHalfPiFloat, n->axis[1] * kHalfPiFloat, n->axis[2] * kHalfPiFloat};
        }
    }
    if (p == nullptr) gp = gn;
    if (n == nullptr) gn = gp;

    float fin = 1, fout = 1;
    if (p != nullptr && n != nullptr) {
        const float dt = (n->time - p->time) * 0.5f;
        fin = (c.time - p->time) / dt;
        fout = (n->time - c.time) / dt;
        const float k = std::fabs(c.continuity);
        fin = fin + k - k * fin;
        fout = fout + k - k * fout;
    }
    const float T = c.tension, C = c.continuity, B = c.bias;
    const float m = (1 - T) * 0.5f;
    const float A = 1 - m * (1 - C) * (1 + B) * fin;
    const float G = -m * (1 + C) * (1 - B) * fin;
    const float D = m * (1 - C) * (1 - B) * fout - 1;
    const float F = m * (1 + C) * (1 + B) * fout;
    const Vec vp = vecPart(gp), vn = vecPart(gn);
    const Vec v1 = scale(add(scale(vn, D), scale(vp, F)), 0.5f);
    const Vec v2 = scale(add(scale(vp, A), scale(vn, G)), 0.5f);
    quatToArray(quatMultiply(qc, quatExp(v1)), c.inControl);
    quatToArray(quatMultiply(qc, quatExp(v2)), c.outControl);
}

void prepareRotations(Track& track) {
    std::vector<TrackKey>& k = track.keys;
    const int last = track.keyCount - 1;
    if (track.keyCount >= 3) {
        // Keys are stored relative to the key before; make them absolute. The
        // angle-axis tuples are chained the same way, as quaternions.
        for (int i = 1; i <= last; ++i) {
            quatToArray(quatMultiply(quatFromArray(k[i - 1].value), quatFromArray(k[i].value)),
                        k[i].value);
            const Quat before{k[i - 1].angle, k[i - 1].axis[0], k[i - 1].axis[1], k[i - 1].axis[2]};
            const Quat own{k[i].angle, k[i].axis[0], k[i].axis[1], k[i].axis[2]};
            const Quat tuple = quatMultiply(before, own);
            k[i].angle = tuple.w;
            k[i].axis[0] = tuple.x;
            k[i].axis[1] = tuple.y;
            k[i].axis[2] = tuple.z;
        }
        for (int i = 1; i < last; ++i) rotationControls(&k[i - 1], k[i], &k[i + 1]);
    }
    rotationControls(nullptr, k[0], &k[1]);
    rotationControls(&k[last - 1], k[last], nullptr);
}

void writeKeyValue(const TrackKey& key, float* x, float* y, float* z, float* rotation) {
    if (rotation != nullptr) {
        quatToMatrix(quatFromArray(key.value), rotation);
        return;
    }
    if (x != nullptr) *x = key.value[1];
    if (y != nullptr) *y = key.value[2];
    if (z != nullptr) *z = key.value[3];
}

}  // namespace

Quat quatFromArray(const float q[4]) { return {q[0], q[1], q[2], q[3]}; }

void quatToArray(const Quat& q, float out[4]) {
    out[0] = q.w;
    out[1] = q.x;
    out[2] = q.y;
    out[3] = q.z;
}

float quatDot(const Quat& a, const Quat& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

Quat quatMultiply(const Quat& a, const Quat& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

void quatToMatrix(const Quat& q, float m[9]) {
    const float sum = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    const float s = sum == 0 ? 1.0f : 2.0f / sum;
    m[0] = 1 - s * (q.y * q.y + q.z * q.z);
    m[1] = s * (q.x * q.y + q.w * q.z);
    m[2] = s * (q.x * q.z - q.w * q.y);
    m[3] = s * (q.x * q.y - q.w * q.z);
    m[4] = 1 - s * (q.x * q.x + q.z * q.z);
    m[5] = s * (q.y * q.z + q.w * q.x);
    m[6] = s * (q.x * q.z + q.w * q.y);
    m[7] = s * (q.y * q.z - q.w * q.x);
    m[8] = 1 - s * (q.x * q.x + q.y * q.y);
}

namespace {

Quat slerp(const Quat& a, const Quat& b, float t, float spins, bool shortest) {
    float d = quatDot(a, b);
    float sign = 1;
    if (shortest && d < 0) {
        d = -d;
        sign = -1;
    }
    float k0, k1;
    if (1 - std::fabs(d) < 1e-6) {
        // Nearly the same rotation: a straight blend avoids dividing by sin 0.
        k0 = 1 - t;
        k1 = t;
    } else {
        const float theta = static_cast<float>(std::acos(double{d}));
        const float phi = static_cast<float>((theta + kPi * spins) * t);
        k1 = static_cast<float>(std::sin(double{phi}) / std::sin(double{theta}));
        k0 = static_cast<float>(std::sin(double{theta - phi}) / std::sin(double{theta}));
    }
    k1 = k1 * sign;
    return addQuat(scaleQuat(a, k0), scaleQuat(b, k1));
}

}  // namespace

Quat slerpShortest(const Quat& a, const Quat& b, float t, float spins) {
    return slerp(a, b, t, spins, true);
}

Quat slerpDirect(const Quat& a, const Quat& b, float t, float spins) {
    return slerp(a, b, t, spins, false);
}

Quat quatLogRatio(const Quat& a, const Quat& b) {
    float n = quatDot(a, a);
    if (n == 0) n = 1;
    const Quat inverse{a.w / n, -a.x / n, -a.y / n, -a.z / n};
    const Quat ratio = quatMultiply(inverse, b);
    const float l = std::sqrt(ratio.x * ratio.x + ratio.y * ratio.y + ratio.z * ratio.z);
    const float d = quatDot(a, b);
    // The one-argument arctangent: negative when the quaternions face apart.
    float theta = d == 0 ? kHalfPiFloat : static_cast<float>(std::atan(double{l / d}));
    if (l != 0) theta = theta / l;
    return {0, ratio.x * theta, ratio.y * theta, ratio.z * theta};
}

void prepareTrack(Track& track, TrackKind kind) {
    if (track.keyCount < 2 || static_cast<int>(track.keys.size()) < track.keyCount) return;
    if (kind == kPositionTrack) {
        preparePositions(track);
    } else {
        prepareRotations(track);
    }
}

void evaluateTrack(const Track& track, float time, float* x, float* y, float* z,
                   float* rotation) {
    const int count = std::min(track.keyCount, static_cast<int>(track.keys.size()));
    if (count < 1) {
        static const TrackKey identity = [] {
            TrackKey key;
            key.value[0] = 1;
            return key;
        }();
        writeKeyValue(identity, x, y, z, rotation);
        return;
    }
    const std::vector<TrackKey>& k = track.keys;
    if (count < 2) {
        writeKeyValue(k[0], x, y, z, rotation);
        return;
    }
    const int last = count - 1;
    if (track.cyclic != 0 || track.repeat != 0) {
        // A zero span gives NaN, which the clamp below turns into key 0.
        time = static_cast<float>(std::fmod(double{time}, double{k[last].time - k[0].time}) + k[0].time);
    }
    if (time < k[0].time || std::isnan(time)) {
        writeKeyValue(k[0], x, y, z, rotation);
        return;
    }
    if (time > k[last].time) {
        writeKeyValue(k[last], x, y, z, rotation);
        return;
    }
    int i = 0;
    while (i < last - 1 && !(time <= k[i + 1].time)) ++i;
    const TrackKey& a = k[i];
    const TrackKey& b = k[i + 1];
    const float u = (time - a.time) / (b.time - a.time);

    if (rotation == nullptr) {
        const float u2 = u * u, u3 = u2 * u;
        const float h1 = 2 * u3 - 3 * u2 + 1;
        const float h2 = -2 * u3 + 3 * u2;
        const float h3 = u3 - 2 * u2 + u;
        const float h4 = u3 - u2;
        float point[3];
        for (int c = 0; c < 3; ++c) {
            point[c] = h1 * a.value[c + 1] + h2 * b.value[c + 1] + h3 * a.outControl[c + 1] +
                       h4 * b.inControl[c + 1];
        }
        if (x != nullptr) *x = point[0];
        if (y != nullptr) *y = point[1];
        if (z != nullptr) *z = point[2];
        return;
    }

    // Whole turns between the keys' angles become spins; what is left decides
    // whether the rotation may take the short way. The arcs below run in the
    // direction of what is left, so the spins count as whole turns added in
    // that same direction whatever the sign of the angle; and an odd number
    // of turns flips the sign of the far quaternion, which the long way must
    // undo to keep its direction.
    const float delta = b.angle - a.angle;
    const double turns = delta / kTwoPi;
    const double spins = delta > 0 ? std::floor(turns) : std::ceil(turns);
    const float rest = static_cast<float>(delta - kTwoPi * spins);
    const bool shortest = std::fabs(rest) <= kPi;
    const auto interpolate = shortest ? slerpShortest : slerpDirect;
    const float extraTurns = static_cast<float>(std::fabs(spins));
    Quat to = quatFromArray(b.value);
    Quat toControl = quatFromArray(b.inControl);
    if (!shortest && std::fmod(extraTurns, 2.0f) == 1) {
        to = scaleQuat(to, -1);
        toControl = scaleQuat(toControl, -1);
    }
    const Quat qa = interpolate(quatFromArray(a.value), to, u, extraTurns);
    const Quat qb = interpolate(quatFromArray(a.outControl), toControl, u, extraTurns);
    const Quat q = interpolate(qa, qb, 2 * u * (1 - u), 0);
    quatToMatrix(q, rotation);
}

}  // namespace zo3

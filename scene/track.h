// Key-framed animation tracks: positions on a Kochanek-Bartels spline,
// rotations on a spherical cubic (squad).
#pragma once

#include <vector>

namespace zo3 {

struct TrackKey {
    // Rotation key: the unit quaternion (w, x, y, z). Position key: [0] is
    // unused, [1..3] the point.
    float value[4] = {0, 0, 0, 0};
    // Rotation key: incoming/outgoing control quaternions. Position key: [0]
    // unused, [1..3] the incoming/outgoing tangents.
    float inControl[4] = {0, 0, 0, 0};
    float outControl[4] = {0, 0, 0, 0};
    // Rotation key only: the angle-axis tuple.
    float angle = 0;
    float axis[3] = {0, 0, 0};
    float time = 0;
    float tension = 0;
    float continuity = 0;
    float bias = 0;
    float easeTo = 0;
    float easeFrom = 0;
};

struct Track {
    std::vector<TrackKey> keys;
    int keyCount = 0;
    int cyclic = 0;
    int repeat = 0;
};

// The two kinds that prepareTrack takes.
enum TrackKind { kPositionTrack = 0, kRotationTrack = 1 };

// A quaternion, scalar first. Not necessarily of unit length: the
// interpolators leave their results unnormalised.
struct Quat {
    float w = 0;
    float x = 0;
    float y = 0;
    float z = 0;
};

Quat quatFromArray(const float q[4]);
void quatToArray(const Quat& q, float out[4]);
float quatDot(const Quat& a, const Quat& b);
// Hamilton product: a ⊗ b.
Quat quatMultiply(const Quat& a, const Quat& b);

// The 3x3 rotation matrix m0..m8 (row-major) of q scaled to unit length; a
// zero quaternion gives the identity.
void quatToMatrix(const Quat& q, float m[9]);

// Spherical interpolation from a to b, adding `spins` whole turns of the
// rotation. slerpShortest takes the shorter of the two arcs between a and -b
// and b (the rotation turns at most half a turn); slerpDirect always takes
// the arc to b as given, which may be the long way round.
Quat slerpShortest(const Quat& a, const Quat& b, float t, float spins);
Quat slerpDirect(const Quat& a, const Quat& b, float t, float spins);

// The logarithm of a⁻¹ ⊗ b, as a pure quaternion (w = 0).
Quat quatLogRatio(const Quat& a, const Quat& b);

// Fills the tangents (kPositionTrack) or the control quaternions
// (kRotationTrack) of every key; a rotation track of three or more keys also
// becomes absolute.
// Nothing happens to tracks of fewer than two keys.
void prepareTrack(Track& track, TrackKind kind);

// The track's value at `time`: a position track writes x, y, z (pass a null
// rotation); a rotation track writes the 9-float matrix to rotation (pass null
// for x, y, z). A keyless track gives the origin or the identity.
void evaluateTrack(const Track& track, float time, float* x, float* y, float* z,
                   float* rotation);

}  // namespace zo3

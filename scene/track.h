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

}  // namespace zo3

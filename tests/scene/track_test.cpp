/*
 * Checks keyframe tracks, from the quaternion helpers up to evaluation at a given time. Keys are
 * built by hand, makeTrack puts them in a looping track and prepares it, and positionAt and
 * rotationAt evaluate the result. Preparation has to come first, since it computes the controls
 * and, for three or more rotation keys, turns relative rotations into absolute ones. Expected
 * values come from hand calculation, plain trigonometry or a second evaluation at the time a
 * looping track should wrap to.
 */
#include "scene/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zo3 {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Point {
    float x, y, z;
};

// value[0] keeps its default, since a position uses slots 1 to 3; a rotation uses all four, with w
// in slot 0.
TrackKey positionKey(float time, Point p) {
    TrackKey key;
    key.time = time;
    key.value[1] = p.x;
    key.value[2] = p.y;
    key.value[3] = p.z;
    return key;
}

// A rotation key as the reader leaves it: the negated angle and its quaternion.
TrackKey rotationKey(float time, float fileAngle, Point axis) {
    // A file angle of 1.0 about y gives angle -1.0, value[0] = cos(-0.5), about 0.878, and
    // value[2] = sin(-0.5), about -0.479. The axis must have unit length, or the quaternion will
    // not.
    TrackKey key;
    key.time = time;
    key.angle = -fileAngle;
    key.axis[0] = axis.x;
    key.axis[1] = axis.y;
    key.axis[2] = axis.z;
    const float half = key.angle / 2;
    key.value[0] = static_cast<float>(std::cos(double{half}));
    key.value[1] = static_cast<float>(std::sin(double{half}) * axis.x);
    key.value[2] = static_cast<float>(std::sin(double{half}) * axis.y);
    key.value[3] = static_cast<float>(std::sin(double{half}) * axis.z);
    return key;
}

// Starts the rotation tracks that have more than one key, so that later turns are measured from no
// rotation.
TrackKey identityKey(float time) {
    TrackKey key;
    key.time = time;
    key.value[0] = 1;
    return key;
}

// The count is read from track.keys because the parameter has been moved from. Tension and
// continuity must be set on the keys before this call, as preparation works them into the
// controls.
Track makeTrack(std::vector<TrackKey> keys, TrackKind kind) {
    Track track;
    track.keys = std::move(keys);
    track.keyCount = static_cast<int>(track.keys.size());
    track.cyclic = 1;
    track.repeat = 1;
    prepareTrack(track, kind);
    return track;
}

Point positionAt(const Track& track, float time) {
    Point p{};
    evaluateTrack(track, time, &p.x, &p.y, &p.z, nullptr);
    return p;
}

std::vector<float> rotationAt(const Track& track, float time) {
    std::vector<float> m(9);
    evaluateTrack(track, time, nullptr, nullptr, nullptr, m.data());
    return m;
}

std::vector<float> matrixOf(Quat q) {
    std::vector<float> m(9);
    quatToMatrix(q, m.data());
    return m;
}

// The matrix of a rotation by `angle` radians about a unit axis.
std::vector<float> rotationMatrix(double angle, Point axis) {
    // The angle is used as given, not negated, so a caller comparing with a file angle passes its
    // negative. A quarter turn about z gives {0.7071, 0, 0, 0.7071}.
    return matrixOf({static_cast<float>(std::cos(angle / 2)),
                     static_cast<float>(std::sin(angle / 2) * axis.x),
                     static_cast<float>(std::sin(angle / 2) * axis.y),
                     static_cast<float>(std::sin(angle / 2) * axis.z)});
}

void expectMatrixNear(const std::vector<float>& actual, const std::vector<float>& expected,
                      float tolerance = 1e-5f) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
    }
}

void expectPointEq(Point actual, Point expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

const std::vector<float> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(QuatToMatrix, IdentityZeroAndScaledQuaternions) {
    EXPECT_EQ(matrixOf({1, 0, 0, 0}), kIdentity);
    EXPECT_EQ(matrixOf({0, 0, 0, 0}), kIdentity);  // s = 1 keeps the zero quaternion harmless
    EXPECT_EQ(matrixOf({2, 0, 0, 0}), kIdentity);  // scaled to unit length
}

TEST(QuatToMatrix, QuarterTurnAboutZTakesXToYForRowVectors) {
    // The quaternion holds the half angle, so cos 45 and sin 45 make a turn of 90 degrees. The
    // first row is the image of x: (1, 0, 0) times the matrix is (0, 1, 0).
    const float h = static_cast<float>(std::sqrt(0.5));
    expectMatrixNear(matrixOf({h, 0, 0, h}), {0, 1, 0, -1, 0, 0, 0, 0, 1});
}

struct LogRatioCase {
    const char* name;
    Quat a, b;
    Quat expected;
};
void PrintTo(const LogRatioCase& c, std::ostream* os) { *os << c.name; }
class QuatLogRatioTest : public ::testing::TestWithParam<LogRatioCase> {};

// The length of the result is the half angle of the turn from a to b. RelativeToA goes from 90 to
// 180 degrees about z, so 90 remain and z is pi/4.
TEST_P(QuatLogRatioTest, GivesHalfAngleTimesAxis) {
    const LogRatioCase& c = GetParam();
    const Quat r = quatLogRatio(c.a, c.b);
    EXPECT_EQ(r.w, 0);
    EXPECT_NEAR(r.x, c.expected.x, 1e-6);
    EXPECT_NEAR(r.y, c.expected.y, 1e-6);
    EXPECT_NEAR(r.z, c.expected.z, 1e-6);
}

const float kH = static_cast<float>(std::sqrt(0.5));
// FacingApart has dot product -kH and a vector part of length kH, so the arctangent of -1 gives
// -pi/4, where a two-argument arctangent would give 3 pi/4.
INSTANTIATE_TEST_SUITE_P(
    Table, QuatLogRatioTest,
    ::testing::Values(
        LogRatioCase{"Same", {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}},
        LogRatioCase{"QuarterTurnZ", {1, 0, 0, 0}, {kH, 0, 0, kH}, {0, 0, 0, float(kPi / 4)}},
        LogRatioCase{"RelativeToA", {kH, 0, 0, kH}, {0, 0, 0, 1}, {0, 0, 0, float(kPi / 4)}},
        // d = 0 takes the float pi/2.
        LogRatioCase{"OrthogonalHalfTurn", {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 1.5707964f, 0, 0}},
        // A negative dot product makes the one-argument arctangent negative.
        LogRatioCase{"FacingApart", {1, 0, 0, 0}, {-kH, 0, kH, 0}, {0, 0, float(-kPi / 4), 0}}),
    [](const ::testing::TestParamInfo<LogRatioCase>& testInfo) { return testInfo.param.name; });

TEST(Slerp, NegativeDotTakesShortArcOrLongArc) {
    // b is a 200-degree turn about z; its dot product with the identity is negative.
    const double half = 100 * kPi / 180;
    const Quat a{1, 0, 0, 0};
    const Quat b{static_cast<float>(std::cos(half)), 0, 0, static_cast<float>(std::sin(half))};
    ASSERT_LT(quatDot(a, b), 0);

    // Shortest: 160 degrees the other way, half of it at t = 0.5.
    const Quat shortest = slerpShortest(a, b, 0.5f, 0);
    // Negating b leaves the same rotation with a half angle of -80 degrees. Half of that is -40,
    // so w is about 0.766 and z about -0.643.
    EXPECT_NEAR(shortest.w, std::cos(-40 * kPi / 180), 1e-6);
    EXPECT_NEAR(shortest.z, std::sin(-40 * kPi / 180), 1e-6);
    // Direct: along the 200 degrees, so 100 degrees at t = 0.5.
    const Quat direct = slerpDirect(a, b, 0.5f, 0);
    EXPECT_NEAR(direct.w, std::cos(50 * kPi / 180), 1e-6);
    EXPECT_NEAR(direct.z, std::sin(50 * kPi / 180), 1e-6);
    EXPECT_EQ(shortest.x, 0);
    EXPECT_EQ(direct.y, 0);
}

TEST(Slerp, NearlyEqualQuaternionsBlendLinearly) {
    const Quat a{1, 0, 0, 0};
    // Spherical weights would divide by a sine of 0 here, so plain weights of 0.75 and 0.25 are
    // expected. The direct form does not flip the negated quaternion and gives 0.5, which shows
    // that the blend is not rescaled.
    const Quat r = slerpShortest(a, a, 0.25f, 0);
    EXPECT_EQ(r.w, 1);
    const Quat negated{-1, 0, 0, 0};
    // slerpShortest flips the far one: still the identity, unnormalised blend.
    EXPECT_EQ(slerpShortest(a, negated, 0.25f, 0).w, 0.75f + 0.25f);
    EXPECT_EQ(slerpDirect(a, negated, 0.25f, 0).w, 0.75f - 0.25f);
}

TEST(EvaluateTrack, OneKeyTrackGivesItsKeyAtAnyTime) {
    const Track position = makeTrack({positionKey(5, {1, 2, 3})}, kPositionTrack);
    TrackKey turned = rotationKey(5, 1.0f, {0, 1, 0});
    const Track rotation = makeTrack({turned}, kRotationTrack);
    // One key spans no time, so wrapping would take a remainder by zero. The NaN entry shows that
    // the result does not depend on the time.
    for (float time : {-10.0f, 0.0f, 5.0f, 7.5f, 1e6f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(time);
        expectPointEq(positionAt(position, time), {1, 2, 3});
        EXPECT_EQ(rotationAt(rotation, time), matrixOf(quatFromArray(turned.value)));
    }
}

TEST(EvaluateTrack, TwoKeyPositionTrackIsAStraightLine) {
    const Track track =
        makeTrack({positionKey(0, {0, 0, 0}), positionKey(10, {10, 20, -30})}, kPositionTrack);
    // The fractions stop at 0.9 because 1.0 would be time 10, which wraps to key 0. With no
    // tension set, each tangent equals the whole step between the keys, which reduces the cubic to
    // a line.
    for (float u : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f}) {
        SCOPED_TRACE(u);
        const Point p = positionAt(track, 10 * u);
        EXPECT_NEAR(p.x, 10 * u, 1e-5);
        EXPECT_NEAR(p.y, 20 * u, 1e-5);
        EXPECT_NEAR(p.z, -30 * u, 1e-5);
    }
}

TEST(EvaluateTrack, TensionScalesTheTwoKeyTangents) {
    std::vector<TrackKey> keys = {positionKey(0, {0, 0, 0}), positionKey(10, {10, 0, 0})};
    keys[0].tension = 0.5f;
    keys[1].tension = 1;
    const Track track = makeTrack(keys, kPositionTrack);
    // A tangent is (1 - tension) times the step: 0.5 * 10 = 5 leaving key 0, and 0 * 10 = 0
    // arriving at key 1. The two outer controls belong to no segment and stay 0.
    EXPECT_EQ(track.keys[0].outControl[1], 5);
    EXPECT_EQ(track.keys[1].inControl[1], 0);
    EXPECT_EQ(track.keys[0].inControl[1], 0);
    EXPECT_EQ(track.keys[1].outControl[1], 0);
}

TEST(EvaluateTrack, WrapsTimeAroundTheSpan) {
    const Track track =
        makeTrack({positionKey(0, {0, 0, 0}), positionKey(100, {100, 50, 0})}, kPositionTrack);
    expectPointEq(positionAt(track, 150), positionAt(track, 50));
    // Time 100 is the last key's own, yet its remainder is 0, so a looping track returns key 0
    // there and not the last key.
    expectPointEq(positionAt(track, 100), {0, 0, 0});
    expectPointEq(positionAt(track, 230), positionAt(track, 30));
    // fmod keeps the sign: a negative time lands before key 0 and clamps to it.
    expectPointEq(positionAt(track, -30), {0, 0, 0});
}

TEST(EvaluateTrack, WithoutLoopFlagsClampsToTheEndKeys) {
    Track track =
        makeTrack({positionKey(0, {0, 0, 0}), positionKey(100, {100, 50, 0})}, kPositionTrack);
    // The flags are read at evaluation, so they can be changed after preparation without building
    // the track again.
    track.cyclic = 0;
    track.repeat = 0;
    expectPointEq(positionAt(track, 150), {100, 50, 0});
    expectPointEq(positionAt(track, -1), {0, 0, 0});
    track.repeat = 1;  // either flag wraps
    expectPointEq(positionAt(track, 150), positionAt(track, 50));
}

TEST(EvaluateTrack, WrapShiftsByTheFirstKeyTime) {
    Track looping =
        makeTrack({positionKey(20, {0, 0, 0}), positionKey(60, {40, 0, 0})}, kPositionTrack);
    // The copy has the same prepared controls and differs only in its flags, so it gives the
    // unshifted values at 50 and 30.
    Track once = looping;
    once.cyclic = 0;
    once.repeat = 0;
    // fmod(70, 40) + 20 = 50, and even a time inside the span moves:
    // fmod(50, 40) + 20 = 30.
    expectPointEq(positionAt(looping, 70), positionAt(once, 50));
    expectPointEq(positionAt(looping, 50), positionAt(once, 30));
}

TEST(EvaluateTrack, TimeOnAnInnerKeyGivesThatKey) {
    const Track position = makeTrack({positionKey(0, {0, 0, 0}), positionKey(10, {3, 4, 5}),
                                      positionKey(20, {9, 1, 2}), positionKey(30, {0, 7, 0})},
                                     kPositionTrack);
    expectPointEq(positionAt(position, 10), {3, 4, 5});
    expectPointEq(positionAt(position, 20), {9, 1, 2});

    const Track rotation = makeTrack({identityKey(0), rotationKey(10, 0.7f, {0, 0, 1}),
                                      rotationKey(20, 0.4f, {1, 0, 0})},
                                     kRotationTrack);
    // The expected matrix uses the prepared key, because preparation rewrites rotation values as
    // running products. The last key is left out, since its time wraps to key 0.
    EXPECT_EQ(rotationAt(rotation, 10), matrixOf(quatFromArray(rotation.keys[1].value)));
}

TEST(EvaluateTrack, EqualFirstAndLastTimesGiveKeyZero) {
    const Track position =
        makeTrack({positionKey(5, {1, 1, 1}), positionKey(5, {9, 9, 9})}, kPositionTrack);
    const Track rotation =
        makeTrack({identityKey(5), rotationKey(5, 2.0f, {0, 0, 1})}, kRotationTrack);
    // The span is 0, so there is no fraction to compute. Before, at and after the shared time the
    // result must be key 0.
    for (float time : {0.0f, 5.0f, 6.0f, 100.0f}) {
        SCOPED_TRACE(time);
        expectPointEq(positionAt(position, time), {1, 1, 1});
        EXPECT_EQ(rotationAt(rotation, time), kIdentity);
    }
}

struct TwoKeyRotationCase {
    const char* name;
    double fileDegrees;  // the second key's angle as stored in the file
    float u;
};
void PrintTo(const TwoKeyRotationCase& c, std::ostream* os) { *os << c.name; }
class TwoKeyRotationTest : public ::testing::TestWithParam<TwoKeyRotationCase> {};

// The track turns through the key's whole (negated) angle, proportionally to u.
TEST_P(TwoKeyRotationTest, TurnsThroughTheWholeAngle) {
    const TwoKeyRotationCase& c = GetParam();
    const Point axis{0, 0, 1};
    const float radians = static_cast<float>(c.fileDegrees * kPi / 180);
    const Track track =
        makeTrack({identityKey(0), rotationKey(30, radians, axis)}, kRotationTrack);
    expectMatrixNear(rotationAt(track, 30 * c.u), rotationMatrix(-radians * double{c.u}, axis));
}

// A quaternion cannot hold whole turns, so the angle kept beside it has to. Deg450Half expects
// -450 * 0.5 = -225 degrees, where the quaternion alone would look like a 90-degree turn and give
// -45. Deg270Half expects -135, where the short way round would give 45.
INSTANTIATE_TEST_SUITE_P(
    Table, TwoKeyRotationTest,
    ::testing::Values(TwoKeyRotationCase{"Deg270Half", 270, 0.5f},
                      TwoKeyRotationCase{"Deg270Third", 270, 1.0f / 3},
                      TwoKeyRotationCase{"Deg90Half", 90, 0.5f},
                      TwoKeyRotationCase{"Deg90Quarter", 90, 0.25f},
                      TwoKeyRotationCase{"MinusDeg270Half", -270, 0.5f},
                      // Whole turns add spins, in either direction, the short
                      // and the long way round.
                      TwoKeyRotationCase{"Deg450Half", 450, 0.5f},
                      TwoKeyRotationCase{"Deg450Quarter", 450, 0.25f},
                      TwoKeyRotationCase{"MinusDeg450Quarter", -450, 0.25f},
                      TwoKeyRotationCase{"Deg630Quarter", 630, 0.25f},
                      TwoKeyRotationCase{"MinusDeg630Quarter", -630, 0.25f},
                      TwoKeyRotationCase{"Deg990Tenth", 990, 0.1f},
                      TwoKeyRotationCase{"MinusDeg990Tenth", -990, 0.1f}),
    [](const ::testing::TestParamInfo<TwoKeyRotationCase>& testInfo) { return testInfo.param.name; });

struct TangentCase {
    const char* name;
    std::vector<TrackKey> keys;
    int key;
    Point in, out;
};
void PrintTo(const TangentCase& c, std::ostream* os) { *os << c.name; }
class PositionTangentTest : public ::testing::TestWithParam<TangentCase> {};

TEST_P(PositionTangentTest, MatchesHandWorkedValues) {
    const TangentCase& c = GetParam();
    const Track track = makeTrack(c.keys, kPositionTrack);
    const TrackKey& key = track.keys[c.key];
    EXPECT_NEAR(key.inControl[1], c.in.x, 1e-5);
    EXPECT_NEAR(key.inControl[2], c.in.y, 1e-5);
    EXPECT_NEAR(key.inControl[3], c.in.z, 1e-5);
    EXPECT_NEAR(key.outControl[1], c.out.x, 1e-5);
    EXPECT_NEAR(key.outControl[2], c.out.y, 1e-5);
    EXPECT_NEAR(key.outControl[3], c.out.z, 1e-5);
}

std::vector<TrackKey> threeKeys() {
    std::vector<TrackKey> keys = {positionKey(0, {0, 0, 0}), positionKey(10, {10, 0, 0}),
                                  positionKey(30, {10, 20, 0})};
    // Coming in, x is 1/3 * 0.5 * 10 = 5/3 and y is 1/3 * 1.5 * 20 = 10. Going out, x is 2/3 * 1.5
    // * 10 = 10 and y is 2/3 * 0.5 * 20 = 20/3.
    keys[1].continuity = 0.5f;
    return keys;
}

// Key 2 has a gap of 10 before it and 20 after, so h = 1/3 and g = 2/3. Its steps (0, 10, 0) and
// (-10, 0, 0) add up to (-10, 10, 0), which gives (-10/3, 10/3, 0) in and (-20/3, 20/3, 0) out.
std::vector<TrackKey> fourKeys() {
    return {positionKey(0, {0, 0, 0}), positionKey(10, {10, 0, 0}), positionKey(20, {10, 10, 0}),
            positionKey(40, {0, 10, 0})};
}

// Key 1 of threeKeys: h = 1/3, g = 2/3, back = (10,0,0), ahead = (0,20,0);
// continuity 0.5 weighs them 0.5 and 1.5 coming in, 1.5 and 0.5 going out.
// The end keys take key 1 on both sides of the cycle: back and ahead cancel.
// fourKeys' end keys see key 2 before and key 1 after, with the last key's
// time (40) added across the wrap: h = 2/3, g = 1/3 for both.
INSTANTIATE_TEST_SUITE_P(
    Table, PositionTangentTest,
    ::testing::Values(
        TangentCase{"ThreeKeysMiddle", threeKeys(), 1, {5.0f / 3, 10, 0}, {10, 20.0f / 3, 0}},
        TangentCase{"ThreeKeysFirst", threeKeys(), 0, {0, 0, 0}, {0, 0, 0}},
        TangentCase{"ThreeKeysLast", threeKeys(), 2, {0, 0, 0}, {0, 0, 0}},
        TangentCase{"FourKeysFirstAcrossWrap", fourKeys(), 0, {0, -20.0f / 3, 0},
                    {0, -10.0f / 3, 0}},
        TangentCase{"FourKeysSecond", fourKeys(), 1, {5, 5, 0}, {5, 5, 0}},
        TangentCase{"FourKeysThird", fourKeys(), 2, {-10.0f / 3, 10.0f / 3, 0},
                    {-20.0f / 3, 20.0f / 3, 0}},
        TangentCase{"FourKeysLastAcrossWrap", fourKeys(), 3, {0, -20.0f / 3, 0},
                    {0, -10.0f / 3, 0}}),
    [](const ::testing::TestParamInfo<TangentCase>& testInfo) { return testInfo.param.name; });

TEST(PrepareTrack, RotationKeysBecomeAbsoluteWithSquadControls) {
    // Two relative turns about z: 90 then 30 degrees (file angles are negated).
    const float quarter = static_cast<float>(-kPi / 2), twelfth = static_cast<float>(-kPi / 6);
    const Track track = makeTrack({identityKey(0), rotationKey(10, quarter, {0, 0, 1}),
                                   rotationKey(20, twelfth, {0, 0, 1})},
                                  kRotationTrack);
    const TrackKey& k1 = track.keys[1];
    const TrackKey& k2 = track.keys[2];
    // Key 2 now holds both turns together, 120 degrees, and the quaternion stores half of that:
    // cos 60 = 0.5 and sin 60, about 0.866.
    EXPECT_NEAR(k2.value[0], std::cos(120 * kPi / 360), 1e-6);
    EXPECT_NEAR(k2.value[3], std::sin(120 * kPi / 360), 1e-6);
    for (const TrackKey& key : track.keys) {
        EXPECT_EQ(key.angle, 0);
        EXPECT_EQ(key.axis[2], 0);
    }
    // Equal spacing: both controls are the key turned by (gp - gn) / 4, with
    // gp = pi/4 and gn = pi/12 about z: a half angle of pi/4 + pi/24.
    const double half = kPi / 4 + kPi / 24;
    // In degrees, gp is 45 and gn is 15, so each control lies 30 / 4 = 7.5 past the key's half
    // angle of 45, at 52.5.
    for (const float* control : {k1.inControl, k1.outControl}) {
        EXPECT_NEAR(control[0], std::cos(half), 1e-6);
        EXPECT_NEAR(control[3], std::sin(half), 1e-6);
        EXPECT_EQ(control[1], 0);
    }
    // End keys: both controls are the key itself.
    for (int i : {0, 2}) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(track.keys[i].inControl[c], track.keys[i].value[c], 1e-6);
            EXPECT_NEAR(track.keys[i].outControl[c], track.keys[i].value[c], 1e-6);
        }
    }
    // Halfway through the second segment: the keys give a half angle of
    // 52.5 degrees, the controls (52.5 and 60) give 56.25, and their blend
    // 54.375, a turn of 108.75 degrees.
    expectMatrixNear(rotationAt(track, 15), rotationMatrix(108.75 * kPi / 180, {0, 0, 1}));
}

TEST(PrepareTrack, TwoKeyRotationTrackKeepsValuesAndTuples) {
    const TrackKey second = rotationKey(10, 1.25f, {0, 1, 0});
    const Track track = makeTrack({identityKey(0), second}, kRotationTrack);
    // With two keys nothing is chained, and the angle and axis must survive, because evaluation
    // needs them for turns the quaternion cannot express. The controls facing the only segment are
    // plain copies of the key values.
    EXPECT_EQ(track.keys[1].angle, -1.25f);
    EXPECT_EQ(track.keys[1].axis[1], 1);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(track.keys[1].value[c], second.value[c]);
        EXPECT_EQ(track.keys[1].inControl[c], second.value[c]);
        EXPECT_EQ(track.keys[0].outControl[c], track.keys[0].value[c]);
    }
}

}  // namespace
}  // namespace zo3

/*
 * Exercises the vector arithmetic, the angle functions and the face stack, mostly against exact
 * float values rather than tolerances, so a change in rounding shows up as a failure. The angle
 * cases sit in a table whose pairs run once in three dimensions and once with z dropped. The stack
 * test needs no real mesh, because it only compares pointers.
 */
#include "mesh/face_list.h"
#include "mesh/vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace zo3 {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Vec2, EqualsTreatsNegativeZeroAsZeroAndNaNAsUnequal) {
    EXPECT_TRUE(equals(Vec2{0, 0}, Vec2{-0.0f, 0}));
    EXPECT_TRUE(equals(Vec2{1, -0.0f}, Vec2{1, 0}));
    // Both sides hold the same bits, so a bytewise comparison would wrongly call them equal.
    EXPECT_FALSE(equals(Vec2{kNaN, 0}, Vec2{kNaN, 0}));
    EXPECT_FALSE(equals(Vec2{1, kNaN}, Vec2{1, 2}));
    EXPECT_FALSE(equals(Vec3{0, 0, kNaN}, Vec3{0, 0, kNaN}));
}

TEST(Vec2, OperationsRoundEachResultToFloat) {
    Vec2 a{3, 4};
    EXPECT_EQ(length(a), 5.0f);
    EXPECT_EQ(squaredLength(a), 25.0f);
    EXPECT_TRUE(equals(normalized(a), Vec2{0.6f, 0.8f}));
    EXPECT_TRUE(equals(perpendicularCW(a), Vec2{4, -3}));
    EXPECT_TRUE(equals(perpendicularCCW(a), Vec2{-4, 3}));
    EXPECT_GT(cross(Vec2{1, 0}, Vec2{0, 1}), 0.0f);  // counter-clockwise
    // add changes its first operand in place and returns it, so the checks below start from (4,
    // 5): doubled to (8, 10), then divided by 4 to (2, 2.5).
    EXPECT_EQ(&add(a, Vec2{1, 1}), &a);
    EXPECT_TRUE(equals(a, Vec2{4, 5}));
    EXPECT_TRUE(equals(divide(scale(a, 2), 4), Vec2{2, 2.5f}));
    // 0.1 + 0.2 in float, not in double.
    EXPECT_EQ(plus(Vec2{0.1f, 0}, Vec2{0.2f, 0}).u, 0.1f + 0.2f);
}

TEST(Vec, NormalizedZeroVectorIsNaN) {
    const Vec2 n = normalized(Vec2{0, 0});
    EXPECT_TRUE(std::isnan(n.u) && std::isnan(n.v));
    EXPECT_TRUE(std::isnan(normalized(Vec3{0, 0, 0}).x));
}

struct AngleCase {
    const char* name;
    Vec3 a;
    Vec3 b;
    float expected;
};
void PrintTo(const AngleCase& c, std::ostream* os) { *os << c.name; }

class UnitAngleTest : public ::testing::TestWithParam<AngleCase> {};

TEST_P(UnitAngleTest, ChordFormToSinglePrecision) {
    const AngleCase& c = GetParam();
    EXPECT_EQ(unitAngle(c.a, c.b), c.expected);
    // Dropping z keeps the angle only because every case in the table has z = 0.
    EXPECT_EQ(unitAngle(Vec2{c.a.x, c.a.y}, Vec2{c.b.x, c.b.y}), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnitAngleTest,
    ::testing::Values(AngleCase{"Equal", {2, 0, 0}, {5, 0, 0}, 0.0f},
                      AngleCase{"EqualOblique", {3, 4, 0}, {6, 8, 0}, 0.0f},
                      AngleCase{"Perpendicular", {1, 0, 0}, {0, 3, 0},
                                static_cast<float>(std::numbers::pi / 2)},
                      AngleCase{"Opposite", {1, 0, 0}, {-2, 0, 0},
                                static_cast<float>(std::numbers::pi)}),
    [](const ::testing::TestParamInfo<AngleCase>& testInfo) { return testInfo.param.name; });

TEST(ChordAngle, ChordsRoundedPastTheDiameterStillGivePi) {
    EXPECT_EQ(chordAngle(4.0f), static_cast<float>(std::numbers::pi));
    // The argument is the squared chord between unit vectors: 2 for a right angle, 4 for opposite
    // ones. Rounding can push it just past 4, where half its root leaves the domain of arcsine.
    EXPECT_EQ(chordAngle(std::nextafter(4.0f, 5.0f)), static_cast<float>(std::numbers::pi));
    EXPECT_EQ(chordAngle(0.0f), 0.0f);
    EXPECT_EQ(chordAngle(2.0f), static_cast<float>(std::numbers::pi / 2));
}

TEST(FaceStack, GrowsAtItsNinthEntryAndKeepsOrder) {
    MeshFace* faces[9];
    // Made-up addresses 8, 16 up to 72 serve as distinct non-null pointers and must not be
    // dereferenced.
    for (int i = 0; i < 9; ++i) faces[i] = reinterpret_cast<MeshFace*>(static_cast<std::uintptr_t>(8 * (i + 1)));
    FaceStack stack;
    EXPECT_EQ(stack.capacity(), 8);
    for (int i = 0; i < 8; ++i) stack.push(faces[i]);
    EXPECT_EQ(stack.capacity(), 8);
    stack.push(faces[8]);
    EXPECT_EQ(stack.capacity(), 16);
    ASSERT_EQ(stack.count(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(stack[i], faces[i]);
    EXPECT_EQ(stack.pop(), faces[8]);
    EXPECT_EQ(stack.pop(), faces[7]);
    EXPECT_EQ(stack.count(), 7);
}

}  // namespace
}  // namespace zo3

/*
 * Checks pictures from script expression to window coordinates. drawOut loads a small program,
 * runs it in feedback mode and returns the primitives, which the helpers compare with expected
 * vertices; ellipses arrive as triangles and are first joined back into an outline. Other tests
 * read real pixels, draw a cloned tree directly, or need no context because they look only at
 * matrix products and the textual description of a tree.
 */
#include "gl_capture.h"

#include "script/program.h"
#include "script/variables.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

namespace zo3 {
namespace {

using test::captureFeedback;
using test::Primitive;
using test::PrimitiveKind;

class PictureDrawing : public test::ScriptGlTest {
protected:
    // Invokes a program that assigns out from the given expression and
    // captures what it draws on an 800 x 600 frame.
    std::vector<Primitive> drawOut(const std::string& expression) {
        // q and r are declared but not assigned, so an expression can use them as empty pictures.
        const std::unique_ptr<ScriptProgram> program = loadScriptProgramText(
            "{ picture q, r; out = " + expression + "; }");
        return captureFeedback([&] { runScriptProgram(*program, kWidth, kHeight, 1, 0); });
    }
};

// Window coordinates pass through several single-precision transforms, so they are compared to
// within 0.002 of a pixel instead of exactly.
constexpr float kTolerance = 2e-3f;

void expectVertices(const Primitive& p, const std::vector<Vertex>& expected) {
    // The loop below indexes both lists by the expected size, so a count mismatch has to end the
    // helper here. ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(p.vertices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(p.vertices[i].x, expected[i].x, kTolerance) << "vertex " << i;
        EXPECT_NEAR(p.vertices[i].y, expected[i].y, kTolerance) << "vertex " << i;
    }
}

// Mesa hands a polygon to feedback as a fan of triangles, each ending with the
// polygon's first vertex (the provoking one): rebuild the polygon's vertices
// in order, or fail when the triangles do not form such a fan.
std::vector<Vertex> fanOutline(const std::vector<Primitive>& drawn) {
    std::vector<Vertex> outline;
    if (drawn.empty()) return outline;
    const Vertex first = drawn[0].vertices.back();
    outline.push_back(first);
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const Primitive& t = drawn[i];
        EXPECT_EQ(t.kind, PrimitiveKind::Polygon);
        if (t.vertices.size() != 3) {
            ADD_FAILURE() << "not a triangle";
            return {};
        }
        EXPECT_EQ(t.vertices[2].x, first.x);
        EXPECT_EQ(t.vertices[2].y, first.y);
        // For a polygon v0 to v3 the triangles are (v1, v2, v0) and (v2, v3, v0). The first adds
        // v1 and v2 behind v0; each later one must start at the vertex added last and brings one
        // new vertex, here v3.
        if (i == 0) outline.push_back(t.vertices[0]);
        else {
            EXPECT_EQ(t.vertices[0].x, outline.back().x);
            EXPECT_EQ(t.vertices[0].y, outline.back().y);
        }
        outline.push_back(t.vertices[1]);
    }
    return outline;
}

void expectOutline(const std::vector<Primitive>& drawn, const std::vector<Vertex>& expected) {
    expectVertices(Primitive{PrimitiveKind::Polygon, fanOutline(drawn)}, expected);
}

// The 16 vertices of an axis-aligned ellipse in the output.
std::vector<Vertex> ellipseVertices(Vertex centre, float a, float b) {
    std::vector<Vertex> vertices;
    for (int k = 0; k < 16; ++k) {
        const double theta = k * 0.39269908169875;
        const double s = std::sin(theta);
        // Polar form of the ellipse, measured from its centre. With a = 30 and b = 10, angle 0
        // gives 300 / 10 = 30 and angle 90 gives 300 / sqrt(100 + 800) = 10. The vertices are
        // therefore spaced by equal true angles, not by equal steps of the usual cos, sin
        // parameter.
        const double r = a * b / std::sqrt(b * b + (a * a - b * b) * s * s);
        vertices.push_back({static_cast<float>(centre.x + r * std::cos(theta)),
                            static_cast<float>(centre.y + r * s)});
    }
    return vertices;
}

TEST_F(PictureDrawing, FaceCoversTheLowerLeftHalf) {
    const std::vector<Primitive> drawn = drawOut("[[0,0],[800,0],[0,600]]");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].kind, PrimitiveKind::Polygon);
    expectVertices(drawn[0], {{0, 0}, {800, 0}, {0, 600}});

    // Feedback mode rasterizes nothing, so the picture is run again in normal mode to get pixels.
    const std::unique_ptr<ScriptProgram> program =
        loadScriptProgramText("{ out = [[0,0],[800,0],[0,600]]; }");
    runScriptProgram(*program, kWidth, kHeight, 1, 0);
    int lit = 0;
    const std::vector<std::uint8_t> pixels = context->readPixelsBottomUp();
    for (std::size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] == 255;
    // The triangle covers half the frame, 240000 pixels; the margin of 800 allows for the pixels
    // along the diagonal edge.
    EXPECT_NEAR(lit, kWidth * kHeight / 2, kWidth);
    EXPECT_EQ(context->pixel(5, 5), 0xffffffffu);
    // This pixel and the next lie just on either side of the diagonal: 395/800 + 295/600 is about
    // 0.985, below 1, while 405/800 + 305/600 is about 1.015.
    EXPECT_EQ(context->pixel(395, 295), 0xffffffffu);
    EXPECT_EQ(context->pixel(405, 305) & 0xffffff00u, 0u);
    EXPECT_EQ(context->pixel(795, 595) & 0xffffff00u, 0u);
}

TEST_F(PictureDrawing, RotationIsCounterClockwise) {
    // Corners (0,0), (0,100), (-100,0), moved into the frame by (200, 200).
    const std::vector<Primitive> drawn = drawOut("([[0,0],[100,0],[0,100]] @ 90) + [200, 200]");
    ASSERT_EQ(drawn.size(), 1u);
    // A clockwise turn would put the second corner at (200, 100) instead.
    expectVertices(drawn[0], {{200, 200}, {200, 300}, {100, 200}});
}

TEST_F(PictureDrawing, EllipseHasSixteenVertices) {
    const std::vector<Primitive> drawn = drawOut("[[30, 10]] + [100, 100]");
    EXPECT_EQ(drawn.size(), 14u);  // a fan of 16 vertices
    expectOutline(drawn, ellipseVertices({100, 100}, 30, 10));
}

TEST_F(PictureDrawing, RotatedEllipseMovesButStaysAxisAligned) {
    const std::vector<Primitive> drawn =
        drawOut("(([[30, 10]] + [100, 100]) @ 90) + [300, 0]");
    const std::vector<Vertex> outline = fanOutline(drawn);
    ASSERT_EQ(outline.size(), 16u);
    // Centred at (-100, 100) + (300, 0); the semi-axes may lose a unit each.
    const Vertex right = outline[0];
    // Vertices are 22.5 degrees apart starting from the right, so index 4 is the one at 90
    // degrees.
    const Vertex top = outline[4];
    EXPECT_NEAR(right.y, 100, kTolerance);
    // The centre ends at (200, 100) and the horizontal semi-axis is still 30, giving 230. Had the
    // shape turned as well, the right end would be at 210. 229 is accepted because an axis that
    // rounding leaves just under 30 truncates to 29.
    EXPECT_TRUE(std::fabs(right.x - 230) < kTolerance || std::fabs(right.x - 229) < kTolerance)
        << right.x;
    EXPECT_TRUE(std::fabs(top.y - 110) < kTolerance || std::fabs(top.y - 109) < kTolerance)
        << top.y;
    EXPECT_NEAR(top.x, 200, kTolerance);
}

TEST_F(PictureDrawing, EllipseAxesAreTruncated) {
    expectOutline(drawOut("[[3.7, 3.7]] + [50, 50]"), ellipseVertices({50, 50}, 3, 3));
}

TEST_F(PictureDrawing, EllipseWithAZeroAxisDrawsNothing) {
    // 0.9 truncates to 0, so this counts as a zero axis just like the plain 0 below.
    EXPECT_TRUE(drawOut("[[0.9, 5]] + [50, 50]").empty());
    EXPECT_TRUE(drawOut("[[5, 0]] + [50, 50]").empty());
}

TEST_F(PictureDrawing, ScaleOfATranslate) {
    // The inner transform acts first: centre (200, 50), horizontal semi-axis 10.
    expectOutline(drawOut("([[5,5]] + [100, 50]) * [2, 1]"), ellipseVertices({200, 50}, 10, 5));
}

TEST_F(PictureDrawing, ScaledLine) {
    const std::vector<Primitive> drawn = drawOut("[[0,0],[10,10]] * [2, 3] + [100, 100]");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].kind, PrimitiveKind::Line);
    expectVertices(drawn[0], {{100, 100}, {120, 130}});
}

TEST_F(PictureDrawing, DivideAndMinus) {
    const std::vector<Primitive> drawn = drawOut("[[0,0],[40,40]] / [2, 4] - [-100, -100]");
    ASSERT_EQ(drawn.size(), 1u);
    // (40, 40) divided by (2, 4) is (20, 10), and subtracting (-100, -100) adds 100 to both
    // coordinates.
    expectVertices(drawn[0], {{100, 100}, {120, 110}});
}

TEST_F(PictureDrawing, ConnectDrawsFirstThenSecond) {
    const std::vector<Primitive> drawn =
        drawOut("[[10,10],[20,20]] + [[30,30],[40,40],[30,40]]");
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].kind, PrimitiveKind::Line);
    EXPECT_EQ(drawn[1].kind, PrimitiveKind::Polygon);
}

TEST_F(PictureDrawing, EmptyPicturesDrawNothing) {
    EXPECT_TRUE(drawOut("q + r").empty());
    EXPECT_TRUE(drawOut("(q + [1, 1]) * [2, 2] @ 30").empty());
}

TEST_F(PictureDrawing, ClonesDrawAlikeAndShareNothing) {
    // Every element kind, nested.
    const std::unique_ptr<ScriptProgram> program = loadScriptProgramText(
        "{ out = (([[0,0],[50,0],[0,50]] + [[0,0],[20,30]] + [[20, 10]]) @ 30 * [2, 1.5]"
        " + [300, 200]) / [1, 1]; }");
    const auto& original = *program->out->value;
    auto drawnBy = [](const Picture& picture) {
        return captureFeedback([&] { picture.draw(Matrix3::identity()); });
    };
    // The invocation leaves the pixel transform in place for direct draws.
    const std::unique_ptr<ScriptProgram> empty = loadScriptProgramText("{ }");
    runScriptProgram(*empty, kWidth, kHeight, 1, 0);
    const std::vector<Primitive> before = drawnBy(original);
    ASSERT_EQ(before.size(), 1u + 1u + 14u);  // triangle, line, ellipse fan

    const long live = Picture::liveCount();
    PicturePtr copy = original.clone();
    // Three shapes, two Connect nodes joining them, and four transforms: the rotation, the two
    // scalings (division is one) and the translation.
    EXPECT_EQ(Picture::liveCount(), live + 9);  // all 9 elements copied
    // This frees the tree that original refers to, so original must not be used from here on. If
    // the copy still pointed into that tree, the drawing below would expose it.
    program->out->setPicture(nullptr);  // the original is gone
    const std::vector<Primitive> after = drawnBy(*copy);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].kind, before[i].kind);
        ASSERT_EQ(after[i].vertices.size(), before[i].vertices.size());
        for (std::size_t k = 0; k < before[i].vertices.size(); ++k) {
            EXPECT_EQ(after[i].vertices[k].x, before[i].vertices[k].x);
            EXPECT_EQ(after[i].vertices[k].y, before[i].vertices[k].y);
        }
    }
}

TEST(Matrix3, ProductMapsByTheLeftFirst) {
    Matrix3 scale;
    scale.m[0][0] = 2;
    scale.m[1][1] = 3;
    Matrix3 move;
    move.m[2][0] = 10;
    move.m[2][1] = 20;
    // Points act as row vectors, with the translation in the third row. (1, 1) is scaled to (2, 3)
    // and then moved to (12, 23); in the other order it moves to (11, 21) first and is scaled to
    // (22, 63).
    const Vertex p = multiply(scale, move).map({1, 1});
    EXPECT_EQ(p.x, 12.0f);
    EXPECT_EQ(p.y, 23.0f);
    const Vertex q = multiply(move, scale).map({1, 1});
    EXPECT_EQ(q.x, 22.0f);
    EXPECT_EQ(q.y, 63.0f);
}

TEST(PictureDescription, TreesInAuthorsNotation) {
    const Connect tree(
        std::make_unique<Scale>(
            std::make_unique<Rotate>(
                std::make_unique<Translate>(std::make_unique<Elipse>(Vertex{1.5f, 2}), 3, -4),
                45),
            0.1f, 2),
        std::make_unique<Connect>(
            std::make_unique<Face>(Vertex{0, 0}, Vertex{1, 0}, Vertex{0, 1}),
            std::make_unique<Line>(Vertex{0, 0}, Vertex{1e10f, 0.5f})));
    // Numbers show up to nine significant digits, so 0.1f appears as 0.100000001 while 2 stays
    // short. A transform lists its own numbers before its child, and a missing child reads
    // "empty".
    EXPECT_EQ(describePicture(&tree),
              "Connect(Scale(0.100000001, 2, Rotate(45, Translate(3, -4, Elipse(1.5, 2)))), "
              "Connect(Face((0, 0), (1, 0), (0, 1)), Line((0, 0), (1e+10, 0.5))))");
    EXPECT_EQ(describePicture(nullptr), "empty");
    const Scale hollow(nullptr, 1, 1);
    EXPECT_EQ(describePicture(&hollow), "Scale(1, 1, empty)");
}

}  // namespace
}  // namespace zo3

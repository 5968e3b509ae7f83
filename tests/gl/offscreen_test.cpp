#include "gl/offscreen.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

namespace zo3 {
namespace {

TEST(OffscreenContext, DrawsAPerspectiveTriangleThatReadsBack) {
    std::string error;
    auto context = OffscreenContext::create(64, 48, &error);
    ASSERT_NE(context, nullptr) << error;

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(90.0, 64.0 / 48.0, 0.1, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // At distance 1 with a 90-degree field of view the frame spans y in
    // [-1, 1]: this triangle fills the left half and leaves the right corner.
    glBegin(GL_TRIANGLES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(-2.0f, -2.0f, -1.0f);
    glVertex3f(0.0f, -2.0f, -1.0f);
    glVertex3f(-2.0f, 2.0f, -1.0f);
    glEnd();

    EXPECT_EQ(context->pixel(4, 24), 0xff0000ffu);    // left, inside
    EXPECT_EQ(context->pixel(60, 44), 0x000000ffu);   // upper right, outside
    const std::vector<std::uint8_t> top = context->readPixelsTopDown();
    ASSERT_EQ(top.size(), 64u * 48u * 4u);
    // Top row first: the bottom-left pixel (4, 0) is in the last row, the
    // top-left one (4, 47), outside the triangle, in the first.
    const std::size_t lastRow = 47u * 64u * 4u;
    EXPECT_EQ(top[lastRow + 4 * 4 + 0], 255);
    EXPECT_EQ(top[4 * 4 + 0], 0);
}

TEST(OffscreenContext, RefusesAnEmptySize) {
    std::string error;
    EXPECT_EQ(OffscreenContext::create(0, 10, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zo3

/*
 * Creates one offscreen context for a whole suite, checks and clears it before each test, and
 * turns a drawing callback into a list of primitives. captureFeedback needs that context to be
 * current: it switches the GL render mode, lets the callback draw, then decodes the stream of
 * floats GL has recorded.
 */
#include "gl_capture.h"

#include <GL/gl.h>

namespace zo3::test {

std::unique_ptr<OffscreenContext> ScriptGlTest::context;

void ScriptGlTest::SetUpTestSuite() {
    std::string error;
    context = OffscreenContext::create(kWidth, kHeight, &error);
    ASSERT_NE(context, nullptr) << error;
}

void ScriptGlTest::TearDownTestSuite() { context.reset(); }

void ScriptGlTest::SetUp() {
    ASSERT_NE(context, nullptr);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

std::vector<Primitive> captureFeedback(const std::function<void()>& draw) {
    std::vector<GLfloat> buffer(1 << 20);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_2D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);
    std::vector<Primitive> primitives;
    EXPECT_GE(used, 0) << "feedback buffer overflow";
    auto vertexAt = [&](GLint i) { return Vertex{buffer[i], buffer[i + 1]}; };
    // Each record is a token followed by its data, and i must end up on the next token. A triangle
    // takes 8 floats (token, count 3, three x, y pairs) and a line takes 5. On overflow used is
    // negative, so the loop is skipped and the list stays empty.
    for (GLint i = 0; i < used;) {
        const GLint token = static_cast<GLint>(buffer[i++]);
        Primitive p{PrimitiveKind::Other, {}};
        int count = 0;
        switch (token) {
            case GL_POLYGON_TOKEN:
                p.kind = PrimitiveKind::Polygon;
                count = static_cast<int>(buffer[i++]);
                break;
            case GL_LINE_TOKEN:
            case GL_LINE_RESET_TOKEN:
                p.kind = PrimitiveKind::Line;
                count = 2;
                break;
            case GL_POINT_TOKEN:
                p.kind = PrimitiveKind::Point;
                count = 1;
                break;
            case GL_PASS_THROUGH_TOKEN: ++i; continue;
            default: count = 1; break;  // bitmap and pixel tokens carry one vertex
        }
        for (int k = 0; k < count; ++k, i += 2) p.vertices.push_back(vertexAt(i));
        primitives.push_back(std::move(p));
    }
    return primitives;
}

}  // namespace zo3::test

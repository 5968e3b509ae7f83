#include "show/warm_up.h"

#include "mesh/prepared_draw.h"
#include "mesh/render_frame.h"
#include "mesh/scene_set.h"
#include "resources/png_image.h"
#include "script/program.h"
#include "show/show.h"

#include <GL/gl.h>

namespace zo3 {
namespace {

// The state runScriptProgram draws a picture in, with a triangle, a line and
// a polygon in black: under that blend black leaves the pixels as they are.
void drawOverlaySample(float width, float height) {
    beginPictureDrawing(width, height);
    glColor3f(0, 0, 0);
    glBegin(GL_TRIANGLES);
    glVertex2f(10, 10);
    glVertex2f(30, 10);
    glVertex2f(10, 30);
    glEnd();
    glBegin(GL_LINES);
    glVertex2f(10, 40);
    glVertex2f(30, 45);
    glEnd();
    glBegin(GL_POLYGON);
    glVertex2f(40, 10);
    glVertex2f(60, 10);
    glVertex2f(60, 30);
    glVertex2f(50, 35);
    glVertex2f(40, 30);
    glEnd();
    glDisable(GL_BLEND);
}

}  // namespace

void warmUpDrawing() {
    const ShowContent& content = showRun().content;
    if (content.width == 0 || content.height == 0) return;
    const float width = static_cast<float>(content.width);
    const float height = static_cast<float>(content.height);
    float levels[kMaxLights];
    for (float& level : levels) level = 1.0f;
    // The driver's code depends on the state, not on the size drawn: a small
    // corner of the frame keeps this quick.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glViewport(viewport[0], viewport[1], 16, 16);
    auto drawPictures = [&] {
        for (const auto& picture : content.pictures) {
            if (picture == nullptr) continue;
            for (bool blended : {false, true}) {
                drawPicture(*picture, 0, 0.0f, 16, 16, 0.0f, blended, content.width,
                            content.height);
            }
        }
    };
    // Nor on the number of triangles: one per object gives the scene's state.
    // (The arrays' buffer objects are filled all the same, before the show.)
    DrawSettings& settings = drawSettings();
    const bool firstTriangleOnly = settings.firstTriangleOnly;
    settings.firstTriangleOnly = true;
    for (int slot = 0; slot < kSceneSlotCount; ++slot) {
        if (sceneRun().slots[slot].scene == nullptr) continue;
        // A picture's state follows the scene's shading or the overlay's.
        renderSceneFrame(slot, 0, 0.0f, 0.0f, width / height, kSceneFieldOfView, levels);
        drawPictures();
        drawOverlaySample(width, height);
        drawPictures();
    }
    settings.firstTriangleOnly = firstTriangleOnly;
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
}

}  // namespace zo3

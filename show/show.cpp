/*
 * Loads the show's content, starts the music and draws the frames. setUpDemo opens the music,
 * loads programs, scene sets and pictures into the one ShowRun, and starts the clock last. From
 * then on runFrame reads the music position and the time, advances the timeline with them, and has
 * the resulting plan drawn by drawFrame: the scene, then a script program's overlay, then the
 * pictures. Content must be loaded before a frame is drawn, because drawFrame follows the plan's
 * picture indexes without checking for null.
 */
#include "show/show.h"

#include "resources/archive.h"
#include "resources/data_error.h"
#include "resources/texture.h"
#include "mesh/prepared_draw.h"
#include "mesh/render_frame.h"
#include "mesh/scene_set.h"
#include "script/error.h"
#include "script/program.h"
#include "shell/clock.h"
#include "shell/program_dir.h"
#include "show/music.h"
#include "show/warm_up.h"

#include <GL/gl.h>

#include <cstdio>

namespace zo3 {
namespace {

// An empty directory gives the bare name, which is then looked up in the current directory; "data"
// and "data/" both give "data/zo3.dat".
std::string joinPath(const std::string& directory, const char* name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

}  // namespace

ShowContent::ShowContent() = default;
ShowContent::~ShowContent() = default;

// Built on the first call and handed out by reference, so that loading, planning, drawing and
// skipFrame work on the same timeline and jitter.
ShowRun& showRun() {
    static ShowRun run;
    return run;
}

std::vector<SceneSetRequest> sceneSetRequests() {
    std::vector<SceneSetRequest> requests;
    for (const StatePlan& set : kSceneSets) {
        requests.push_back({set.slot, set.lightCount, set.name});
    }
    return requests;
}

void loadShowContent(const std::string& directory, std::uint32_t width, std::uint32_t height,
                     float meshThreshold) {
    ShowRun& run = showRun();
    ShowContent& content = run.content;

    // A missing archive is not fatal here: the picture loads below then find
    // no entries and say so.
    const std::string archiveFile = joinPath(directory, "zo3.dat");
    const bool archiveOpen = openArchive(archiveFile);

    content.width = width;
    content.height = height;
    run.timeline = TimelineState{};

    const std::string scriptFile = joinPath(directory, "zo3.plg");
    for (int i = 0; i < kProgramCount; ++i) {
        // A program that fails to load does not stop the loop; its status stays with it for
        // unloadedPrograms to report.
        content.programs[i] = loadScriptProgramFrom(scriptFile, kProgramNames[i]);
    }

    // The scene sets build on the other processors while this thread makes
    // the pictures' textures (GL stays on this thread).
    SceneSetBatch sets(showArchive(), sceneSetRequests(), meshThreshold);
    for (int i = 0; i < kPictureCount; ++i) {
        content.pictures[i] = loadTexture(kPictureEntryNames[i]);
        // A picture, unlike a program, is required: a null one ends the load. Whether the archive
        // opened decides just which message is given.
        if (content.pictures[i] == nullptr) {
            throw DataError(archiveOpen
                                ? entryLabel(showArchive(), kPictureEntryNames[i]) + ": no such entry"
                                : archiveFile + ": cannot open the archive (needed for " +
                                      kPictureEntryNames[i] + ")");
        }
    }

    // Called after the textures so that the two jobs overlap. sceneState is set once this has
    // returned, so a load that throws leaves it as in a fresh TimelineState.
    sets.finish();
    run.timeline.sceneState = 0;
}

std::vector<std::string> unloadedPrograms(const std::string& directory) {
    const std::string scriptFile = joinPath(directory, "zo3.plg");
    std::vector<std::string> lines;
    for (int i = 0; i < kProgramCount; ++i) {
        const ScriptProgram* program = showRun().content.programs[i].get();
        if (program == nullptr || program->loaded()) continue;
        lines.push_back(scriptSectionFault(scriptFile, kProgramNames[i], program->status) +
                        ": the show plays on without this overlay");
    }
    return lines;
}

// The music comes first, and its failure returns with exit code 0 and no shutDown, since openMusic
// has released the library by then. A content failure finds the library open, so it goes through
// shutDown and gives exit code 1.
SetUpFailure setUpDemo(std::uint32_t width, std::uint32_t height, float meshThreshold) {
    SetUpFailure failure;
    const std::string musicLine = musicStart(pathBesideProgram("zo3.it"));
    if (!musicLine.empty()) {
        failure.failed = true;
        failure.output = musicLine;
        failure.exitCode = 0;
        return failure;
    }
    // The show draws in its one window's context until it ends.
    drawSettings().bufferObjects = true;
    try {
        loadShowContent(programDirectory(), width, height, meshThreshold);
    } catch (const DataError& error) {
        failure.failed = true;
        failure.output = std::string("Error: ") + error.what() + "\n";
    } catch (const ScriptError& error) {
        failure.failed = true;
        failure.output = error.bytes();
    }
    if (failure.failed) {
        shutDown();
        failure.exitCode = 1;
        return failure;
    }
    // The show goes on without a program that did not load, but says so.
    for (const std::string& line : unloadedPrograms(programDirectory())) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
    showRun().fadeOutput = stdout;
    // No first-use stall of the GL driver inside the show.
    warmUpDrawing();
    // Music and clock start together after the slow work, so that loading and warm-up do not count
    // as show time and the position and the seconds run from the same moment.
    musicPlay();
    startClock();
    return failure;
}

// advanceTimeline has to run before planFrame, which plans from the timeline it has just changed.
// skipFrame repeats these steps without the drawing, so a change to their order or inputs belongs
// in both.
int runFrame(FrameClock& clock) {
    ShowRun& run = showRun();
    const int position = clock.musicPosition();
    const float t = static_cast<float>(clock.elapsedSeconds());
    const TimelineFrame frame = advanceTimeline(run.timeline, position, t);
    if (frame.ended) return 0;
    drawFrame(planFrame(run.timeline, frame, run.jitter));
    return 1;
}

void drawFrame(const FramePlan& plan) {
    ShowRun& run = showRun();
    const ShowContent& content = run.content;
    // Converted before dividing: 1024 by 768 gives 1.333, where whole numbers would give 1.
    const float aspect = static_cast<float>(content.width) / static_cast<float>(content.height);
    renderSceneFrame(plan.slot, 0, plan.cameraTime, plan.sceneTime, aspect, kSceneFieldOfView,
                     run.timeline.lightLevels.data());

    if (plan.program >= 0 && content.programs[plan.program] != nullptr) {
        if (plan.printsFade && run.fadeOutput != nullptr) {
            std::fprintf(run.fadeOutput, "%f\n", static_cast<double>(plan.fadeValue));
        }
        // The program lays its picture out on the overlay grid, which the
        // frame shows scaled about its centre like the pictures below.
        const OverlayGrid grid = overlayGrid(content.width, content.height);
        runScriptProgram(*content.programs[plan.program], grid.width, grid.height, plan.grey,
                         plan.alfa);
    }

    // Drawn last and in list order: drawPicture turns the depth test off, so a later picture lies
    // over the earlier ones and the overlay.
    for (int i = 0; i < plan.pictureCount; ++i) {
        const PictureDraw& draw = plan.pictures[i];
        const ImageRecord& picture = *content.pictures[draw.picture];
        const PicturePlacement place =
            placePicture(content.width, content.height, draw.scale,
                         static_cast<int>(picture.width), static_cast<int>(picture.visibleHeight));
        drawPicture(picture, place.x, place.y, place.w, place.h, draw.brightness, draw.blended,
                    content.width, content.height);
    }
}

void drawPicture(const ImageRecord& picture, int x, float y, int w, int h, float brightness,
                 bool blended, std::uint32_t frameWidth, std::uint32_t frameHeight) {
    glDisable(GL_DEPTH_TEST);
    // The downward y axis set below makes the quad run clockwise on screen, which GL's default
    // winding takes for a back face, so culling could drop it.
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Maps pixels from the top left to GL's -1 to 1 range. In a 1024 by 768 frame, (0, 0) lands on
    // (-1, 1), (512, 384) on (0, 0) and (1024, 768) on (1, -1).
    glTranslatef(-1.0f, 1.0f, 0.0f);
    glScalef(2.0f / static_cast<float>(frameWidth), -2.0f / static_cast<float>(frameHeight), 1.0f);
    if (blended) {
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        // The frame behind is dimmed by the picture's colour, not its alpha: black texels leave it
        // unchanged, and white ones with full alpha replace it.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR);
    } else {
        glEnable(GL_TEXTURE_2D);
    }
    glBindTexture(GL_TEXTURE_2D, picture.texture);
    glColor3f(brightness, brightness, brightness);

    // Only the picture's own rows: the padding below it stays out of sight.
    const float v = picture.visibleHeight / static_cast<float>(picture.height);
    const float left = static_cast<float>(x);
    const float right = static_cast<float>(x + w);
    const float bottom = y + static_cast<float>(h);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(left, y);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(right, y);
    glTexCoord2f(1.0f, v);
    glVertex2f(right, bottom);
    glTexCoord2f(0.0f, v);
    glVertex2f(left, bottom);
    glEnd();

    glDisable(GL_TEXTURE_2D);
    // An unblended picture does not switch blending off itself, so it relies on the blended one
    // before it having done so here.
    if (blended) glDisable(GL_BLEND);
}

// The zo3:: prefix is needed: without it the name would find this member and the call would
// recurse without end.
int LiveClock::musicPosition() { return zo3::musicPosition(); }

double LiveClock::elapsedSeconds() { return zo3::elapsedSeconds(); }

}  // namespace zo3

/*
 * Runs the show: it loads the content into one shared DemoRun, starts the music and the clock,
 * then draws frame by frame. In each frame runFrame reads the music position and the time,
 * advances the timeline, has planFrame turn the result into a plan and hands that to drawFrame.
 * setUpDemo must come first, because drawing relies on the loaded pictures and the frame size kept
 * in the run.
 */
#include "timeline/demo.h"

#include "resources/archive.h"
#include "resources/data_error.h"
#include "resources/png_image.h"
#include "mesh/prepared_draw.h"
#include "scene/render_frame.h"
#include "scene/scene_set.h"
#include "script/program.h"
#include "shell/clock.h"
#include "shell/program_dir.h"
#include "timeline/music.h"
#include "timeline/warm_up.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

namespace zo3 {
namespace {

// The five scene sets: slot, light count and name.
struct SceneSetEntry {
    int slot;
    int lightCount;
    const char* name;
};
constexpr SceneSetEntry kSceneSets[] = {
    {0, 4, "mriz"}, {1, 1, "kyvadla"}, {2, 1, "sc02"}, {3, 1, "sc03"}, {4, 1, "jeskyne"},
};

// An empty directory leaves the bare name, so the file is looked up relative to the working
// directory. "data" and "data/" both give "data/zo3.dat".
std::string joinPath(const std::string& directory, const char* name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

}  // namespace

DemoContent::DemoContent() = default;
DemoContent::~DemoContent() = default;

// Built on the first call and shared from then on: loading fills it, and each frame reads and
// advances it.
DemoRun& demoRun() {
    static DemoRun run;
    return run;
}

void loadDemoContent(const std::string& directory, std::uint32_t width, std::uint32_t height,
                     float meshThreshold) {
    DemoRun& run = demoRun();
    DemoContent& content = run.content;

    // A missing archive is not fatal here: the picture loads below then find
    // no entries and say so.
    const std::string archiveFile = joinPath(directory, "zo3.dat");
    const bool archiveOpen = openArchive(archiveFile);

    content.width = width;
    content.height = height;
    // A fresh state clears the visited cells, the entry flags and the start marks, so entry
    // actions and row events can fire again after a reload.
    run.timeline = TimelineState{};

    const std::string scriptFile = joinPath(directory, "zo3.plg");
    for (int i = 0; i < kProgramCount; ++i) {
        content.programs[i] = loadScriptProgramFrom(scriptFile, kProgramNames[i]);
    }

    for (int i = 0; i < kPictureCount; ++i) {
        content.pictures[i] = loadTexture(kPictureEntryNames[i]);
        // Every picture must load or the set-up stops here, which is why drawFrame can dereference
        // its pictures without a check. The message depends on whether the archive opened at all
        // or only lacks this entry.
        if (content.pictures[i] == nullptr) {
            throw DataError(archiveOpen
                                ? entryLabel(showArchive(), kPictureEntryNames[i]) + ": no such entry"
                                : archiveFile + ": cannot open the archive (needed for " +
                                      kPictureEntryNames[i] + ")");
        }
    }

    for (const SceneSetEntry& set : kSceneSets) {
        loadSceneSet(set.slot, set.lightCount, meshThreshold, set.name);
    }
    run.timeline.sceneState = 0;
}

void setUpDemo(std::uint32_t width, std::uint32_t height, float meshThreshold) {
    musicStart(pathBesideProgram("zo3.it"));
    // The show draws in its one window's context until it ends.
    drawSettings().bufferObjects = true;
    // Only DataError is turned into a message and exit code 1; other exceptions pass through to
    // the caller.
    try {
        loadDemoContent(programDirectory(), width, height, meshThreshold);
    } catch (const DataError& error) {
        std::printf("Error: %s\n", error.what());
        // Puts the message out before shutDown runs.
        std::fflush(stdout);
        shutDown();
        std::exit(1);
    }
    // No first-use stall of the GL driver inside the show.
    warmUpDrawing();
    // Started last and back to back: runFrame combines the music's position with the clock's time,
    // and loading or warming up in between would pull the two apart.
    musicPlay();
    startClock();
}

// Returns 0 once the end order is reached, with nothing drawn, and 1 after a drawn frame. The
// timeline has to advance before planFrame reads it, and both work from the same t.
int runFrame(FrameClock& clock) {
    DemoRun& run = demoRun();
    const int position = clock.musicPosition();
    const float t = static_cast<float>(clock.elapsedSeconds());
    const TimelineFrame frame = advanceTimeline(run.timeline, position, t);
    if (frame.ended) return 0;
    drawFrame(planFrame(run.timeline, frame, run.jitter));
    return 1;
}

void drawFrame(const FramePlan& plan) {
    DemoRun& run = demoRun();
    const DemoContent& content = run.content;
    const float aspect = static_cast<float>(content.width) / static_cast<float>(content.height);
    // The light levels come from the shared timeline and not from the plan, so a plan should be
    // drawn while the timeline still holds that frame's values.
    renderSceneFrame(plan.slot, 0, plan.cameraTime, plan.sceneTime, aspect, kSceneFieldOfView,
                     run.timeline.lightLevels.data());

    // Drawn after the scene and before the pictures. A program of -1 or one that is null is
    // skipped, and then the fade value isn't printed either.
    if (plan.program >= 0 && content.programs[plan.program] != nullptr) {
        if (plan.printsFade) std::printf("%f\n", static_cast<double>(plan.fadeValue));
        runScriptProgram(*content.programs[plan.program], static_cast<std::int32_t>(content.width),
                         static_cast<std::int32_t>(content.height), plan.grey, plan.alfa);
    }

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
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Maps frame pixels to clip space with y pointing down: the scale applies first, so in a
    // 1024-pixel-wide frame x = 0 lands at -1, 512 at 0 and 1024 at 1.
    glTranslatef(-1.0f, 1.0f, 0.0f);
    glScalef(2.0f / static_cast<float>(frameWidth), -2.0f / static_cast<float>(frameHeight), 1.0f);
    if (blended) {
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        // The darker the picture's colour, the more of the frame remains: black keeps it whole, so
        // a picture whose brightness falls to 0 fades out without darkening the scene.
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
    // With 200 visible rows in a texture 256 high, v is 0.78125.
    glTexCoord2f(1.0f, v);
    glVertex2f(right, bottom);
    glTexCoord2f(0.0f, v);
    glVertex2f(left, bottom);
    glEnd();

    // Texturing and blending are switched off again, while the depth test, culling and both
    // matrices stay as set above.
    glDisable(GL_TEXTURE_2D);
    if (blended) glDisable(GL_BLEND);
}

// The zo3:: prefix is needed: inside the class the bare name would find this method and call
// itself without end. The same holds for elapsedSeconds.
int LiveClock::musicPosition() { return zo3::musicPosition(); }

double LiveClock::elapsedSeconds() { return zo3::elapsedSeconds(); }

}  // namespace zo3

// The show: the set-up that loads all content before the first frame, and the
// frame function that runs the timeline and draws the frame. The live show and
// the offline capture share both; they differ only in the clock they pass.
#pragma once

#include "mesh/scene_set.h"
#include "timeline/composition.h"
#include "timeline/timeline.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zo3 {

class ScriptProgram;
struct ImageRecord;

// Where a frame's two inputs come from.
class FrameClock {
public:
    virtual ~FrameClock() = default;
    // Order * 256 + row of the music.
    virtual int musicPosition() = 0;
    // Seconds since the music started.
    virtual double elapsedSeconds() = 0;
};

// The content table the set-up fills and every frame reads.
struct ShowContent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::unique_ptr<ScriptProgram> programs[kProgramCount];
    std::unique_ptr<ImageRecord> pictures[kPictureCount];

    ShowContent();
    ~ShowContent();
};

// The run's single instance: content and timeline.
struct ShowRun {
    ShowContent content;
    TimelineState timeline;
    JitterSource jitter = randomJitter;
    // Where the logo's fade value lines go: standard output in the show
    // (setUpDemo), nowhere in the capture and the tools unless they ask.
    std::FILE* fadeOutput = nullptr;
};

ShowRun& showRun();

// The five scene sets of the show, in loading order.
std::vector<SceneSetRequest> sceneSetRequests();

// Loads everything but the music from `directory` (which holds "zo3.dat" and
// "zo3.plg") into the run, on the current GL context, in the show's order:
// archive, the five programs, the seven pictures, the five scene sets; then
// resets the timeline. A program's syntax or run-time error throws
// ScriptError. Throws DataError with a one-line message naming
// the picture or scene set that is missing or refused.
void loadShowContent(const std::string& directory, std::uint32_t width, std::uint32_t height,
                     float meshThreshold);

// After loadShowContent from `directory`: a line for each program that did
// not load (its file or section missing or cut short), which the show plays
// without ("DIR/zo3.plg: no line starts with 'qz1': the show plays on
// without this overlay"); empty when all loaded.
std::vector<std::string> unloadedPrograms(const std::string& directory);

// How the set-up ended when the show cannot go on: what the show prints on
// standard output and the exit code it ends with.
struct SetUpFailure {
    bool failed = false;
    std::string output;
    int exitCode = 0;
};

// The show's set-up: the music (not yet playing), all content from beside the
// program, then music and clock started together. A music failure gives the
// music wrapper's line and exit code 0; a missing or refused picture or scene
// set gives "Error: MESSAGE" and exit code 1, and a picture-language error its
// message bytes and exit code 1, both after the music library is freed and
// before the music starts. The fade value lines go to standard output.
SetUpFailure setUpDemo(std::uint32_t width, std::uint32_t height, float meshThreshold);

// One frame: the timeline, then the scene, the state's program and the
// pictures. Returns 0 when the show has ended (nothing is drawn then). A
// program's run-time error throws ScriptError.
int runFrame(FrameClock& clock);

// Draws the frame that the timeline has worked out.
void drawFrame(const FramePlan& plan);

// A picture as a screen-aligned quad over the nominal frame, in its pixels
// (origin top left, y down), its texture modulating the brightness.
void drawPicture(const ImageRecord& picture, int x, float y, int w, int h, float brightness,
                 bool blended, std::uint32_t frameWidth, std::uint32_t frameHeight);

// The live clock: the music library's position and the show clock.
class LiveClock : public FrameClock {
public:
    int musicPosition() override;
    double elapsedSeconds() override;
};

}  // namespace zo3

// The show in a web page. The page (index.html) downloads the show's three
// files into the program's directory, then calls in here: zo3_web_prepare
// loads everything as the native set-up does, zo3_web_start plays the show
// from the click that starts it, one frame per animation frame of the
// browser, until the end of the music or zo3_web_stop; then the page shows
// its card again. zo3_frame_at draws the frame that `zo3-tool capture` draws
// at a show time, for the page's tests.
#include "mesh/prepared_draw.h"
#include "resources/data_error.h"
#include "resources/png_image.h"
#include "script/error.h"
#include "script/statements.h"
#include "shell/clock.h"
#include "shell/program_dir.h"
#include "show/capture.h"
#include "show/last_resort.h"
#include "show/music.h"
#include "show/seek.h"
#include "show/show.h"
#include "show/warm_up.h"
#include "timeline/composition.h"
#include "web/gl_renderer.h"
#include "web/web_music.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Hands a message for the viewer to the page, which shows it in place of
// the canvas.
EM_JS(void, zo3_page_message, (const char* text), {
    if (Module.zo3Message) Module.zo3Message(UTF8ToString(text));
});

// Tells the page that the show has ended (the music's end, or Escape).
EM_JS(void, zo3_page_ended, (), {
    if (Module.zo3Ended) Module.zo3Ended();
});

enum class Phase { idle, ready, playing, ended, failed };

struct Page {
    Phase phase = Phase::idle;
    int width = 1024;
    int height = 768;
    long frames = 0;
    std::string state;
};

Page& page() {
    static Page instance;
    return instance;
}

void fail(const std::string& message) {
    page().phase = Phase::failed;
    zo3_page_message(message.c_str());
}

void resetTimeline() {
    zo3::ShowRun& run = zo3::showRun();
    run.timeline = zo3::TimelineState{};
    run.timeline.sceneState = 0;
}

void finish() {
    emscripten_cancel_main_loop();
    zo3::shutDown();
    page().phase = Phase::ended;
    zo3_page_ended();
}

void frame() {
    zo3::pumpWebMusic();
    try {
        static zo3::LiveClock clock;
        if (zo3::runFrame(clock) == 0) {
            finish();
            return;
        }
        ++page().frames;
        // The music played to its end before the show did (a music that does
        // not loop): the show ends with it.
        if (zo3::webMusicFinished()) finish();
    } catch (const zo3::ScriptError& error) {
        emscripten_cancel_main_loop();
        zo3::shutDown();
        fail(error.bytes());
    }
}

// The music the page opens again on every start.
std::string musicLine() { return zo3::musicStart(zo3::pathBesideProgram("zo3.it")); }

}  // namespace

extern "C" {

// Makes the WebGL context on the page's canvas (already `width` x `height`)
// and loads the music and all content. 0 when the show can start; otherwise
// the page has been given the message, the native show's.
EMSCRIPTEN_KEEPALIVE int zo3_web_prepare(int width, int height) {
    Page& p = page();
    p.width = width;
    p.height = height;
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_TRUE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.majorVersion = 1;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context("#canvas", &attributes);
    if (context <= 0) {
        fail("Error: this browser gives the page no WebGL, which the show draws with\n");
        return 1;
    }
    emscripten_webgl_make_context_current(context);
    // The scenes' index buffers hold 32-bit indices.
    if (!emscripten_webgl_enable_extension(context, "OES_element_index_uint") ||
        !zo3::startWebRenderer()) {
        fail("Error: this browser's WebGL lacks what the show draws with (32-bit indices)\n");
        return 1;
    }
    glViewport(0, 0, width, height);

    zo3::setStepLimit(zo3::kDefaultStepLimit);
    const zo3::SetUpFailure failure = [&] {
        zo3::SetUpFailure f;
        const std::string line = musicLine();
        if (!line.empty()) {
            f.failed = true;
            f.output = line;
            return f;
        }
        zo3::drawSettings().bufferObjects = true;
        try {
            zo3::loadShowContent(zo3::programDirectory(), static_cast<std::uint32_t>(width),
                                 static_cast<std::uint32_t>(height), 1024.0f);
        } catch (const zo3::DataError& error) {
            f.failed = true;
            f.output = std::string("Error: ") + error.what() + "\n";
        } catch (const zo3::ScriptError& error) {
            f.failed = true;
            f.output = error.bytes();
        }
        return f;
    }();
    if (failure.failed) {
        zo3::shutDown();
        fail(failure.output);
        return 1;
    }
    for (const std::string& line : zo3::unloadedPrograms(zo3::programDirectory())) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    zo3::warmUpDrawing();
    p.phase = Phase::ready;
    return 0;
}

// The card the page shows before and after the show: the show's logo.
EMSCRIPTEN_KEEPALIVE void zo3_web_card() {
    const Page& p = page();
    if (p.phase == Phase::idle || p.phase == Phase::failed) return;
    const zo3::ShowContent& content = zo3::showRun().content;
    glViewport(0, 0, p.width, p.height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const zo3::ImageRecord* logo = content.pictures[0].get();
    if (logo == nullptr) return;
    const zo3::PicturePlacement place =
        zo3::placePicture(content.width, content.height, 1, static_cast<int>(logo->width),
                          static_cast<int>(logo->visibleHeight));
    zo3::drawPicture(*logo, place.x, place.y, place.w, place.h, 1.0f, false, content.width,
                     content.height);
}

// Plays the show from its start, or from `fromSeconds` into it as a run from
// the start has it there. Called from the click that starts it (browsers
// allow sound only then). 0 on success; otherwise the page has the message.
EMSCRIPTEN_KEEPALIVE int zo3_web_start(double fromSeconds) {
    Page& p = page();
    if (p.phase != Phase::ready && p.phase != Phase::ended) return 1;
    // Again after an end: the music library is opened anew, as in a new run.
    if (p.phase == Phase::ended) {
        const std::string line = musicLine();
        if (!line.empty()) {
            fail(line);
            return 1;
        }
    }
    resetTimeline();
    zo3::seekWebMusic(0);
    if (fromSeconds > 0) {
        try {
            std::ifstream in(zo3::pathBesideProgram("zo3.it"), std::ios::binary);
            const std::vector<unsigned char> module((std::istreambuf_iterator<char>(in)),
                                                    std::istreambuf_iterator<char>());
            const zo3::MusicPositions music =
                zo3::decodeMusicPositions(module, "zo3.it", fromSeconds, {});
            // The row the moment falls in, from its start.
            long index = -1;
            for (std::size_t i = 0; i < music.rows.size(); ++i) {
                if (static_cast<double>(music.rows[i].frame) <= fromSeconds * zo3::kMusicSampleRate)
                    index = static_cast<long>(i);
            }
            if (index >= 0) {
                zo3::fastForwardTimeline(zo3::showRun().timeline, music,
                                         static_cast<std::size_t>(index));
                zo3::seekWebMusic(zo3::rowSeconds(music, static_cast<std::size_t>(index)));
            }
        } catch (const zo3::DataError& error) {
            fail(std::string("Error: ") + error.what() + "\n");
            return 1;
        }
    }
    zo3::musicPlay();
    zo3::startClock();
    p.frames = 0;
    p.phase = Phase::playing;
    emscripten_set_main_loop(frame, 0, 0);
    return 0;
}

// Ends the show early (Escape).
EMSCRIPTEN_KEEPALIVE void zo3_web_stop() {
    if (page().phase == Phase::playing) finish();
}

// The page's state for its tests: phase, the music heard (seconds and
// order * 256 + row) and the frames drawn since the start.
EMSCRIPTEN_KEEPALIVE const char* zo3_web_state() {
    static const char* const names[] = {"idle", "ready", "playing", "ended", "failed"};
    Page& p = page();
    const bool playing = p.phase == Phase::playing;
    char text[160];
    std::snprintf(text, sizeof text, "{\"phase\":\"%s\",\"seconds\":%.4f,\"position\":%d,\"frames\":%ld}",
                  names[static_cast<int>(p.phase)], playing ? zo3::webMusicHeardSeconds() : 0.0,
                  playing ? zo3::musicPosition() : 0, p.frames);
    p.state = text;
    return p.state.c_str();
}

// Draws the frame that `zo3-tool capture --fps FPS --from SECONDS` writes
// first: the show run from its start at FPS frames a second, the frames
// before the moment only bringing the timeline along. Stops a show that
// plays. 1 when drawn, 0 when the show has ended by then.
EMSCRIPTEN_KEEPALIVE int zo3_frame_at(double seconds, double fps) {
    Page& p = page();
    if (p.phase == Phase::idle || p.phase == Phase::failed || !(fps > 0) || !(seconds >= 0))
        return 0;
    if (p.phase == Phase::playing) {
        emscripten_cancel_main_loop();
        zo3::shutDown();
        p.phase = Phase::ended;
    }
    std::ifstream in(zo3::pathBesideProgram("zo3.it"), std::ios::binary);
    const std::vector<unsigned char> module((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    try {
        const zo3::MusicPositions music =
            zo3::decodeMusicPositions(module, "zo3.it", seconds + 1.0 / fps, {});
        resetTimeline();
        std::srand(1);
        zo3::CaptureClock clock(music, fps);
        zo3::RowStepper stepper(music);
        const auto first = static_cast<long long>(std::ceil(seconds * fps));
        glViewport(0, 0, p.width, p.height);
        for (long long n = 0; n <= first; ++n) {
            clock.setFrame(n);
            if (!stepper.stepTo(zo3::showRun().timeline, clock.seconds())) return 0;
            if ((n < first ? zo3::skipFrame(clock) : zo3::runFrame(clock)) == 0) return 0;
        }
    } catch (const zo3::DataError& error) {
        fail(std::string("Error: ") + error.what() + "\n");
        return 0;
    } catch (const zo3::ScriptError& error) {
        fail(error.bytes());
        return 0;
    }
    return 1;
}

}  // extern "C"

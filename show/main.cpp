// zo3: the show.
#include "shell/entry.h"
#include "shell/settings.h"
#include "show/show.h"
#include "show/last_resort.h"
#include "show/music.h"
#include "script/statements.h"
#include "zo3_version.h"

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

#ifdef _WIN32
// A macro rather than a constant, so that the name can be joined to the string literals around it
// in kUsage.
#define ZO3_MUSIC_LIBRARY "bass.dll"
#else
#define ZO3_MUSIC_LIBRARY "libbass.so"
#endif

const char* const kUsage =
    "usage: zo3 [WIDTH HEIGHT [COLOUR_BITS [FULLSCREEN [THRESHOLD]]]]\n"
    "\n"
    "Plays the ZO3 show: music, five lit scenes, vector overlays and pictures.\n"
    "Escape or closing the window ends it early.\n"
    "\n"
    "  WIDTH HEIGHT  frame size (default 1024 768); a single number reads nothing\n"
    "  COLOUR_BITS   colour depth (default 32)\n"
    "  FULLSCREEN    1 full screen (default): the display switches to the frame size, or\n"
    "                keeps its mode and shows the frame scaled to fit; 0 opens a window\n"
    "  THRESHOLD     level of detail of the lighting, lower is coarser (default 1024)\n"
    "\n"
    "The show reads zo3.it, zo3.dat, zo3.plg and " ZO3_MUSIC_LIBRARY " beside this program.\n"
    "'zo3 --version' prints its version.\n";

}  // namespace

int main(int argc, char** argv) {
    // Both flags are looked for at every position before any show work starts, and the first one
    // found from the left wins: "zo3 800 600 --version" prints the version and exits with 0.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("zo3 %s\n", ZO3_VERSION);
            return 0;
        }
    }
    // A program that never ends would leave no way out but a kill: it ends
    // the show as a run-time error does, with the language's message.
    zo3::setStepLimit(zo3::kDefaultStepLimit);
    zo3::ShowHooks hooks;
    // An empty optional stands for success; a value is the exit code of a failed set-up. The text
    // is written by its length, so a zero byte inside a script's message would not cut it short.
    hooks.setUp = [](int width, int height, float meshThreshold) -> std::optional<int> {
        const zo3::SetUpFailure failure = zo3::setUpDemo(
            static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), meshThreshold);
        if (!failure.failed) return std::nullopt;
        std::fwrite(failure.output.data(), 1, failure.output.size(), stdout);
        std::fflush(stdout);
        return failure.exitCode;
    };
    hooks.runFrame = [] {
        static zo3::LiveClock clock;
        return zo3::runFrame(clock);
    };
    hooks.shutDown = [] { zo3::shutDown(); };
    // shutDown is handed over twice, as a hook and for an error that escapes a frame. If both run,
    // the second call finds the music's function pointers already null and has nothing left to
    // free.
    return zo3::playToTheEnd([&] { return zo3::runShow(zo3::joinArguments(argc, argv), hooks); },
                             [] { zo3::shutDown(); });
}

// zo3-tool play: the show in a window from any moment of its music, through
// the show's own frame function, with keys to pause and jump and the content
// loaded again when it changes on disk.
#include "resources/data_error.h"
#include "shell/program_dir.h"
#include "shell/sdl_platform.h"
#include "shell/window.h"
#include "script/statements.h"
#include "show/seek.h"
#include "show/show.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/play/audio.h"
#include "tools/play/reload.h"
#include "tools/play/session.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace zo3::tool {
namespace {

const char* const kUsage =
    "[--dir DIR] [--from ORDER[:ROW]] [--size W H] [--threshold T] [--watch]";

// Steps one run of a picture program may take, as the capture's default.
constexpr std::uint64_t kPlayStepLimit = 100000000;

// An empty dir stands for the program's own directory until parseOptions fills it in. fromText
// keeps the moment as it was typed, for the message when the music never reaches it.
struct PlayOptions {
    std::string dir;
    std::string fromText = "0:0";
    int fromOrder = 0;
    int fromRow = 0;
    int width = 1024;
    int height = 768;
    float threshold = 1024;
    bool watch = false;
};

// Without a colon, find gives npos, so substr takes the whole text and the row stays 0: "12" is
// order 12, row 0, and "12:5" is order 12, row 5. A row must fit in 8 bits because the session
// packs a position as order * 256 + row. The outputs may have been written even when the answer is
// false.
bool parseMoment(const std::string& text, int& order, int& row) {
    const std::size_t colon = text.find(':');
    row = 0;
    if (!parseInt(text.substr(0, colon), order)) return false;
    if (colon != std::string::npos && !parseInt(text.substr(colon + 1), row)) return false;
    return order >= 0 && order <= 0xFFFF && row >= 0 && row <= 255;
}

PlayOptions parseOptions(const CommandArgs& args) {
    PlayOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // An option that stands last has no value, fails its own branch for that reason and falls
        // through to the "missing its value" error below. When an option is repeated, the later
        // value wins.
        const bool hasValue = i + 1 < args.size();
        if (option == "--watch") {
            options.watch = true;
        } else if (option == "--dir" && hasValue) {
            options.dir = args[++i];
        } else if (option == "--from" && hasValue) {
            options.fromText = args[++i];
            if (!parseMoment(options.fromText, options.fromOrder, options.fromRow)) {
                throw UsageError(
                    "--from needs ORDER or ORDER:ROW, whole numbers, ROW from 0 to 255");
            }
            // Checked apart from parseMoment, so that an order at or past the end gets its own
            // message. Whether the music reaches the row is known only once it is decoded, in
            // runPlay.
            if (options.fromOrder >= kEndOrder) {
                throw UsageError("--from needs an order before " + std::to_string(kEndOrder) +
                                 ", where the show ends");
            }
        } else if (option == "--size" && i + 2 < args.size()) {
            // Both values must be there: for {"--size", "800", "600"} i is 0 and 2 < 3 holds. The
            // i += 2 below steps over them, and the loop's own ++i goes on to the next option.
            if (!parseInt(args[i + 1], options.width) || !parseInt(args[i + 2], options.height) ||
                options.width < 1 || options.height < 1 || options.width > 16384 ||
                options.height > 16384) {
                throw UsageError("--size needs two whole numbers from 1 to 16384");
            }
            i += 2;
        } else if (option == "--threshold" && hasValue) {
            if (!parseFloat(args[++i], options.threshold))
                throw UsageError("--threshold needs a number");
        } else if (option == "--dir" || option == "--from" || option == "--size" ||
                   option == "--threshold") {
            throw UsageError(option + " is missing its value");
        } else {
            throw UsageError("unknown argument '" + option + "'");
        }
    }
    if (options.dir.empty()) options.dir = programDirectory();
    return options;
}

// A steady clock does not jump when the system time is set. Its starting point is arbitrary, so
// only differences between two readings mean something.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Goes from the cheap checks to the costly ones: options, music and starting row are settled
// before a window opens. Then come the content, the sound and the watcher, and the jump that
// starts the clock is left until last.
int runPlay(const CommandArgs& args) {
    const PlayOptions options = parseOptions(args);

    // Declared before the session, which keeps a reference to it and so must be destroyed first.
    play::SdlMusicOutput output;
    // A program that never ends stops with a message instead of the player.
    setStepLimit(kPlayStepLimit);
    SdlWindowSystem windows;
    play::PlayHooks hooks;
    const auto report = [](const std::string& line) {
        std::fprintf(stderr, "zo3-tool play: %s\n", line.c_str());
    };
    const std::string scriptFile = play::watchedFiles(options.dir)[play::kWatchedScript];
    hooks.frame = [report, scriptFile](FrameClock& clock) {
        return play::playFrame(clock, scriptFile, report);
    };
    std::unique_ptr<play::ContentReloader> reloader;
    // Captures the pointer by reference because the reloader does not exist yet. It has to be
    // filled before runPlayLoop, where a key or the watcher can call this hook.
    hooks.reloadContent = [&reloader] { return reloader->reload(); };
    hooks.report = report;
    hooks.setTitle = [&windows](const std::string& title) {
        if (windows.window() != nullptr) SDL_SetWindowTitle(windows.window(), title.c_str());
    };
    play::PlaySession session(options.dir, steadySeconds, output, hooks);
    const std::string musicFault = session.loadMusic();
    if (!musicFault.empty()) throw DataError(musicFault);
    // An order below the end may still be skipped by the song or have fewer rows, so the decoded
    // music decides.
    if (findRow(session.music(), options.fromOrder, options.fromRow) < 0) {
        throw DataError("--from " + options.fromText + ": the music never reaches order " +
                        std::to_string(options.fromOrder) + ", row " +
                        std::to_string(options.fromRow));
    }

    WindowState window;
    if (!createGLWindow(windows, window, "ZO3 play", options.width, options.height, 32, 0)) {
        throw DataError("cannot open the window (is there a display?)");
    }
    // Needs the window made above: the content includes GL textures, which belong to a current
    // context.
    loadShowContent(options.dir, static_cast<std::uint32_t>(options.width),
                    static_cast<std::uint32_t>(options.height), options.threshold);
    // Its constructor takes digests of the files as they are now, the baseline for the first "what
    // changed" line, so it is made right after the content is loaded.
    reloader = std::make_unique<play::ContentReloader>(options.dir, options.threshold);
    // Without a device the show still runs, since its time comes from steadySeconds and not from
    // the samples played. The module was already handed over in loadMusic; the output accepts it
    // before it is open.
    const std::string noSound = output.open();
    if (!noSound.empty()) {
        std::fprintf(stderr, "zo3-tool play: no sound (%s); playing on without it\n",
                     noSound.c_str());
    }

    // Stays null without --watch, which also makes runPlayLoop return at the end of the show
    // instead of holding the last row.
    std::unique_ptr<play::ContentWatcher> watcher;
    if (options.watch) {
        watcher = std::make_unique<play::ContentWatcher>(play::watchedFiles(options.dir));
    }
    // Starts the clock and the sound together, after the slow loading, so that none of that time
    // is counted as played. The result needs no check, as findRow has already found this row.
    session.jumpTo(options.fromOrder, options.fromRow);
    SdlMessagePort port(windows.window());
    return play::runPlayLoop(port, session, watcher.get(), steadySeconds);
}

}  // namespace

ZO3_TOOL_COMMAND(
    play, "play", kUsage,
    "plays the show of DIR in a window from ORDER:ROW of its music (default 0:0), "
    "the timeline brought there as if it had played from the start. Keys: Space "
    "pauses and goes on, Left and Right jump one order back and forward, Home "
    "starts again, R loads zo3.dat, zo3.plg and zo3.it again, Escape ends. The title reads "
    "'ZO3 play ORDER:ROW state N F fps' (and 'paused'). --watch loads zo3.dat, "
    "zo3.plg and zo3.it again when they change, each good load reported in one line "
    "naming what changed (archive entries, program sections, the music) and the "
    "sources they were made from, as zo3-tool content recorded them in DIR/zo3.sources; a file that "
    "fails to load is reported in one line and the show plays on with what it had; at "
    "the end of the show it holds the last row, paused, until Escape",
    runPlay);

}  // namespace zo3::tool

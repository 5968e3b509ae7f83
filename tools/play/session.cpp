/*
 * Runs the player: a clock that can be paused gives the music position, and frames, keys and
 * reloads all work from it. The loop handles waiting messages, looks at the content files, then
 * draws a frame and presents it. Every jump goes through jumpToRow, which moves the timeline, the
 * clock and the sound to the same row. Music must be loaded before a jump can succeed. New music
 * is put in place only after it has been decoded, so a bad file leaves the old song playing.
 */
#include "tools/play/session.h"

#include "resources/data_error.h"
#include "show/seek.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

namespace zo3::play {

// Leaves the paused state alone: a paused clock moved to 10 seconds stays at 10 until it goes on.
void PlayClock::startAt(double seconds) {
    base_ = seconds;
    startedAt_ = now_();
}

void PlayClock::setPaused(bool paused) {
    if (paused == paused_) return;
    // Stopping keeps the time reached; going on starts from it.
    base_ = elapsedSeconds();
    startedAt_ = now_();
    paused_ = paused;
}

double PlayClock::elapsedSeconds() { return paused_ ? base_ : base_ + (now_() - startedAt_); }

int PlayClock::musicPosition() { return music_ ? music_->positionAt(elapsedSeconds()) : 0; }

// The files as they are now count as loaded, so the watcher has to be made close to the load it
// stands for.
ContentWatcher::ContentWatcher(std::vector<std::string> paths) : paths_(std::move(paths)) {
    for (const std::string& path : paths_) loaded_.push_back(look(path));
    previous_ = loaded_;
}

ContentWatcher::Signature ContentWatcher::look(const std::string& path) {
    Signature s;
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        s.exists = true;
        s.size = status.st_size;
        s.modified = status.st_mtim;
    }
    return s;
}

// Reports a file once it differs from the loaded state and looks the same twice in a row, so one
// still being written is left alone. With A loaded, the first poll that sees B only remembers it;
// the second, still seeing B, reports it.
std::vector<int> ContentWatcher::poll() {
    std::vector<int> changed;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        const Signature now = look(paths_[i]);
        if (!(now == loaded_[i]) && now == previous_[i]) {
            changed.push_back(static_cast<int>(i));
            // Marked as loaded before anyone tries it, so a file that fails to load is reported
            // once and not at every poll, until it changes again.
            loaded_[i] = now;
        }
        previous_[i] = now;
    }
    return changed;
}

std::vector<std::string> watchedFiles(const std::string& directory) {
    const std::string base =
        directory.empty() || directory.back() == '/' ? directory : directory + "/";
    // The kWatched constants index this list, so its order and theirs must change together.
    return {base + "zo3.dat", base + "zo3.plg", base + "zo3.it"};
}

PlaySession::PlaySession(std::string directory, SteadySeconds now, MusicOutput& output,
                         PlayHooks hooks)
    : directory_(std::move(directory)),
      now_(std::move(now)),
      output_(output),
      hooks_(std::move(hooks)),
      clock_(now_) {
    // The clock keeps a pointer to the member, so music assigned later is used without another
    // setMusic.
    clock_.setMusic(&music_);
    countStart_ = now_();
}

std::string PlaySession::loadMusic() {
    const std::string path = watchedFiles(directory_)[kWatchedMusic];
    std::ifstream file(path, std::ios::binary);
    if (!file) return path + ": cannot open the music";
    std::vector<unsigned char> module;
    try {
        // A folder in the music's place opens, but reading it throws.
        module.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return path + ": cannot be read";
    }
    try {
        MusicPositions music =
            decodeMusicPositions(module, path, std::numeric_limits<double>::infinity(), {});
        // Reached only when decoding succeeded. Positions, module bytes and output then change
        // together, and a fault before this leaves all three on the old song.
        music_ = std::move(music);
    } catch (const DataError& error) {
        return error.what();
    }
    module_ = std::move(module);
    // This silences the output until playFrom is called, so a jump has to follow each successful
    // load.
    output_.setModule(module_);
    return "";
}

void PlaySession::jumpToRow(std::size_t index) {
    if (index >= music_.rows.size()) return;  // a song without rows has no moments
    // Brings the timeline to this row before the clock starts there, so the next frame finds the
    // two in agreement.
    fastForwardTimeline(showRun().timeline, music_, index);
    const double seconds = rowSeconds(music_, index);
    clock_.startAt(seconds);
    // Packs the moment as order * 256 + row: order 3, row 5 is 773, and 773 >> 8 gives 3, 773 &
    // 255 gives 5. Set here so that a key pressed before the next frame already starts from the
    // new place.
    position_ = music_.rows[index].order * 256 + music_.rows[index].row;
    output_.playFrom(seconds);
    // Sends the clock's state to the output again, so a jump while paused stays silent and the
    // first jump of a run starts the opened device.
    output_.setPaused(clock_.paused());
}

bool PlaySession::jumpTo(int order, int row) {
    const long index = findRow(music_, order, row);
    if (index < 0) return false;
    jumpToRow(static_cast<std::size_t>(index));
    return true;
}

void PlaySession::keyPressed(int key) {
    const int order = position_ >> 8;
    switch (key) {
    case kKeySpace:
        clock_.setPaused(!clock_.paused());
        output_.setPaused(clock_.paused());
        break;
    case kKeyLeft:
        // From 7:30 this goes to 6:00, and in order 0 back to its first row. If the song never
        // reaches the target, jumpTo changes nothing.
        jumpTo(order > 0 ? order - 1 : 0, 0);
        break;
    case kKeyRight:
        // The order that ends the show is no place to jump to.
        if (order + 1 < kEndOrder) jumpTo(order + 1, 0);
        break;
    case kKeyHome:
        // Takes the first row the song plays, whatever its order number.
        jumpToRow(0);
        break;
    case kKeyR:
        reloadAll();
        break;
    default:
        break;
    }
}

void PlaySession::reloadContent() {
    const std::string line = hooks_.reloadContent ? hooks_.reloadContent() : "";
    if (!line.empty() && hooks_.report) hooks_.report(line);
}

void PlaySession::reloadMusic() {
    const int position = position_;
    // Copied because loadMusic replaces module_; the report compares the two. The position is
    // saved too, as the jumps below overwrite it.
    const std::vector<unsigned char> before = module_;
    const std::string fault = loadMusic();
    if (!fault.empty()) {
        // The music that plays goes on as it is.
        if (hooks_.report) hooks_.report(fault);
        return;
    }
    // The same row in the new music, or its start when it has no such row.
    const bool sameRow = jumpTo(position >> 8, position & 255);
    if (!sameRow) jumpToRow(0);
    if (hooks_.report) {
        char where[96];
        if (sameRow) {
            std::snprintf(where, sizeof where, "on from %d:%02d", position >> 8, position & 255);
        } else {
            std::snprintf(where, sizeof where, "it has no row %d:%02d, on from the start",
                          position >> 8, position & 255);
        }
        hooks_.report(watchedFiles(directory_)[kWatchedMusic] + " loaded again: " +
                      (module_ == before ? "nothing changed; " : "the music changed; ") + where);
    }
}

void PlaySession::reloadAll() {
    reloadContent();
    reloadMusic();
}

// Archive and script are loaded as one, so a change in both leads to a single load.
void PlaySession::reload(const std::vector<int>& changed) {
    bool content = false, music = false;
    for (int i : changed) {
        if (i == kWatchedMusic) music = true;
        else content = true;
    }
    if (content) reloadContent();
    if (music) reloadMusic();
}

int PlaySession::frame() {
    position_ = clock_.musicPosition();
    const int going = hooks_.frame ? hooks_.frame(clock_) : 1;
    ++framesCounted_;
    const double now = now_();
    if (now - countStart_ >= 1.0) {
        // Averages over the real time passed, at least a second: 90 frames in 1.5 seconds show as
        // 60. Until the first second is over the title shows the starting value.
        fps_ = framesCounted_ / (now - countStart_);
        framesCounted_ = 0;
        countStart_ = now;
    }
    const std::string text = title();
    if (text != lastTitle_ && hooks_.setTitle) hooks_.setTitle(text);
    lastTitle_ = text;
    return going;
}

bool PlaySession::holdLastRow() {
    if (music_.rows.empty()) return false;
    const long end = findRow(music_, kEndOrder, 0);
    // Takes the row played just before the end order begins: if that is at index 1100, row 1099 is
    // held. If the song never reaches it, or starts with it, the song's last row is used.
    jumpToRow(end > 0 ? static_cast<std::size_t>(end - 1) : music_.rows.size() - 1);
    // Pausing comes after the jump, which would otherwise pass the clock's running state on to the
    // output.
    clock_.setPaused(true);
    output_.setPaused(true);
    if (hooks_.report) {
        char where[160];
        std::snprintf(where, sizeof where,
                      "the show ended: paused on its last row, %d:%02d, while watching (Space plays it "
                      "again, Home from the start, Escape ends)",
                      position_ >> 8, position_ & 255);
        hooks_.report(where);
    }
    return true;
}

std::string PlaySession::title() const {
    char text[96];
    std::snprintf(text, sizeof text, "ZO3 play %d:%02d state %d %.0f fps%s", position_ >> 8,
                  position_ & 255, showRun().timeline.sceneState, fps_,
                  clock_.paused() ? " paused" : "");
    return text;
}

int runPlayLoop(MessagePort& port, PlaySession& session, ContentWatcher* watcher,
                const SteadySeconds& now) {
    ShellState shell;
    double lastLook = now();
    for (;;) {
        while (port.messageWaiting()) {
            Message message;
            if (port.getMessage(message) != 1) return 0;  // the quit message, or none to come
            if (message.kind == MessageKind::KeyDown && message.code >= 0 && message.code < 256) {
                // A held key repeats its key-down: only the press counts.
                const bool pressed = shell.keyDown[message.code] == 0;
                if (pressed && message.code == kVirtualKeyEscape) return 0;
                if (pressed) session.keyPressed(message.code);
            }
            windowProc(shell, port, message);
        }
        // The gap between looks is also the time a file must stay unchanged before poll reports
        // it, so a shorter one makes half-written files more likely to be loaded.
        if (watcher != nullptr && now() - lastLook >= 0.25) {
            lastLook = now();
            const std::vector<int> changed = watcher->poll();
            if (!changed.empty()) session.reload(changed);
        }
        // A result of 0 means the show is over. Without a watcher the loop then returns; with one
        // it goes on, unless holdLastRow finds a song without rows.
        const int going = session.frame();
        port.presentFrame();
        // Watching, the window stays open at the end for the next save.
        if (going == 0 && (watcher == nullptr || !session.holdLastRow())) return 0;
    }
}

}  // namespace zo3::play

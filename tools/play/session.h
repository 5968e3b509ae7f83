// zo3-tool play: the show from any moment of its music, with keys to pause
// and jump, and its content loaded again when it changes. The window lives in
// the command (tools/play.cpp), the sound in audio.h and the GL work in
// reload.h; what is here works on the shell's message port, a clock and hooks,
// so tests can drive it with scripted messages and a clock of their own.
#pragma once

#include "shell/message_loop.h"
#include "show/capture.h"
#include "show/show.h"

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace zo3::play {

// Windows virtual-key codes of the player's keys.
constexpr int kKeySpace = 0x20;
constexpr int kKeyHome = 0x24;
constexpr int kKeyLeft = 0x25;
constexpr int kKeyRight = 0x27;
constexpr int kKeyR = 'R';

// Seconds on a steady clock, from any origin.
using SteadySeconds = std::function<double()>;

// The show clock of the player: the music's time at the moment it was
// started there, running on with the steady clock, stopped while paused. The
// music position is the row the music has reached at that time, as the
// capture reads it.
class PlayClock : public FrameClock {
public:
    explicit PlayClock(SteadySeconds now) : now_(std::move(now)) {}

    void setMusic(const MusicPositions* music) { music_ = music; }
    // The show time is `seconds` now; paused or running as before.
    void startAt(double seconds);
    void setPaused(bool paused);
    bool paused() const { return paused_; }

    int musicPosition() override;
    double elapsedSeconds() override;

private:
    SteadySeconds now_;
    const MusicPositions* music_ = nullptr;
    double base_ = 0;       // show time at startedAt_
    double startedAt_ = 0;  // steady time
    bool paused_ = false;
};

// What is heard: the module decoded and played from a moment on.
class MusicOutput {
public:
    virtual ~MusicOutput() = default;
    // A module that is known to decode; nothing plays until playFrom.
    virtual void setModule(const std::vector<unsigned char>& module) = 0;
    virtual void playFrom(double seconds) = 0;
    virtual void setPaused(bool paused) = 0;
};

// Which files changed: looks at their size and modification time, and
// reports a change only once a file has stayed the same over two looks, so
// that a file still being written is not read.
class ContentWatcher {
public:
    // The files as they are now count as loaded.
    explicit ContentWatcher(std::vector<std::string> paths);
    // The indices (into the paths) of the files that changed since they were
    // last reported, and have not changed since the look before.
    std::vector<int> poll();

private:
    struct Signature {
        bool exists = false;
        off_t size = 0;
        std::timespec modified{};
        bool operator==(const Signature& o) const {
            return exists == o.exists && size == o.size && modified.tv_sec == o.modified.tv_sec &&
                   modified.tv_nsec == o.modified.tv_nsec;
        }
    };
    static Signature look(const std::string& path);

    std::vector<std::string> paths_;
    std::vector<Signature> loaded_;
    std::vector<Signature> previous_;
};

// The content folder's three files, in the watcher's order.
enum WatchedFile { kWatchedArchive = 0, kWatchedScript = 1, kWatchedMusic = 2 };
std::vector<std::string> watchedFiles(const std::string& directory);

struct PlayHooks {
    // One frame of the show on `clock`: 0 when the show has ended.
    std::function<int(FrameClock& clock)> frame;
    // Loads zo3.dat and zo3.plg again and returns the line to show: the
    // fault, naming the file (the run keeps the content it had), or what was
    // loaded and what changed in it (ContentReloader).
    std::function<std::string()> reloadContent;
    // A line to show the maker (without its line feed): a fault, or a good
    // reload and what changed.
    std::function<void(const std::string& line)> report;
    // The window's title.
    std::function<void(const std::string& title)> setTitle;
};

class PlaySession {
public:
    PlaySession(std::string directory, SteadySeconds now, MusicOutput& output, PlayHooks hooks);

    // Reads and decodes DIR/zo3.it: "" or the fault. Used at the start and
    // on a reload; on a fault the music stays as it was.
    std::string loadMusic();
    const MusicPositions& music() const { return music_; }

    // Brings the timeline, the clock and the music to where (order, row)
    // first starts; false when the music never gets there.
    bool jumpTo(int order, int row);

    // A key pressed (a Windows virtual-key code).
    void keyPressed(int key);
    // Loads the content and the music again and goes on from the same
    // moment: the start of the same row when the music was loaded again.
    // Each load is reported: its fault, or what changed.
    void reloadAll();
    // Loads again what `changed` (watcher indices) names.
    void reload(const std::vector<int>& changed);

    // One frame and the title after it; 0 when the show has ended.
    int frame();

    // The show ended while the maker watches the content: the last row
    // before the end, paused, with a line saying so, so that the window
    // stays open for the next save. False when the music has no rows.
    bool holdLastRow();

    // "ZO3 play ORDER:ROW state N F fps", with " paused" while paused.
    std::string title() const;

    PlayClock& clock() { return clock_; }

private:
    void reloadMusic();
    void reloadContent();
    void jumpToRow(std::size_t index);

    std::string directory_;
    SteadySeconds now_;
    MusicOutput& output_;
    PlayHooks hooks_;
    MusicPositions music_;
    std::vector<unsigned char> module_;
    PlayClock clock_;
    int position_ = 0;  // of the last frame
    // Frames over the last whole second.
    double fps_ = 0;
    int framesCounted_ = 0;
    double countStart_ = 0;
    std::string lastTitle_;
};

// Runs the player on `port` until Escape, a close or the end of the show.
// Each key press (not its repeats) goes to the session; with a watcher, the
// content files are looked at every quarter second. Returns the exit code, 0.
int runPlayLoop(MessagePort& port, PlaySession& session, ContentWatcher* watcher,
                const SteadySeconds& now);

}  // namespace zo3::play

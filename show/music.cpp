/*
 * Binds the music library at run time through function pointers and turns its position word into
 * the number the timeline is driven by. Three loader variants (Windows, a linked-in table for the
 * web page, dlopen elsewhere) offer the same three functions, so the code after them is free of
 * platform cases. openMusic fills a MusicLibrary or leaves it empty, and the run's calls share one
 * instance, theMusic. musicStart has to succeed before musicPlay or musicPosition has an effect;
 * shutDown empties the instance again.
 */
#include "show/music.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#elif defined(__EMSCRIPTEN__)
#include "player/bass.h"

#include <cstring>
#else
#include <dlfcn.h>
#endif

#include <cstdio>

#include "shell/program_dir.h"

namespace zo3 {

#ifdef _WIN32
const char* const kMusicLibraryName = "bass.dll";
#else
const char* const kMusicLibraryName = "libbass.so";
#endif

namespace {

// The platform's run-time loader: a handle, a name's address, a release.
#ifdef _WIN32
void* loadLibrary(const std::string& path) {
    // No "cannot find the DLL" dialog box: the show reports the failure itself.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // With a full path, this flag makes Windows look for the DLL's own dependencies in the DLL's
    // directory instead of the program's.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The error mode belongs to the whole process, so it is put back as soon as the load is over.
    SetErrorMode(previous);
    return reinterpret_cast<void*>(module);
}
void* libraryAddress(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void unloadLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#elif defined(__EMSCRIPTEN__)
// The page has the music library linked in: loading it always succeeds, and
// its entry points are found by name in a table.
void* loadLibrary(const std::string&) {
    // Just its address matters: openMusic takes a null handle as a failed load, so the handle has
    // to point at something.
    static int linkedIn;
    return &linkedIn;
}
void* libraryAddress(void*, const char* name) {
    static const struct {
        const char* name;
        void* address;
    } entries[] = {
        {"BASS_ErrorGetCode", reinterpret_cast<void*>(&BASS_ErrorGetCode)},
        {"BASS_Init", reinterpret_cast<void*>(&BASS_Init)},
        {"BASS_Free", reinterpret_cast<void*>(&BASS_Free)},
        {"BASS_Start", reinterpret_cast<void*>(&BASS_Start)},
        {"BASS_MusicLoad", reinterpret_cast<void*>(&BASS_MusicLoad)},
        {"BASS_MusicPlay", reinterpret_cast<void*>(&BASS_MusicPlay)},
        {"BASS_ChannelGetPosition", reinterpret_cast<void*>(&BASS_ChannelGetPosition)},
    };
    for (const auto& entry : entries) {
        if (std::strcmp(entry.name, name) == 0) return entry.address;
    }
    return nullptr;
}
void unloadLibrary(void*) {}
#else
// RTLD_NOW binds undefined functions during the load, so a missing dependency fails here and not
// in the middle of the show.
void* loadLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* libraryAddress(void* library, const char* name) { return dlsym(library, name); }
void unloadLibrary(void* library) { dlclose(library); }
#endif

MusicLibrary theMusic;

// The function type is deduced from the field passed in, so a field's declaration in MusicLibrary
// must match the library's real signature; the cast checks nothing.
template <typename Function>
bool resolve(void* library, const char* name, Function*& function) {
    function = reinterpret_cast<Function*>(libraryAddress(library, name));
    return function != nullptr;
}

// Resetting the whole struct also clears the function pointers, which would otherwise point into
// unloaded code. It does not call the library's free(), so a caller that has opened the output
// does that first.
void release(MusicLibrary& music) {
    if (music.library) unloadLibrary(music.library);
    music = MusicLibrary{};
}

std::string errorLine(int code, const char* text) {
    char line[128];
    std::snprintf(line, sizeof line, "Error(%d): %s\n", code, text);
    return line;
}

}  // namespace

std::string openMusic(MusicLibrary& music, const std::string& libraryPath,
                      const std::string& modulePath, void* window) {
    release(music);
    music.library = loadLibrary(libraryPath);
    // A library without all seven names cannot play: the same as none at all.
    bool complete = music.library && resolve(music.library, "BASS_ErrorGetCode", music.errorGetCode) &&
                    resolve(music.library, "BASS_Init", music.init) &&
                    resolve(music.library, "BASS_Free", music.free) &&
                    resolve(music.library, "BASS_Start", music.start) &&
                    resolve(music.library, "BASS_MusicLoad", music.musicLoad) &&
                    resolve(music.library, "BASS_MusicPlay", music.musicPlay) &&
                    resolve(music.library, "BASS_ChannelGetPosition", music.channelGetPosition);
    // The chain stops at the first name not found, so some pointers may be set by now; release
    // clears those too.
    if (!complete) {
        release(music);
        return "Error: Can't load BASS.DLL\n";
    }
    // The error code is read before free(), since the library keeps just the code of its latest
    // call. Unloading comes last because free() itself lives in the library.
    if (!music.init(-1, 44100, 0, window)) {
        std::string line = errorLine(music.errorGetCode(), "Can't initialize device");
        music.free();
        release(music);
        return line;
    }
    music.start();
    music.music = music.musicLoad(0, modulePath.c_str(), 0, 0, 5);
    if (music.music == 0) {
        std::string line = errorLine(music.errorGetCode(), "Can't play the file");
        music.free();
        release(music);
        return line;
    }
    return "";
}

std::string musicStartWithLibrary(const std::string& libraryPath, const std::string& path) {
    // The library makes no use of the window: SDL's audio needs none.
    return openMusic(theMusic, libraryPath, path, nullptr);
}

std::string musicStart(const std::string& path) {
    return musicStartWithLibrary(pathBesideProgram(kMusicLibraryName), path);
}

int musicPlay() {
    if (theMusic.musicPlay) theMusic.musicPlay(theMusic.music);
    return 1;
}

// Order 3, row 16 arrives as 16 * 65536 + 3 = 1048579 and becomes 3 * 256 + 16 = 784. A row above
// 255 would run into the next order's numbers.
int positionFromWord(std::uint32_t word) {
    return static_cast<int>((word & 0xFFFF) * 256 + (word >> 16));
}

int musicPosition() {
    // Without an open library the position is 0, the value MusicPositions::positionAt gives before
    // the first row.
    if (!theMusic.channelGetPosition) return 0;
    return positionFromWord(theMusic.channelGetPosition(theMusic.music));
}

int shutDown() {
    if (theMusic.free) theMusic.free();
    release(theMusic);
    return 1;
}

}  // namespace zo3

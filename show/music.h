// The show's music: the music library loaded at run time from beside the
// program, the module loaded and started, and its position read each frame.
// Nothing else in the show talks to the library.
#pragma once

#include <cstdint>
#include <string>

namespace zo3 {

// File name of the music library beside the program.
extern const char* const kMusicLibraryName;  // "libbass.so", "bass.dll" on Windows

// The run's one music library: its handle, its seven entry points and the
// music handle.
struct MusicLibrary {
    void* library = nullptr;
    int (*errorGetCode)() = nullptr;
    int (*init)(int device, std::uint32_t freq, std::uint32_t flags, void* window) = nullptr;
    int (*free)() = nullptr;
    int (*start)() = nullptr;
    std::uint32_t (*musicLoad)(int mem, const void* file, std::uint64_t offset,
                               std::uint32_t length, std::uint32_t flags) = nullptr;
    int (*musicPlay)(std::uint32_t handle) = nullptr;
    std::uint32_t (*channelGetPosition)(std::uint32_t handle) = nullptr;
    std::uint32_t music = 0;
};

// Loads the library at `libraryPath`, opens the output and loads the module
// at `modulePath`, not yet playing. On failure the library is released and
// the result is the line to print ("\n" included); "" on success.
std::string openMusic(MusicLibrary& music, const std::string& libraryPath,
                      const std::string& modulePath, void* window);

// openMusic on the run's instance: "" on success, else the line the show
// prints before it ends with exit code 0.
std::string musicStartWithLibrary(const std::string& libraryPath, const std::string& path);

// musicStartWithLibrary with the library beside the program.
std::string musicStart(const std::string& path);

// Starts the music; always 1.
int musicPlay();

// Order * 256 + row of the music being heard.
int musicPosition();

// Frees the library; always 1.
int shutDown();

// The position value from the library's position word: order in the low
// 16 bits, row in the high 16 bits.
int positionFromWord(std::uint32_t word);

}  // namespace zo3

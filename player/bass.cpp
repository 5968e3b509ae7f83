// The seven C entry points over the library's one player.
#include "player/bass.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "player/audio_player.h"

namespace {

struct Library {
    zo3::AudioPlayer player;
};

// The one player is built on the first call from whichever thread makes it, and destroyed at
// normal program exit, when the player's own destructor runs.
Library& library() {
    static Library instance;
    return instance;
}

// Each thread has its own copy, so a failure on one thread is not reported to another; a thread
// that has made no call yet reads BASS_OK.
thread_local int lastError = BASS_OK;

// The 0 returned serves both as the failure result of the int entry points and as the null music
// handle. BASS_ChannelGetPosition drops it and returns 0xFFFFFFFF, since 0 there is a real
// position: order 0, row 0.
int fail(int code) {
    lastError = code;
    return 0;
}

int succeed() {
    lastError = BASS_OK;
    return 1;
}

// The module bytes: `length` bytes from `offset` (0: to the end).
int readModuleFile(const char* path, std::uint64_t offset, std::uint32_t length,
                   std::vector<unsigned char>* bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return BASS_ERROR_FILEOPEN;
    // Only a regular file has a size to read (a directory opens, then fails).
    struct stat status;
    int result = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) ? BASS_OK
                                                                              : BASS_ERROR_FILEOPEN;
    if (result == BASS_OK && std::fseek(file, 0, SEEK_END) != 0) result = BASS_ERROR_FILEOPEN;
    const long size = result == BASS_OK ? std::ftell(file) : -1;
    if (size < 0) result = BASS_ERROR_FILEOPEN;
    // Must come before the subtraction below, which is unsigned and would wrap to a huge count. An
    // offset equal to the size passes and leaves nothing to read.
    if (result == BASS_OK && offset > static_cast<std::uint64_t>(size)) result = BASS_ERROR_ILLPARAM;
    if (result == BASS_OK) {
        std::uint64_t available = static_cast<std::uint64_t>(size) - offset;
        // With a file of 1000 bytes and an offset of 200, length 0 gives 800 bytes, 300 gives 300,
        // and 900 is refused because it exceeds the 800 available.
        std::uint64_t want = length == 0 ? available : length;
        if (want > available) {
            result = BASS_ERROR_ILLPARAM;
        } else if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
            result = BASS_ERROR_FILEOPEN;
        } else {
            bytes->resize(static_cast<std::size_t>(want));
            if (want > 0 && std::fread(bytes->data(), 1, bytes->size(), file) != bytes->size())
                result = BASS_ERROR_FILEOPEN;
        }
    }
    std::fclose(file);
    return result;
}

}  // namespace

extern "C" {

int BASS_ErrorGetCode(void) { return lastError; }

int BASS_Init(int device, uint32_t freq, uint32_t /*flags*/, void* /*window*/) {
    // The bound also keeps the cast to int below from changing the value.
    if (freq > 384000) return fail(BASS_ERROR_ILLPARAM);
    int code = library().player.open(device, static_cast<int>(freq));
    return code == BASS_OK ? succeed() : fail(code);
}

int BASS_Free(void) {
    Library& lib = library();
    if (!lib.player.isOpen()) return fail(BASS_ERROR_INIT);
    lib.player.close();
    return succeed();
}

int BASS_Start(void) {
    int code = library().player.start();
    return code == BASS_OK ? succeed() : fail(code);
}

uint32_t BASS_MusicLoad(int mem, const void* file, uint64_t offset, uint32_t length,
                        uint32_t flags) {
    Library& lib = library();
    if (!lib.player.isOpen()) return static_cast<uint32_t>(fail(BASS_ERROR_INIT));
    if (!file) return static_cast<uint32_t>(fail(BASS_ERROR_ILLPARAM));
    std::unique_ptr<zo3::ModuleDecoder> decoder;
    try {
        if (mem) {
            // A file has an end that length 0 can stand for; a bare pointer has none, so the
            // length must be given.
            if (length == 0) return static_cast<uint32_t>(fail(BASS_ERROR_ILLPARAM));
            decoder = zo3::ModuleDecoder::load(static_cast<const unsigned char*>(file) + offset,
                                               length, lib.player.sampleRate(), nullptr);
        } else {
            // These bytes are gone at the end of this block, so the decoder must not need them
            // once load returns.
            std::vector<unsigned char> bytes;
            int code = readModuleFile(static_cast<const char*>(file), offset, length, &bytes);
            if (code != BASS_OK) return static_cast<uint32_t>(fail(code));
            decoder = zo3::ModuleDecoder::load(bytes.data(), bytes.size(),
                                               lib.player.sampleRate(), nullptr);
        }
    } catch (const std::bad_alloc&) {
        // A failed allocation becomes an error code here, because an exception must not travel out
        // into a C caller.
        return static_cast<uint32_t>(fail(BASS_ERROR_MEM));
    }
    if (!decoder) return static_cast<uint32_t>(fail(BASS_ERROR_FORMAT));
    // Set before the player takes the decoder: afterwards the audio callback may be reading from
    // it, and changes need the device locked.
    decoder->setRepeating((flags & BASS_MUSIC_LOOP) != 0);
    uint32_t handle = lib.player.setMusic(std::move(decoder));
    // Only the stored code matters here; the 1 it returns is dropped in favour of the handle.
    succeed();
    return handle;
}

int BASS_MusicPlay(uint32_t handle) {
    int code = library().player.play(handle);
    return code == BASS_OK ? succeed() : fail(code);
}

uint32_t BASS_ChannelGetPosition(uint32_t handle) {
    Library& lib = library();
    if (!lib.player.isOpen()) {
        fail(BASS_ERROR_INIT);
        return 0xFFFFFFFFu;
    }
    if (!lib.player.isMusic(handle)) {
        fail(BASS_ERROR_HANDLE);
        return 0xFFFFFFFFu;
    }
    succeed();
    return lib.player.positionWordNow();
}

}  // extern "C"

// The music library's engine: one SDL audio device, one music decoded in the
// device's callback, and the clock of what is heard. The C entry points in
// bass.cpp are a thin layer over one instance of this.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/bass.h"
#include "player/heard_clock.h"
#include "player/module_decoder.h"

namespace zo3 {

class AudioPlayer {
public:
    AudioPlayer() = default;
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Opens output `device` (-1 default, n >= 1 the n-th) at `sampleRate`,
    // paused. Returns a BASS error code.
    int open(int device, int sampleRate);
    // Closes the device and frees the music; safe when not open.
    void close();
    bool isOpen() const { return device_ != 0; }

    // Lets the device run: playing music is heard from now on.
    int start();

    // Takes the music (replacing any); returns its handle.
    std::uint32_t setMusic(std::unique_ptr<ModuleDecoder> music);
    bool isMusic(std::uint32_t handle) const { return handle != 0 && handle == handle_; }
    // Plays the music from its start; playing music goes on.
    int play(std::uint32_t handle);

    // The heard position word at the performance counter's `nowCount`.
    std::uint32_t positionWord(std::int64_t nowCount) const;
    std::uint32_t positionWordNow() const;

    int sampleRate() const { return sampleRate_; }
    int bufferFrames() const { return bufferFrames_; }
    int latencyFrames() const;
    std::int64_t framesDelivered() const;

private:
    static void callback(void* user, std::uint8_t* stream, int length);
    void fill(float* out, int frames, std::int64_t callbackCount);

    std::uint32_t device_ = 0;
    bool ownsAudioSubsystem_ = false;
    int sampleRate_ = 0;
    int bufferFrames_ = 0;
    std::unique_ptr<HeardClock> clock_;

    // Changed only with the device locked; read by the callback.
    std::unique_ptr<ModuleDecoder> music_;
    bool playing_ = false;
    std::int64_t musicStartFrame_ = 0;  // device frame of the music's frame 0
    std::vector<RowStart> pendingRows_;  // callback scratch, sized at open

    std::uint32_t handle_ = 0;
    std::uint32_t nextHandle_ = 1;
};

}  // namespace zo3

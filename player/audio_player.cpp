/*
 * Plays a decoded module through an SDL audio device and answers position queries from a
 * HeardClock. open has to succeed first; start then unpauses the device, setMusic installs a
 * decoder and play lets the callback draw from it. The callback reads music_, playing_ and
 * musicStartFrame_, so setMusic and play change them under the device lock, and close resets its
 * state only once the device is closed.
 */
#include "player/audio_player.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace zo3 {

namespace {

constexpr int kRequestedBufferFrames = 512;

}  // namespace

AudioPlayer::~AudioPlayer() { close(); }

int AudioPlayer::open(int device, int sampleRate) {
    if (isOpen()) return BASS_ERROR_ALREADY;
    if (sampleRate < 1000 || sampleRate > 384000) return BASS_ERROR_ILLPARAM;
    if (device != -1 && device < 1) return BASS_ERROR_DEVICE;

    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return BASS_ERROR_DRIVER;
        ownsAudioSubsystem_ = true;
    }
    // A null name makes SDL pick the default device, which is what -1 asks for. Numbers from 1 map
    // to SDL's indices from 0.
    const char* name = nullptr;
    if (device >= 1) {
        if (device > SDL_GetNumAudioDevices(0) || !(name = SDL_GetAudioDeviceName(device - 1, 0))) {
            // No device is open yet, but close also gives back the audio subsystem if it was
            // initialised above.
            close();
            return BASS_ERROR_DEVICE;
        }
    }

    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kRequestedBufferFrames;
    want.callback = &AudioPlayer::callback;
    want.userdata = this;
    SDL_AudioSpec have;
    // The rate and format are ours (SDL converts when the hardware differs);
    // the buffer size is the device's, so the latency below is its own.
    device_ = SDL_OpenAudioDevice(name, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) {
        close();
        return BASS_ERROR_DEVICE;
    }
    // SDL opens a device paused, so the callback cannot run before start and the fields it uses
    // can still be set up here.
    sampleRate_ = sampleRate;
    bufferFrames_ = have.samples > 0 ? have.samples : kRequestedBufferFrames;
    pendingRows_.assign(static_cast<std::size_t>(bufferFrames_ + 1), RowStart{});
    clock_ = std::make_unique<HeardClock>(sampleRate, static_cast<std::int64_t>(SDL_GetPerformanceFrequency()));
    // A buffer handed over is heard after the one the device still holds; the
    // dummy and disk drivers hold nothing but the buffer they are consuming.
    const char* driver = SDL_GetCurrentAudioDriver();
    const bool holdsNothing =
        driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0);
    // With 512-frame buffers this is 1024 frames of latency, or 512 on the dummy and disk drivers.
    clock_->setLatencyFrames(holdsNothing ? bufferFrames_ : 2 * bufferFrames_);
    return BASS_OK;
}

void AudioPlayer::close() {
    // The device goes first because the callback uses the decoder, the clock and the row buffer
    // released below.
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);  // waits for the callback to return
        device_ = 0;
    }
    if (ownsAudioSubsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ownsAudioSubsystem_ = false;
    }
    music_.reset();
    playing_ = false;
    handle_ = 0;
    clock_.reset();
    pendingRows_.clear();
    bufferFrames_ = 0;
}

int AudioPlayer::start() {
    if (!isOpen()) return BASS_ERROR_INIT;
    SDL_PauseAudioDevice(device_, 0);
    return BASS_OK;
}

std::uint32_t AudioPlayer::setMusic(std::unique_ptr<ModuleDecoder> music) {
    if (!isOpen()) return 0;
    SDL_LockAudioDevice(device_);
    music_ = std::move(music);
    playing_ = false;
    clock_->clearRows();
    SDL_UnlockAudioDevice(device_);
    handle_ = nextHandle_++;
    // Zero is the failure result of setMusic, so a counter that wraps skips it.
    if (nextHandle_ == 0) nextHandle_ = 1;
    return handle_;
}

int AudioPlayer::play(std::uint32_t handle) {
    if (!isOpen()) return BASS_ERROR_INIT;
    if (!isMusic(handle)) return BASS_ERROR_HANDLE;
    SDL_LockAudioDevice(device_);
    if (!playing_) {
        playing_ = true;
        // Song frame 0 falls on the next frame to be delivered. If 1024 frames have gone out, fill
        // moves a row at song frame 100 to device frame 1124. Playing again while playing leaves
        // this alone.
        musicStartFrame_ = clock_->framesDelivered();
    }
    SDL_UnlockAudioDevice(device_);
    return BASS_OK;
}

std::uint32_t AudioPlayer::positionWord(std::int64_t nowCount) const {
    return clock_ ? clock_->positionWord(nowCount) : 0;
}

std::uint32_t AudioPlayer::positionWordNow() const {
    return positionWord(static_cast<std::int64_t>(SDL_GetPerformanceCounter()));
}

int AudioPlayer::latencyFrames() const { return clock_ ? clock_->latencyFrames() : 0; }

std::int64_t AudioPlayer::framesDelivered() const {
    return clock_ ? clock_->framesDelivered() : 0;
}

void AudioPlayer::callback(void* user, std::uint8_t* stream, int length) {
    // Taken before rendering, so that decoding time does not shift the timestamp.
    const auto now = static_cast<std::int64_t>(SDL_GetPerformanceCounter());
    auto* self = static_cast<AudioPlayer*>(user);
    // A frame is two floats, 8 bytes, so 4096 bytes make 512 frames.
    self->fill(reinterpret_cast<float*>(stream), length / static_cast<int>(2 * sizeof(float)), now);
}

void AudioPlayer::fill(float* out, int frames, std::int64_t callbackCount) {
    int rowCount = 0;
    std::size_t decoded = 0;
    if (playing_ && music_) {
        const std::int64_t base = musicStartFrame_;
        const int capacity = static_cast<int>(pendingRows_.size());
        decoded = music_->render(out, static_cast<std::size_t>(frames), [&](const RowStart& r) {
            // Rows beyond the buffer's fixed size are dropped, which keeps the callback from
            // growing it.
            if (rowCount < capacity) {
                RowStart device = r;
                device.frame += base;
                pendingRows_[static_cast<std::size_t>(rowCount++)] = device;
            }
        });
    }
    // After the song's end (or before play) the device hears silence.
    std::fill(out + 2 * decoded, out + 2 * static_cast<std::size_t>(frames), 0.0f);
    // Silent buffers are published too, with no rows.
    clock_->publishBuffer(callbackCount, frames, pendingRows_.data(), rowCount);
}

}  // namespace zo3

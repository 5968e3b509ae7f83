/*
 * Plays a decoded module through SDL, which asks for samples by calling back on its own audio
 * thread. That thread shares the decoder and the playing flag with the methods the session calls,
 * so these change both with the device locked. A module can be set before the device is open, and
 * it stays silent until playFrom. SDL opens a device paused, so setPaused(false) is also needed
 * before anything is heard.
 */
#include "tools/play/audio.h"

#include "show/capture.h"

#include <SDL.h>

#include <algorithm>

namespace zo3::play {

SdlMusicOutput::~SdlMusicOutput() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for the callback
    // Shuts audio down only if open() started it here; another user of SDL audio keeps it.
    if (ownsAudio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::string SdlMusicOutput::open() {
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SDL_GetError();
        ownsAudio_ = true;
    }
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = kMusicSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlMusicOutput::callback;
    want.userdata = this;
    // With no changes allowed, SDL converts to the device's own format, so the callback can count
    // on stereo floats.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0) return SDL_GetError();
    return "";
}

void SdlMusicOutput::setModule(const std::vector<unsigned char>& module) {
    // Decoder set-up happens before the lock, so it does not hold up the callback.
    std::unique_ptr<ModuleDecoder> decoder =
        ModuleDecoder::load(module.data(), module.size(), kMusicSampleRate, nullptr);
    if (decoder) decoder->setRepeating(false);
    if (device_ != 0) SDL_LockAudioDevice(device_);
    decoder_.swap(decoder);
    playing_ = false;
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
    // The old decoder goes here, outside the lock.
}

void SdlMusicOutput::playFrom(double seconds) {
    if (device_ != 0) SDL_LockAudioDevice(device_);
    if (decoder_) decoder_->seekSeconds(seconds);
    playing_ = decoder_ != nullptr;
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

void SdlMusicOutput::setPaused(bool paused) {
    if (device_ != 0) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void SdlMusicOutput::callback(void* user, std::uint8_t* stream, int length) {
    auto* self = static_cast<SdlMusicOutput*>(user);
    auto* out = reinterpret_cast<float*>(stream);
    // A frame is two floats: 8192 bytes make 1024 frames.
    const auto frames = static_cast<std::size_t>(length) / (2 * sizeof(float));
    std::size_t decoded = 0;
    if (self->playing_ && self->decoder_) {
        decoded = self->decoder_->render(out, frames, [](const RowStart&) {});
    }
    // SDL expects the whole buffer to be written, so whatever was not decoded becomes silence.
    std::fill(out + 2 * decoded, out + 2 * frames, 0.0f);
}

}  // namespace zo3::play

// The player's music on an SDL audio device: the module decoded in the
// device's callback from whatever moment the player starts it at.
#pragma once

#include "player/module_decoder.h"
#include "tools/play/session.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zo3::play {

class SdlMusicOutput : public MusicOutput {
public:
    ~SdlMusicOutput() override;
    // Opens the default output at the music library's rate, silent: "" or
    // why there is no sound.
    std::string open();

    void setModule(const std::vector<unsigned char>& module) override;
    void playFrom(double seconds) override;
    void setPaused(bool paused) override;

private:
    static void callback(void* user, std::uint8_t* stream, int length);

    std::uint32_t device_ = 0;
    bool ownsAudio_ = false;
    // Changed only with the device locked; the callback decodes from it.
    std::unique_ptr<ModuleDecoder> decoder_;
    bool playing_ = false;
};

}  // namespace zo3::play

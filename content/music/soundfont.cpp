#include "content/music/soundfont.h"

#include "resources/data_error.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>

namespace zo3 {
namespace {

// Below this a rendered tail counts as silence (about -80 dBFS).
constexpr float kSilence = 1e-4f;
constexpr int kBlockFrames = 512;

}  // namespace

const char* defaultSoundFontPath() { return "/usr/share/sounds/sf2/FluidR3_GM.sf2"; }

SoundFont::SoundFont(const std::string& path, int sampleRate) : path_(path), sampleRate_(sampleRate) {
    fluid_set_log_function(FLUID_PANIC, nullptr, nullptr);
    fluid_set_log_function(FLUID_ERR, nullptr, nullptr);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    settings_ = new_fluid_settings();
    if (settings_ == nullptr) throw DataError(path + ": FluidSynth cannot start");
    fluid_settings_setnum(settings_, "synth.sample-rate", sampleRate);
    fluid_settings_setint(settings_, "synth.reverb.active", 0);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    fluid_settings_setint(settings_, "synth.cpu-cores", 1);
    fluid_settings_setint(settings_, "synth.polyphony", 64);
    fluid_settings_setnum(settings_, "synth.gain", 1.0);
    synth_ = new_fluid_synth(settings_);
    if (synth_ == nullptr) {
        delete_fluid_settings(settings_);
        throw DataError(path + ": FluidSynth cannot start");
    }
    fontId_ = fluid_synth_sfload(synth_, path.c_str(), 0);
    if (fontId_ == FLUID_FAILED) {
        delete_fluid_synth(synth_);
        delete_fluid_settings(settings_);
        throw DataError(path + ": not a SoundFont FluidSynth can load");
    }
}

SoundFont::~SoundFont() {
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
}

std::vector<float> SoundFont::render(const SoundFontNote& note) {
    // Channel 9 is General MIDI's drum channel; melodic notes use channel 0.
    const int channel = note.bank == kDrumBank ? 9 : 0;
    fluid_synth_system_reset(synth_);
    if (fluid_synth_program_select(synth_, channel, fontId_, note.bank, note.program) != FLUID_OK) {
        throw DataError(path_ + ": no program " + std::to_string(note.program) + " in bank " +
                        std::to_string(note.bank));
    }
    const auto hold = static_cast<std::size_t>(std::lround(note.holdSeconds * sampleRate_));
    const auto tail = static_cast<std::size_t>(std::lround(note.tailSeconds * sampleRate_));
    std::vector<float> left(hold + tail), right(hold + tail);
    fluid_synth_noteon(synth_, channel, note.key, note.velocity);
    std::size_t done = 0;
    auto renderUpTo = [&](std::size_t end) {
        while (done < end) {
            const int count = static_cast<int>(std::min<std::size_t>(kBlockFrames, end - done));
            fluid_synth_write_float(synth_, count, left.data() + done, 0, 1, right.data() + done, 0,
                                    1);
            done += static_cast<std::size_t>(count);
        }
    };
    renderUpTo(hold);
    fluid_synth_noteoff(synth_, channel, note.key);
    renderUpTo(hold + tail);
    fluid_synth_all_sounds_off(synth_, -1);

    std::vector<float> mono(hold + tail);
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (left[i] + right[i]);
    std::size_t end = mono.size();
    while (end > 0 && std::fabs(mono[end - 1]) < kSilence) --end;
    mono.resize(end);
    // A short fade keeps a cut tail from clicking.
    const std::size_t fade = std::min<std::size_t>(mono.size(), sampleRate_ / 200);
    for (std::size_t i = 0; i < fade; ++i) {
        mono[mono.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
    }
    return mono;
}

}  // namespace zo3

// Notes of a General MIDI SoundFont rendered to sample data with FluidSynth,
// for the instruments of the show's music. Rendering is deterministic: no
// reverb, chorus or dither, one voice path, the same bytes for the same notes.
#pragma once

#include <memory>
#include <string>
#include <vector>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace zo3 {

// General MIDI's percussion bank.
constexpr int kDrumBank = 128;

struct SoundFontNote {
    int bank = 0;         // 0 for the melodic programs, kDrumBank for the kits
    int program = 0;      // 0..127
    int key = 60;         // MIDI key, 60 is middle C
    int velocity = 100;   // 1..127
    float holdSeconds = 1.0f;  // from note-on to note-off
    float tailSeconds = 1.0f;  // at most this much of the release is kept
};

class SoundFont {
public:
    // Throws DataError naming the file when FluidSynth cannot load it.
    SoundFont(const std::string& path, int sampleRate);
    ~SoundFont();
    SoundFont(const SoundFont&) = delete;
    SoundFont& operator=(const SoundFont&) = delete;

    int sampleRate() const { return sampleRate_; }

    // The note as mono frames (left and right averaged), its silent end
    // trimmed and the last few milliseconds faded out. Throws DataError when
    // the font has no such program.
    std::vector<float> render(const SoundFontNote& note);

private:
    std::string path_;
    int sampleRate_;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    int fontId_ = -1;
};

// Where Debian's fluid-soundfont-gm installs its font.
const char* defaultSoundFontPath();

}  // namespace zo3

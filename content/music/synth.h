// Simple sample synthesis for modules made without outside files:
// oscillators, noise and envelopes, all deterministic.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/module_writer.h"

namespace zo3 {

enum class Waveform { Sine, Square, Saw, Triangle, Noise };

// Attack, decay and release in seconds; sustain is a level 0..1 held until
// the release starts at the end of the sound.
struct Envelope {
    float attack = 0.0f;
    float decay = 0.0f;
    float sustain = 1.0f;
    float release = 0.0f;
};

// `seconds` of a waveform at `frequency` Hz and `amplitude`, sampled at
// `sampleRate`. Noise ignores the frequency and is the same for the same seed.
std::vector<float> oscillator(Waveform waveform, float frequency, float seconds, int sampleRate,
                              float amplitude = 1.0f, std::uint32_t seed = 1);

// Multiplies the sound by the envelope; the release ends at the last frame.
void applyEnvelope(std::vector<float>& frames, int sampleRate, const Envelope& envelope);

// Adds `b` into `a` (which grows to the longer length).
void mixInto(std::vector<float>& a, const std::vector<float>& b);

// A one-shot sample from a sound made at `sampleRate`: note C-5 plays it back
// at that rate.
ModuleSample oneShotSample(const std::string& name, std::vector<float> frames, int sampleRate,
                           int bits = 16);

// A looping instrument tone: `cycles` whole periods of the waveform over
// `framesPerCycle` frames each, looped forward, tuned so that note C-5 sounds
// at `c5Frequency` Hz.
ModuleSample loopedToneSample(const std::string& name, Waveform waveform, int framesPerCycle,
                              int cycles, float c5Frequency, int bits = 16);

}  // namespace zo3

namespace zo3 {

// The shape of a generated song.
struct SongShape {
    int channels = 4;
    int patterns = 2;
    int rows = 16;
    int speed = 3;
    int tempo = 150;
};

// A song made entirely here: drum, bass and lead samples (8- and 16-bit,
// looped and one-shot) playing a fixed figure on every channel, patterns in
// order. For tests, benchmarks and placeholder music.
ModuleScore generatedSong(const SongShape& shape);

}  // namespace zo3

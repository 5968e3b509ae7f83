/*
 * Computes sample frames arithmetically and assembles them into module samples and a whole small
 * song. A one-shot sound starts in oscillator, is shaped in place by applyEnvelope and is then
 * moved into a ModuleSample, so the envelope has to come first. Looped tones skip both steps and
 * read shape directly, one whole cycle after another. No state survives a call: the noise
 * generator restarts from its seed each time.
 */
#include "content/music/synth.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zo3 {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Phase in [0, 1) to a waveform value in [-1, 1].
float shape(Waveform waveform, double phase) {
    switch (waveform) {
    case Waveform::Sine: return static_cast<float>(std::sin(kTwoPi * phase));
    case Waveform::Square: return phase < 0.5 ? 1.0f : -1.0f;
    case Waveform::Saw: return static_cast<float>(2.0 * phase - 1.0);
    case Waveform::Triangle:
        // Rises from -1 at phase 0 to 1 at 0.5 and falls back; phases 0.25 and 0.75 both give 0.
        return static_cast<float>(phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase);
    case Waveform::Noise: break;
    }
    return 0.0f;
}

}  // namespace

std::vector<float> oscillator(Waveform waveform, float frequency, float seconds, int sampleRate,
                              float amplitude, std::uint32_t seed) {
    // The fraction of a frame is dropped: 0.25 s at 22050 Hz is 5512.5, so 5512 frames. A length
    // or rate of zero or less gives an empty sound.
    const std::size_t count =
        seconds > 0 && sampleRate > 0 ? static_cast<std::size_t>(seconds * sampleRate) : 0;
    std::vector<float> frames(count);
    // Xorshift never leaves a state of zero, so seed 0 is replaced by 1.
    std::uint32_t state = seed ? seed : 1;
    for (std::size_t i = 0; i < count; ++i) {
        if (waveform == Waveform::Noise) {
            // xorshift32: the same noise on every machine.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The top 24 bits, 0 to 16777215, fit a float exactly; dividing by half that range and
            // subtracting 1 spreads them over -1 to 1.
            frames[i] = amplitude * (static_cast<float>(state >> 8) / 8388607.5f - 1.0f);
        } else {
            // Worked out from the frame index instead of summed step by step, so rounding errors
            // don't build up over a long sound.
            double phase = std::fmod(static_cast<double>(i) * frequency / sampleRate, 1.0);
            frames[i] = amplitude * shape(waveform, phase);
        }
    }
    return frames;
}

void applyEnvelope(std::vector<float>& frames, int sampleRate, const Envelope& envelope) {
    const double rate = sampleRate;
    const double attack = std::max(0.0f, envelope.attack) * rate;
    const double decay = std::max(0.0f, envelope.decay) * rate;
    const double release = std::max(0.0f, envelope.release) * rate;
    const double total = static_cast<double>(frames.size());
    // A release longer than the sound starts at frame 0.
    const double releaseStart = std::max(0.0, total - release);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double t = static_cast<double>(i);
        double level;
        // With no attack or no decay its branch is never entered, which also avoids dividing by
        // zero.
        if (t < attack) {
            level = t / attack;
        } else if (t < attack + decay) {
            level = 1.0 - (1.0 - envelope.sustain) * (t - attack) / decay;
        } else {
            level = envelope.sustain;
        }
        if (t >= releaseStart && release > 0) {
            // Falls from wherever the sound is to zero at the last frame.
            double remaining = (total - 1.0 - t) / std::max(1.0, total - 1.0 - releaseStart);
            // Scales the level reached so far. With 100 frames and a release of 20, frame 80 keeps
            // 19/19 of it and frame 99 none.
            level *= std::clamp(remaining, 0.0, 1.0);
        }
        frames[i] = static_cast<float>(frames[i] * level);
    }
}

void mixInto(std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() < b.size()) a.resize(b.size(), 0.0f);
    for (std::size_t i = 0; i < b.size(); ++i) a[i] += b[i];
}

ModuleSample oneShotSample(const std::string& name, std::vector<float> frames, int sampleRate,
                           int bits) {
    ModuleSample sample;
    sample.name = name;
    sample.bits = bits;
    sample.frames = std::move(frames);
    sample.c5Speed = static_cast<std::uint32_t>(sampleRate);
    return sample;
}

ModuleSample loopedToneSample(const std::string& name, Waveform waveform, int framesPerCycle,
                              int cycles, float c5Frequency, int bits) {
    ModuleSample sample;
    sample.name = name;
    sample.bits = bits;
    const int count = std::max(1, framesPerCycle) * std::max(1, cycles);
    sample.frames.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The remainder makes every cycle identical, so the jump from the loop's end to its start
        // continues the wave.
        double phase = static_cast<double>(i % framesPerCycle) / framesPerCycle;
        sample.frames[static_cast<std::size_t>(i)] =
            waveform == Waveform::Noise ? 0.0f : shape(waveform, phase);
    }
    // One cycle is framesPerCycle frames, so the rate is their product: 130.81 Hz with 64 frames
    // gives 8372.
    sample.c5Speed = static_cast<std::uint32_t>(std::lround(c5Frequency * framesPerCycle));
    sample.loop = LoopKind::Forward;
    sample.loopStart = 0;
    sample.loopEnd = static_cast<std::uint32_t>(count);
    return sample;
}

}  // namespace zo3

namespace zo3 {

ModuleScore generatedSong(const SongShape& shape) {
    constexpr int kRate = 22050;
    ModuleScore score;
    score.title = "generated";
    score.initialSpeed = shape.speed;
    score.initialTempo = shape.tempo;

    std::vector<float> kick = oscillator(Waveform::Sine, 55.0f, 0.25f, kRate, 0.9f);
    applyEnvelope(kick, kRate, {0.001f, 0.2f, 0.0f, 0.04f});
    std::vector<float> hat = oscillator(Waveform::Noise, 0.0f, 0.08f, kRate, 0.5f, 7);
    applyEnvelope(hat, kRate, {0.0f, 0.06f, 0.0f, 0.02f});
    // The second number of the cells below, 1 to 4, follows the order of these pushes; change them
    // together.
    score.samples.push_back(oneShotSample("kick", std::move(kick), kRate, 16));
    score.samples.push_back(oneShotSample("hat", std::move(hat), kRate, 8));
    score.samples.push_back(loopedToneSample("bass", Waveform::Saw, 64, 4, 130.81f, 16));
    score.samples.push_back(loopedToneSample("lead", Waveform::Square, 32, 8, 261.63f, 8));

    static const int kScale[] = {0, 3, 5, 7, 10, 12, 7, 5};
    for (int p = 0; p < shape.patterns; ++p) {
        ModulePattern pattern(shape.rows, shape.channels);
        for (int row = 0; row < shape.rows; ++row) {
            for (int c = 0; c < shape.channels; ++c) {
                ModuleCell& cell = pattern.at(row, c);
                switch (c % 4) {
                case 0:
                    if (row % 4 == 0) cell = {60, 1, 64, 0, 0};
                    break;
                case 1:
                    if (row % 2 == 1) cell = {60, 2, 40, 0, 0};
                    break;
                case 2:
                    // Steps through the scale every four rows, each pattern starting one entry
                    // later: row 4 of pattern 1 takes entry 2, so 36 + 5 = 41.
                    if (row % 4 == 0) cell = {36 + kScale[(row / 4 + p) % 8], 3, 48, 0, 0};
                    break;
                default:
                    if (row % 3 == 0)
                        cell = {60 + 12 * (c / 4 % 2) + kScale[(row + p + c) % 8], 4, 24, 0, 0};
                    break;
                }
            }
        }
        score.patterns.push_back(std::move(pattern));
        score.orders.push_back(p);
    }
    return score;
}

}  // namespace zo3

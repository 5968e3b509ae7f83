/*
 * Decodes a module block by block and feeds its stereo frames to a libebur128 meter, up to the
 * first row of the end order or until the decoder gives no more. The row callback finds that end
 * while a block renders, so the block is trimmed before it is metered. The figures are read once
 * the loop is done.
 */
#include "content/music/loudness.h"

#include "player/module_decoder.h"
#include "resources/data_error.h"
#include "timeline/show_plan.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zo3 {
namespace {

constexpr int kSampleRate = 44100;
constexpr std::size_t kBlockFrames = 4096;

struct MeterDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

// Full scale, 1.0, gives 0 dB and 0.5 about -6.02; silence gives minus infinity.
double decibels(double amplitude) {
    return amplitude > 0 ? 20.0 * std::log10(amplitude) : -HUGE_VAL;
}

}  // namespace

LoudnessFigures measureModuleLoudness(const std::vector<unsigned char>& module,
                                      const std::string& label) {
    std::string error;
    auto decoder = ModuleDecoder::load(module.data(), module.size(), kSampleRate, &error);
    if (decoder == nullptr) throw DataError(label + ": " + error);
    std::unique_ptr<ebur128_state, MeterDeleter> meter(
        ebur128_init(2, kSampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK));
    if (meter == nullptr) throw DataError(label + ": cannot start the loudness meter");

    // What the show plays: from the start until the order that ends the show
    // starts (the last frame the show and its capture play), or the song
    // ends if it never gets there.
    std::vector<float> block(2 * kBlockFrames);
    std::int64_t frames = 0;
    std::int64_t endFrame = -1;
    while (endFrame < 0) {
        const std::size_t got = decoder->render(block.data(), kBlockFrames, [&](const RowStart& r) {
            if (endFrame < 0 && r.order == kEndOrder) endFrame = r.frame;
        });
        if (got == 0) break;
        std::int64_t heard = static_cast<std::int64_t>(got);
        // Row frames count from the start of the song, so subtracting the frames already metered
        // gives the place in this block: with 8192 metered and the end at 10000, 1808 are heard.
        if (endFrame >= 0) heard = std::clamp<std::int64_t>(endFrame - frames, 0, heard);
        if (heard > 0) ebur128_add_frames_float(meter.get(), block.data(), static_cast<std::size_t>(heard));
        frames += heard;
    }

    LoudnessFigures figures;
    ebur128_loudness_global(meter.get(), &figures.integratedLufs);
    // Each peak is the higher of the two channels, kept linear until the true peak is converted
    // below.
    double truePeak = 0, samplePeak = 0;
    for (unsigned channel = 0; channel < 2; ++channel) {
        double value = 0;
        ebur128_true_peak(meter.get(), channel, &value);
        truePeak = std::max(truePeak, value);
        ebur128_sample_peak(meter.get(), channel, &value);
        samplePeak = std::max(samplePeak, value);
    }
    figures.truePeakDbtp = decibels(truePeak);
    figures.samplePeak = samplePeak;
    figures.seconds = static_cast<double>(frames) / kSampleRate;
    return figures;
}

}  // namespace zo3

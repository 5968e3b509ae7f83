// Making the show's content: the music from its score and the SoundFont's
// notes (rendering, levelling, writing), and the loudness measurement alone.
#include "content/music/loudness.h"
#include "content/music/soundfont.h"
#include "content/show_content.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ShowMusic(benchmark::State& state) {
    for (auto _ : state) {
        zo3::SoundFont font(zo3::defaultSoundFontPath(), 44100);
        zo3::LoudnessFigures figures;
        benchmark::DoNotOptimize(zo3::showModule(font, &figures));
    }
}
BENCHMARK(BM_ShowMusic)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeasureLoudness(benchmark::State& state) {
    zo3::SoundFont font(zo3::defaultSoundFontPath(), 44100);
    const std::vector<unsigned char> module = zo3::showModule(font, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zo3::measureModuleLoudness(module, "music"));
    }
}
BENCHMARK(BM_MeasureLoudness)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

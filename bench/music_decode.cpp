// Decoding one minute of a generated eight-channel module at 44100 Hz stereo,
// in device-sized buffers, as the music library's audio callback does. The
// counter core_share is the fraction of one core that real-time playback
// takes; the argument is the frames between two looks at the row.
#include <benchmark/benchmark.h>

#include <vector>

#include "formats/module_writer.h"
#include "content/music/synth.h"
#include "player/module_decoder.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBufferFrames = 512;

// 8 channels, tempo 125, speed 6: a row is 0.12 s, 512 rows about a minute.
const std::vector<std::uint8_t>& minuteModule() {
    static const std::vector<std::uint8_t> bytes =
        zo3::writeModule(zo3::generatedSong({8, 8, 64, 6, 125}));
    return bytes;
}

void BM_DecodeOneMinute(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = minuteModule();
    std::vector<float> buffer(2 * kBufferFrames);
    std::int64_t frames = 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        auto decoder = zo3::ModuleDecoder::load(bytes.data(), bytes.size(), kRate, nullptr);
        decoder->setProbeFrames(static_cast<int>(state.range(0)));
        while (decoder->render(buffer.data(), kBufferFrames,
                               [&](const zo3::RowStart&) { ++rows; }) > 0) {
        }
        frames += decoder->framesDecoded();
        benchmark::DoNotOptimize(buffer.data());
    }
    const double audioSeconds = static_cast<double>(frames) / kRate;
    state.counters["audio_s"] = benchmark::Counter(audioSeconds / state.iterations());
    // Seconds of decoding per second of audio.
    state.counters["core_share"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows) / state.iterations());
}
BENCHMARK(BM_DecodeOneMinute)->Arg(zo3::kRowProbeFrames)->Arg(1)->Arg(kBufferFrames)
    ->Unit(benchmark::kMillisecond);

}  // namespace

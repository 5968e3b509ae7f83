// The whole show: loading the content beside the program, and frames rendered
// through the show's own frame function on the offscreen context, read back
// as a capture does.
#include "gl/offscreen.h"
#include "mesh/scene_set.h"
#include "show/capture.h"
#include "show/show.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <limits>

namespace {

const std::string kBin = ZO3_BIN_DIR;

std::vector<unsigned char> moduleBytes() {
    std::ifstream in(kBin + "/zo3.it", std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

void BM_SetUpContent(benchmark::State& state) {
    auto context = zo3::OffscreenContext::create(320, 240);
    for (auto _ : state) {
        zo3::resetSceneRun();
        zo3::loadShowContent(kBin, 320, 240, 1024.0f);
    }
}
BENCHMARK(BM_SetUpContent)->Unit(benchmark::kMillisecond);

// Frames per second of a capture at the given size, over the whole show at
// 10 frames per second of show time.
void BM_CaptureFrames(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    auto context = zo3::OffscreenContext::create(width, height);
    zo3::resetSceneRun();
    zo3::loadShowContent(kBin, static_cast<std::uint32_t>(width),
                         static_cast<std::uint32_t>(height), 1024.0f);
    const zo3::MusicPositions music = zo3::decodeMusicPositions(
        moduleBytes(), "zo3.it", std::numeric_limits<double>::infinity(), {});
    zo3::CaptureClock clock(music, 10.0);
    std::int64_t frames = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        clock.setFrame(n++);
        if (zo3::runFrame(clock) == 0) {
            // Round again from the start of the show.
            zo3::showRun().timeline = zo3::TimelineState{};
            n = 0;
        }
        benchmark::DoNotOptimize(context->readPixelsTopDown());
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CaptureFrames)->Args({320, 240})->Args({1024, 768})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The whole show: loading the content beside the program, and frames rendered
// through the show's own frame function on the offscreen context, read back
// as a capture does.
#include "formats/png_writer.h"
#include "gl/offscreen.h"
#include "mesh/prepared_draw.h"
#include "mesh/scene_set.h"
#include "resources/archive.h"
#include "resources/light_image.h"
#include "resources/png_image.h"
#include "scene/packed_entry.h"
#include "show/capture.h"
#include "show/show.h"
#include "show/warm_up.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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

// Argument 1: with the warm-up drawing the set-up does before the music.
void BM_SetUpContent(benchmark::State& state) {
    auto context = zo3::OffscreenContext::create(320, 240);
    for (auto _ : state) {
        // Freeing the last iteration's content is no part of a set-up.
        state.PauseTiming();
        zo3::resetSceneRun();
        state.ResumeTiming();
        zo3::loadShowContent(kBin, 320, 240, 1024.0f);
        if (state.range(0) != 0) zo3::warmUpDrawing();
    }
    zo3::resetSceneRun();
}
BENCHMARK(BM_SetUpContent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One scene set alone, on one thread (argument: its index in the show's
// loading order), for the balance of the set-up's threads.
void BM_LoadSceneSet(benchmark::State& state) {
    zo3::Archive archive;
    zo3::openArchive(archive, kBin + "/zo3.dat");
    const zo3::SceneSetRequest request = zo3::sceneSetRequests()[state.range(0)];
    state.SetLabel(request.name);
    for (auto _ : state) {
        state.PauseTiming();
        zo3::resetSceneRun();
        state.ResumeTiming();
        zo3::loadSceneSet(archive, request.slot, request.lightCount, 1024.0f, request.name);
    }
    zo3::resetSceneRun();
}
BENCHMARK(BM_LoadSceneSet)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The floor of the set-up: only decoding the content's bytes (inflating the
// packed entries, the light images' JPEG, the pictures' PNG).
void BM_DecodeContentFloor(benchmark::State& state) {
    zo3::Archive archive;
    zo3::openArchive(archive, kBin + "/zo3.dat");
    const char* const sets[] = {"mriz", "kyvadla", "sc02", "sc03", "jeskyne"};
    for (auto _ : state) {
        for (const char* set : sets) {
            const std::string name = set;
            for (const char* packed : {".bzp", ".mez", ".orz"}) {
                benchmark::DoNotOptimize(zo3::readPackedEntry(archive, name + packed));
            }
            benchmark::DoNotOptimize(zo3::loadLightImage(archive, name + ".3dz"));
        }
        for (const char* picture : zo3::kPictureEntryNames) {
            benchmark::DoNotOptimize(zo3::loadPngImage(archive, picture));
        }
    }
}
BENCHMARK(BM_DecodeContentFloor)->Unit(benchmark::kMillisecond);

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

// One 1024 x 768 frame of the show (at 15 s) as a PNG with the given zlib
// level, row filters and strategy; the counter "bytes" is the file size.
void BM_EncodeFrame(benchmark::State& state) {
    static std::vector<std::uint8_t> rgb = [] {
        auto context = zo3::OffscreenContext::create(1024, 768);
        zo3::resetSceneRun();
        zo3::loadShowContent(kBin, 1024, 768, 1024.0f);
        const zo3::MusicPositions music = zo3::decodeMusicPositions(
            moduleBytes(), "zo3.it", std::numeric_limits<double>::infinity(), {});
        zo3::CaptureClock clock(music, 10.0);
        for (int n = 0; n <= 150; ++n) {
            clock.setFrame(n);
            zo3::runFrame(clock);
        }
        const std::vector<std::uint8_t> rgba = context->readPixelsTopDown();
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        zo3::resetSceneRun();
        return out;
    }();
    zo3::PngPicture picture;
    picture.width = 1024;
    picture.height = 768;
    picture.colourType = PNG_COLOR_TYPE_RGB;
    picture.rowBytes = rgb;
    picture.compressionLevel = static_cast<int>(state.range(0));
    picture.filters = static_cast<int>(state.range(1));
    picture.strategy = static_cast<int>(state.range(2));
    std::vector<unsigned char> bytes;
    for (auto _ : state) zo3::encodePngInto(picture, bytes);
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeFrame)
    ->Args({-1, -1, -1})  // libpng's defaults: level 6, every filter
    ->Args({1, PNG_FILTER_SUB, -1})
    ->Args({1, PNG_FILTER_UP, -1})
    ->Args({1, PNG_FILTER_NONE, -1})
    ->Args({1, PNG_FILTER_SUB, Z_RLE})
    ->Args({1, PNG_FILTER_UP, Z_RLE})
    ->Args({1, PNG_FILTER_NONE, Z_RLE})
    ->Args({2, PNG_FILTER_SUB, -1})
    ->Unit(benchmark::kMillisecond);

// Frame times of the whole show at 1024 x 768 on a fresh context, frame by
// frame at 20 frames per second of show time (each frame timed from the
// timeline to glFinish), with and without warmUpDrawing before the first
// frame: per state the median, the 99th percentile and the worst frame, in
// milliseconds.
double threadMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// One fresh run of the whole show: each frame's state and its wall-clock
// and main-thread processor milliseconds.
struct ShowRunTimes {
    std::vector<int> states;
    std::vector<double> wall;
    std::vector<double> cpu;
};

ShowRunTimes timeShowRun(const zo3::MusicPositions& music, bool warm, double* warmUpMs) {
    ShowRunTimes run;
    auto context = zo3::OffscreenContext::create(1024, 768);
    zo3::resetSceneRun();
    zo3::loadShowContent(kBin, 1024, 768, 1024.0f);
    zo3::drawSettings().bufferObjects = true;
    if (warm) {
        const auto start = std::chrono::steady_clock::now();
        zo3::warmUpDrawing();
        *warmUpMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
    }
    zo3::CaptureClock clock(music, 20.0);
    for (std::int64_t n = 0;; ++n) {
        clock.setFrame(n);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadMilliseconds();
        if (zo3::runFrame(clock) == 0) break;
        glFinish();
        run.wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        run.cpu.push_back(threadMilliseconds() - cpuStart);
        run.states.push_back(zo3::showRun().timeline.sceneState);
    }
    zo3::resetSceneRun();
    zo3::drawSettings() = zo3::DrawSettings{};
    return run;
}

// Per state: the median, 99th percentile and worst of `ms`, and the show
// time of the worst frame.
void reportPerState(benchmark::State& state, const std::string& prefix, const std::vector<int>& states,
                    const std::vector<double>& ms) {
    for (int s = 0; s < 5; ++s) {
        std::vector<double> t;
        double worst = -1;
        double worstAt = 0;
        for (std::size_t n = 0; n < ms.size(); ++n) {
            if (states[n] != s) continue;
            t.push_back(ms[n]);
            if (ms[n] > worst) {
                worst = ms[n];
                worstAt = static_cast<double>(n) / 20.0;
            }
        }
        if (t.empty()) continue;
        std::sort(t.begin(), t.end());
        const std::string key = "s" + std::to_string(s) + prefix;
        state.counters[key + "median"] = t[t.size() / 2];
        state.counters[key + "p99"] = t[std::min(t.size() - 1, t.size() * 99 / 100)];
        state.counters[key + "worst"] = t.back();
        state.counters[key + "worst_at_s"] = worstAt;
    }
}

// The show run twice from a fresh start. "_" counters: the first run as it
// went; "cpu_": its main thread's processor time (the driver compiles on this
// thread), which a loaded machine disturbs less; "min_": each frame's smaller
// time of the two runs. A hitch of the show itself (a first use, a heavy
// moment of the content) comes back at the same frame in every fresh run;
// the machine's own disturbances do not, so the "min_" worst frames are the
// show's.
void BM_FrameTimesPerState(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    const zo3::MusicPositions music = zo3::decodeMusicPositions(
        moduleBytes(), "zo3.it", std::numeric_limits<double>::infinity(), {});
    for (auto _ : state) {
        double warmUpMs = 0;
        const ShowRunTimes first = timeShowRun(music, warm, &warmUpMs);
        const ShowRunTimes second = timeShowRun(music, warm, &warmUpMs);
        if (warm) state.counters["warmup_ms"] = warmUpMs;
        if (first.states != second.states) {
            state.SkipWithError("the two runs went through different states");
            return;
        }
        std::vector<double> smaller(first.wall.size());
        for (std::size_t n = 0; n < smaller.size(); ++n) {
            smaller[n] = std::min(first.wall[n], second.wall[n]);
        }
        reportPerState(state, "_", first.states, first.wall);
        reportPerState(state, "cpu_", first.states, first.cpu);
        reportPerState(state, "min_", first.states, smaller);
    }
}
BENCHMARK(BM_FrameTimesPerState)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// evaluateLight: vertex-light evaluations per second over a light image of
// random samples, as one frame of a scene set does it.
#include "mesh/light.h"
#include "mesh/lit_mesh.h"
#include "mesh/scene_set.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <random>
#include <vector>

namespace {

// args: lit vertices, lights.
void BM_EvaluateLight(benchmark::State& state) {
    const int vertices = static_cast<int>(state.range(0));
    const int lights = static_cast<int>(state.range(1));
    const int frames = 16;
    std::mt19937 random(7);
    // Three bytes per vertex, light and frame: 50,000 x 4 x 16 x 3 = 9,600,000 for the larger
    // case. The cast comes first so that the whole product is computed in size_t.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(vertices) * lights * frames * 3);
    for (std::uint8_t& byte : image) byte = static_cast<std::uint8_t>(random() % 200);
    std::deque<zo3::LitVertex> records(vertices);
    std::vector<zo3::LitVertex*> table;
    // records keeps its size from here on, so the addresses in the table stay valid through the
    // timed loop.
    for (zo3::LitVertex& v : records) table.push_back(&v);

    zo3::SceneSlot set;
    set.lightImage = image.data();
    set.litVertexCount = vertices;
    set.litVertexTable = table.data();
    set.lightCount = lights;
    set.framesPerLight = frames;
    float intensities[zo3::kMaxLights] = {};
    for (int l = 0; l < lights; ++l) intensities[l] = 0.4f + 0.1f * static_cast<float>(l);

    float position = 0.0f;
    for (auto _ : state) {
        zo3::evaluateLight(set, intensities, position);
        // Successive calls thus get different positions. Nothing wraps the value here: the 45th
        // call gets 44 x 0.37 = 16.28, past the 16 frames.
        position += 0.37f;
        benchmark::DoNotOptimize(records.front().r);
    }
    state.SetItemsProcessed(state.iterations() * vertices * lights);
    state.counters["vertices"] = vertices;
    state.counters["lights"] = lights;
}
BENCHMARK(BM_EvaluateLight)->Args({50000, 1})->Args({50000, 4})->Unit(benchmark::kMicrosecond);

}  // namespace

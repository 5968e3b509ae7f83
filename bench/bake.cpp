// The light baker on a scene of about 100,000 triangles: its rays per second
// against Embree's own rate for incoherent occlusion rays on the same scene,
// in the same run, and its scaling from one thread to two.
#include "bake/baker.h"
#include "content/fixture/fixture.h"
#include "bake/bake_input.h"
#include "bake/ray_scene.h"
#include "formats/scene_writer.h"
#include "scene/scene.h"
#include "scene/scene_file.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <array>
#include <cmath>
#include <memory>

namespace {

using namespace zo3;

constexpr int kTiles = 4;  // 2 x 2 tiles of rolling ground
constexpr int kQuads = 112;  // per tile side: 4 x 112 x 112 x 2 = 100,352 faces

// Rolling ground in four objects (a scene file object holds at most 65,535
// faces), a lamp panel above it and a point light.
BakeScene groundScene() {
    BakeScene bake;
    SceneFileSource& scene = bake.scene;
    scene.materials = {"ground", "LIGHT"};
    bake.materials = {BakeMaterial{{0.6f, 0.55f, 0.5f}, {}}, BakeMaterial{{0, 0, 0}, {50, 50, 40}}};
    SceneFileCamera camera;
    camera.name = "cam";
    camera.eyeKeys = {{0, 0, 8000, 12000}, {100, 0, 8000, 12001}};
    camera.targetKeys = {{0, 0, 0, 0}};
    scene.cameras.push_back(camera);
    const float cell = 40;
    for (int t = 0; t < kTiles; ++t) {
        SceneFileObject o;
        o.name = "tile" + std::to_string(t);
        o.id = t + 1;
        o.parentId = kSceneFileTopLevel;
        o.positionKeys.push_back({0, 0, 0, 0});
        o.rotationKeys.push_back({0, 0, {0, 1, 0}});
        const float x0 = (t % 2) * kQuads * cell - kQuads * cell;
        const float z0 = (t / 2) * kQuads * cell - kQuads * cell;
        for (int j = 0; j <= kQuads; ++j) {
            for (int i = 0; i <= kQuads; ++i) {
                const float x = x0 + i * cell, z = z0 + j * cell;
                const float y = 300 * std::sin(x * 0.002f) * std::cos(z * 0.0015f) +
                                120 * std::sin(x * 0.011f + z * 0.007f);
                o.vertices.push_back({x, y, z, 0, 0});
            }
        }
        const int side = kQuads + 1;
        for (int j = 0; j < kQuads; ++j) {
            for (int i = 0; i < kQuads; ++i) {
                const int a = j * side + i, b = (j + 1) * side + i, c = (j + 1) * side + i + 1,
                          d = j * side + i + 1;
                o.faces.push_back({0, a, b, c, {}});
                o.faces.push_back({0, a, c, d, {}});
            }
        }
        scene.objects.push_back(o);
    }
    SceneFileObject lamp;
    lamp.name = "lamp";
    lamp.id = kTiles + 1;
    lamp.parentId = kSceneFileTopLevel;
    lamp.positionKeys.push_back({0, 0, 2500, 0});
    lamp.rotationKeys.push_back({0, 0, {0, 1, 0}});
    lamp.vertices = {{-500, 0, -500, 0, 0}, {500, 0, -500, 0, 0}, {500, 0, 500, 0, 0},
                     {-500, 0, 500, 0, 0}};
    lamp.faces = {{1, 0, 1, 2, {}}, {1, 0, 2, 3, {}}};
    scene.objects.push_back(lamp);
    BakePunctualLight sun;
    sun.name = "sun";
    sun.position[0] = 3000;
    sun.position[1] = 4000;
    sun.position[2] = 1000;
    sun.intensity = {2000, 2000, 2000};
    bake.lights.push_back(sun);
    return bake;
}

BakeOptions benchOptions(int threads) {
    BakeOptions o;
    o.name = "ground";
    o.frames = 1;
    o.bounces = 1;
    o.samples = 16;
    o.tolerance = 1000;  // the light, not the subdivision, is measured
    o.threads = threads;
    return o;
}

// Embree alone: incoherent occlusion rays from points on the ground in
// random directions, one thread.
void BM_EmbreeOcclusionRays(benchmark::State& state) {
    const BakeScene bake = groundScene();
    std::unique_ptr<Scene> scene = parseSceneFile(buildSceneFile(bake.scene), "ground.bzp");
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    RayScene rays(*scene);
    std::vector<std::array<float, 16>> pose(scene->objects.size(),
                                            {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    rays.setPose(pose);
    std::uint64_t seed = 1;
    auto next = [&] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(seed >> 40) / 16777216.0f;
    };
    std::int64_t count = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            const SceneObject& o = scene->objects[static_cast<int>(next() * kTiles) % kTiles];
            const SceneFace& f = o.faces[static_cast<std::size_t>(next() * (o.faces.size() - 1))];
            const float u = next() * 0.5f, v = next() * 0.5f;
            Vec3 p;
            p.x = 0.001f * (f.a->position[0] + u * (f.b->position[0] - f.a->position[0]) +
                            v * (f.c->position[0] - f.a->position[0]));
            p.y = 0.001f * (f.a->position[1] + u * (f.b->position[1] - f.a->position[1]) +
                            v * (f.c->position[1] - f.a->position[1])) + 1e-4f;
            p.z = 0.001f * (f.a->position[2] + u * (f.b->position[2] - f.a->position[2]) +
                            v * (f.c->position[2] - f.a->position[2]));
            Vec3 d{next() * 2 - 1, next(), next() * 2 - 1};
            const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d = Vec3{d.x / l, d.y / l, d.z / l};
            benchmark::DoNotOptimize(rays.occluded(p, d, 0, 0.5f + 4 * next()));
        }
        count += 10000;
    }
    state.counters["rays_per_second"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmbreeOcclusionRays)->UseRealTime()->Unit(benchmark::kMillisecond);

// The whole bake; rays per second as the baker counts them (shadow rays and
// hemisphere rays, with the subdivision's and writing's time included).
void BM_Bake(benchmark::State& state) {
    const BakeScene bake = groundScene();
    const int threads = static_cast<int>(state.range(0));
    BakeSummary summary;
    for (auto _ : state) summary = bakeSceneSet(bake, benchOptions(threads)).summary;
    state.counters["rays_per_second"] = summary.raysPerSecond;
    state.counters["rays"] = static_cast<double>(summary.rays);
    state.counters["lit_vertices"] = summary.litVertices;
    state.counters["seconds"] = summary.seconds;
    state.counters["cast_seconds"] = summary.castSeconds;
}
BENCHMARK(BM_Bake)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

// The show's content, baked at its shipped settings: each scene set's
// frames, its lamps (the LIGHT and SVETLO faces) as area lights, the rest grey.
void BM_BakeContent(benchmark::State& state) {
    const SceneSetSource set = fixtureSceneSets()[static_cast<std::size_t>(state.range(0))];
    BakeScene bake;
    bake.scene = set.scene;
    for (const std::string& name : set.scene.materials) {
        BakeMaterial m;
        if (emitterLight(name) >= 0) m.emission = {400, 380, 300};
        bake.materials.push_back(m);
    }
    BakeOptions options;
    options.name = set.name;
    options.frames = set.framesPerLight;
    BakeSummary summary;
    for (auto _ : state) summary = bakeSceneSet(bake, options).summary;
    state.SetLabel(set.name);
    state.counters["seconds"] = summary.seconds;
    state.counters["lit_vertices"] = summary.litVertices;
    state.counters["rays_per_second"] = summary.raysPerSecond;
    state.counters["largest_error"] = summary.largestError;
}
BENCHMARK(BM_BakeContent)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kSecond);

// The show's own glTF scenes, baked at the tool's defaults (as `zo3-tool
// bake SCENE NAME OUT` bakes them).
void BM_BakeGltfContent(benchmark::State& state) {
    static const char* const kScenes[] = {"mriz", "kyvadla", "sc02", "sc03", "jeskyne"};
    const std::string name = kScenes[state.range(0)];
    const BakeScene bake = readBakeScene(std::string(ZO3_SOURCE_DIR) + "/content/scenes/" + name + ".gltf");
    BakeOptions options;
    options.name = name;
    BakeSummary summary;
    for (auto _ : state) summary = bakeSceneSet(bake, options).summary;
    state.SetLabel(name);
    state.counters["seconds"] = summary.seconds;
    state.counters["lit_vertices"] = summary.litVertices;
    state.counters["rays_per_second"] = summary.raysPerSecond;
    state.counters["largest_error"] = summary.largestError;
}
BENCHMARK(BM_BakeGltfContent)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

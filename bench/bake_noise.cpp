// The baker's sampling noise: a closed grey room lit by a ceiling panel,
// with a block on the floor casting a soft shadow, on a fixed mesh (nothing
// is subdivided, so every bake has the same vertices). Baked at the default
// samples and against a 1024-sample reference: the mean and 99th percentile
// of the absolute difference of the light image's levels, and the times.
#include "bake/baker.h"
#include "formats/scene_writer.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace zo3;

// Processor seconds of every thread so far: the machine may be shared.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec * 1e-6;
}

struct RoomBuilder {
    BakeScene bake;
    SceneFileObject room;

    int vertex(float x, float y, float z) {
        room.vertices.push_back({x, y, z, 0, 0});
        return static_cast<int>(room.vertices.size()) - 1;
    }
    // An n x n grid from corner o along edges a and b (their cross product
    // is the face normal).
    void grid(int material, const float o[3], const float a[3], const float b[3], int n) {
        std::vector<int> v;
        for (int j = 0; j <= n; ++j) {
            for (int i = 0; i <= n; ++i) {
                const float s = static_cast<float>(i) / n, t = static_cast<float>(j) / n;
                v.push_back(vertex(o[0] + s * a[0] + t * b[0], o[1] + s * a[1] + t * b[1],
                                   o[2] + s * a[2] + t * b[2]));
            }
        }
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const int p = v[j * (n + 1) + i], q = v[j * (n + 1) + i + 1];
                const int r = v[(j + 1) * (n + 1) + i + 1], s = v[(j + 1) * (n + 1) + i];
                room.faces.push_back({material, p, q, r, {}});
                room.faces.push_back({material, p, r, s, {}});
            }
        }
    }
    // The six sides of a box, facing in (a room) or out.
    void box(int material, float cx, float cy, float cz, float sx, float sy, float sz, int n,
             bool inward) {
        const float x0 = cx - sx / 2, y0 = cy - sy / 2, z0 = cz - sz / 2;
        const float sides[6][3][3] = {
            {{x0, y0, z0}, {0, 0, sz}, {sx, 0, 0}},            // bottom, +y
            {{x0, y0 + sy, z0}, {sx, 0, 0}, {0, 0, sz}},       // top, -y
            {{x0, y0, z0}, {sx, 0, 0}, {0, sy, 0}},            // back, +z
            {{x0, y0, z0 + sz}, {0, sy, 0}, {sx, 0, 0}},       // front, -z
            {{x0, y0, z0}, {0, sy, 0}, {0, 0, sz}},            // left, +x
            {{x0 + sx, y0, z0}, {0, 0, sz}, {0, sy, 0}},       // right, -x
        };
        for (const auto& s : sides) {
            if (inward) {
                grid(material, s[0], s[1], s[2], n);
            } else {
                // Swapped edges turn the face outwards.
                grid(material, s[0], s[2], s[1], n);
            }
        }
    }
};

BakeScene noiseRoom() {
    RoomBuilder b;
    SceneFileSource& scene = b.bake.scene;
    scene.materials = {"wall", "LIGHT", "block"};
    b.bake.materials = {BakeMaterial{{0.7f, 0.7f, 0.7f}, {}},
                        BakeMaterial{{0, 0, 0}, {40, 40, 40}},
                        BakeMaterial{{0.6f, 0.5f, 0.4f}, {}}};
    SceneFileCamera camera;
    camera.name = "cam";
    camera.eyeKeys = {{0, 0, 1500, 2500}, {100, 0, 1500, 2501}};
    camera.targetKeys = {{0, 0, 0, 0}};
    scene.cameras.push_back(camera);
    b.room.name = "room";
    b.room.id = 1;
    b.room.parentId = kSceneFileTopLevel;
    b.room.positionKeys.push_back({0, 0, 0, 0});
    b.room.rotationKeys.push_back({0, 0, {0, 1, 0}});
    b.box(0, 0, 1500, 0, 4000, 3000, 4000, 24, true);
    // The lamp: a panel just under the ceiling, facing down.
    const float lamp[3] = {-400, 2990, -400}, a[3] = {800, 0, 0}, c[3] = {0, 0, 800};
    b.grid(1, lamp, a, c, 1);
    b.box(2, 300, 500, 200, 800, 1000, 800, 8, false);
    scene.objects.push_back(b.room);
    return b.bake;
}

BakeOptions noiseOptions(int samples) {
    BakeOptions o;
    o.name = "noise";
    o.lights = 1;
    o.frames = 1;
    o.bounces = 2;
    o.samples = samples;
    o.tolerance = 3;
    o.minEdge = 100000;  // the mesh stays as built: the same vertices in every bake
    o.threads = 2;
    return o;
}

// The default bake against the 1024-sample reference, in the same run.
void BM_BakeNoise(benchmark::State& state) {
    const BakeScene room = noiseRoom();
    const int samples = static_cast<int>(state.range(0));
    BakeOptions reference = noiseOptions(1024);
    reference.maxSamples = 1024;
    BakeResult truth, baked;
    double referenceCpu = 0, bakedCpu = 0;
    for (auto _ : state) {
        const double start = processorSeconds();
        truth = bakeSceneSet(room, reference);
        const double middle = processorSeconds();
        // The reference's exposure, so that the levels compare.
        BakeOptions options = noiseOptions(samples);
        options.exposure = truth.summary.exposure;
        baked = bakeSceneSet(room, options);
        referenceCpu = middle - start;
        bakedCpu = processorSeconds() - middle;
    }
    std::vector<int> differences;
    for (std::size_t i = 0; i < baked.levels.size() && i < truth.levels.size(); ++i) {
        differences.push_back(std::abs(baked.levels[i] - truth.levels[i]));
    }
    std::sort(differences.begin(), differences.end());
    double sum = 0;
    for (int d : differences) sum += d;
    state.counters["mean_difference"] = differences.empty() ? 0 : sum / differences.size();
    state.counters["p99_difference"] =
        differences.empty() ? 0 : differences[(differences.size() - 1) * 99 / 100];
    state.counters["max_difference"] = differences.empty() ? 0 : differences.back();
    state.counters["seconds"] = baked.summary.seconds;
    state.counters["reference_seconds"] = truth.summary.seconds;
    state.counters["cpu_seconds"] = bakedCpu;
    state.counters["reference_cpu_seconds"] = referenceCpu;
    state.counters["lit_vertices"] = baked.summary.litVertices;
    state.counters["mean_direct_samples"] = baked.summary.meanDirectSamples;
    state.counters["max_direct_samples"] = baked.summary.maxDirectSamples;
    state.counters["mean_hemisphere_samples"] = baked.summary.meanHemisphereSamples;
    state.counters["max_hemisphere_samples"] = baked.summary.maxHemisphereSamples;
}
BENCHMARK(BM_BakeNoise)->Arg(16)->Arg(32)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

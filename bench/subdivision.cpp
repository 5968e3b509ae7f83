// Building and subdividing a lit mesh of about 100,000 faces from recorded
// streams, as a scene-set load does.
#include "formats/stream_recorder.h"
#include "mesh/lit_mesh.h"
#include "mesh/subdivision.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kQuads = 224;  // 224 x 224 quads, two faces each: 100,352 faces

// A rolling height field, so that faces meet at varying angles.
std::unique_ptr<zo3::Scene> makeGridScene() {
    auto scene = std::make_unique<zo3::Scene>();
    scene->materialNames = {"ground"};
    scene->materialCount = 1;
    scene->objects.resize(1);
    scene->objectCount = 1;
    zo3::SceneObject& object = scene->objects[0];
    const int side = kQuads + 1;
    // Sized once, to 225 x 225 = 50,625 vertices, before any face is made: the faces take pointers
    // into this vector, and growing it later would leave them dangling.
    object.vertices.resize(static_cast<std::size_t>(side) * side);
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            zo3::SceneVertex& v = object.vertices[j * side + i];
            // Row by row, the same formula as the slot in the vector: i = 2, j = 1 gives 227.
            v.index = j * side + i;
            v.position[0] = static_cast<float>(i);
            v.position[1] = static_cast<float>(j);
            v.position[2] = 0.6f * std::sin(0.3f * i) * std::cos(0.2f * j);
        }
    }
    auto at = [&](int i, int j) { return &object.vertices[j * side + i]; };
    for (int j = 0; j < kQuads; ++j) {
        for (int i = 0; i < kQuads; ++i) {
            zo3::SceneFace f;
            f.a = at(i, j);
            f.b = at(i + 1, j);
            f.c = at(i + 1, j + 1);
            // push_back stores a copy, so f can be reused: the second triangle keeps corner a and
            // shares the diagonal from (i, j) to (i + 1, j + 1). Both triangles run the same way
            // round in the x-y plane.
            object.faces.push_back(f);
            f.b = at(i + 1, j + 1);
            f.c = at(i, j + 1);
            object.faces.push_back(f);
        }
    }
    object.vertexCount = static_cast<int>(object.vertices.size());
    object.faceCount = static_cast<int>(object.faces.size());
    return scene;
}

// The scene's initializer runs before the constructor body, which records from it. The recording
// fits only this scene, so the two are kept together.
struct Fixture {
    std::unique_ptr<zo3::Scene> scene = makeGridScene();
    zo3::StreamRecording recording;

    Fixture() {
        // Splits each face twice deep: seven patches per face.
        zo3::LongestSidePolicy policy(0.75f);
        std::string error;
        if (!zo3::recordStreams(*scene, policy, recording, error)) {
            // Without a recording there is nothing to replay, so the whole process ends instead of
            // one benchmark.
            std::fprintf(stderr, "recording failed: %s\n", error.c_str());
            std::exit(1);
        }
    }
};

// Created on the first call, which each benchmark makes ahead of its timed loop, so the recording
// costs no measured time.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Builds the unrefined mesh from the first object, then lets the walk refine it from the two
// recorded streams; no splitting policy is needed here. The byte sources read from r, which must
// stay alive during the walk. The vertex table is local and goes at return, while the mesh passes
// to the caller.
void loadMesh(zo3::Scene& scene, const zo3::StreamRecording& r, std::size_t& patches,
              std::unique_ptr<zo3::LitMesh>& mesh) {
    mesh = zo3::buildLitMesh(scene, scene.objects[0]);
    zo3::MemoryByteSource mez(r.refinement.data(), r.refinement.size());
    zo3::MemoryByteSource orz(r.decisions.data(), r.decisions.size());
    std::vector<zo3::LitVertex*> table;
    // Reserving the recorded size spares the table reallocations as it grows.
    table.reserve(r.table.size());
    zo3::SubdivisionWalk walk(mez, orz, table, r.table.size());
    if (!walk.refineMesh(*mesh)) {
        std::fprintf(stderr, "walk failed: %s\n", walk.error().c_str());
        std::exit(1);
    }
    // Adds the sizes of both containers, so the figure covers the mesh's faces as well as its
    // patches.
    patches = mesh->faces.size() + mesh->patches.size();
}

void BM_BuildAndSubdivide(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t patches = 0;
    std::unique_ptr<zo3::LitMesh> mesh;
    for (auto _ : state) {
        loadMesh(*f.scene, f.recording, patches, mesh);
        benchmark::DoNotOptimize(mesh.get());
        // Freed with the clock stopped. Were the old mesh left in place, the assignment in
        // loadMesh would free it inside the timed part.
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    const double faces = static_cast<double>(f.scene->objects[0].faces.size());
    state.counters["faces"] = faces;
    state.counters["patches"] = static_cast<double>(patches);
    // The value is per iteration; the flag multiplies it by the iterations and divides by the
    // time. At 50 ms per iteration, 100,352 faces give about 2 million a second.
    state.counters["faces/s"] = benchmark::Counter(faces, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["patches/s"] =
        benchmark::Counter(static_cast<double>(patches), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildAndSubdivide)->Unit(benchmark::kMillisecond);

// The same build without the walk, so the difference from BM_BuildAndSubdivide is the cost of
// subdividing.
void BM_BuildOnly(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto mesh = zo3::buildLitMesh(*f.scene, f.scene->objects[0]);
        benchmark::DoNotOptimize(mesh.get());
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    const double faces = static_cast<double>(f.scene->objects[0].faces.size());
    state.counters["faces/s"] = benchmark::Counter(faces, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildOnly)->Unit(benchmark::kMillisecond);

void BM_Record(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Policy and recording start fresh in every pass, so nothing carries over from the last
        // one and the fixture's shared recording stays untouched.
        zo3::LongestSidePolicy policy(0.75f);
        zo3::StreamRecording recording;
        std::string error;
        benchmark::DoNotOptimize(zo3::recordStreams(*f.scene, policy, recording, error));
        // Overwritten in each iteration, so the last one's value is reported.
        state.counters["passes"] = recording.passes;
    }
    const double faces = static_cast<double>(f.scene->objects[0].faces.size());
    state.counters["faces/s"] = benchmark::Counter(faces, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Record)->Unit(benchmark::kMillisecond);

}  // namespace

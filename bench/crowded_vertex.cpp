// Building the lit mesh of a fan whose faces all share one vertex: linking
// and corner records around a crowded vertex. The cone gives every face a
// different normal and a different similar set; its largest size is the most
// faces a scene object can have.
#include "mesh/lit_mesh.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// `faces` faces around vertex 0 on a cone (every normal different) or a flat
// disc (one normal).
std::unique_ptr<zo3::Scene> makeFan(int faces, bool cone) {
    auto scene = std::make_unique<zo3::Scene>();
    scene->materialNames = {"plain"};
    scene->materialCount = 1;
    scene->objects.resize(1);
    scene->objectCount = 1;
    zo3::SceneObject& object = scene->objects[0];
    object.vertices.resize(static_cast<std::size_t>(faces) + 1);
    for (int i = 0; i <= faces; ++i) {
        zo3::SceneVertex& v = object.vertices[i];
        v.index = i;
        const double a = 6.283185307179586 * (i - 1) / faces;
        v.position[0] = i == 0 ? 0.0f : static_cast<float>(std::cos(a));
        v.position[1] = i == 0 ? 0.0f : static_cast<float>(std::sin(a));
        v.position[2] = i == 0 || !cone ? 0.0f : -0.7f;
    }
    object.faces.resize(faces);
    for (int i = 0; i < faces; ++i) {
        object.faces[i].a = &object.vertices[0];
        object.faces[i].b = &object.vertices[1 + i];
        object.faces[i].c = &object.vertices[1 + (i + 1) % faces];
    }
    object.vertexCount = faces + 1;
    object.faceCount = faces;
    return scene;
}

// `faces` faces on the one side (0, 1), turned about it, in alternating windings.
std::unique_ptr<zo3::Scene> makeSideFan(int faces) {
    auto scene = makeFan(faces, false);
    zo3::SceneObject& object = scene->objects[0];
    object.vertices.resize(static_cast<std::size_t>(faces) + 2);
    object.vertices[1].position[0] = 1;
    object.vertices[1].position[1] = object.vertices[1].position[2] = 0;
    for (int i = 0; i < faces; ++i) {
        zo3::SceneVertex& w = object.vertices[2 + i];
        w.index = 2 + i;
        w.position[0] = 0.5f;
        w.position[1] = static_cast<float>(std::cos(0.37 * i));
        w.position[2] = static_cast<float>(std::sin(0.37 * i));
        zo3::SceneFace& face = object.faces[i];
        face.a = &object.vertices[i % 2 ? 0 : 1];
        face.b = &object.vertices[i % 2 ? 1 : 0];
        face.c = &w;
    }
    object.vertexCount = faces + 2;
    return scene;
}

void buildFan(benchmark::State& state, bool cone) {
    const auto scene = makeFan(static_cast<int>(state.range(0)), cone);
    for (auto _ : state) {
        auto mesh = zo3::buildLitMesh(*scene, scene->objects[0]);
        benchmark::DoNotOptimize(mesh.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ConeAroundOneVertex(benchmark::State& state) { buildFan(state, true); }
void BM_DiscAroundOneVertex(benchmark::State& state) { buildFan(state, false); }

void BM_FacesOnOneSide(benchmark::State& state) {
    const auto scene = makeSideFan(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto mesh = zo3::buildLitMesh(*scene, scene->objects[0]);
        benchmark::DoNotOptimize(mesh.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ConeAroundOneVertex)->Arg(4000)->Arg(16000)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscAroundOneVertex)->Arg(4000)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacesOnOneSide)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

// One whole drawLitScene of a scene set of about 100,000 drawn triangles on
// the offscreen context, against the same triangles from a plain vertex array.
#include "authoring/archive_writer.h"
#include "authoring/scene_set_writer.h"
#include "authoring/stream_recorder.h"
#include "gl/offscreen.h"
#include "mesh/draw.h"
#include "mesh/lit_mesh.h"
#include "mesh/statistics.h"
#include "resources/archive.h"
#include "mesh/render_frame.h"
#include "scene/scene.h"
#include "mesh/scene_set.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCells = 110;  // 2 x 110 x 110 faces, each drawn as 4 triangles
constexpr float kCellSize = 100.0f;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

zo3::SceneFileSource gridScene() {
    zo3::SceneFileSource source;
    source.materials = {"ground"};
    const float half = kCells * kCellSize / 2;
    zo3::SceneFileCamera camera;
    camera.name = "cam";
    camera.targetKeys = {{0, 0, 0, 0}};
    camera.eyeKeys = {{0, 0, 0, half * 2.2f}, {100, 0, 0, half * 2.2f}};
    source.cameras = {camera};
    zo3::SceneFileObject grid;
    grid.name = "grid";
    grid.id = 1;
    grid.positionKeys = {{0, 0, 0, 0}};
    grid.rotationKeys = {{0, 0, {0, 0, 1}}};
    for (int j = 0; j <= kCells; ++j) {
        for (int i = 0; i <= kCells; ++i) {
            grid.vertices.push_back({i * kCellSize - half, j * kCellSize - half, 0});
        }
    }
    for (int j = 0; j < kCells; ++j) {
        for (int i = 0; i < kCells; ++i) {
            const int v = j * (kCells + 1) + i;
            grid.faces.push_back({0, v, v + 1, v + kCells + 2, {}});
            grid.faces.push_back({0, v, v + kCells + 2, v + kCells + 1, {}});
        }
    }
    source.objects = {grid};
    return source;
}

zo3::LightLevel light(int l, int frame, const zo3::Vec3& p, const zo3::Vec3&) {
    return {p.x * 0.02f + 40.0f * static_cast<float>(l), p.y * 0.02f + 50.0f,
            static_cast<float>(frame) * 10.0f};
}

// The scene set, written, loaded and made current once for all benchmarks.
struct DrawFixture {
    std::unique_ptr<zo3::OffscreenContext> context;
    const zo3::LoadedSceneSet* set = nullptr;
    float levels[4] = {1.0f, 0.8f, 0.6f, 0.4f};
    std::vector<zo3::HierarchyStep> work;
    std::size_t triangles = 0;
    std::string error;

    DrawFixture() {
        context = zo3::OffscreenContext::create(kWidth, kHeight, &error);
        if (!context) return;
        zo3::SceneSetSource source;
        source.name = "grid";
        source.scene = gridScene();
        source.lightCount = 4;
        source.framesPerLight = 8;
        zo3::LongestSidePolicy policy(kCellSize * 0.8f);
        const zo3::SceneSetOutput output = zo3::writeSceneSet(source, policy, light);
        const std::string path = "/tmp/zo3_bench_draw_" + std::to_string(getpid()) + ".dat";
        zo3::writeFileBytes(path, zo3::buildArchive(output.blobs));
        zo3::Archive archive;
        zo3::openArchive(archive, path);
        set = &zo3::loadSceneSet(archive, 0, 4, 1024.0f, "grid");
        std::remove(path.c_str());
        triangles = zo3::countSceneSet(*set->scene, set->meshes, 1024.0f).triangles;
        work.reserve(set->scene->objects.size() + 1);
        glViewport(0, 0, kWidth, kHeight);
        zo3::SceneFrameInputs inputs;
        inputs.set = &set->values;
        inputs.intensities = levels;
        inputs.threshold = 1024.0f;
        inputs.work = &work;
        zo3::renderScene(inputs, 0, 0.0f, 0.0f, static_cast<float>(kWidth) / kHeight, 75.0f);
        glFinish();
    }
};

DrawFixture& fixture() {
    static DrawFixture f;
    return f;
}

void BM_DrawLitScene(benchmark::State& state) {
    DrawFixture& f = fixture();
    if (!f.context) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    float time = 0.0f;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        zo3::drawLitScene(f.set->values, f.levels, 1024.0f, f.work, time, 0);
        glFinish();
        time += 0.04f;
    }
    state.counters["triangles"] = static_cast<double>(f.triangles);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawLitScene)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same triangles, positions and colours gathered once into arrays.
void gather(const zo3::Patch& p, const zo3::LitVertex* const colours[3], float threshold,
            std::vector<float>& positions, std::vector<float>& rgb) {
    if (!p.isSplit() || static_cast<float>(p.midpoint->level) >= threshold) {
        const zo3::Vec2 corners[3] = {p.origin, zo3::plus(p.origin, p.edgeA),
                                      zo3::plus(p.origin, p.edgeB)};
        for (int i = 0; i < 3; ++i) {
            const zo3::Vec3 v = zo3::facePoint(*p.face, corners[i]);
            positions.insert(positions.end(), {v.x, v.y, v.z});
            rgb.insert(rgb.end(), {colours[i]->r, colours[i]->g, colours[i]->b});
        }
        return;
    }
    const int k = p.splitCorner();
    const zo3::LitVertex* const first[3] = {colours[k], colours[(k + 1) % 3], p.midpoint};
    const zo3::LitVertex* const second[3] = {colours[k], p.midpoint, colours[(k + 2) % 3]};
    gather(*p.firstChild(), first, threshold, positions, rgb);
    gather(*p.secondChild(), second, threshold, positions, rgb);
}

void BM_PlainVertexArray(benchmark::State& state) {
    DrawFixture& f = fixture();
    if (!f.context) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    std::vector<float> positions;
    std::vector<float> rgb;
    for (const zo3::MeshFace* face : f.set->meshes[0]->sceneOrder) {
        gather(*face, face->cornerColours, 1024.0f, positions, rgb);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    glColorPointer(3, GL_FLOAT, 0, rgb.data());
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPushMatrix();
        glMultMatrixf(f.set->meshes[0]->object->worldMatrix);
        glScalef(0.001f, 0.001f, 0.001f);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(positions.size() / 3));
        glPopMatrix();
        glFinish();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    state.counters["triangles"] = static_cast<double>(positions.size() / 9);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainVertexArray)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

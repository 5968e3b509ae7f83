// One whole drawLitScene of a grid scene set at 1024 x 768, from the prepared
// arrays and walking the patch trees in immediate mode, against the floor of
// the same triangles from plain client arrays and from a static buffer
// object. Argument: grid cells per side; 2 x cells^2 faces, each drawn as 4
// triangles (50: 20k, 112: 100k, 127: 130k triangles, about the most one
// object of at most 65535 faces gives).
#define GL_GLEXT_PROTOTYPES 1
#include "formats/archive_writer.h"
#include "formats/file_writer.h"
#include "formats/scene_set_writer.h"
#include "formats/stream_recorder.h"
#include "gl/offscreen.h"
#include "mesh/draw.h"
#include "mesh/lit_mesh.h"
#include "mesh/patch_walk.h"
#include "mesh/prepared_draw.h"
#include "mesh/render_frame.h"
#include "mesh/scene_set.h"
#include "mesh/statistics.h"
#include "resources/archive.h"
#include "scene/scene.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every size uses the same cell side, so a larger grid is wider and not finer, and each face
// splits in the same way at all sizes.
constexpr float kCellSize = 100.0f;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Builds a flat square in the plane z = 0, centred on the origin, with (kCells + 1)^2 vertices and
// 2 x kCells^2 faces: 50 cells give 2,601 vertices and 5,000 faces.
zo3::SceneFileSource gridScene(int kCells) {
    zo3::SceneFileSource source;
    source.materials = {"ground"};
    const float half = kCells * kCellSize / 2;
    zo3::SceneFileCamera camera;
    camera.name = "cam";
    camera.targetKeys = {{0, 0, 0, 0}};
    // Both keys hold the same eye, so the camera stands still, and its distance grows with the
    // grid so that each size fills the picture alike: 50 cells give half = 2500 and an eye at z =
    // 5500.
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
            // A row holds kCells + 1 vertices. With 50 cells, cell i = 2, j = 1 has v = 53 and the
            // faces 53, 54, 105 and 53, 105, 104: they share the diagonal and both wind
            // counterclockwise as seen from the camera.
            const int v = j * (kCells + 1) + i;
            grid.faces.push_back({0, v, v + 1, v + kCells + 2, {}});
            grid.faces.push_back({0, v, v + kCells + 2, v + kCells + 1, {}});
        }
    }
    source.objects = {grid};
    return source;
}

// A made-up light that needs no bake: it varies smoothly over the grid and differs by light and by
// frame, so neighbouring corners get different colours. The last argument is not used.
zo3::LightLevel light(int l, int frame, const zo3::Vec3& p, const zo3::Vec3&) {
    return {p.x * 0.02f + 40.0f * static_cast<float>(l), p.y * 0.02f + 50.0f,
            static_cast<float>(frame) * 10.0f};
}

std::unique_ptr<zo3::OffscreenContext>& context(std::string* error) {
    // Created on the first call and kept until the program ends, so all fixtures load and draw in
    // one context. Later calls return the same pointer without trying again.
    static std::unique_ptr<zo3::OffscreenContext> c =
        zo3::OffscreenContext::create(kWidth, kHeight, error);
    return c;
}

// One grid scene set per size, written and loaded once.
struct DrawFixture {
    // Stays null when there is no GL context; the benchmarks test this before drawing and skip
    // with `error`.
    const zo3::LoadedSceneSet* set = nullptr;
    // One intensity per light, so the length must match the lightCount of 4 set below.
    float levels[4] = {1.0f, 0.8f, 0.6f, 0.4f};
    std::vector<zo3::HierarchyStep> work;
    std::size_t triangles = 0;
    std::string error;

    explicit DrawFixture(int cells, int slotIndex) {
        // The context has to exist before the scene set is loaded.
        if (!context(&error)) return;
        zo3::SceneSetSource source;
        source.name = "grid";
        source.scene = gridScene(cells);
        source.lightCount = 4;
        source.framesPerLight = 8;
        // The limit of 80 lies below the cell side of 100 but above half the diagonal (about 71).
        // Halving every side once therefore brings all sides under it, which gives the 4 triangles
        // per face.
        zo3::LongestSidePolicy policy(kCellSize * 0.8f);
        const zo3::SceneSetOutput output = zo3::writeSceneSet(source, policy, light);
        // The process id keeps two runs at the same time from writing the same file.
        const std::string path = "/tmp/zo3_bench_draw_" + std::to_string(getpid()) + ".dat";
        zo3::writeFileBytes(path, zo3::buildArchive(output.blobs));
        zo3::Archive archive;
        zo3::openArchive(archive, path);
        set = &zo3::loadSceneSet(archive, slotIndex, 4, 1024.0f, "grid");
        // The file may go only after the set has been loaded from it.
        std::remove(path.c_str());
        // Counted at the threshold of 1024 that the draws also use, so the reported number matches
        // what is drawn.
        triangles = zo3::countSceneSet(*set->scene, set->meshes, 1024.0f).triangles;
        work.reserve(set->scene->objects.size() + 1);
    }

    // Sets the camera and the projection of the set.
    void select() {
        glViewport(0, 0, kWidth, kHeight);
        zo3::SceneFrameInputs inputs;
        inputs.set = &set->values;
        inputs.intensities = levels;
        inputs.threshold = 1024.0f;
        inputs.work = &work;
        // Renders one full frame for its side effect: the matrices it leaves are the ones the
        // timed loops draw with. The glFinish after it keeps this frame's work out of the timing.
        zo3::renderScene(inputs, 0, 0.0f, 0.0f, static_cast<float>(kWidth) / kHeight, 75.0f);
        glFinish();
    }
};

DrawFixture& fixture(int cells) {
    static std::map<int, std::unique_ptr<DrawFixture>> sets;
    std::unique_ptr<DrawFixture>& f = sets[cells];
    // sets[cells] has already inserted the empty entry, so size() - 1 gives the slots 0, 1, 2 in
    // order of first use, and no two sizes share a slot.
    if (!f) f = std::make_unique<DrawFixture>(cells, static_cast<int>(sets.size()) - 1);
    return *f;
}

void counters(benchmark::State& state, std::size_t triangles) {
    state.counters["triangles"] = static_cast<double>(triangles);
    // kIsRate makes the library divide the iteration count by the elapsed time.
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void drawLitSceneBy(benchmark::State& state, zo3::DrawPath path, bool buffers) {
    DrawFixture& f = fixture(static_cast<int>(state.range(0)));
    if (f.set == nullptr) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    f.select();
    // These settings are shared by the whole program, so they are set only after the skip above
    // and put back to the defaults after the loop.
    zo3::drawSettings().path = path;
    zo3::drawSettings().bufferObjects = buffers;
    float time = 0.0f;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        zo3::drawLitScene(f.set->values, f.levels, 1024.0f, f.work, time, 0);
        // GL calls may return before the drawing is done; waiting here makes each iteration pay
        // for its own frame.
        glFinish();
        time += 0.04f;
    }
    zo3::drawSettings() = zo3::DrawSettings{};
    counters(state, f.triangles);
}

// As the show draws: prepared arrays in buffer objects.
void BM_DrawLitScene(benchmark::State& state) {
    drawLitSceneBy(state, zo3::DrawPath::PreparedArrays, true);
}

void BM_DrawLitSceneClientArrays(benchmark::State& state) {
    drawLitSceneBy(state, zo3::DrawPath::PreparedArrays, false);
}

void BM_DrawLitSceneImmediate(benchmark::State& state) {
    drawLitSceneBy(state, zo3::DrawPath::Immediate, false);
}

// The same triangles, positions and colours gathered once into arrays.
struct Gathered {
    // Three floats per corner in both arrays, in the same order, so one triangle takes nine floats
    // in each.
    std::vector<float> positions;
    std::vector<float> rgb;
};

Gathered gather(const zo3::LitMesh& mesh) {
    Gathered g;
    // walkPatch calls this for each corner of each small triangle; corners shared between
    // triangles are stored again, as glDrawArrays has no indices.
    auto corner = [&](const zo3::Vec3& v, const zo3::LitVertex& colour) {
        g.positions.insert(g.positions.end(), {v.x, v.y, v.z});
        g.rgb.insert(g.rgb.end(), {colour.r, colour.g, colour.b});
    };
    for (const zo3::MeshFace* face : mesh.sceneOrder) {
        zo3::walkPatch(*face, face->cornerColours, 1024.0f, corner);
    }
    return g;
}

// The floor: the same triangles, gathered once, from client arrays
// (useBuffers 0) or from static buffer objects (useBuffers 1).
void floorDraw(benchmark::State& state, bool useBuffers) {
    DrawFixture& f = fixture(static_cast<int>(state.range(0)));
    if (f.set == nullptr) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    f.select();
    const zo3::LitMesh& mesh = *f.set->meshes[0];
    // Takes the corner colours as they are now; the loop below never updates them, so the floor
    // leaves out the cost of lighting.
    const Gathered g = gather(mesh);
    GLuint buffers[2] = {0, 0};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    if (useBuffers) {
        glGenBuffers(2, buffers);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.positions.size() * sizeof(float)),
                     g.positions.data(), GL_STATIC_DRAW);
        // With a buffer bound, the pointer argument is an offset into it, and the call remembers
        // that buffer. Each buffer must therefore be bound before its own pointer call.
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.rgb.size() * sizeof(float)),
                     g.rgb.data(), GL_STATIC_DRAW);
        glColorPointer(3, GL_FLOAT, 0, nullptr);
        // Without this, later pointer calls that pass client addresses would be read as offsets
        // into the colour buffer.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
        // GL keeps only the addresses, so `g` must stay alive and unchanged until the last draw.
        glVertexPointer(3, GL_FLOAT, 0, g.positions.data());
        glColorPointer(3, GL_FLOAT, 0, g.rgb.data());
    }
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPushMatrix();
        glMultMatrixf(mesh.object->worldMatrix);
        // Applies to the vertices before the world matrix does: a cell side of 100 becomes 0.1.
        // The push and pop keep the scale from building up over iterations.
        glScalef(0.001f, 0.001f, 0.001f);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(g.positions.size() / 3));
        glPopMatrix();
        glFinish();
    }
    // The context is shared with the benchmarks that run next, so the arrays are switched off
    // again.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    if (useBuffers) glDeleteBuffers(2, buffers);
    counters(state, g.positions.size() / 9);
}

void BM_FloorClientArrays(benchmark::State& state) { floorDraw(state, false); }
void BM_FloorStaticBuffers(benchmark::State& state) { floorDraw(state, true); }

// Registered size by size, so that each ratio comes from neighbouring runs.
const bool registered = [] {
    const struct {
        const char* name;
        void (*run)(benchmark::State&);
    } paths[] = {{"BM_FloorStaticBuffers", BM_FloorStaticBuffers},
                 {"BM_FloorClientArrays", BM_FloorClientArrays},
                 {"BM_DrawLitScene", BM_DrawLitScene},
                 {"BM_DrawLitSceneClientArrays", BM_DrawLitSceneClientArrays},
                 {"BM_DrawLitSceneImmediate", BM_DrawLitSceneImmediate}};
    // The outer loop goes over sizes, so all five ways of drawing one size run before the next.
    // 112 cells give 25,088 faces and 100,352 triangles.
    for (int cells : {50, 112, 127}) {
        for (const auto& path : paths) {
            benchmark::RegisterBenchmark(path.name, path.run)
                ->Arg(cells)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    // The value only lets the registration run as the initializer of a global, before main starts
    // the benchmarks.
    return true;
}();

}  // namespace

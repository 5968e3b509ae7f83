// The check for faces that overlap in one plane: on the largest content
// scene (kyvadla, the check alone on its faces posed at time 0, and the
// glTF read with it, as the content build does for every scene set it takes
// from a cache), and on 100,000 triangles of two fine floors laid on each
// other.
#include "formats/scene_writer.h"
#include "gltf/face_overlap.h"
#include "gltf/gltf_import.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"
#include "scene/scene_file.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kKyvadla = std::string(ZO3_SOURCE_DIR) + "/content/scenes/kyvadla.gltf";

// The imported scene's faces where the show puts them at time 0, in metres.
std::vector<zo3::OverlapTriangle> posedFaces(const std::string& path) {
    const zo3::GltfImportResult imported = zo3::importGltf(path);
    std::unique_ptr<zo3::Scene> scene =
        zo3::parseSceneFile(zo3::buildSceneFile(imported.scene), "bench");
    std::vector<zo3::HierarchyStep> work;
    zo3::updateHierarchy(scene->hierarchyRoot, zo3::kIdentityMatrix, 0.0f, work);
    std::vector<zo3::OverlapTriangle> faces;
    for (std::size_t o = 0; o < scene->objects.size(); ++o) {
        const zo3::SceneObject& object = scene->objects[o];
        const float* m = object.worldMatrix;
        for (const zo3::SceneFace& face : object.faces) {
            zo3::OverlapTriangle t;
            const zo3::SceneVertex* corners[3] = {face.a, face.b, face.c};
            for (std::size_t c = 0; c < 3; ++c) {
                const float* p = corners[c]->position;
                for (std::size_t j = 0; j < 3; ++j) {
                    t.corners[c][j] = (p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j]) *
                                          zo3::kSceneUnitScale +
                                      m[12 + j];
                }
            }
            t.node = static_cast<int>(o);
            t.material = face.materialIndex;
            faces.push_back(t);
        }
    }
    return faces;
}

void BM_FaceOverlapsKyvadla(benchmark::State& state) {
    const std::vector<zo3::OverlapTriangle> faces = posedFaces(kKyvadla);
    std::size_t found = 0;
    for (auto _ : state) found = zo3::findFaceOverlaps(faces).size();
    state.counters["triangles"] = static_cast<double>(faces.size());
    state.counters["overlaps"] = static_cast<double>(found);
}
BENCHMARK(BM_FaceOverlapsKyvadla)->Unit(benchmark::kMillisecond);

void BM_OverlappingFaceWarningsKyvadla(benchmark::State& state) {
    std::size_t found = 0;
    for (auto _ : state) found = zo3::overlappingFaceWarnings(kKyvadla).size();
    state.counters["overlaps"] = static_cast<double>(found);
}
BENCHMARK(BM_OverlappingFaceWarningsKyvadla)->Unit(benchmark::kMillisecond);

// A floor 200 m square cut into n x n squares, two triangles each, lying at
// y = 0 and facing up.
void addFloor(std::vector<zo3::OverlapTriangle>& faces, int n, int node) {
    const double step = 200.0 / n;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const double x0 = i * step, x1 = x0 + step, z0 = j * step, z1 = z0 + step;
            faces.push_back({{{{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}}}, node, 0});
            faces.push_back({{{{x0, 0, z0}, {x1, 0, z1}, {x1, 0, z0}}}, node, 0});
        }
    }
}

void BM_FaceOverlapsTwoFineFloors(benchmark::State& state) {
    std::vector<zo3::OverlapTriangle> faces;
    addFloor(faces, 160, 0);  // 51,200 triangles
    addFloor(faces, 153, 1);  // 46,818, their edges crossing the first's
    std::size_t found = 0;
    for (auto _ : state) found = zo3::findFaceOverlaps(faces).size();
    state.counters["triangles"] = static_cast<double>(faces.size());
    state.counters["overlaps"] = static_cast<double>(found);
}
BENCHMARK(BM_FaceOverlapsTwoFineFloors)->Unit(benchmark::kMillisecond);

}  // namespace

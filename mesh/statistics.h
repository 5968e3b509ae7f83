// Counts over a loaded scene set, for the tools and the benchmarks: what the
// subdivision made and how many triangles a threshold draws.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace zo3 {

struct LitMesh;
struct Patch;
struct Scene;

struct SceneSetCounts {
    std::size_t objects = 0;
    std::size_t faces = 0;
    std::size_t cameras = 0;
    std::size_t patches = 0;  // every patch, faces included
    std::size_t split = 0;  // patches with children
    std::size_t corners = 0;  // distinct corner colour records
    std::size_t midpoints = 0;  // distinct midpoint records
    std::size_t triangles = 0;  // drawn at the threshold
};

// The triangles emitPatch draws for this patch at `threshold`.
std::size_t countDrawnTriangles(const Patch& patch, float threshold);

// Counts a scene and the lit meshes of its objects.
SceneSetCounts countSceneSet(const Scene& scene,
                             const std::vector<std::unique_ptr<LitMesh>>& meshes, float threshold);

}  // namespace zo3

/*
 * Walks patch trees with an explicit stack, once to count the triangles drawn at a threshold and
 * once to count the patches whatever the threshold. countSceneSet takes its object, face and
 * camera counts from the scene and the rest from the lit meshes, running the first walk on each
 * mesh face.
 */
#include "mesh/statistics.h"

#include "mesh/lit_mesh.h"
#include "scene/scene.h"

#include <unordered_set>
#include <vector>

namespace zo3 {

std::size_t countDrawnTriangles(const Patch& patch, float threshold) {
    // Iterative: the counts also serve data whose trees may be deep.
    std::size_t count = 0;
    std::vector<const Patch*> pending = {&patch};
    while (!pending.empty()) {
        const Patch* p = pending.back();
        pending.pop_back();
        // A split patch whose midpoint level reaches the threshold counts as one triangle and its
        // subtree is not visited. With threshold 5, level 5 stops here, while level 4 goes on to
        // both children.
        if (!p->isSplit() || static_cast<float>(p->midpoint->level) >= threshold) {
            ++count;
        } else {
            pending.push_back(p->children[0]);
            pending.push_back(p->children[1]);
        }
    }
    return count;
}

SceneSetCounts countSceneSet(const Scene& scene,
                             const std::vector<std::unique_ptr<LitMesh>>& meshes, float threshold) {
    SceneSetCounts counts;
    counts.objects = scene.objects.size();
    counts.cameras = scene.cameras.size();
    // Sets of addresses, because a record can be shared: two patches split along a common side add
    // two to split but one midpoint.
    std::unordered_set<const LitVertex*> corners;
    std::unordered_set<const LitVertex*> midpoints;
    std::vector<const Patch*> pending;
    for (const SceneObject& object : scene.objects) counts.faces += object.faces.size();
    for (const std::unique_ptr<LitMesh>& mesh : meshes) {
        for (const MeshFace& face : mesh->faces) {
            for (const LitVertex* corner : face.cornerColours) corners.insert(corner);
            counts.triangles += countDrawnTriangles(face, threshold);
            pending.push_back(&face);
            while (!pending.empty()) {
                const Patch* p = pending.back();
                pending.pop_back();
                ++counts.patches;
                if (!p->isSplit()) continue;
                ++counts.split;
                midpoints.insert(p->midpoint);
                pending.push_back(p->children[0]);
                pending.push_back(p->children[1]);
            }
        }
    }
    counts.corners = corners.size();
    counts.midpoints = midpoints.size();
    return counts;
}

}  // namespace zo3

// The baker's ray caster: one Embree BVH per scene object, built once in the
// object's own space, placed by an instance whose transform is the object's
// world matrix at the frame being baked. Coordinates are drawing units (file
// units × 0.001), the space the world matrices work in.
#pragma once

#include "mesh/vec.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zo3 {

struct Scene;

// Where a ray met the scene: the object, its face in file order and the
// barycentric coordinates of the hit (p = (1 - u - v) a + u b + v c).
struct RayHit {
    int object = -1;
    int face = -1;
    float u = 0;
    float v = 0;
    float distance = 0;
};

class RayScene {
public:
    // Takes the objects' vertices and faces; call setPose before casting.
    explicit RayScene(const Scene& scene);
    ~RayScene();
    RayScene(const RayScene&) = delete;
    RayScene& operator=(const RayScene&) = delete;

    // Places every object by its 16-float world matrix (row vectors,
    // translation in the fourth row), one matrix per object in scene order.
    void setPose(const std::vector<std::array<float, 16>>& worldMatrices);

    // True when something lies on the segment from origin along direction
    // (unit) between tNear and tFar. Safe to call from several threads. A
    // ray with a coordinate that is not a number meets nothing.
    bool occluded(const Vec3& origin, const Vec3& direction, float tNear, float tFar) const;
    // The nearest hit along the ray, or none (object -1).
    RayHit intersect(const Vec3& origin, const Vec3& direction, float tNear, float tFar) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zo3

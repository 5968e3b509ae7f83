/*
 * Casts rays against a posed scene through two levels of Embree scenes. The constructor builds one
 * triangle mesh for each object with faces, in the object's own space, and hangs it in a top scene
 * as an instance at the identity. setPose then moves the instances and rebuilds only the top
 * level, so meshes are built once however often the pose changes. occluded and intersect read that
 * top scene and may run on many threads, but not while setPose changes it. Object indices tie it
 * together: they index both vectors, the matrices and the hits.
 */
#include "bake/ray_scene.h"

#include "resources/data_error.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"

#include <embree3/rtcore.h>

#include <cmath>
#include <limits>
#include <string>

namespace zo3 {

struct RayScene::Impl {
    RTCDevice device = nullptr;
    RTCScene top = nullptr;
    std::vector<RTCScene> objects;  // null for an object without faces
    // Borrowed handles, null where the object has no faces: the top scene holds the references
    // that keep them alive, so the destructor doesn't release them.
    std::vector<RTCGeometry> instances;

    // Also runs when the RayScene constructor throws, since impl_ is complete by then; hence the
    // null checks.
    ~Impl() {
        for (RTCScene s : objects) {
            if (s) rtcReleaseScene(s);
        }
        if (top) rtcReleaseScene(top);
        if (device) rtcReleaseDevice(device);
    }
};

RayScene::RayScene(const Scene& scene) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.device = rtcNewDevice(nullptr);
    if (!m.device) throw DataError("cannot start the ray caster (Embree)");
    m.top = rtcNewScene(m.device);
    // The top level is rebuilt at every pose, so it favours a quick build; the meshes below are
    // built once and favour fast rays.
    rtcSetSceneBuildQuality(m.top, RTC_BUILD_QUALITY_LOW);
    for (std::size_t o = 0; o < scene.objects.size(); ++o) {
        const SceneObject& object = scene.objects[o];
        if (object.faces.empty()) {
            m.objects.push_back(nullptr);
            m.instances.push_back(nullptr);
            continue;
        }
        RTCScene mesh = rtcNewScene(m.device);
        rtcSetSceneBuildQuality(mesh, RTC_BUILD_QUALITY_HIGH);
        RTCGeometry triangles = rtcNewGeometry(m.device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* vertices = static_cast<float*>(
            rtcSetNewGeometryBuffer(triangles, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                    3 * sizeof(float), object.vertices.size()));
        for (std::size_t i = 0; i < object.vertices.size(); ++i) {
            for (int c = 0; c < 3; ++c) {
                // Scaled here, so ray origins, distances and the translations given to setPose
                // must be in scaled units too.
                vertices[3 * i + c] =
                    static_cast<float>(kSceneUnitScale * object.vertices[i].position[c]);
            }
        }
        auto* indices = static_cast<unsigned*>(
            rtcSetNewGeometryBuffer(triangles, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                    3 * sizeof(unsigned), object.faces.size()));
        for (std::size_t f = 0; f < object.faces.size(); ++f) {
            const SceneFace& face = object.faces[f];
            indices[3 * f + 0] = static_cast<unsigned>(face.a->index);
            indices[3 * f + 1] = static_cast<unsigned>(face.b->index);
            indices[3 * f + 2] = static_cast<unsigned>(face.c->index);
        }
        rtcCommitGeometry(triangles);
        rtcAttachGeometry(mesh, triangles);
        rtcReleaseGeometry(triangles);
        rtcCommitScene(mesh);
        m.objects.push_back(mesh);

        RTCGeometry instance = rtcNewGeometry(m.device, RTC_GEOMETRY_TYPE_INSTANCE);
        rtcSetGeometryInstancedScene(instance, mesh);
        rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, kIdentityMatrix);
        rtcCommitGeometry(instance);
        // The ID is the object's index, gaps included: with object 1 empty, objects 0 and 2 keep
        // IDs 0 and 2, where automatic numbering would give 0 and 1.
        rtcAttachGeometryByID(m.top, instance, static_cast<unsigned>(o));
        m.instances.push_back(instance);
        rtcReleaseGeometry(instance);
    }
    rtcCommitScene(m.top);
    // Embree keeps the first error until it is asked for, so this one check covers the calls
    // above.
    if (rtcGetDeviceError(m.device) != RTC_ERROR_NONE) {
        throw DataError("the ray caster (Embree) cannot hold the scene");
    }
}

RayScene::~RayScene() = default;

// Objects beyond the end of a shorter list keep their former transform.
void RayScene::setPose(const std::vector<std::array<float, 16>>& worldMatrices) {
    Impl& m = *impl_;
    for (std::size_t o = 0; o < m.instances.size() && o < worldMatrices.size(); ++o) {
        if (!m.instances[o]) continue;
        // A row-major matrix for row vectors is, read column by column, the
        // column-vector matrix Embree expects.
        rtcSetGeometryTransform(m.instances[o], 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR,
                                worldMatrices[o].data());
        rtcCommitGeometry(m.instances[o]);
    }
    // New transforms reach the rays only once the instance and then the top scene are committed.
    rtcCommitScene(m.top);
}

namespace {

// Degenerate faces have no frame and give points and normals that are not
// numbers; Embree must never see such a ray.
bool castable(const Vec3& origin, const Vec3& direction, float tNear, float tFar) {
    // Only tFar may be infinite, for a ray without end. A range of 5 to 5 passes, 5 to 4 doesn't.
    return std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(origin.z) &&
           std::isfinite(direction.x) && std::isfinite(direction.y) && std::isfinite(direction.z) &&
           std::isfinite(tNear) && !std::isnan(tFar) && tNear <= tFar;
}

}  // namespace

// Stops at any hit, not the nearest, which suits shadow rays. A ray that can't be cast counts as
// unblocked.
bool RayScene::occluded(const Vec3& origin, const Vec3& direction, float tNear,
                        float tFar) const {
    if (!castable(origin, direction, tNear, tFar)) return false;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRay ray;
    ray.org_x = origin.x;
    ray.org_y = origin.y;
    ray.org_z = origin.z;
    ray.dir_x = direction.x;
    ray.dir_y = direction.y;
    ray.dir_z = direction.z;
    ray.tnear = tNear;
    ray.tfar = tFar;
    ray.time = 0;
    ray.mask = 0xFFFFFFFFu;
    ray.id = 0;
    ray.flags = 0;
    rtcOccluded1(impl_->top, &context, &ray);
    // Embree marks a hit by setting tfar to minus infinity and otherwise leaves it alone, so this
    // test needs a tFar that was not negative to begin with.
    return ray.tfar < 0;
}

RayHit RayScene::intersect(const Vec3& origin, const Vec3& direction, float tNear,
                           float tFar) const {
    if (!castable(origin, direction, tNear, tFar)) return RayHit{};
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh;
    rh.ray.org_x = origin.x;
    rh.ray.org_y = origin.y;
    rh.ray.org_z = origin.z;
    rh.ray.dir_x = direction.x;
    rh.ray.dir_y = direction.y;
    rh.ray.dir_z = direction.z;
    rh.ray.tnear = tNear;
    rh.ray.tfar = tFar;
    rh.ray.time = 0;
    rh.ray.mask = 0xFFFFFFFFu;
    rh.ray.id = 0;
    rh.ray.flags = 0;
    // Embree writes the hit only when it finds one, so the ID must start invalid for a miss to
    // show.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(impl_->top, &context, &rh);
    RayHit hit;
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return hit;
    // The object comes from the instance ID; geomID counts within a mesh, which holds a single
    // geometry.
    hit.object = static_cast<int>(rh.hit.instID[0]);
    hit.face = static_cast<int>(rh.hit.primID);
    // Barycentric weights of corners b and c; a has the rest: u 0.25 and v 0.5 leave it 0.25.
    hit.u = rh.hit.u;
    hit.v = rh.hit.v;
    hit.distance = rh.ray.tfar;
    return hit;
}

}  // namespace zo3

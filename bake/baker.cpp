#include "bake/baker.h"

#include "formats/light_image_writer.h"
#include "bake/ray_scene.h"
#include "bake/trace_maths.h"
#include "formats/stream_recorder.h"
#include "mesh/lit_mesh.h"
#include "mesh/scene_set.h"
#include "mesh/subdivision.h"
#include "resources/data_error.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/track.h"

#include <jpeglib.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

namespace zo3 {

namespace {

// The byte the brightest one per cent of the lit vertices is written as when
// no exposure is given.
constexpr float kBrightByte = 230.0f;
// The light image is a JPEG: libjpeg takes at most 65,500 pixels either way.
constexpr int kMaxImageSide = static_cast<int>(JPEG_MAX_DIMENSION);
// Far below the walk's own depth limit; edges are 2^-30 of the face by then.
constexpr int kMaxSplitDepth = 60;

using namespace trace;

// ------------------------------------------------------------ random numbers

std::uint64_t seedOf(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return mix(mix(mix(a) ^ b) ^ c);
}

// Each point, frame and purpose has its own stream, so results never depend
// on which thread computed them.
struct Random {
    std::uint64_t state;
    float next() {
        state = mix(state);
        return static_cast<float>(state >> 40) * (1.0f / 16777216.0f);
    }
};

// A jittered grid of n samples over the unit square.
struct Strata {
    explicit Strata(int n)
        : columns(std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n)))))),
          rows((n + columns - 1) / columns),
          du(1.0f / static_cast<float>(columns)),
          dv(1.0f / static_cast<float>(rows)) {}
    int columns, rows;
    float du, dv;

    void sample(int i, Random& random, float& x, float& y) const {
        x = std::min((static_cast<float>(i % columns) + random.next()) * du, 0.99999994f);
        y = std::min((static_cast<float>(i / columns) + random.next()) * dv, 0.99999994f);
    }
};

// ------------------------------------------------------------ scene facts

struct FaceFacts {
    int material = -1;
    int emitter = -1;  // the light its faces belong to, or -1
    Vec3 normal;  // object space, unit
};

struct ObjectFacts {
    std::vector<FaceFacts> faces;  // file order
    std::vector<int> fileToMesh;
    std::vector<int> meshToFile;
};

struct EmitterTriangle : PlacedTriangle {
    BakeColour radiance;
};

// The lights of one frame, placed in the world.
struct FrameLights {
    std::vector<std::vector<EmitterTriangle>> emitters;  // per light
    std::vector<std::vector<PlacedPunctual>> punctual;  // per light
};

int parseLightNumber(const std::string& name, std::size_t after) {
    int value = 0;
    bool any = false;
    while (after < name.size() && name[after] >= '0' && name[after] <= '9' && value < 1000) {
        value = value * 10 + (name[after] - '0');
        any = true;
        ++after;
    }
    return any ? value : 0;
}

// ------------------------------------------------------------ the baker

// Adds the time of its scope to a total.
class CastTimer {
public:
    explicit CastTimer(double& total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    ~CastTimer() {
        total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    CastTimer(const CastTimer&) = delete;
    CastTimer& operator=(const CastTimer&) = delete;

private:
    double& total_;
    std::chrono::steady_clock::time_point start_;
};

struct Leaf;
struct PointPlace;
struct BounceCache;

class Baker {
public:
    Baker(const BakeScene& input, const BakeOptions& options, const BakeProgressFunction& progress)
        : input_(input), options_(options), progress_(progress) {}

    BakeResult run();

private:
    void check();
    void prepare();
    void pose(int frame);
    void pointLight(int frame, int object, const FaceFacts& face, Vec3 objectPoint,
                    Vec3 objectNormal, BakeColour albedo, std::uint64_t seed, float* values,
                    std::uint64_t& rays) const;
    void direct(int frame, Vec3 x, Vec3 n, std::uint64_t seed, float* out, float* noise,
                std::uint64_t& rays) const;
    BakeColour surfaceColour(int object, int fileFace, Vec3 objectPoint) const;
    BakeColour emissionOf(int fileMaterial, int light) const;
    void subdivide();
    void bounceErrors(std::vector<Leaf>& leaves, const std::vector<std::vector<float>>& values,
                      const std::vector<PointPlace>& places, BounceCache& cache, double progress);
    void record();
    void light();
    void write(BakeResult& result);
    void report(const std::string& stage, int step, int steps, double fraction) {
        if (progress_) progress_(BakeProgress{stage, step, steps, fraction});
    }

    const BakeScene& input_;
    const BakeOptions& options_;
    const BakeProgressFunction& progress_;

    int lights_ = 1;
    int frames_ = 1;
    float duration_ = 0;
    float epsilon_ = 1e-4f;
    float exposure_ = 1;
    bool anyEmitters_ = false;
    std::unique_ptr<Scene> modelScene_;  // the subdivision model's scene
    std::unique_ptr<Scene> recordScene_;  // the recorder's
    std::unique_ptr<RayScene> rays_;
    std::vector<ObjectFacts> objects_;
    std::vector<std::vector<Matrix>> poses_;  // per frame, per object
    std::vector<HierarchyStep> hierarchyWork_;
    std::vector<FrameLights> frameLights_;
    std::atomic<std::uint64_t> rayCount_{0};
    double castSeconds_ = 0;  // spent in the loops that cast rays

    std::vector<std::unique_ptr<LitMesh>> model_;
    std::unordered_map<const LitVertex*, float> midpointError_;
    float largestError_ = 0;
    bool hitCap_ = false;

    StreamRecording recording_;
    // Final light: [light][frame][column][channel], radiance.
    std::vector<float> radiance_;
    int columns_ = 0;
};

void Baker::check() {
    const BakeOptions& o = options_;
    if (o.name.empty() || o.name.size() > 11) {
        throw DataError("the scene set's name must have 1 to 11 characters: " + o.name);
    }
    if (o.lights < 0 || o.lights > kMaxLights) {
        throw DataError("--lights must be 1.." + std::to_string(kMaxLights));
    }
    if (o.frames < 1 || static_cast<long long>(o.frames) * std::max(o.lights, 1) > kMaxImageSide) {
        throw DataError("--frames must be at least 1, and lights x frames at most " +
                        std::to_string(kMaxImageSide));
    }
    if (o.bounces < 0 || o.bounces > 100) throw DataError("--bounces must be 0..100");
    if (o.samples < 1 || o.samples > 65536) throw DataError("--samples must be 1..65536");
    if (!(o.tolerance > 0)) throw DataError("--tolerance must be above 0");
    if (!(o.minEdge > 0)) throw DataError("--min-edge must be above 0");
    if (o.maxVertices < 3 || o.maxVertices > kMaxImageSide) {
        throw DataError("--max-vertices must be 3.." + std::to_string(kMaxImageSide));
    }
    if (o.exposure && !(*o.exposure > 0)) throw DataError("--exposure must be above 0");
    if (o.threads < 0) throw DataError("--threads must be 0 or more");
    const SceneFileSource& scene = input_.scene;
    if (scene.cameras.empty() || scene.cameras[0].eyeKeys.empty() ||
        scene.cameras[0].targetKeys.empty()) {
        throw DataError("the scene has no camera: the light animation follows camera 0's "
                        "eye track");
    }
    for (const BakePunctualLight& l : input_.lights) {
        if (l.object < -1 || l.object >= static_cast<int>(scene.objects.size())) {
            throw DataError("light " + l.name + " moves with an object the scene does not have");
        }
    }
}

void Baker::prepare() {
    lights_ = options_.lights;
    frames_ = options_.frames;
    exposure_ = options_.exposure.value_or(1.0f);
    const std::string label = options_.name + ".bzp";
    const std::vector<unsigned char> file = buildSceneFile(input_.scene);
    modelScene_ = parseSceneFile(file, label);
    recordScene_ = parseSceneFile(file, label);
    const Scene& scene = *modelScene_;
    duration_ = scene.cameras[0].eyeTrack.keys.back().time;

    float extent = 0.001f;
    objects_.resize(scene.objects.size());
    for (std::size_t o = 0; o < scene.objects.size(); ++o) {
        const SceneObject& object = scene.objects[o];
        for (const SceneVertex& v : object.vertices) {
            for (float c : v.position) extent = std::max(extent, std::fabs(c) * 0.001f);
        }
        for (const SceneFace& f : object.faces) {
            FaceFacts facts;
            facts.material = f.materialIndex;
            if (f.materialIndex >= 0 && f.materialIndex < static_cast<int>(scene.materialNames.size())) {
                facts.emitter = emitterLight(scene.materialNames[f.materialIndex]);
            }
            const Vec3 a = vec(f.a->position), b = vec(f.b->position), c = vec(f.c->position);
            facts.normal = unit3(cross3(sub3(b, a), sub3(c, a)));
            objects_[o].faces.push_back(facts);
        }
    }
    epsilon_ = 2e-5f * extent;

    if (lights_ == 0) {
        // As many lights as the scene gives: up to its highest light number.
        int highest = 0;
        for (const BakePunctualLight& p : input_.lights) highest = std::max(highest, p.light);
        for (const ObjectFacts& o : objects_) {
            for (const FaceFacts& f : o.faces) highest = std::max(highest, f.emitter);
        }
        if (highest >= kMaxLights) {
            throw DataError("the scene has light " + std::to_string(highest) +
                            ", but a scene set holds at most " + std::to_string(kMaxLights) +
                            " lights");
        }
        lights_ = highest + 1;
        if (static_cast<long long>(frames_) * lights_ > kMaxImageSide) {
            throw DataError("--frames must be at least 1, and lights x frames at most " +
                            std::to_string(kMaxImageSide));
        }
    }

    for (int l = 0; l < lights_; ++l) {
        bool found = std::any_of(input_.lights.begin(), input_.lights.end(),
                                 [&](const BakePunctualLight& p) { return p.light == l; });
        for (const ObjectFacts& o : objects_) {
            for (const FaceFacts& f : o.faces) found = found || f.emitter == l;
        }
        if (!found) {
            throw DataError("light " + std::to_string(l) + " has nothing that gives it: no LIGHT" +
                            std::to_string(l) + " or SVETLO" + std::to_string(l) +
                            " material and no point or spot light");
        }
    }

    // The model meshes grow under the error-driven splits. Mesh order puts
    // the light-emitting faces first in file order and the rest after them
    // in reverse file order.
    for (std::size_t o = 0; o < scene.objects.size(); ++o) {
        model_.push_back(buildLitMesh(*modelScene_, modelScene_->objects[o]));
        const auto& faces = scene.objects[o].faces;
        int front = 0;
        int back = static_cast<int>(faces.size());
        for (const SceneFace& f : faces) {
            const bool light = f.materialIndex >= 0 &&
                               f.materialIndex < static_cast<int>(scene.materialNames.size()) &&
                               isLightMaterial(scene.materialNames[f.materialIndex].c_str());
            objects_[o].fileToMesh.push_back(light ? front++ : --back);
        }
        objects_[o].meshToFile.resize(faces.size());
        for (std::size_t f = 0; f < faces.size(); ++f) {
            objects_[o].meshToFile[static_cast<std::size_t>(objects_[o].fileToMesh[f])] =
                static_cast<int>(f);
        }
    }

    rays_ = std::make_unique<RayScene>(scene);
    poses_.resize(frames_);
    frameLights_.resize(frames_);
    for (int f = 0; f < frames_; ++f) pose(f);
}

// Poses the scene at light frame f as the show will: scene time f × D / F.
void Baker::pose(int frame) {
    Scene& scene = *modelScene_;
    const float time = static_cast<float>(frame) * duration_ / static_cast<float>(frames_);
    for (SceneObject& object : scene.objects) {
        std::copy(std::begin(kIdentityMatrix), std::end(kIdentityMatrix), object.worldMatrix);
    }
    updateHierarchy(scene.hierarchyRoot, kIdentityMatrix, time, hierarchyWork_);
    std::vector<Matrix>& matrices = poses_[frame];
    matrices.resize(scene.objects.size());
    for (std::size_t o = 0; o < scene.objects.size(); ++o) {
        std::copy(std::begin(scene.objects[o].worldMatrix), std::end(scene.objects[o].worldMatrix),
                  matrices[o].begin());
    }

    FrameLights& lights = frameLights_[frame];
    lights.emitters.assign(lights_, {});
    lights.punctual.assign(lights_, {});
    for (std::size_t o = 0; o < scene.objects.size(); ++o) {
        const SceneObject& object = scene.objects[o];
        for (std::size_t f = 0; f < object.faces.size(); ++f) {
            const FaceFacts& facts = objects_[o].faces[f];
            if (facts.emitter < 0 || facts.emitter >= lights_) continue;
            const SceneFace& face = object.faces[f];
            EmitterTriangle t{placeTriangle(matrices[o], face), {}};
            if (!(t.area > 0)) continue;
            t.radiance = emissionOf(facts.material, facts.emitter);
            if (t.radiance.r <= 0 && t.radiance.g <= 0 && t.radiance.b <= 0) continue;
            lights.emitters[facts.emitter].push_back(t);
            anyEmitters_ = true;
        }
    }
    for (const BakePunctualLight& p : input_.lights) {
        if (p.light < 0 || p.light >= lights_) continue;
        lights.punctual[p.light].push_back(
            placePunctual(p, p.object >= 0 ? matrices[p.object] : kIdentityPlacement));
    }
}

BakeColour Baker::emissionOf(int material, int light) const {
    if (material < 0 || material >= static_cast<int>(input_.materials.size())) return {};
    const std::string& name = modelScene_->materialNames[material];
    if (emitterLight(name) != light) return {};
    return input_.materials[material].emission;
}

BakeColour Baker::surfaceColour(int object, int fileFace, Vec3 p) const {
    const SceneFace& face = modelScene_->objects[object].faces[fileFace];
    BakeColour base{0.8f, 0.8f, 0.8f};
    if (face.materialIndex >= 0 && face.materialIndex < static_cast<int>(input_.materials.size())) {
        base = input_.materials[face.materialIndex].baseColour;
    }
    if (object >= static_cast<int>(input_.vertexColours.size())) return base;
    const auto& colours = input_.vertexColours[object];
    const int ia = face.a->index, ib = face.b->index, ic = face.c->index;
    const int n = static_cast<int>(colours.size());
    if (ia >= n || ib >= n || ic >= n) return base;
    // Barycentric coordinates of p in the file face.
    const Vec3 a = vec(face.a->position);
    const Vec3 e1 = sub3(vec(face.b->position), a), e2 = sub3(vec(face.c->position), a);
    const Vec3 q = sub3(p, a);
    const float d11 = dot3(e1, e1), d12 = dot3(e1, e2), d22 = dot3(e2, e2);
    const float q1 = dot3(q, e1), q2 = dot3(q, e2);
    const float det = d11 * d22 - d12 * d12;
    float u = 0, v = 0;
    if (det > 0) {
        u = std::clamp((d22 * q1 - d12 * q2) / det, 0.0f, 1.0f);
        v = std::clamp((d11 * q2 - d12 * q1) / det, 0.0f, 1.0f - u);
    }
    const float w = 1 - u - v;
    const BakeColour &ca = colours[ia], &cb = colours[ib], &cc = colours[ic];
    return BakeColour{base.r * (w * ca.r + u * cb.r + v * cc.r),
                      base.g * (w * ca.g + u * cb.g + v * cc.g),
                      base.b * (w * ca.b + u * cb.b + v * cc.b)};
}

// Irradiance / pi at world point x with unit normal n from every light of
// one frame: out holds lights × 3 values.
//
// Area lights are sampled twice and the two combined by the balance
// heuristic: by area, which suits distant emitters, and by cosine-weighted
// directions, which catches the near ones that area samples miss (a vertex
// in the corner of a glowing room).
//
// `noise`, when given, receives the standard error of each value.
void Baker::direct(int frame, Vec3 x, Vec3 n, std::uint64_t seed, float* out, float* noise,
                   std::uint64_t& rays) const {
    const FrameLights& lights = frameLights_[frame];
    const Vec3 origin = add3(x, mul3(n, epsilon_));
    const int samples = options_.samples;
    const Strata strata(samples);
    for (int i = 0; i < lights_ * 3; ++i) out[i] = 0;
    // Per light: sums of the samples' contributions (all channels) and of
    // their squares, for the estimate's variance.
    thread_local std::vector<double> sum, squares;
    sum.assign(static_cast<std::size_t>(lights_) * 2, 0.0);
    squares.assign(static_cast<std::size_t>(lights_) * 2, 0.0);
    // Only emitters whose front the point is in can light it: sampling the
    // others would waste samples.
    thread_local std::vector<std::vector<std::uint32_t>> facing;
    thread_local std::vector<std::vector<float>> facingArea;
    facing.resize(lights_);
    facingArea.resize(lights_);
    for (int l = 0; l < lights_; ++l) {
        facing[l].clear();
        facingArea[l].clear();
        float area = 0;
        const auto& emitters = lights.emitters[l];
        for (std::size_t k = 0; k < emitters.size(); ++k) {
            if (!(dot3(emitters[k].normal, sub3(origin, emitters[k].a)) > 0)) continue;
            area += emitters[k].area;
            facing[l].push_back(static_cast<std::uint32_t>(k));
            facingArea[l].push_back(area);
        }
    }
    if (anyEmitters_) {
        const Hemisphere hemisphere(n);
        Random random{seedOf(seed, 0x4E41, 0)};
        for (int i = 0; i < samples; ++i) {
            float s, u;
            strata.sample(i, random, s, u);
            const Vec3 dir = hemisphere.cosineDirection(s, u);
            ++rays;
            const RayHit hit = rays_->intersect(origin, dir, 0, std::numeric_limits<float>::infinity());
            if (hit.object < 0) continue;
            const FaceFacts& face = objects_[hit.object].faces[hit.face];
            if (face.emitter < 0 || face.emitter >= lights_) continue;
            const auto& cumulative = facingArea[face.emitter];
            if (cumulative.empty()) continue;
            const BakeColour radiance = emissionOf(face.material, face.emitter);
            const Vec3 faceNormal = turnDirection(poses_[frame][hit.object], face.normal);
            const float cy = -dot3(faceNormal, dir);
            const float cx = dot3(n, dir);
            if (cy <= 0 || cx <= 0) continue;
            const float byArea = hit.distance * hit.distance / (cy * cumulative.back());
            const float byDirection = cx / kPi;
            const float w = byDirection / (byArea + byDirection) * kPi / static_cast<float>(samples);
            float* e = &out[face.emitter * 3];
            e[0] += radiance.r * w;
            e[1] += radiance.g * w;
            e[2] += radiance.b * w;
            const double y = (radiance.r + radiance.g + radiance.b) * static_cast<double>(w);
            sum[face.emitter * 2] += y;
            squares[face.emitter * 2] += y * y;
        }
    }
    for (int l = 0; l < lights_; ++l) {
        float e[3] = {0, 0, 0};
        for (const PlacedPunctual& p : lights.punctual[l]) {
            const Vec3 d = sub3(p.position, origin);
            const float r2 = dot3(d, d);
            if (!(r2 > 0)) continue;
            const float r = std::sqrt(r2);
            const Vec3 dir = mul3(d, 1.0f / r);
            const float c = dot3(n, dir);
            if (c <= 0) continue;
            float attenuation = 1;
            if (p.spot) {
                attenuation = spotFalloff(p.direction, dir, p.cosInner, p.cosOuter);
                if (attenuation <= 0) continue;
            }
            ++rays;
            if (rays_->occluded(origin, dir, 0, r)) continue;
            const float k = c * attenuation / r2;
            e[0] += p.intensity.r * k;
            e[1] += p.intensity.g * k;
            e[2] += p.intensity.b * k;
        }
        const auto& emitters = lights.emitters[l];
        const auto& front = facing[l];
        if (!front.empty()) {
            const auto& cumulative = facingArea[l];
            const float total = cumulative.back();
            Random random{seedOf(seed, 0xA11A, static_cast<std::uint64_t>(l))};
            const float weight = total / static_cast<float>(samples);
            const float scale = 1.0f / static_cast<float>(samples);
            const std::uint64_t stride = samples % 7919 == 0 ? 7907 : 7919;
            for (int i = 0; i < samples; ++i) {
                // Latin hypercube samples: every one of the n strata of the
                // area (which picks the emitter and a position across it)
                // and of the position along it is used once.
                const float s = std::min((static_cast<float>(i) + random.next()) * scale, 0.99999994f);
                const float t = std::min((static_cast<float>(static_cast<std::uint64_t>(i) * stride % samples) +
                                          random.next()) * scale, 0.99999994f);
                const float at = s * total;
                std::size_t k = static_cast<std::size_t>(
                    std::upper_bound(cumulative.begin(), cumulative.end(), at) - cumulative.begin());
                k = std::min(k, front.size() - 1);
                const EmitterTriangle& tri = emitters[front[k]];
                const float start = k == 0 ? 0.0f : cumulative[k - 1];
                const float within = std::clamp((at - start) / tri.area, 0.0f, 1.0f);
                const float su = std::sqrt(within);
                const Vec3 y = add3(tri.a, add3(mul3(tri.e1, su * (1 - t)), mul3(tri.e2, su * t)));
                const Vec3 d = sub3(y, origin);
                const float r2 = dot3(d, d);
                if (!(r2 > 1e-12f)) continue;
                const float r = std::sqrt(r2);
                const Vec3 dir = mul3(d, 1.0f / r);
                const float cx = dot3(n, dir);
                const float cy = -dot3(tri.normal, dir);
                if (cx <= 0 || cy <= 0) continue;
                ++rays;
                if (rays_->occluded(origin, dir, 0, r * (1 - 1e-4f) - epsilon_)) continue;
                const float byArea = r2 / (cy * total);
                const float byDirection = cx / kPi;
                const float g = cx * cy / r2 * weight * (byArea / (byArea + byDirection));
                e[0] += tri.radiance.r * g;
                e[1] += tri.radiance.g * g;
                e[2] += tri.radiance.b * g;
                const double part = (tri.radiance.r + tri.radiance.g + tri.radiance.b) * static_cast<double>(g);
                sum[l * 2 + 1] += part;
                squares[l * 2 + 1] += part * part;
            }
        }
        for (int c = 0; c < 3; ++c) out[l * 3 + c] = (out[l * 3 + c] + e[c]) / kPi;
        if (noise) {
            // Var(sum of n samples) = n / (n - 1) × (Σy² − (Σy)² / n), for
            // each of the two estimates; shared out over the channels.
            double variance = 0;
            const double count = samples;
            for (int k = 0; k < 2 && samples > 1; ++k) {
                const double a = sum[l * 2 + k], b = squares[l * 2 + k];
                variance += std::max(0.0, count / (count - 1) * (b - a * a / count));
            }
            const double total = static_cast<double>(out[l * 3]) + out[l * 3 + 1] + out[l * 3 + 2];
            for (int c = 0; c < 3; ++c) {
                noise[l * 3 + c] = total > 0 ? static_cast<float>(std::sqrt(variance) / kPi *
                                                                  out[l * 3 + c] / total)
                                             : 0.0f;
            }
        }
    }
}

// Emission and direct light leaving a surface point at one frame, with the
// rays cast at that frame's pose: written into values, which hold
// [light][frame][channel] followed by the standard errors of the same values.
void Baker::pointLight(int frame, int object, const FaceFacts& face, Vec3 objectPoint,
                       Vec3 objectNormal, BakeColour albedo, std::uint64_t seed, float* values,
                       std::uint64_t& rays) const {
    const std::size_t count = static_cast<std::size_t>(lights_) * frames_ * 3;
    thread_local std::vector<float> e, noise;
    e.resize(static_cast<std::size_t>(lights_) * 3);
    noise.resize(static_cast<std::size_t>(lights_) * 3);
    const Vec3 x = placePoint(poses_[frame][object], objectPoint);
    const Vec3 n = turnDirection(poses_[frame][object], objectNormal);
    direct(frame, x, n, seedOf(seed, static_cast<std::uint64_t>(frame), 0xD1), e.data(),
           noise.data(), rays);
    for (int l = 0; l < lights_; ++l) {
        const std::size_t at = (static_cast<std::size_t>(l) * frames_ + frame) * 3;
        float* v = &values[at];
        float* sigma = &values[count + at];
        const BakeColour emission = emissionOf(face.material, l);
        v[0] = emission.r + albedo.r * e[l * 3 + 0];
        v[1] = emission.g + albedo.g * e[l * 3 + 1];
        v[2] = emission.b + albedo.b * e[l * 3 + 2];
        sigma[0] = albedo.r * noise[l * 3 + 0];
        sigma[1] = albedo.g * noise[l * 3 + 1];
        sigma[2] = albedo.b * noise[l * 3 + 2];
    }
}

// A point on a crease sees the faces beyond it edge on, and half of what
// lights it is lost; light is computed a hair inside its own faces instead.
constexpr float kInset = 1e-3f;

Vec3 inset(Vec3 point, Vec3 centre) { return add3(point, mul3(sub3(centre, point), kInset)); }

float exposureFor(std::vector<float> brightest) {
    if (brightest.empty()) return 1;
    std::sort(brightest.begin(), brightest.end());
    float v = brightest[static_cast<std::size_t>(0.99 * static_cast<double>(brightest.size() - 1))];
    if (!(v > 0)) v = brightest.back();
    if (!(v > 0)) return 1;
    return static_cast<float>(std::expm1(kBrightByte * 15.0 / 256.0) / v);
}

// ------------------------------------------------------------ subdivision

// Errors within this many standard errors of the sampling noise are taken
// for noise, not for light that changes.
constexpr float kNoiseAllowance = 2.0f;

// Bounced light changes slowly, so a few rounds of it refine what it adds
// to the direct light's subdivision.
constexpr int kMaxBounceRounds = 6;

// The decision stream of the model: always the longest-side rule, as the
// recorded stream will say.
class LongestSideBytes final : public ByteSource {
public:
    std::optional<std::uint8_t> next(const StreamRequest&) override { return 255; }
};

class NoBytes final : public ByteSource {
public:
    std::optional<std::uint8_t> next(const StreamRequest&) override { return std::nullopt; }
};

// The three corners, in the face's frame, as drawing places them.
std::array<Vec2, 3> cornersOf(const Patch& p) {
    return {p.origin, plus(p.origin, p.edgeA), plus(p.origin, p.edgeB)};
}

// The point the split at corner k puts its midpoint at, by the split's own arithmetic.
Vec2 splitPoint(const Patch& p, int k, Vec2* origin = nullptr, Vec2* half = nullptr) {
    const SplitFrame frame = splitFrame(p, k);
    const Vec2 m = frame.half();
    if (origin) *origin = frame.origin;
    if (half) *half = m;
    return plus(frame.origin, m);
}

// The weights of a leaf's three corners at point q of its frame, as the show
// interpolates colours across it; points just outside are held to its edges.
std::array<float, 3> cornerWeights(const Patch& p, Vec2 q) {
    const Vec2 d = minus(q, p.origin);
    const float det = cross(p.edgeA, p.edgeB);
    float wu = det != 0 ? cross(d, p.edgeB) / det : 0.0f;
    float wv = det != 0 ? cross(p.edgeA, d) / det : 0.0f;
    wu = std::clamp(wu, 0.0f, 1.0f);
    wv = std::clamp(wv, 0.0f, 1.0f - wu);
    return {1 - wu - wv, wu, wv};
}

float longestSide(const Patch& p) {
    return std::sqrt(std::max({squaredLength(p.edgeA), squaredLength(p.edgeB),
                               squaredLength(minus(p.edgeA, p.edgeB))}));
}

float encodeContinuous(float level) {
    return level > 0 ? static_cast<float>(std::log1p(static_cast<double>(level)) * (256.0 / 15.0))
                     : 0.0f;
}

struct PointKey {
    std::uint32_t object, face, u, v;
    bool operator==(const PointKey&) const = default;
};
struct PointKeyHash {
    std::size_t operator()(const PointKey& k) const {
        return static_cast<std::size_t>(
            seedOf((static_cast<std::uint64_t>(k.object) << 32) | k.face,
                   (static_cast<std::uint64_t>(k.u) << 32) | k.v, 0x9));
    }
};

std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Where a probed point lies: inside its face, object space, file units.
struct PointPlace {
    int object = 0;
    int fileFace = 0;
    Vec3 position;
    Vec3 normal;
    BakeColour albedo;
    std::uint64_t seed = 0;
};

struct Leaf {
    Patch* patch = nullptr;
    int object = 0;
    int meshFace = 0;
    int fileFace = 0;
    std::array<std::size_t, 7> points{};  // three corners, three side midpoints, centre
    float error = 0;
};

// What the bounce rounds keep from one to the next.
struct BounceCache {
    // By point: the light its last bounce adds, then the standard error of
    // that gather, [light][frame][channel] each; empty until gathered.
    std::vector<std::vector<float>> added;
    // By point, at leaves' corners: what the bounces before the last add,
    // the light the last bounce gathers; gathered once, on the first round.
    std::vector<std::vector<float>> field;
    bool fieldGathered = false;
    // Each leaf's error with the bounced light, once known.
    std::unordered_map<const Patch*, float> leafError;
};

void Baker::subdivide() {
    NoBytes refinement;
    LongestSideBytes decisions;
    std::vector<LitVertex*> table;
    SubdivisionWalk walk(refinement, decisions, table, std::numeric_limits<std::size_t>::max());

    std::unordered_map<PointKey, std::size_t, PointKeyHash> pointIndex;
    std::vector<std::vector<float>> pointValues;
    std::vector<PointPlace> pointPlaces;  // by point, as pointValues
    std::vector<PointKey> pointKeys;  // likewise
    std::vector<std::size_t> freePoints;  // released, for new points to take
    // Each leaf's error and points, once known.
    std::unordered_map<const Patch*, std::pair<float, std::array<std::size_t, 7>>> leafError;
    const std::size_t valueCount = static_cast<std::size_t>(lights_) * frames_ * 3;

    auto records = [&] {
        std::size_t n = 0;
        for (const auto& m : model_) n += m->cornerVertices.size() + m->midpointVertices.size();
        return n;
    };
    if (records() > static_cast<std::size_t>(options_.maxVertices)) {
        throw DataError("the scene has " + std::to_string(records()) +
                        " lit vertices before any subdivision, more than the cap of " +
                        std::to_string(options_.maxVertices));
    }

    auto collectLeaves = [&] {
        std::vector<Leaf> leaves;
        for (std::size_t o = 0; o < model_.size(); ++o) {
            for (MeshFace& face : model_[o]->faces) {
                std::vector<Patch*> stack{&face};
                while (!stack.empty()) {
                    Patch* p = stack.back();
                    stack.pop_back();
                    if (p->isSplit()) {
                        stack.push_back(p->children[1]);
                        stack.push_back(p->children[0]);
                        continue;
                    }
                    Leaf leaf;
                    leaf.patch = p;
                    leaf.object = static_cast<int>(o);
                    leaf.meshFace = static_cast<int>(&face - model_[o]->faces.data());
                    leaf.fileFace = objects_[o].meshToFile[leaf.meshFace];
                    leaves.push_back(leaf);
                }
            }
        }
        return leaves;
    };

    // Light at every point the leaves need and not yet known, then each
    // leaf's largest difference from what the show interpolates.
    auto evaluate = [&](std::vector<Leaf>& leaves) {
        struct Needed {
            int object, fileFace;
            const MeshFace* face;
            Vec2 at;
            std::size_t point;
            PointKey key;
        };
        std::vector<Needed> needed;
        std::size_t added = 0;  // new points
        std::vector<char> known(leaves.size(), 0);
        for (std::size_t l = 0; l < leaves.size(); ++l) {
            Leaf& leaf = leaves[l];
            auto found = leafError.find(leaf.patch);
            if (found != leafError.end()) {
                leaf.error = found->second.first;
                leaf.points = found->second.second;
                known[l] = 1;
                continue;
            }
            const Patch& p = *leaf.patch;
            const auto corners = cornersOf(p);
            const Vec2 at[7] = {corners[0],
                                corners[1],
                                corners[2],
                                splitPoint(p, 2),
                                splitPoint(p, 0),
                                splitPoint(p, 1),
                                plus(p.origin, dividedBy(plus(p.edgeA, p.edgeB), 3.0f))};
            for (int i = 0; i < 7; ++i) {
                const PointKey key{static_cast<std::uint32_t>(leaf.object),
                                   static_cast<std::uint32_t>(leaf.meshFace), bitsOf(at[i].u),
                                   bitsOf(at[i].v)};
                auto [it, isNew] = pointIndex.try_emplace(key, 0);
                if (isNew) {
                    if (freePoints.empty()) {
                        it->second = pointValues.size() + added++;
                    } else {
                        it->second = freePoints.back();
                        freePoints.pop_back();
                        pointValues[it->second].assign(2 * valueCount, 0.0f);
                    }
                    needed.push_back({leaf.object, leaf.fileFace, p.face, at[i], it->second, key});
                }
                leaf.points[i] = it->second;
            }
        }
        const std::size_t first = pointValues.size();
        pointValues.resize(first + added, std::vector<float>(2 * valueCount, 0.0f));
        pointPlaces.resize(first + added);
        pointKeys.resize(first + added);
        for (const Needed& n : needed) pointKeys[n.point] = n.key;
        const CastTimer timer(castSeconds_);
        // Frame by frame, so that the rays meet the scene posed at that frame.
        for (int f = 0; f < frames_ && !needed.empty(); ++f) {
            rays_->setPose(poses_[f]);
            tbb::parallel_for(std::size_t{0}, needed.size(), [&](std::size_t i) {
                const Needed& n = needed[i];
                const Vec3 centre =
                    add3(n.face->origin3, mul3(add3(n.face->edge1, n.face->edge2), 1 / 3.0f));
                const Vec3 x = inset(facePoint(*n.face, n.at), centre);
                const BakeColour albedo = surfaceColour(n.object, n.fileFace, x);
                const std::uint64_t seed =
                    seedOf(bitsOf(x.x), (static_cast<std::uint64_t>(bitsOf(x.y)) << 32) | bitsOf(x.z),
                           static_cast<std::uint64_t>(n.object));
                if (f == 0) {
                    pointPlaces[n.point] =
                        PointPlace{n.object, n.fileFace, x, n.face->normal, albedo, seed};
                }
                std::uint64_t rays = 0;
                pointLight(f, n.object, objects_[n.object].faces[n.fileFace], x, n.face->normal,
                           albedo, seed, pointValues[n.point].data(), rays);
                rayCount_ += rays;
            });
        }
        if (!options_.exposure && first == 0) {
            std::vector<float> brightest;
            for (const auto& values : pointValues) {
                brightest.push_back(*std::max_element(values.begin(), values.begin() + valueCount));
            }
            exposure_ = exposureFor(std::move(brightest));
        }
        tbb::parallel_for(std::size_t{0}, leaves.size(), [&](std::size_t i) {
            if (known[i]) return;
            Leaf& leaf = leaves[i];
            const auto& c0 = pointValues[leaf.points[0]];
            const auto& c1 = pointValues[leaf.points[1]];
            const auto& c2 = pointValues[leaf.points[2]];
            const float weights[4][3] = {{0.5f, 0.5f, 0}, {0, 0.5f, 0.5f}, {0.5f, 0, 0.5f},
                                         {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}};
            // Byte steps of a value's sampling noise: differences that the
            // noise could make do not count.
            auto noiseSteps = [&](float value, float sigma) {
                return 256.0f / 15.0f * exposure_ * sigma / (1 + exposure_ * std::max(value, 0.0f));
            };
            const std::size_t n = valueCount;
            float worst = 0;
            for (int probe = 0; probe < 4; ++probe) {
                const auto& truth = pointValues[leaf.points[3 + probe]];
                const float* w = weights[probe];
                for (std::size_t k = 0; k < n; ++k) {
                    const float shown = w[0] * c0[k] + w[1] * c1[k] + w[2] * c2[k];
                    const float noise =
                        noiseSteps(truth[k], truth[n + k]) +
                        std::max({noiseSteps(c0[k], c0[n + k]), noiseSteps(c1[k], c1[n + k]),
                                  noiseSteps(c2[k], c2[n + k])});
                    const float error = std::fabs(encodeContinuous(truth[k] * exposure_) -
                                                  encodeContinuous(shown * exposure_)) -
                                        kNoiseAllowance * noise;
                    worst = std::max(worst, error);
                }
            }
            leaf.error = worst;
        });
        for (std::size_t l = 0; l < leaves.size(); ++l) {
            if (!known[l]) leafError.emplace(leaves[l].patch, std::make_pair(leaves[l].error, leaves[l].points));
        }
    };

    auto splittable = [&](const Patch& p) {
        return p.depth < kMaxSplitDepth && longestSide(p) * 0.5f >= options_.minEdge;
    };

    // Records one split has added at most so far: splits stop twice that
    // short of the cap.
    std::size_t growth = 2;
    // Splits one leaf; false, and the cap marked hit, when the split might
    // not fit under it.
    auto splitLeaf = [&](const Leaf& leaf) {
        const std::size_t count = records();
        if (count + 2 * growth > static_cast<std::size_t>(options_.maxVertices)) {
            hitCap_ = true;
            return false;
        }
        std::vector<std::size_t> before;
        for (const auto& m : model_) before.push_back(m->midpointVertices.size());
        try {
            walk.splitPatch(*leaf.patch, nullptr);
        } catch (const SubdivisionError& e) {
            throw DataError(std::string("the subdivision cannot go on: ") + e.what());
        }
        growth = std::max(growth, records() - count);
        for (std::size_t o = 0; o < model_.size(); ++o) {
            auto& created = model_[o]->midpointVertices;
            for (std::size_t i = before[o]; i < created.size(); ++i) {
                midpointError_[&created[i]] = leaf.error;
            }
        }
        return true;
    };
    auto isCandidate = [&](const Leaf& leaf) {
        return leaf.error > options_.tolerance && splittable(*leaf.patch);
    };
    // Splits the leaves whose error is above the tolerance, largest first;
    // false when there are none. Near the cap, with `exact`, one at a time,
    // the new leaves measured before the next choice, so that the last
    // vertices go exactly where the error is largest; otherwise only part
    // of what the cap allows, so that the halves of these splits compete
    // with the other candidates for what is left.
    auto splitWorst = [&](const std::vector<Leaf>& leaves, bool exact) {
        std::vector<const Leaf*> candidates;
        for (const Leaf& leaf : leaves) {
            if (isCandidate(leaf)) candidates.push_back(&leaf);
        }
        if (candidates.empty() || hitCap_) return false;
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Leaf* a, const Leaf* b) { return a->error > b->error; });
        const std::size_t room = static_cast<std::size_t>(options_.maxVertices) - records();
        const bool nearCap = candidates.size() * growth > room;
        if (nearCap && exact) {
            // Largest error first; among equals, the earlier leaf.
            std::vector<std::pair<Leaf, std::size_t>> heap;
            auto before = [](const std::pair<Leaf, std::size_t>& a,
                             const std::pair<Leaf, std::size_t>& b) {
                return a.first.error != b.first.error ? a.first.error < b.first.error
                                                      : a.second > b.second;
            };
            for (const Leaf* leaf : candidates) heap.emplace_back(*leaf, heap.size());
            std::make_heap(heap.begin(), heap.end(), before);
            std::size_t order = heap.size();
            std::vector<std::size_t> patches(model_.size());
            while (!heap.empty()) {
                std::pop_heap(heap.begin(), heap.end(), before);
                const Leaf leaf = heap.back().first;
                heap.pop_back();
                if (leaf.patch->isSplit()) continue;
                for (std::size_t o = 0; o < model_.size(); ++o) patches[o] = model_[o]->patches.size();
                if (!splitLeaf(leaf)) break;
                std::vector<Leaf> grown;
                for (std::size_t o = 0; o < model_.size(); ++o) {
                    auto& all = model_[o]->patches;
                    for (std::size_t i = patches[o]; i < all.size(); ++i) {
                        if (all[i].isSplit()) continue;
                        Leaf child;
                        child.patch = &all[i];
                        child.object = static_cast<int>(o);
                        child.meshFace = static_cast<int>(all[i].face - model_[o]->faces.data());
                        child.fileFace = objects_[o].meshToFile[child.meshFace];
                        grown.push_back(child);
                    }
                }
                evaluate(grown);
                for (const Leaf& child : grown) {
                    if (!isCandidate(child)) continue;
                    heap.emplace_back(child, order++);
                    std::push_heap(heap.begin(), heap.end(), before);
                }
            }
            return true;
        }
        std::size_t limit = candidates.size();
        if (nearCap) limit = std::max<std::size_t>(1, room / (4 * growth));
        std::size_t splits = 0;
        for (const Leaf* leaf : candidates) {
            if (leaf->patch->isSplit()) continue;
            if (splits++ == limit) break;
            if (!splitLeaf(*leaf)) break;
        }
        return true;
    };

    BounceCache bounceCache;
    // Forgets the points that no leaf of the moment uses, their light and
    // their place, and the patches that are leaves no more, so that memory
    // follows the leaves rather than everything ever probed. A point used
    // again is computed again, to the same direct light.
    auto release = [&](const std::vector<Leaf>& leaves) {
        std::vector<char> used(pointValues.size(), 0);
        for (const Leaf& leaf : leaves) {
            for (std::size_t point : leaf.points) used[point] = 1;
        }
        for (std::size_t point = 0; point < pointValues.size(); ++point) {
            if (used[point] || pointValues[point].empty()) continue;
            std::vector<float>().swap(pointValues[point]);
            pointIndex.erase(pointKeys[point]);
            freePoints.push_back(point);
            if (point < bounceCache.added.size()) std::vector<float>().swap(bounceCache.added[point]);
            if (point < bounceCache.field.size()) std::vector<float>().swap(bounceCache.field[point]);
        }
        std::erase_if(leafError, [](const auto& entry) { return entry.first->isSplit(); });
        std::erase_if(bounceCache.leafError, [](const auto& entry) { return entry.first->isSplit(); });
    };

    // Emission and direct light first: their error is known from the
    // points' own light, so the rounds are cheap.
    int round = 0;
    auto settleDirect = [&] {
        for (int rounds = 0; rounds < 4 * kMaxSplitDepth; ++rounds, ++round) {
            report("subdivide", round + 1, 0, 0.4 * (1 - std::pow(0.8, round)));
            std::vector<Leaf> leaves = collectLeaves();
            evaluate(leaves);
            release(leaves);
            if (!splitWorst(leaves, true)) return leaves;
        }
        std::vector<Leaf> leaves = collectLeaves();
        evaluate(leaves);
        return leaves;
    };
    std::vector<Leaf> leaves = settleDirect();
    // Then the bounced light, whose estimate needs every leaf's light, in
    // rounds of their own, each followed by the direct light's.
    for (int bounceRound = 0; options_.bounces > 0; ++bounceRound, ++round) {
        const double progress = 0.4 * (1 - std::pow(0.8, round));
        report("subdivide", round + 1, 0, progress);
        bounceErrors(leaves, pointValues, pointPlaces, bounceCache, progress);
        release(leaves);
        if (bounceRound == kMaxBounceRounds || !splitWorst(leaves, false)) break;
        leaves = settleDirect();
    }
    // What is left where the splitting stopped.
    for (const Leaf& leaf : leaves) largestError_ = std::max(largestError_, leaf.error);
    if (records() > static_cast<std::size_t>(options_.maxVertices)) {
        throw DataError("the subdivision needs " + std::to_string(records()) +
                        " lit vertices, more than the cap of " +
                        std::to_string(options_.maxVertices));
    }
}

// Byte steps that a value's sampling noise could make.
float noiseSteps(float value, float sigma, float exposure) {
    return 256.0f / 15.0f * exposure * sigma / (1 + exposure * std::max(value, 0.0f));
}

// Each leaf's error with the bounced light included, as the largest over
// every light and frame. The light of the bounces is gathered over the
// hemisphere from the previous bounce's light interpolated across the
// leaves the rays meet, as the final light will be: on the first round
// bounce by bounce at every leaf's corners (the field the last bounce
// gathers), then the last bounce at the corners and probes of each leaf not
// yet measured. Later rounds gather only at new points, from the field as
// it was, which bounced light, changing slowly, allows.
void Baker::bounceErrors(std::vector<Leaf>& leaves, const std::vector<std::vector<float>>& values,
                         const std::vector<PointPlace>& places, BounceCache& cache,
                         double progress) {
    const std::size_t lights = static_cast<std::size_t>(lights_);
    const std::size_t width = lights * 3;
    const std::size_t valueCount = lights * frames_ * 3;
    cache.added.resize(values.size());
    cache.field.resize(values.size());
    std::unordered_map<const Patch*, std::size_t> leafOf;
    leafOf.reserve(leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) leafOf.emplace(leaves[i].patch, i);
    // Every leaf's corners, which the rays gather from.
    std::vector<std::size_t> corners;
    std::vector<std::size_t> slotOf(values.size(), SIZE_MAX);
    std::vector<std::array<std::size_t, 3>> leafSlots(leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const std::size_t point = leaves[i].points[k];
            if (slotOf[point] == SIZE_MAX) {
                slotOf[point] = corners.size();
                corners.push_back(point);
            }
            leafSlots[i][k] = slotOf[point];
        }
    }
    // The leaves not yet measured, and their points not yet gathered.
    std::vector<std::size_t> fresh;
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        if (cache.leafError.count(leaves[i].patch)) continue;
        const Patch& p = *leaves[i].patch;
        if (p.depth >= kMaxSplitDepth || longestSide(p) * 0.5f < options_.minEdge) {
            // Too small to split: its light is not gathered for nothing,
            // and what remains of its error is the direct light's.
            cache.leafError.emplace(&p, leaves[i].error);
            continue;
        }
        fresh.push_back(i);
        for (std::size_t point : leaves[i].points) {
            if (!cache.added[point].empty()) continue;
            cache.added[point].assign(2 * valueCount, 0.0f);
            todo.push_back(point);
        }
    }
    const bool gatherField = !cache.fieldGathered && options_.bounces > 1;
    if (gatherField) {
        for (std::size_t point : corners) cache.field[point].assign(valueCount, 0.0f);
    }
    auto emission = [&](std::size_t point, std::size_t l) {
        const PointPlace& place = places[point];
        return emissionOf(objects_[place.object].faces[place.fileFace].material,
                          static_cast<int>(l));
    };
    std::vector<std::vector<BakeColour>> cornerEmission(corners.size());
    for (std::size_t c = 0; c < corners.size(); ++c) {
        for (std::size_t l = 0; l < lights; ++l) cornerEmission[c].push_back(emission(corners[c], l));
    }

    const int samples = options_.samples;
    const Strata strata(samples);
    // The light leaving the corners: reflected direct light, and with the
    // bounces before the last.
    std::vector<float> reflected(corners.size() * width), from, next(corners.size() * width);
    for (int f = 0; f < frames_ && !todo.empty(); ++f) {
        report("bounce", f + 1, frames_, progress);
        rays_->setPose(poses_[f]);
        const std::vector<Matrix>& pose = poses_[f];
        // The mean over the hemisphere of `light` (by corner slot) and its
        // standard error, per light and channel, at one point.
        auto gather = [&](std::size_t point, const std::vector<float>& light, double* mean,
                          double* error) {
            const PointPlace& place = places[point];
            const Vec3 x = placePoint(pose[place.object], place.position);
            const Vec3 n = turnDirection(pose[place.object], place.normal);
            const Hemisphere hemisphere(n);
            const Vec3 origin = add3(x, mul3(n, epsilon_));
            Random random{seedOf(place.seed, static_cast<std::uint64_t>(f), 0xB0)};
            // The samples' sum, and for the noise the squared differences of
            // neighbouring strata's pairs: the strata keep the estimate far
            // steadier than independent samples would.
            thread_local std::vector<double> squares, y, held;
            squares.assign(width, 0.0);
            y.resize(width);
            held.resize(width);
            std::fill(mean, mean + width, 0.0);
            std::uint64_t rays = 0;
            for (int i = 0; i < samples; ++i) {
                float s, u;
                strata.sample(i, random, s, u);
                const Vec3 dir = hemisphere.cosineDirection(s, u);
                ++rays;
                std::fill(y.begin(), y.end(), 0.0);
                const RayHit hit =
                    rays_->intersect(origin, dir, 0, std::numeric_limits<float>::infinity());
                const ObjectFacts* object = hit.object >= 0 ? &objects_[hit.object] : nullptr;
                // Nothing comes from the unlit back of a face.
                if (object &&
                    dot3(turnDirection(pose[hit.object], object->faces[hit.face].normal), dir) < 0) {
                    const SceneFace& sceneFace = modelScene_->objects[hit.object].faces[hit.face];
                    const Vec3 a = vec(sceneFace.a->position);
                    const Vec3 p = add3(a, add3(mul3(sub3(vec(sceneFace.b->position), a), hit.u),
                                                mul3(sub3(vec(sceneFace.c->position), a), hit.v)));
                    const MeshFace& face = model_[hit.object]->faces[object->fileToMesh[hit.face]];
                    const Vec3 q3 = minus(p, face.origin3);
                    const Vec2 q{dot(q3, face.axisU), dot(q3, face.axisV)};
                    const Patch* patch = &face;
                    while (patch->isSplit()) {
                        Vec2 o, half;
                        splitPoint(*patch, patch->splitCorner(), &o, &half);
                        patch = cross(minus(q, o), half) >= 0 ? patch->firstChild()
                                                              : patch->secondChild();
                    }
                    auto found = leafOf.find(patch);
                    if (found != leafOf.end()) {
                        const std::array<float, 3> w = cornerWeights(*patch, q);
                        const auto& around = leafSlots[found->second];
                        for (std::size_t k = 0; k < width; ++k) {
                            y[k] = w[0] * light[around[0] * width + k] +
                                   w[1] * light[around[1] * width + k] +
                                   w[2] * light[around[2] * width + k];
                        }
                    }
                }
                for (std::size_t k = 0; k < width; ++k) {
                    mean[k] += y[k];
                    if (i % 2 == 0) {
                        held[k] = y[k];
                    } else {
                        squares[k] += (y[k] - held[k]) * (y[k] - held[k]);
                    }
                }
            }
            rayCount_ += rays;
            for (std::size_t k = 0; k < width; ++k) {
                mean[k] /= samples;
                if (error) error[k] = std::sqrt(squares[k]) / samples;
            }
        };

        for (std::size_t c = 0; c < corners.size(); ++c) {
            const std::vector<float>& v = values[corners[c]];
            for (std::size_t l = 0; l < lights; ++l) {
                const float* at = &v[(l * frames_ + f) * 3];
                const BakeColour& e = cornerEmission[c][l];
                float* out = &reflected[c * width + l * 3];
                out[0] = at[0] - e.r;
                out[1] = at[1] - e.g;
                out[2] = at[2] - e.b;
            }
        }
        from = reflected;
        const CastTimer timer(castSeconds_);
        if (gatherField) {
            for (int bounce = 1; bounce < options_.bounces; ++bounce) {
                tbb::parallel_for(std::size_t{0}, corners.size(), [&](std::size_t c) {
                    const PointPlace& place = places[corners[c]];
                    const float albedo[3] = {place.albedo.r, place.albedo.g, place.albedo.b};
                    thread_local std::vector<double> mean;
                    mean.resize(width);
                    gather(corners[c], from, mean.data(), nullptr);
                    for (std::size_t k = 0; k < width; ++k) {
                        next[c * width + k] =
                            reflected[c * width + k] + albedo[k % 3] * static_cast<float>(mean[k]);
                    }
                });
                std::swap(from, next);
            }
            for (std::size_t c = 0; c < corners.size(); ++c) {
                std::vector<float>& field = cache.field[corners[c]];
                for (std::size_t l = 0; l < lights; ++l) {
                    for (int ch = 0; ch < 3; ++ch) {
                        field[(l * frames_ + f) * 3 + ch] =
                            from[c * width + l * 3 + ch] - reflected[c * width + l * 3 + ch];
                    }
                }
            }
        } else if (options_.bounces > 1) {
            // Corners that came after the field was gathered take what their
            // own last bounce added when they were probes.
            for (std::size_t c = 0; c < corners.size(); ++c) {
                const std::vector<float>& field = cache.field[corners[c]];
                const std::vector<float>& added = cache.added[corners[c]];
                const std::vector<float>* extra =
                    !field.empty() ? &field : !added.empty() ? &added : nullptr;
                if (!extra) continue;
                for (std::size_t l = 0; l < lights; ++l) {
                    for (int ch = 0; ch < 3; ++ch) {
                        from[c * width + l * 3 + ch] += (*extra)[(l * frames_ + f) * 3 + ch];
                    }
                }
            }
        }
        // The last bounce at the points not yet gathered.
        tbb::parallel_for(std::size_t{0}, todo.size(), [&](std::size_t i) {
            const PointPlace& place = places[todo[i]];
            const float albedo[3] = {place.albedo.r, place.albedo.g, place.albedo.b};
            thread_local std::vector<double> mean, error;
            mean.resize(width);
            error.resize(width);
            gather(todo[i], from, mean.data(), error.data());
            std::vector<float>& added = cache.added[todo[i]];
            for (std::size_t l = 0; l < lights; ++l) {
                for (int ch = 0; ch < 3; ++ch) {
                    const std::size_t k = l * 3 + ch;
                    const std::size_t at = (l * frames_ + f) * 3 + ch;
                    added[at] = albedo[ch] * static_cast<float>(mean[k]);
                    added[valueCount + at] = albedo[ch] * static_cast<float>(error[k]);
                }
            }
        });
    }
    if (gatherField && !todo.empty()) cache.fieldGathered = true;

    // What the show would interpolate against the light with the bounces.
    std::vector<float> worst(fresh.size(), 0.0f);
    tbb::parallel_for(std::size_t{0}, fresh.size(), [&](std::size_t i) {
        const Leaf& leaf = leaves[fresh[i]];
        float error = -std::numeric_limits<float>::infinity();
        const float weights[4][3] = {{0.5f, 0.5f, 0}, {0, 0.5f, 0.5f}, {0.5f, 0, 0.5f},
                                     {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}};
        for (std::size_t at = 0; at < valueCount; ++at) {
            auto total = [&](int probe) {
                return values[leaf.points[probe]][at] + cache.added[leaf.points[probe]][at];
            };
            auto sigma = [&](int probe) {
                return std::hypot(values[leaf.points[probe]][valueCount + at],
                                  cache.added[leaf.points[probe]][valueCount + at]);
            };
            float corner[3], cornerNoise = 0;
            for (int c = 0; c < 3; ++c) {
                corner[c] = total(c);
                cornerNoise = std::max(cornerNoise, noiseSteps(corner[c], sigma(c), exposure_));
            }
            // The middles of the sides, then the centre.
            for (int probe = 0; probe < 4; ++probe) {
                const float* w = weights[probe];
                const float truth = total(3 + probe);
                const float shown = w[0] * corner[0] + w[1] * corner[1] + w[2] * corner[2];
                const float noise = noiseSteps(truth, sigma(3 + probe), exposure_) + cornerNoise;
                error = std::max(error, std::fabs(encodeContinuous(truth * exposure_) -
                                                  encodeContinuous(shown * exposure_)) -
                                            kNoiseAllowance * noise);
            }
        }
        worst[i] = error;
    });
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        cache.leafError.emplace(leaves[fresh[i]].patch, worst[i]);
    }
    for (Leaf& leaf : leaves) leaf.error = cache.leafError.at(leaf.patch);
}

// ------------------------------------------------------------ recording

// Answers the recorder from the model: the same splits, and midpoint levels
// that order the splits by their error, the largest error lowest, so that a
// lower threshold drops the least visible detail first.
class ModelPolicy final : public SubdivisionPolicy {
public:
    // `recording` is the one the recorder fills: its meshes tell which
    // object a patch belongs to.
    ModelPolicy(const StreamRecording& recording, const std::vector<std::unique_ptr<LitMesh>>& model,
                const std::unordered_map<const LitVertex*, float>& errors)
        : recording_(recording), model_(model) {
        std::vector<std::pair<float, std::size_t>> order;
        std::vector<const LitVertex*> midpoints;
        for (const auto& mesh : model) {
            for (const LitVertex& m : mesh->midpointVertices) {
                auto found = errors.find(&m);
                order.emplace_back(found == errors.end() ? 0.0f : found->second, midpoints.size());
                midpoints.push_back(&m);
            }
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t rank = 0; rank < order.size(); ++rank) {
            levels_[midpoints[order[rank].second]] =
                static_cast<std::uint8_t>(1 + rank * 254 / order.size());
        }
    }

    SplitAnswer split(const Patch& patch) override {
        const Patch* model = modelPatch(patch);
        if (!model || !model->isSplit()) return SplitAnswer{false, 0};
        auto found = levels_.find(model->midpoint);
        return SplitAnswer{true, found == levels_.end() ? std::uint8_t{1} : found->second};
    }
    std::int8_t splitCode(const Patch&) override { return -1; }

private:
    int objectOf(const LitMesh* mesh) {
        const auto& meshes = recording_.meshes;
        auto owns = [&](int o) {
            return o < static_cast<int>(meshes.size()) && meshes[o].get() == mesh;
        };
        if (lastObject_ >= 0 && owns(lastObject_)) return lastObject_;
        for (int o = 0; o < static_cast<int>(meshes.size()); ++o) {
            if (owns(o)) return lastObject_ = o;
        }
        return -1;
    }

    const Patch* modelPatch(const Patch& patch) {
        std::vector<int> slots;
        for (const Patch* q = &patch; q->parent; q = q->parent) {
            slots.push_back(q == q->parent->children[1] ? 1 : 0);
        }
        const MeshFace& face = *patch.face;
        const int object = objectOf(face.mesh);
        if (object < 0) return nullptr;
        const LitMesh& mesh = *model_[object];
        const std::size_t index = static_cast<std::size_t>(&face - face.mesh->faces.data());
        const Patch* p = &mesh.faces[index];
        for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot) {
            if (!p->isSplit()) return nullptr;
            p = p->children[*slot];
        }
        return p;
    }

    const StreamRecording& recording_;
    const std::vector<std::unique_ptr<LitMesh>>& model_;
    std::unordered_map<const LitVertex*, std::uint8_t> levels_;
    int lastObject_ = -1;
};

void Baker::record() {
    ModelPolicy policy(recording_, model_, midpointError_);
    std::string error;
    if (!recordStreams(*recordScene_, policy, recording_, error)) {
        throw DataError("scene set " + options_.name + ": " + error);
    }
    columns_ = static_cast<int>(recording_.marked.size());
    if (columns_ < 1) throw DataError("the scene has no faces to light");
    if (columns_ > kMaxImageSide) {
        throw DataError("the scene needs " + std::to_string(columns_) +
                        " lit vertices, more than a light image can hold (" +
                        std::to_string(kMaxImageSide) + ")");
    }
}

// ------------------------------------------------------------ final light

// One hemisphere sample that met a lit surface: the three records around
// the hit and their weights.
struct GatherHit {
    int column[3];
    float weight[3];
};

void Baker::light() {
    const std::size_t columns = static_cast<std::size_t>(columns_);
    std::unordered_map<const LitVertex*, int> columnOf;
    for (std::size_t c = 0; c < columns; ++c) columnOf[recording_.table[c]] = static_cast<int>(c);

    // The file face each record is baked on (its first use), and whether
    // the faces it serves emit.
    struct RecordFacts {
        int fileFace = 0;
        std::vector<int> faces;  // file faces served
    };
    std::vector<RecordFacts> facts(columns);
    for (std::size_t o = 0; o < recording_.meshes.size(); ++o) {
        const LitMesh& mesh = *recording_.meshes[o];
        for (std::size_t fi = 0; fi < mesh.faces.size(); ++fi) {
            const int file = objects_[o].meshToFile[fi];
            auto use = [&](const LitVertex* record) {
                auto found = columnOf.find(record);
                if (found == columnOf.end()) return;
                auto& served = facts[found->second].faces;
                if (served.empty()) facts[found->second].fileFace = file;
                if (std::find(served.begin(), served.end(), file) == served.end()) {
                    served.push_back(file);
                }
            };
            const MeshFace& face = mesh.faces[fi];
            for (const LitVertex* corner : face.cornerColours) use(corner);
            std::vector<const Patch*> stack{&face};
            while (!stack.empty()) {
                const Patch* p = stack.back();
                stack.pop_back();
                if (!p->isSplit()) continue;
                use(p->midpoint);
                stack.push_back(p->children[0]);
                stack.push_back(p->children[1]);
            }
        }
    }
    // Where each record's light is computed: inside the faces it serves.
    std::vector<Vec3> samplePoint(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        const MarkedRecord& m = recording_.marked[c];
        const SceneObject& object = recordScene_->objects[m.object];
        Vec3 centre;
        for (int file : facts[c].faces) {
            const SceneFace& f = object.faces[file];
            centre = add3(centre, mul3(add3(add3(vec(f.a->position), vec(f.b->position)),
                                            vec(f.c->position)), 1 / 3.0f));
        }
        samplePoint[c] = facts[c].faces.empty()
                             ? m.position
                             : inset(m.position, mul3(centre, 1.0f / facts[c].faces.size()));
    }
    std::vector<BakeColour> albedo(columns);
    std::vector<BakeColour> emission(columns * lights_);
    for (std::size_t c = 0; c < columns; ++c) {
        const MarkedRecord& m = recording_.marked[c];
        albedo[c] = surfaceColour(m.object, facts[c].fileFace, m.position);
        for (int l = 0; l < lights_; ++l) {
            BakeColour& e = emission[c * lights_ + l];
            for (int file : facts[c].faces) {
                const BakeColour x = emissionOf(objects_[m.object].faces[file].material, l);
                e.r = std::max(e.r, x.r);
                e.g = std::max(e.g, x.g);
                e.b = std::max(e.b, x.b);
            }
        }
    }

    radiance_.assign(static_cast<std::size_t>(lights_) * frames_ * columns * 3, 0.0f);
    const int samples = options_.samples;
    const Strata strata(samples);
    const int bounces = options_.bounces;
    std::vector<float> directLight(columns * lights_ * 3);
    std::vector<std::vector<GatherHit>> hits(columns);
    std::vector<float> previous, next;
    for (int f = 0; f < frames_; ++f) {
        report("light", f + 1, frames_, 0.4 + 0.55 * f / frames_);
        rays_->setPose(poses_[f]);
        const std::vector<Matrix>& pose = poses_[f];
        const CastTimer timer(castSeconds_);
        tbb::parallel_for(std::size_t{0}, columns, [&](std::size_t c) {
            const MarkedRecord& m = recording_.marked[c];
            const Vec3 x = placePoint(pose[m.object], samplePoint[c]);
            const Vec3 n = turnDirection(pose[m.object], m.normal);
            std::uint64_t rays = 0;
            float* e = &directLight[c * lights_ * 3];
            direct(f, x, n, seedOf(c, static_cast<std::uint64_t>(f), 0xD2), e, nullptr, rays);
            for (int l = 0; l < lights_ * 3; l += 3) {
                e[l + 0] *= albedo[c].r;
                e[l + 1] *= albedo[c].g;
                e[l + 2] *= albedo[c].b;
            }
            hits[c].clear();
            if (bounces > 0) {
                // Cosine-weighted directions about the normal.
                const Hemisphere hemisphere(n);
                const Vec3 origin = add3(x, mul3(n, epsilon_));
                Random random{seedOf(c, static_cast<std::uint64_t>(f), 0x6A7)};
                for (int i = 0; i < samples; ++i) {
                    float s, u;
                    strata.sample(i, random, s, u);
                    const Vec3 dir = hemisphere.cosineDirection(s, u);
                    ++rays;
                    const RayHit hit = rays_->intersect(origin, dir, 0,
                                                        std::numeric_limits<float>::infinity());
                    if (hit.object < 0) continue;
                    const ObjectFacts& object = objects_[hit.object];
                    const Vec3 faceNormal =
                        turnDirection(pose[hit.object], object.faces[hit.face].normal);
                    if (dot3(faceNormal, dir) >= 0) continue;  // the unlit back of a face
                    const SceneFace& sceneFace = recordScene_->objects[hit.object].faces[hit.face];
                    const Vec3 a = vec(sceneFace.a->position);
                    const Vec3 p = add3(a, add3(mul3(sub3(vec(sceneFace.b->position), a), hit.u),
                                                mul3(sub3(vec(sceneFace.c->position), a), hit.v)));
                    const MeshFace& face =
                        recording_.meshes[hit.object]->faces[object.fileToMesh[hit.face]];
                    const Vec3 q3 = minus(p, face.origin3);
                    const Vec2 q{dot(q3, face.axisU), dot(q3, face.axisV)};
                    // Down the patch tree to the leaf that holds the point,
                    // handing the corner records down as drawing does.
                    const Patch* patch = &face;
                    const LitVertex* corner[3] = {face.cornerColours[0], face.cornerColours[1],
                                                  face.cornerColours[2]};
                    while (patch->isSplit()) {
                        const int k = patch->splitCorner();
                        Vec2 o, half;
                        splitPoint(*patch, k, &o, &half);
                        const LitVertex* ck = corner[k];
                        const LitVertex* c1 = corner[(k + 1) % 3];
                        const LitVertex* c2 = corner[(k + 2) % 3];
                        if (cross(minus(q, o), half) >= 0) {
                            corner[0] = ck;
                            corner[1] = c1;
                            corner[2] = patch->midpoint;
                            patch = patch->firstChild();
                        } else {
                            corner[0] = ck;
                            corner[1] = patch->midpoint;
                            corner[2] = c2;
                            patch = patch->secondChild();
                        }
                    }
                    GatherHit g;
                    const std::array<float, 3> w = cornerWeights(*patch, q);
                    bool known = true;
                    for (int k = 0; k < 3; ++k) {
                        auto found = columnOf.find(corner[k]);
                        if (found == columnOf.end()) {
                            known = false;
                            break;
                        }
                        g.column[k] = found->second;
                        g.weight[k] = w[k];
                    }
                    if (known) hits[c].push_back(g);
                }
            }
            rayCount_ += rays;
        });

        // Bounces: each gathers what the previous one left on the surfaces
        // (direct light included, emission not: that is the direct light).
        previous = directLight;
        next.assign(previous.size(), 0.0f);
        for (int bounce = 0; bounce < bounces; ++bounce) {
            tbb::parallel_for(std::size_t{0}, columns, [&](std::size_t c) {
                const float scale = 1.0f / static_cast<float>(samples);
                for (int l = 0; l < lights_; ++l) {
                    float sum[3] = {0, 0, 0};
                    for (const GatherHit& g : hits[c]) {
                        for (int k = 0; k < 3; ++k) {
                            const float* v = &previous[(g.column[k] * lights_ + l) * 3];
                            sum[0] += g.weight[k] * v[0];
                            sum[1] += g.weight[k] * v[1];
                            sum[2] += g.weight[k] * v[2];
                        }
                    }
                    float* out = &next[(c * lights_ + l) * 3];
                    const float* d = &directLight[(c * lights_ + l) * 3];
                    out[0] = d[0] + albedo[c].r * sum[0] * scale;
                    out[1] = d[1] + albedo[c].g * sum[1] * scale;
                    out[2] = d[2] + albedo[c].b * sum[2] * scale;
                }
            });
            std::swap(previous, next);
        }
        for (std::size_t c = 0; c < columns; ++c) {
            for (int l = 0; l < lights_; ++l) {
                const float* v = &previous[(c * lights_ + l) * 3];
                const BakeColour& e = emission[c * lights_ + l];
                float* out = &radiance_[((static_cast<std::size_t>(l) * frames_ + f) * columns + c) * 3];
                out[0] = e.r + v[0];
                out[1] = e.g + v[1];
                out[2] = e.b + v[2];
            }
        }
    }
}

// ------------------------------------------------------------ writing

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

// The decoded pixels of a plain JPEG file (rows top first); empty on failure.
std::vector<std::uint8_t> decodeJpeg(const std::vector<std::uint8_t>& file) {
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    std::vector<std::uint8_t> pixels;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
    pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

// The largest byte change a JPEG of this quality makes to the image.
float jpegError(const LightImage& image, int quality) {
    const std::vector<std::uint8_t> decoded = decodeJpeg(encodeLightJpeg(image, quality));
    if (decoded.size() != image.pixels.size()) return 255;
    const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
    int worst = 0;
    for (int row = 0; row < image.height; ++row) {
        // The file holds the rows top first; the image bottom first.
        const std::uint8_t* a = image.pixels.data() + stride * row;
        const std::uint8_t* b = decoded.data() + stride * (image.height - 1 - row);
        for (std::size_t i = 0; i < stride; ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    return static_cast<float>(worst);
}

void Baker::write(BakeResult& result) {
    report("write", 1, 1, 0.95);
    const std::size_t columns = static_cast<std::size_t>(columns_);
    if (options_.exposure) {
        exposure_ = *options_.exposure;
    } else {
        std::vector<float> brightest(columns, 0.0f);
        for (std::size_t i = 0; i < radiance_.size(); ++i) {
            const std::size_t c = (i / 3) % columns;
            brightest[c] = std::max(brightest[c], radiance_[i]);
        }
        exposure_ = exposureFor(std::move(brightest));
    }
    const LightImage image = bakeLightImage(
        columns_, lights_, frames_, [&](int l, int f, int c) {
            const float* v = &radiance_[((static_cast<std::size_t>(l) * frames_ + f) * columns +
                                         static_cast<std::size_t>(c)) * 3];
            return LightLevel{v[0] * exposure_, v[1] * exposure_, v[2] * exposure_};
        });
    result.columns = columns_;
    result.levels.resize(image.pixels.size());
    for (int l = 0; l < lights_; ++l) {
        for (int f = 0; f < frames_; ++f) {
            const std::size_t row = static_cast<std::size_t>(l * frames_ + (frames_ - 1 - f));
            std::memcpy(&result.levels[(static_cast<std::size_t>(l) * frames_ + f) * columns * 3],
                        &image.pixels[row * columns * 3], columns * 3);
        }
    }

    // The lowest quality whose decoding stays within a third of the
    // tolerance: its error comes on top of the interpolation's, and in each
    // channel on its own, where it shows as a tint.
    int quality = 100;
    float error = jpegError(image, 100);
    for (int q : {98, 95, 90, 85, 80, 75, 70}) {
        const float e = jpegError(image, q);
        if (e > options_.tolerance / 3) break;
        quality = q;
        error = e;
    }
    result.blobs = sceneSetBlobs(options_.name, input_.scene, recording_.refinement,
                                 recording_.decisions, image, quality);
    result.summary.jpegQuality = quality;
    result.summary.jpegError = error;
}

BakeResult Baker::run() {
    const auto started = std::chrono::steady_clock::now();
    check();
    prepare();
    subdivide();
    record();
    light();
    BakeResult result;
    write(result);
    BakeSummary& s = result.summary;
    s.litVertices = columns_;
    for (const MarkedRecord& m : recording_.marked) {
        result.vertices.push_back(BakedVertex{m.object, m.corner, m.position, m.normal, m.level});
    }
    for (const auto& mesh : recording_.meshes) {
        for (const MeshFace& face : mesh->faces) {
            std::vector<const Patch*> stack{&face};
            while (!stack.empty()) {
                const Patch* p = stack.back();
                stack.pop_back();
                if (p->isSplit()) {
                    stack.push_back(p->children[0]);
                    stack.push_back(p->children[1]);
                } else {
                    ++s.triangles;
                }
            }
        }
    }
    s.rays = rayCount_.load();
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    s.castSeconds = castSeconds_;
    s.raysPerSecond = castSeconds_ > 0 ? static_cast<double>(s.rays) / castSeconds_ : 0;
    s.largestError = largestError_;
    s.hitVertexCap = hitCap_;
    s.exposure = exposure_;
    s.duration = duration_;
    report("done", 1, 1, 1.0);
    return result;
}

}  // namespace

int emitterLight(const std::string& name) {
    for (const char* marker : {"LIGHT", "SVETLO"}) {
        const std::size_t at = name.find(marker);
        if (at != std::string::npos) return parseLightNumber(name, at + std::strlen(marker));
    }
    return -1;
}

float encodedLevel(float level) { return encodeContinuous(level); }

BakeResult bakeSceneSet(const BakeScene& scene, const BakeOptions& options,
                        const BakeProgressFunction& progress) {
    tbb::task_arena arena(options.threads > 0 ? options.threads
                                              : tbb::task_arena::automatic);
    BakeResult result;
    arena.execute([&] { result = Baker(scene, options, progress).run(); });
    return result;
}

}  // namespace zo3

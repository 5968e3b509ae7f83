#include "bake/baker.h"

#include "bake/bake_limits.h"

#include "formats/light_image_writer.h"
#include "bake/direct_light.h"
#include "bake/ray_scene.h"
#include "bake/surface.h"
#include "bake/trace_maths.h"
#include "formats/stream_recorder.h"
#include "mesh/lit_mesh.h"
#include "mesh/patch_walk.h"
#include "mesh/scene_set.h"
#include "mesh/subdivision.h"
#include "resources/data_error.h"
#include "resources/light_image.h"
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
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

namespace zo3 {

namespace {

// With no exposure given, the light is scaled so that nine tenths of the lit
// surface (by area) show at most this share of white under a light at full
// strength: most of a scene reads in the show's range and only its hot spots
// (a lamp's own pool, the emitters) go over white.
constexpr double kAutoPercentile = 0.9;
constexpr double kAutoShareOfWhite = 0.5;
// The level a channel shows as white under a light at full strength; the
// show draws a brighter colour as its hue alone.
constexpr double kWhiteLevel = 255.0;
// The light image is a JPEG: libjpeg takes at most 65,500 pixels either way.
constexpr int kMaxImageSide = kMaxLightImageSide;
static_assert(kMaxLightImageSide == JPEG_MAX_DIMENSION);
// The most samples a vertex may take for one frame's light.
constexpr int kMaxSamples = 1 << 20;
// Far below the walk's own depth limit; edges are 2^-30 of the face by then.
constexpr int kMaxSplitDepth = 60;

using namespace trace;

// The scene-file face a mesh face was built from. The lit mesh orders its
// faces by its own rule; asking it keeps light on the faces it belongs to.
int fileFaceOf(const MeshFace& face) {
    return static_cast<int>(face.sceneFace - face.mesh->object->faces.data());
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

class Baker {
public:
    Baker(const BakeScene& input, const BakeOptions& options, const BakeProgressFunction& progress)
        : input_(input), options_(options), progress_(progress) {}

    BakeResult run();

private:
    // The stages' steps, each a class of its own over the baker's state.
    friend class Subdivider;
    friend class BounceRound;
    friend class FinalLight;

    void check();
    void prepare();
    void countLights();
    void pose(int frame);
    void pointLight(int frame, int object, const SurfaceFace& face, Vec3 objectPoint,
                    Vec3 objectNormal, BakeColour albedo, std::uint64_t seed, float* values,
                    std::uint64_t& rays) const;
    void chooseExposure();
    void bouncedEstimate(int frame, Vec3 x, Vec3 n, std::uint64_t seed, std::vector<float>& out,
                         std::uint64_t& rays) const;
    void subdivide();
    void record();
    void light(BakeResult& result);
    int sampleCap() const {
        return options_.maxSamples > 0 ? options_.maxSamples : std::min(16 * options_.samples, kMaxSamples);
    }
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
    float epsilon_ = 1e-4f;  // the surfaces' ray offset
    float exposure_ = 1;
    std::unique_ptr<Scene> modelScene_;  // the subdivision model's scene
    std::unique_ptr<Scene> recordScene_;  // the recorder's
    std::unique_ptr<RayScene> rays_;
    std::vector<std::vector<Matrix>> poses_;  // per frame, per object
    std::vector<HierarchyStep> hierarchyWork_;
    std::atomic<std::uint64_t> rayCount_{0};
    double castSeconds_ = 0;  // spent in the loops that cast rays

    std::vector<std::unique_ptr<LitMesh>> model_;
    std::unique_ptr<Surfaces> surfaces_;  // over the model's scene and meshes
    std::unique_ptr<DirectLight> directLight_;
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
        throw DataError("--lights must be 1.." + std::to_string(kMaxLights) +
                        ", or 0 for as many as the scene gives");
    }
    if (o.frames < 1 || static_cast<long long>(o.frames) * std::max(o.lights, 1) > kMaxImageSide) {
        throw DataError("--frames must be at least 1, and lights x frames at most " +
                        std::to_string(kMaxImageSide));
    }
    if (!bouncesInRange(o.bounces)) {
        throw DataError("--bounces must be 0.." + std::to_string(kMostBounces));
    }
    if (!samplesInRange(o.samples)) {
        throw DataError("--samples must be 1.." + std::to_string(kMostSamples));
    }
    if (o.maxSamples != 0 && (o.maxSamples < o.samples || o.maxSamples > kMaxSamples)) {
        throw DataError("--max-samples must be --samples.." + std::to_string(kMaxSamples) +
                        ", or 0 for 16 x --samples");
    }
    if (!(o.tolerance > 0)) throw DataError("--tolerance must be above 0");
    if (!(o.minEdge > 0)) throw DataError("--min-edge must be above 0");
    if (o.maxVertices < 3 || o.maxVertices > kMaxImageSide) {
        throw DataError("--max-vertices must be 3.." + std::to_string(kMaxImageSide));
    }
    if (!(o.lightRadius >= 0) || !std::isfinite(o.lightRadius)) {
        throw DataError("--light-radius must be 0 or more");
    }
    if (o.exposure && !exposureInRange(*o.exposure)) {
        throw DataError(std::string("--exposure must be ") + kExposureRange);
    }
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

    // The model meshes grow under the error-driven splits; their corners,
    // which splits keep, give the shading normals.
    for (const SceneObject& object : modelScene_->objects) {
        model_.push_back(buildLitMesh(*modelScene_, object));
    }
    surfaces_ = std::make_unique<Surfaces>(input_, scene, model_);
    epsilon_ = surfaces_->rayOffset();

    countLights();

    rays_ = std::make_unique<RayScene>(scene);
    directLight_ = std::make_unique<DirectLight>(input_, *surfaces_, *rays_, lights_, frames_,
                                                 options_.lightRadius, options_.samples);
    poses_.resize(frames_);
    for (int f = 0; f < frames_; ++f) pose(f);
}

// The scene set's lights: as many as asked, or as the scene gives (up to
// its highest light number); each must have something that gives it.
void Baker::countLights() {
    if (lights_ == 0) {
        // As many lights as the scene gives: up to its highest light number.
        int highest = 0;
        for (const BakePunctualLight& p : input_.lights) highest = std::max(highest, p.light);
        for (const auto& object : surfaces_->faces()) {
            for (const SurfaceFace& f : object) highest = std::max(highest, f.emitter);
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
        for (const auto& object : surfaces_->faces()) {
            for (const SurfaceFace& f : object) found = found || f.emitter == l;
        }
        if (!found) {
            throw DataError("light " + std::to_string(l) + " has nothing that gives it: no LIGHT" +
                            std::to_string(l) + " or SVETLO" + std::to_string(l) +
                            " material and no point or spot light");
        }
    }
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

    directLight_->place(frame, matrices);
}

// Emission and direct light leaving a surface point at one frame, with the
// rays cast at that frame's pose: written into values, which hold
// [light][frame][channel] followed by the standard errors of the same values.
void Baker::pointLight(int frame, int object, const SurfaceFace& face, Vec3 objectPoint,
                       Vec3 objectNormal, BakeColour albedo, std::uint64_t seed, float* values,
                       std::uint64_t& rays) const {
    const std::size_t count = static_cast<std::size_t>(lights_) * frames_ * 3;
    thread_local std::vector<float> e, noise;
    e.resize(static_cast<std::size_t>(lights_) * 3);
    noise.resize(static_cast<std::size_t>(lights_) * 3);
    const Vec3 x = placePoint(poses_[frame][object], objectPoint);
    const Vec3 n = turnDirection(poses_[frame][object], objectNormal);
    directLight_->sample(frame, x, n, n, seedOf(seed, static_cast<std::uint64_t>(frame), 0xD1), nullptr, e.data(),
           noise.data(), rays);
    for (int l = 0; l < lights_; ++l) {
        const std::size_t at = (static_cast<std::size_t>(l) * frames_ + frame) * 3;
        float* v = &values[at];
        float* sigma = &values[count + at];
        const BakeColour emission = surfaces_->emission(face.material, l);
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

Vec3 inset(Vec3 point, Vec3 centre) { return plus(point, times(minus(centre, point), kInset)); }

// The exposure chosen from the lit vertices' brightest channels, each vertex
// weighed by the surface it stands for (all alike when no weights are
// given): the subdivision crowds vertices where light changes, round lamps
// and the edges of shadows, and by count those would decide. Dark vertices
// (in shadow, or inside other solids) do not count.
float exposureFor(const std::vector<float>& brightest, const std::vector<double>& weights = {}) {
    std::vector<std::pair<float, double>> lit;
    for (std::size_t i = 0; i < brightest.size(); ++i) {
        const double weight = weights.empty() ? 1.0 : weights[i];
        if (brightest[i] > 0 && weight > 0) lit.emplace_back(brightest[i], weight);
    }
    if (lit.empty()) return 1;
    std::sort(lit.begin(), lit.end());
    double total = 0;
    for (const auto& [value, weight] : lit) total += weight;
    double below = 0;
    float at = lit.back().first;
    for (const auto& [value, weight] : lit) {
        below += weight;
        if (below >= kAutoPercentile * total) {
            at = value;
            break;
        }
    }
    const double exposure = kAutoShareOfWhite * kWhiteLevel / at;
    return std::isfinite(exposure) ? static_cast<float>(exposure) : 1.0f;
}

// ------------------------------------------------------------ exposure

// Points spread over the whole surface for the automatic exposure.
constexpr int kExposurePoints = 4096;

// With no exposure given, it is chosen once, before the first split, from
// the emission and direct light at points spread evenly over the surface
// (each point stands for an equal share of it); the subdivision measures
// its errors at that exposure and the light image is written at it, so
// that the splits do not move it.
// Paths a point of the exposure's estimate sends out for its bounced light.
constexpr int kExposurePaths = 8;

// An estimate of the bounced light arriving at world point x with unit
// normal n, as irradiance / pi per light and channel (into `out`): a few
// paths of the options' bounces, each taking the direct light where it
// meets the surface. Cheap and noisy, which the exposure's many points
// average out.
void Baker::bouncedEstimate(int frame, Vec3 x, Vec3 n, std::uint64_t seed, std::vector<float>& out,
                            std::uint64_t& rays) const {
    const std::size_t width = static_cast<std::size_t>(lights_) * 3;
    out.assign(width, 0.0f);
    thread_local std::vector<float> e;
    e.resize(width);
    Random random{seed};
    for (int path = 0; path < kExposurePaths; ++path) {
        Vec3 origin = plus(x, times(n, epsilon_));
        Vec3 dir = Hemisphere(n).cosineDirection(random.next(), random.next());
        BakeColour through{1.0f / kExposurePaths, 1.0f / kExposurePaths, 1.0f / kExposurePaths};
        for (int bounce = 0; bounce < options_.bounces; ++bounce) {
            ++rays;
            const RayHit hit = rays_->intersect(origin, dir, 0, std::numeric_limits<float>::infinity());
            if (hit.object < 0) break;
            const Vec3 normal = turnDirection(poses_[frame][hit.object],
                                              surfaces_->face(hit.object, hit.face).normal);
            if (!(dot(normal, dir) < 0)) break;  // the unlit back of a face
            const SceneFace& face = modelScene_->objects[hit.object].faces[hit.face];
            const Vec3 a = vec(face.a->position);
            const Vec3 at = plus(a, plus(times(minus(vec(face.b->position), a), hit.u),
                                         times(minus(vec(face.c->position), a), hit.v)));
            const BakeColour albedo = surfaces_->albedo(hit.object, hit.face, at);
            through = BakeColour{through.r * albedo.r, through.g * albedo.g, through.b * albedo.b};
            const Vec3 y = plus(origin, times(dir, hit.distance));
            directLight_->sample(frame, y, normal, normal, seedOf(seed, static_cast<std::uint64_t>(path), bounce), nullptr,
                   e.data(), nullptr, rays);
            for (std::size_t k = 0; k < width; k += 3) {
                out[k] += through.r * e[k];
                out[k + 1] += through.g * e[k + 1];
                out[k + 2] += through.b * e[k + 2];
            }
            origin = plus(y, times(normal, epsilon_));
            dir = Hemisphere(normal).cosineDirection(random.next(), random.next());
        }
    }
}

void Baker::chooseExposure() {
    if (options_.exposure) return;
    std::vector<const MeshFace*> faces;
    std::vector<int> objectOf;
    std::vector<double> cumulative;
    double total = 0;
    for (std::size_t o = 0; o < model_.size(); ++o) {
        for (const MeshFace& face : model_[o]->faces) {
            const Vec3 n = cross(face.edge1, face.edge2);
            const double area = 0.5 * std::sqrt(static_cast<double>(dot(n, n)));
            if (!(area > 0)) continue;
            total += area;
            faces.push_back(&face);
            objectOf.push_back(static_cast<int>(o));
            cumulative.push_back(total);
        }
    }
    if (faces.empty()) return;
    const std::size_t count = static_cast<std::size_t>(lights_) * frames_ * 3;
    std::vector<float> brightest(kExposurePoints, 0.0f);
    const SobolPoints within(seedOf(0xE7, 0, 0));
    const CastTimer timer(castSeconds_);
    for (int f = 0; f < frames_; ++f) {
        rays_->setPose(poses_[f]);
        tbb::parallel_for(0, kExposurePoints, [&](int i) {
            // Point i stands for the i-th equal share of the surface, in
            // face order; where within its face, Sobol's point i says.
            const double at = (i + 0.5) / kExposurePoints * total;
            const std::size_t k = std::min<std::size_t>(
                static_cast<std::size_t>(std::upper_bound(cumulative.begin(), cumulative.end(), at) -
                                         cumulative.begin()),
                faces.size() - 1);
            const MeshFace& face = *faces[k];
            float s, t;
            within.point(static_cast<std::uint32_t>(i), s, t);
            const float su = std::sqrt(s);
            const Vec3 x = plus(face.origin3, plus(times(face.edge1, su * (1 - t)), times(face.edge2, su * t)));
            const Vec3 q3 = minus(x, face.origin3);
            const Vec3 normal = surfaces_->shadingNormal(face, Vec2{dot(q3, face.axisU), dot(q3, face.axisV)});
            const int fileFace = fileFaceOf(face);
            const int object = objectOf[k];
            const BakeColour albedo = surfaces_->albedo(object, fileFace, x);
            thread_local std::vector<float> values, bounced;
            values.assign(2 * count, 0.0f);
            const std::uint64_t seed = seedOf(static_cast<std::uint64_t>(i), 0xE7, 0);
            std::uint64_t rays = 0;
            pointLight(f, object, surfaces_->face(object, fileFace), x, normal, albedo, seed,
                       values.data(), rays);
            bouncedEstimate(f, placePoint(poses_[f][object], x),
                            turnDirection(poses_[f][object], normal), seed, bounced, rays);
            for (int l = 0; l < lights_; ++l) {
                float* v = &values[(static_cast<std::size_t>(l) * frames_ + f) * 3];
                v[0] += albedo.r * bounced[l * 3];
                v[1] += albedo.g * bounced[l * 3 + 1];
                v[2] += albedo.b * bounced[l * 3 + 2];
            }
            rayCount_ += rays;
            brightest[i] = std::max(brightest[i], *std::max_element(values.begin(), values.begin() + count));
        });
    }
    exposure_ = exposureFor(brightest);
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

// The weights of a leaf's corners at its four probes: the middles of its
// sides (the points the splits at corners 2, 0 and 1 put their midpoints
// at), then its centre.
constexpr float kProbeWeights[4][3] = {
    {0.5f, 0.5f, 0}, {0, 0.5f, 0.5f}, {0.5f, 0, 0.5f}, {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}};

// The leaf of a face's patch tree that holds point q of its frame, and the
// records at the leaf's corners, handed down as drawing hands them.
struct LeafAt {
    const Patch* patch;
    std::array<const LitVertex*, 3> corners;
};

LeafAt leafAt(const MeshFace& face, Vec2 q) {
    LeafAt at{&face, {face.cornerColours[0], face.cornerColours[1], face.cornerColours[2]}};
    while (at.patch->isSplit()) {
        const Patch& p = *at.patch;
        const int k = p.splitCorner();
        Vec2 o, half;
        splitPoint(p, k, &o, &half);
        const std::array<const LitVertex*, 3> c = at.corners;
        if (cross(minus(q, o), half) >= 0) {
            at.corners = {c[k], c[(k + 1) % 3], p.midpoint};
            at.patch = p.firstChild();
        } else {
            at.corners = {c[k], p.midpoint, c[(k + 2) % 3]};
            at.patch = p.secondChild();
        }
    }
    return at;
}

float longestSide(const Patch& p) {
    return std::sqrt(std::max({squaredLength(p.edgeA), squaredLength(p.edgeB),
                               squaredLength(minus(p.edgeA, p.edgeB))}));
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

// A point the leaves need whose light is not known yet.
struct NeededPoint {
    int object, fileFace;
    const MeshFace* face;
    Vec2 at;
    std::size_t point;
    PointKey key;
};

// The error-driven subdivision of the model meshes, in rounds: measure each
// leaf's error (the light at its corners and probes against what the show
// interpolates), choose the leaves above the tolerance, split them, and
// release what no leaf uses any more. Emission and direct light settle
// first; bounced light then adds rounds of its own.
class Subdivider {
public:
    explicit Subdivider(Baker& baker)
        : b_(baker),
          walk_(refinement_, decisions_, table_, std::numeric_limits<std::size_t>::max()),
          valueCount_(static_cast<std::size_t>(baker.lights_) * baker.frames_ * 3) {}

    void run();

private:
    friend class BounceRound;

    std::size_t records() const;
    std::vector<Leaf> collectLeaves() const;
    Leaf leafOf(Patch& patch, int object) const;

    void measure(std::vector<Leaf>& leaves);
    std::vector<NeededPoint> placeProbes(std::vector<Leaf>& leaves, std::vector<char>& known);
    void lightProbes(const std::vector<NeededPoint>& needed);
    void interpolationErrors(std::vector<Leaf>& leaves, const std::vector<char>& known);

    bool splittable(const Patch& p) const;
    bool isCandidate(const Leaf& leaf) const;
    bool splitWorst(const std::vector<Leaf>& leaves, bool exact);
    void splitMeasuringEach(const std::vector<const Leaf*>& candidates);
    bool split(const Leaf& leaf);

    void release(const std::vector<Leaf>& leaves);
    std::vector<Leaf> settleDirect();

    Baker& b_;
    NoBytes refinement_;
    LongestSideBytes decisions_;
    std::vector<LitVertex*> table_;
    SubdivisionWalk walk_;
    const std::size_t valueCount_;  // [light][frame][channel]

    // The probed points: their light, then its standard errors (2 x
    // valueCount_ each), where they lie and their keys, by point.
    std::unordered_map<PointKey, std::size_t, PointKeyHash> pointIndex_;
    std::vector<std::vector<float>> pointValues_;
    std::vector<PointPlace> pointPlaces_;
    std::vector<PointKey> pointKeys_;
    std::vector<std::size_t> freePoints_;  // released, for new points to take
    // Each leaf's error and points, once known.
    std::unordered_map<const Patch*, std::pair<float, std::array<std::size_t, 7>>> leafError_;
    BounceCache bounceCache_;
    // Records one split has added at most so far: splits stop twice that
    // short of the cap.
    std::size_t growth_ = 2;
    int round_ = 0;
};

std::size_t Subdivider::records() const {
    std::size_t n = 0;
    for (const auto& m : b_.model_) n += m->cornerVertices.size() + m->midpointVertices.size();
    return n;
}

Leaf Subdivider::leafOf(Patch& patch, int object) const {
    Leaf leaf;
    leaf.patch = &patch;
    leaf.object = object;
    leaf.meshFace = static_cast<int>(patch.face - b_.model_[object]->faces.data());
    leaf.fileFace = fileFaceOf(*patch.face);
    return leaf;
}

std::vector<Leaf> Subdivider::collectLeaves() const {
    std::vector<Leaf> leaves;
    for (std::size_t o = 0; o < b_.model_.size(); ++o) {
        for (MeshFace& face : b_.model_[o]->faces) {
            std::vector<Patch*> stack{&face};
            while (!stack.empty()) {
                Patch* p = stack.back();
                stack.pop_back();
                if (p->isSplit()) {
                    stack.push_back(p->children[1]);
                    stack.push_back(p->children[0]);
                    continue;
                }
                leaves.push_back(leafOf(*p, static_cast<int>(o)));
            }
        }
    }
    return leaves;
}

// Light at every point the leaves need and not yet known, then each leaf's
// largest difference from what the show interpolates.
void Subdivider::measure(std::vector<Leaf>& leaves) {
    std::vector<char> known(leaves.size(), 0);
    lightProbes(placeProbes(leaves, known));
    interpolationErrors(leaves, known);
}

// Gives every leaf not yet measured its seven points (three corners, three
// side midpoints, centre), taking the known ones, and room for the new.
std::vector<NeededPoint> Subdivider::placeProbes(std::vector<Leaf>& leaves,
                                                 std::vector<char>& known) {
    std::vector<NeededPoint> needed;
    std::size_t added = 0;  // new points
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        Leaf& leaf = leaves[l];
        auto found = leafError_.find(leaf.patch);
        if (found != leafError_.end()) {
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
            auto [it, isNew] = pointIndex_.try_emplace(key, 0);
            if (isNew) {
                if (freePoints_.empty()) {
                    it->second = pointValues_.size() + added++;
                } else {
                    it->second = freePoints_.back();
                    freePoints_.pop_back();
                    pointValues_[it->second].assign(2 * valueCount_, 0.0f);
                }
                needed.push_back({leaf.object, leaf.fileFace, p.face, at[i], it->second, key});
            }
            leaf.points[i] = it->second;
        }
    }
    const std::size_t first = pointValues_.size();
    pointValues_.resize(first + added, std::vector<float>(2 * valueCount_, 0.0f));
    pointPlaces_.resize(first + added);
    pointKeys_.resize(first + added);
    for (const NeededPoint& n : needed) pointKeys_[n.point] = n.key;
    return needed;
}

// Emission and direct light at the new points, frame by frame, so that the
// rays meet the scene posed at that frame.
void Subdivider::lightProbes(const std::vector<NeededPoint>& needed) {
    const CastTimer timer(b_.castSeconds_);
    for (int f = 0; f < b_.frames_ && !needed.empty(); ++f) {
        b_.rays_->setPose(b_.poses_[f]);
        tbb::parallel_for(std::size_t{0}, needed.size(), [&](std::size_t i) {
            const NeededPoint& n = needed[i];
            const Vec3 centre =
                plus(n.face->origin3, times(plus(n.face->edge1, n.face->edge2), 1 / 3.0f));
            const Vec3 x = inset(facePoint(*n.face, n.at), centre);
            const BakeColour albedo = b_.surfaces_->albedo(n.object, n.fileFace, x);
            const std::uint64_t seed =
                seedOf(bitsOf(x.x), (static_cast<std::uint64_t>(bitsOf(x.y)) << 32) | bitsOf(x.z),
                       static_cast<std::uint64_t>(n.object));
            const Vec3 normal = b_.surfaces_->shadingNormal(*n.face, n.at);
            if (f == 0) {
                pointPlaces_[n.point] = PointPlace{n.object, n.fileFace, x, normal, albedo, seed};
            }
            std::uint64_t rays = 0;
            b_.pointLight(f, n.object, b_.surfaces_->face(n.object, n.fileFace), x, normal, albedo,
                          seed, pointValues_[n.point].data(), rays);
            b_.rayCount_ += rays;
        });
    }
}

// Each new leaf's error: the largest difference, in byte steps beyond what
// the sampling noise could make, between the light at its probes and what
// the show interpolates there from its corners.
void Subdivider::interpolationErrors(std::vector<Leaf>& leaves, const std::vector<char>& known) {
    const float exposure = b_.exposure_;
    tbb::parallel_for(std::size_t{0}, leaves.size(), [&](std::size_t i) {
        if (known[i]) return;
        Leaf& leaf = leaves[i];
        const auto& c0 = pointValues_[leaf.points[0]];
        const auto& c1 = pointValues_[leaf.points[1]];
        const auto& c2 = pointValues_[leaf.points[2]];
        const std::size_t n = valueCount_;
        float worst = 0;
        for (int probe = 0; probe < 4; ++probe) {
            const auto& truth = pointValues_[leaf.points[3 + probe]];
            const float* w = kProbeWeights[probe];
            for (std::size_t k = 0; k < n; ++k) {
                const float shown = w[0] * c0[k] + w[1] * c1[k] + w[2] * c2[k];
                const float noise = noiseSteps(truth[k], truth[n + k], exposure) +
                                    std::max({noiseSteps(c0[k], c0[n + k], exposure),
                                              noiseSteps(c1[k], c1[n + k], exposure),
                                              noiseSteps(c2[k], c2[n + k], exposure)});
                const float error = std::fabs(encodedLevel(truth[k] * exposure) -
                                              encodedLevel(shown * exposure)) -
                                    kNoiseAllowance * noise;
                worst = std::max(worst, error);
            }
        }
        leaf.error = worst;
    });
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        if (!known[l]) leafError_.emplace(leaves[l].patch, std::make_pair(leaves[l].error, leaves[l].points));
    }
}

bool Subdivider::splittable(const Patch& p) const {
    return p.depth < kMaxSplitDepth && longestSide(p) * 0.5f >= b_.options_.minEdge;
}

bool Subdivider::isCandidate(const Leaf& leaf) const {
    return leaf.error > b_.options_.tolerance && splittable(*leaf.patch);
}

// Splits one leaf; false, and the cap marked hit, when the split might not
// fit under it.
bool Subdivider::split(const Leaf& leaf) {
    const std::size_t count = records();
    if (count + 2 * growth_ > static_cast<std::size_t>(b_.options_.maxVertices)) {
        b_.hitCap_ = true;
        return false;
    }
    std::vector<std::size_t> before;
    for (const auto& m : b_.model_) before.push_back(m->midpointVertices.size());
    try {
        walk_.splitPatch(*leaf.patch, nullptr);
    } catch (const SubdivisionError& e) {
        throw DataError(std::string("the subdivision cannot go on: ") + e.what());
    }
    growth_ = std::max(growth_, records() - count);
    for (std::size_t o = 0; o < b_.model_.size(); ++o) {
        auto& created = b_.model_[o]->midpointVertices;
        for (std::size_t i = before[o]; i < created.size(); ++i) {
            b_.midpointError_[&created[i]] = leaf.error;
        }
    }
    return true;
}

// Chooses the leaves whose error is above the tolerance and splits them,
// largest first; false when there are none. Near the cap, with `exact`, one
// at a time, the new leaves measured before the next choice, so that the
// last vertices go exactly where the error is largest; otherwise only part
// of what the cap allows, so that the halves of these splits compete with
// the other candidates for what is left.
bool Subdivider::splitWorst(const std::vector<Leaf>& leaves, bool exact) {
    std::vector<const Leaf*> candidates;
    for (const Leaf& leaf : leaves) {
        if (isCandidate(leaf)) candidates.push_back(&leaf);
    }
    if (candidates.empty() || b_.hitCap_) return false;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Leaf* a, const Leaf* b) { return a->error > b->error; });
    const std::size_t room = static_cast<std::size_t>(b_.options_.maxVertices) - records();
    const bool nearCap = candidates.size() * growth_ > room;
    if (nearCap && exact) {
        splitMeasuringEach(candidates);
        return true;
    }
    std::size_t limit = candidates.size();
    if (nearCap) limit = std::max<std::size_t>(1, room / (4 * growth_));
    std::size_t splits = 0;
    for (const Leaf* leaf : candidates) {
        if (leaf->patch->isSplit()) continue;
        if (splits++ == limit) break;
        if (!split(*leaf)) break;
    }
    return true;
}

// Splits the candidates one at a time, largest error first (among equals,
// the earlier leaf), measuring the halves of each split before the next
// choice, until none is left or the cap is reached.
void Subdivider::splitMeasuringEach(const std::vector<const Leaf*>& candidates) {
    std::vector<std::pair<Leaf, std::size_t>> heap;
    auto before = [](const std::pair<Leaf, std::size_t>& a, const std::pair<Leaf, std::size_t>& b) {
        return a.first.error != b.first.error ? a.first.error < b.first.error : a.second > b.second;
    };
    for (const Leaf* leaf : candidates) heap.emplace_back(*leaf, heap.size());
    std::make_heap(heap.begin(), heap.end(), before);
    std::size_t order = heap.size();
    std::vector<std::size_t> patches(b_.model_.size());
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), before);
        const Leaf leaf = heap.back().first;
        heap.pop_back();
        if (leaf.patch->isSplit()) continue;
        for (std::size_t o = 0; o < b_.model_.size(); ++o) patches[o] = b_.model_[o]->patches.size();
        if (!split(leaf)) break;
        std::vector<Leaf> grown;
        for (std::size_t o = 0; o < b_.model_.size(); ++o) {
            auto& all = b_.model_[o]->patches;
            for (std::size_t i = patches[o]; i < all.size(); ++i) {
                if (!all[i].isSplit()) grown.push_back(leafOf(all[i], static_cast<int>(o)));
            }
        }
        measure(grown);
        for (const Leaf& child : grown) {
            if (!isCandidate(child)) continue;
            heap.emplace_back(child, order++);
            std::push_heap(heap.begin(), heap.end(), before);
        }
    }
}

// Forgets the points that no leaf of the moment uses, their light and their
// place, and the patches that are leaves no more, so that memory follows the
// leaves rather than everything ever probed. A point used again is computed
// again, to the same direct light.
void Subdivider::release(const std::vector<Leaf>& leaves) {
    std::vector<char> used(pointValues_.size(), 0);
    for (const Leaf& leaf : leaves) {
        for (std::size_t point : leaf.points) used[point] = 1;
    }
    for (std::size_t point = 0; point < pointValues_.size(); ++point) {
        if (used[point] || pointValues_[point].empty()) continue;
        std::vector<float>().swap(pointValues_[point]);
        pointIndex_.erase(pointKeys_[point]);
        freePoints_.push_back(point);
        if (point < bounceCache_.added.size()) std::vector<float>().swap(bounceCache_.added[point]);
        if (point < bounceCache_.field.size()) std::vector<float>().swap(bounceCache_.field[point]);
    }
    std::erase_if(leafError_, [](const auto& entry) { return entry.first->isSplit(); });
    std::erase_if(bounceCache_.leafError, [](const auto& entry) { return entry.first->isSplit(); });
}

// Emission and direct light: their error is known from the points' own
// light, so the rounds are cheap.
std::vector<Leaf> Subdivider::settleDirect() {
    for (int rounds = 0; rounds < 4 * kMaxSplitDepth; ++rounds, ++round_) {
        b_.report("subdivide", round_ + 1, 0, 0.4 * (1 - std::pow(0.8, round_)));
        std::vector<Leaf> leaves = collectLeaves();
        measure(leaves);
        release(leaves);
        if (!splitWorst(leaves, true)) return leaves;
    }
    std::vector<Leaf> leaves = collectLeaves();
    measure(leaves);
    return leaves;
}


// One round of the bounced light's errors: each leaf's error with the
// bounced light included, as the largest over every light and frame. The
// light of the bounces is gathered over the hemisphere from the previous
// bounce's light interpolated across the leaves the rays meet, as the final
// light will be: on the first round bounce by bounce at every leaf's corners
// (the field the last bounce gathers), then the last bounce at the corners
// and probes of each leaf not yet measured. Later rounds gather only at new
// points, from the field as it was, which bounced light, changing slowly,
// allows.
class BounceRound {
public:
    BounceRound(Baker& baker, Subdivider& subdivider, std::vector<Leaf>& leaves)
        : b_(baker),
          values_(subdivider.pointValues_),
          places_(subdivider.pointPlaces_),
          cache_(subdivider.bounceCache_),
          leaves_(leaves),
          width_(static_cast<std::size_t>(baker.lights_) * 3),
          valueCount_(subdivider.valueCount_) {}

    void run(double progress);

private:
    void findCorners();
    void findWork();
    void reflectedAtCorners(int frame);
    void gatherField(int frame);
    void addKnownField(int frame);
    void gatherLastBounce(int frame);
    void gather(int frame, std::size_t point, const std::vector<float>& light, double* mean,
                double* error) const;
    void leafErrors();

    Baker& b_;
    const std::vector<std::vector<float>>& values_;  // the points' direct light
    const std::vector<PointPlace>& places_;
    BounceCache& cache_;
    std::vector<Leaf>& leaves_;
    const std::size_t width_;  // lights x channels
    const std::size_t valueCount_;  // [light][frame][channel]

    std::unordered_map<const Patch*, std::size_t> leafOf_;
    // Every leaf's corners, which the rays gather from, by slot.
    std::vector<std::size_t> corners_;
    std::vector<std::array<std::size_t, 3>> leafSlots_;
    std::vector<std::vector<BakeColour>> cornerEmission_;  // by slot, by light
    // The leaves not yet measured, and their points not yet gathered.
    std::vector<std::size_t> fresh_;
    std::vector<std::size_t> todo_;
    bool gatherField_ = false;
    // At one frame, by slot: the light leaving the corners, reflected direct
    // light, and with the bounces before the last.
    std::vector<float> reflected_, from_, next_;
};

void BounceRound::run(double progress) {
    cache_.added.resize(values_.size());
    cache_.field.resize(values_.size());
    findCorners();
    findWork();
    gatherField_ = !cache_.fieldGathered && b_.options_.bounces > 1;
    if (gatherField_) {
        for (std::size_t point : corners_) cache_.field[point].assign(valueCount_, 0.0f);
    }
    reflected_.resize(corners_.size() * width_);
    next_.resize(corners_.size() * width_);
    for (int f = 0; f < b_.frames_ && !todo_.empty(); ++f) {
        b_.report("bounce", f + 1, b_.frames_, progress);
        b_.rays_->setPose(b_.poses_[f]);
        reflectedAtCorners(f);
        from_ = reflected_;
        const CastTimer timer(b_.castSeconds_);
        if (gatherField_) {
            gatherField(f);
        } else if (b_.options_.bounces > 1) {
            addKnownField(f);
        }
        gatherLastBounce(f);
    }
    if (gatherField_ && !todo_.empty()) cache_.fieldGathered = true;
    leafErrors();
}

void BounceRound::findCorners() {
    leafOf_.reserve(leaves_.size());
    for (std::size_t i = 0; i < leaves_.size(); ++i) leafOf_.emplace(leaves_[i].patch, i);
    std::vector<std::size_t> slotOf(values_.size(), SIZE_MAX);
    leafSlots_.resize(leaves_.size());
    for (std::size_t i = 0; i < leaves_.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const std::size_t point = leaves_[i].points[k];
            if (slotOf[point] == SIZE_MAX) {
                slotOf[point] = corners_.size();
                corners_.push_back(point);
            }
            leafSlots_[i][k] = slotOf[point];
        }
    }
    cornerEmission_.resize(corners_.size());
    for (std::size_t c = 0; c < corners_.size(); ++c) {
        const PointPlace& place = places_[corners_[c]];
        for (int l = 0; l < b_.lights_; ++l) {
            cornerEmission_[c].push_back(
                b_.surfaces_->emission(b_.surfaces_->face(place.object, place.fileFace).material, l));
        }
    }
}

void BounceRound::findWork() {
    for (std::size_t i = 0; i < leaves_.size(); ++i) {
        if (cache_.leafError.count(leaves_[i].patch)) continue;
        const Patch& p = *leaves_[i].patch;
        if (p.depth >= kMaxSplitDepth || longestSide(p) * 0.5f < b_.options_.minEdge) {
            // Too small to split: its light is not gathered for nothing,
            // and what remains of its error is the direct light's.
            cache_.leafError.emplace(&p, leaves_[i].error);
            continue;
        }
        fresh_.push_back(i);
        for (std::size_t point : leaves_[i].points) {
            if (!cache_.added[point].empty()) continue;
            cache_.added[point].assign(2 * valueCount_, 0.0f);
            todo_.push_back(point);
        }
    }
}

// The light the corners reflect at one frame: their light without emission.
void BounceRound::reflectedAtCorners(int frame) {
    const std::size_t lights = static_cast<std::size_t>(b_.lights_);
    for (std::size_t c = 0; c < corners_.size(); ++c) {
        const std::vector<float>& v = values_[corners_[c]];
        for (std::size_t l = 0; l < lights; ++l) {
            const float* at = &v[(l * b_.frames_ + frame) * 3];
            const BakeColour& e = cornerEmission_[c][l];
            float* out = &reflected_[c * width_ + l * 3];
            out[0] = at[0] - e.r;
            out[1] = at[1] - e.g;
            out[2] = at[2] - e.b;
        }
    }
}

// The bounces before the last at every corner, bounce by bounce; what they
// add is kept as the field.
void BounceRound::gatherField(int frame) {
    for (int bounce = 1; bounce < b_.options_.bounces; ++bounce) {
        tbb::parallel_for(std::size_t{0}, corners_.size(), [&](std::size_t c) {
            const PointPlace& place = places_[corners_[c]];
            const float albedo[3] = {place.albedo.r, place.albedo.g, place.albedo.b};
            thread_local std::vector<double> mean;
            mean.resize(width_);
            gather(frame, corners_[c], from_, mean.data(), nullptr);
            for (std::size_t k = 0; k < width_; ++k) {
                next_[c * width_ + k] =
                    reflected_[c * width_ + k] + albedo[k % 3] * static_cast<float>(mean[k]);
            }
        });
        std::swap(from_, next_);
    }
    const std::size_t lights = static_cast<std::size_t>(b_.lights_);
    for (std::size_t c = 0; c < corners_.size(); ++c) {
        std::vector<float>& field = cache_.field[corners_[c]];
        for (std::size_t l = 0; l < lights; ++l) {
            for (int ch = 0; ch < 3; ++ch) {
                field[(l * b_.frames_ + frame) * 3 + ch] =
                    from_[c * width_ + l * 3 + ch] - reflected_[c * width_ + l * 3 + ch];
            }
        }
    }
}

// The field as gathered before; corners that came after it take what their
// own last bounce added when they were probes.
void BounceRound::addKnownField(int frame) {
    const std::size_t lights = static_cast<std::size_t>(b_.lights_);
    for (std::size_t c = 0; c < corners_.size(); ++c) {
        const std::vector<float>& field = cache_.field[corners_[c]];
        const std::vector<float>& added = cache_.added[corners_[c]];
        const std::vector<float>* extra = !field.empty() ? &field : !added.empty() ? &added : nullptr;
        if (!extra) continue;
        for (std::size_t l = 0; l < lights; ++l) {
            for (int ch = 0; ch < 3; ++ch) {
                from_[c * width_ + l * 3 + ch] += (*extra)[(l * b_.frames_ + frame) * 3 + ch];
            }
        }
    }
}

// The last bounce at the points not yet gathered.
void BounceRound::gatherLastBounce(int frame) {
    const std::size_t lights = static_cast<std::size_t>(b_.lights_);
    tbb::parallel_for(std::size_t{0}, todo_.size(), [&](std::size_t i) {
        const PointPlace& place = places_[todo_[i]];
        const float albedo[3] = {place.albedo.r, place.albedo.g, place.albedo.b};
        thread_local std::vector<double> mean, error;
        mean.resize(width_);
        error.resize(width_);
        gather(frame, todo_[i], from_, mean.data(), error.data());
        std::vector<float>& added = cache_.added[todo_[i]];
        for (std::size_t l = 0; l < lights; ++l) {
            for (int ch = 0; ch < 3; ++ch) {
                const std::size_t k = l * 3 + ch;
                const std::size_t at = (l * b_.frames_ + frame) * 3 + ch;
                added[at] = albedo[ch] * static_cast<float>(mean[k]);
                added[valueCount_ + at] = albedo[ch] * static_cast<float>(error[k]);
            }
        }
    });
}

// The mean over the hemisphere of `light` (by corner slot) and its standard
// error, per light and channel, at one point.
void BounceRound::gather(int frame, std::size_t point, const std::vector<float>& light,
                         double* mean, double* error) const {
    const std::vector<Matrix>& pose = b_.poses_[frame];
    const PointPlace& place = places_[point];
    const Vec3 x = placePoint(pose[place.object], place.position);
    const Vec3 n = turnDirection(pose[place.object], place.normal);
    const Hemisphere hemisphere(n);
    const Vec3 origin = plus(x, times(n, b_.epsilon_));
    const SobolPoints points(seedOf(place.seed, static_cast<std::uint64_t>(frame), 0xB0));
    const int samples = b_.options_.samples;
    // The samples' sum, and for the noise the squared differences of pairs
    // of samples: as safe an estimate as independent samples give, where
    // the scrambled points are steadier.
    thread_local std::vector<double> squares, y, held;
    squares.assign(width_, 0.0);
    y.resize(width_);
    held.resize(width_);
    std::fill(mean, mean + width_, 0.0);
    std::uint64_t rays = 0;
    for (int i = 0; i < samples; ++i) {
        float s, u;
        points.point(static_cast<std::uint32_t>(i), s, u);
        const Vec3 dir = hemisphere.cosineDirection(s, u);
        ++rays;
        std::fill(y.begin(), y.end(), 0.0);
        const RayHit hit = b_.rays_->intersect(origin, dir, 0, std::numeric_limits<float>::infinity());
        // Nothing comes from the unlit back of a face.
        if (hit.object >= 0 &&
            dot(turnDirection(pose[hit.object], b_.surfaces_->face(hit.object, hit.face).normal),
                 dir) < 0) {
            const MeshFace& face = *b_.model_[hit.object]->sceneOrder[hit.face];
            const Vec2 q = pointInFrame(b_.modelScene_->objects[hit.object].faces[hit.face], face,
                                      hit.u, hit.v);
            const Patch* patch = leafAt(face, q).patch;
            auto found = leafOf_.find(patch);
            if (found != leafOf_.end()) {
                const std::array<float, 3> w = cornerWeights(*patch, q);
                const auto& around = leafSlots_[found->second];
                for (std::size_t k = 0; k < width_; ++k) {
                    y[k] = w[0] * light[around[0] * width_ + k] +
                           w[1] * light[around[1] * width_ + k] +
                           w[2] * light[around[2] * width_ + k];
                }
            }
        }
        for (std::size_t k = 0; k < width_; ++k) {
            mean[k] += y[k];
            if (i % 2 == 0) {
                held[k] = y[k];
            } else {
                squares[k] += (y[k] - held[k]) * (y[k] - held[k]);
            }
        }
    }
    b_.rayCount_ += rays;
    for (std::size_t k = 0; k < width_; ++k) {
        mean[k] /= samples;
        if (error) error[k] = std::sqrt(squares[k]) / samples;
    }
}

// What the show would interpolate against the light with the bounces, at
// each leaf not yet measured; every leaf then takes its known error.
void BounceRound::leafErrors() {
    const float exposure = b_.exposure_;
    std::vector<float> worst(fresh_.size(), 0.0f);
    tbb::parallel_for(std::size_t{0}, fresh_.size(), [&](std::size_t i) {
        const Leaf& leaf = leaves_[fresh_[i]];
        float error = -std::numeric_limits<float>::infinity();
        for (std::size_t at = 0; at < valueCount_; ++at) {
            auto total = [&](int probe) {
                return values_[leaf.points[probe]][at] + cache_.added[leaf.points[probe]][at];
            };
            auto sigma = [&](int probe) {
                return std::hypot(values_[leaf.points[probe]][valueCount_ + at],
                                  cache_.added[leaf.points[probe]][valueCount_ + at]);
            };
            float corner[3], cornerNoise = 0;
            for (int c = 0; c < 3; ++c) {
                corner[c] = total(c);
                cornerNoise = std::max(cornerNoise, noiseSteps(corner[c], sigma(c), exposure));
            }
            // The middles of the sides, then the centre.
            for (int probe = 0; probe < 4; ++probe) {
                const float* w = kProbeWeights[probe];
                const float truth = total(3 + probe);
                const float shown = w[0] * corner[0] + w[1] * corner[1] + w[2] * corner[2];
                const float noise = noiseSteps(truth, sigma(3 + probe), exposure) + cornerNoise;
                error = std::max(error, std::fabs(encodedLevel(truth * exposure) -
                                                  encodedLevel(shown * exposure)) -
                                            kNoiseAllowance * noise);
            }
        }
        worst[i] = error;
    });
    for (std::size_t i = 0; i < fresh_.size(); ++i) {
        cache_.leafError.emplace(leaves_[fresh_[i]].patch, worst[i]);
    }
    for (Leaf& leaf : leaves_) leaf.error = cache_.leafError.at(leaf.patch);
}

void Subdivider::run() {
    if (records() > static_cast<std::size_t>(b_.options_.maxVertices)) {
        throw DataError("the scene has " + std::to_string(records()) +
                        " lit vertices before any subdivision, more than the cap of " +
                        std::to_string(b_.options_.maxVertices));
    }
    std::vector<Leaf> leaves = settleDirect();
    // Then the bounced light, whose estimate needs every leaf's light, in
    // rounds of their own, each followed by the direct light's.
    for (int bounceRound = 0; b_.options_.bounces > 0; ++bounceRound, ++round_) {
        const double progress = 0.4 * (1 - std::pow(0.8, round_));
        b_.report("subdivide", round_ + 1, 0, progress);
        BounceRound(b_, *this, leaves).run(progress);
        release(leaves);
        if (bounceRound == kMaxBounceRounds || !splitWorst(leaves, false)) break;
        leaves = settleDirect();
    }
    // What is left where the splitting stopped.
    for (const Leaf& leaf : leaves) b_.largestError_ = std::max(b_.largestError_, leaf.error);
    if (records() > static_cast<std::size_t>(b_.options_.maxVertices)) {
        throw DataError("the subdivision needs " + std::to_string(records()) +
                        " lit vertices, more than the cap of " +
                        std::to_string(b_.options_.maxVertices));
    }
}

void Baker::subdivide() { Subdivider(*this).run(); }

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

// A record a vertex's hemisphere gathers from, and the share of the
// hemisphere's samples that met the surface around it, by interpolation
// weight.
struct GatherWeight {
    int column;
    float weight;
};

// The noise a vertex's light may keep, as a fraction of the tolerance: its
// standard error in byte steps after the exposure and the encoding, about
// one step at the default tolerance. On the noise benchmark's room against
// 1024 samples, 0.25 took half as many samples again for a tenth of a level
// less difference; 0.5 let the 99th percentile rise by a level.
constexpr float kNoiseFraction = 0.35f;

// The light leaving every record of the recorded streams, frame by frame:
// its emission, the direct light it reflects, and the bounces gathered from
// the records its hemisphere's rays meet. Each is a step of its own, as
// pbrt's integrators hand direct light to a method of its own.
class FinalLight {
public:
    explicit FinalLight(Baker& baker)
        : b_(baker),
          columns_(static_cast<std::size_t>(baker.columns_)),
          lights_(baker.lights_) {}

    // Fills the baker's radiance: [light][frame][column][channel].
    void run();
    // The samples the records took, into the result and its summary.
    void countSamples(BakeResult& result) const;

private:
    void findServedFaces();
    void placeSamples();
    void directLight(int frame, std::size_t c, Vec3 x, Vec3 n, std::uint64_t& rays);
    void findHits(int frame, std::size_t c, Vec3 x, Vec3 n, std::uint64_t& rays);
    NoiseGoal goalOf(std::size_t c) const;
    void bounce();
    void store(int frame);

    Baker& b_;
    const std::size_t columns_;
    const int lights_;
    std::unordered_map<const LitVertex*, int> columnOf_;

    // By record: the file face it is baked on (its first use) and every file
    // face it serves, the point its light is computed at, its colour and the
    // emission of the faces it serves, by light.
    std::vector<int> fileFace_;
    std::vector<std::vector<int>> served_;
    std::vector<Vec3> samplePoint_;
    std::vector<BakeColour> albedo_;
    std::vector<BakeColour> emission_;  // [column][light]

    // At one frame, by record: its reflected direct light [column][light]
    // [channel], the hemisphere's hits, and the light of the last bounce.
    std::vector<float> directLight_;
    std::vector<std::vector<GatherWeight>> hits_;
    std::vector<float> previous_, next_;

    // By record, over the frames: the samples its direct light and its
    // hemisphere took, in all and at most.
    std::vector<std::uint64_t> directTotal_, hemisphereTotal_;
    std::vector<int> directMost_, hemisphereMost_;
};

void FinalLight::run() {
    for (std::size_t c = 0; c < columns_; ++c) {
        columnOf_[b_.recording_.table[c]] = static_cast<int>(c);
    }
    findServedFaces();
    placeSamples();
    b_.radiance_.assign(static_cast<std::size_t>(lights_) * b_.frames_ * columns_ * 3, 0.0f);
    directLight_.resize(columns_ * lights_ * 3);
    hits_.resize(columns_);
    directTotal_.assign(columns_, 0);
    hemisphereTotal_.assign(columns_, 0);
    directMost_.assign(columns_, 0);
    hemisphereMost_.assign(columns_, 0);
    for (int f = 0; f < b_.frames_; ++f) {
        b_.report("light", f + 1, b_.frames_, 0.4 + 0.55 * f / b_.frames_);
        b_.rays_->setPose(b_.poses_[f]);
        const std::vector<Matrix>& pose = b_.poses_[f];
        const CastTimer timer(b_.castSeconds_);
        // The direct light first: the hemisphere's noise is measured on the
        // direct light its rays meet.
        for (const bool hemisphere : {false, true}) {
            tbb::parallel_for(std::size_t{0}, columns_, [&](std::size_t c) {
                const MarkedRecord& m = b_.recording_.marked[c];
                const Vec3 x = placePoint(pose[m.object], samplePoint_[c]);
                const Vec3 n = turnDirection(pose[m.object], m.normal);
                std::uint64_t rays = 0;
                if (hemisphere) {
                    findHits(f, c, x, n, rays);
                } else {
                    directLight(f, c, x, n, rays);
                }
                b_.rayCount_ += rays;
            });
        }
        bounce();
        store(f);
    }
}

// What record c's light must reach: with bounces, its direct light and its
// hemisphere's each a share of the noise, so that together they stay within it.
NoiseGoal FinalLight::goalOf(std::size_t c) const {
    NoiseGoal goal;
    goal.albedo = albedo_[c];
    goal.emission = &emission_[c * lights_];
    goal.exposure = b_.exposure_;
    goal.steps = kNoiseFraction * b_.options_.tolerance *
                 (b_.options_.bounces > 0 ? std::sqrt(0.5f) : 1.0f);
    goal.cap = b_.sampleCap();
    return goal;
}

void FinalLight::countSamples(BakeResult& result) const {
    BakeSummary& s = result.summary;
    std::uint64_t direct = 0, hemisphere = 0;
    for (std::size_t c = 0; c < columns_; ++c) {
        direct += directTotal_[c];
        hemisphere += hemisphereTotal_[c];
    }
    const double evaluations = static_cast<double>(columns_) * b_.frames_;
    s.meanDirectSamples = evaluations > 0 ? static_cast<double>(direct) / evaluations : 0;
    s.meanHemisphereSamples = evaluations > 0 ? static_cast<double>(hemisphere) / evaluations : 0;
    s.maxDirectSamples = directMost_.empty() ? 0 : *std::max_element(directMost_.begin(), directMost_.end());
    s.maxHemisphereSamples =
        hemisphereMost_.empty() ? 0 : *std::max_element(hemisphereMost_.begin(), hemisphereMost_.end());
    result.directSamples = directMost_;
    result.hemisphereSamples = hemisphereMost_;
}

// The file faces each record serves: those whose corners or split patches
// hold it.
void FinalLight::findServedFaces() {
    fileFace_.assign(columns_, 0);
    served_.assign(columns_, {});
    for (const auto& mesh : b_.recording_.meshes) {
        for (const MeshFace& face : mesh->faces) {
            const int file = fileFaceOf(face);
            auto use = [&](const LitVertex* record) {
                auto found = columnOf_.find(record);
                if (found == columnOf_.end()) return;
                auto& served = served_[found->second];
                if (served.empty()) fileFace_[found->second] = file;
                if (std::find(served.begin(), served.end(), file) == served.end()) {
                    served.push_back(file);
                }
            };
            for (const LitVertex* c : face.cornerColours) use(c);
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
}

// Where each record's light is computed (inside the faces it serves), its
// colour, and what it emits: the most any face it serves emits.
void FinalLight::placeSamples() {
    samplePoint_.resize(columns_);
    albedo_.resize(columns_);
    emission_.resize(columns_ * lights_);
    for (std::size_t c = 0; c < columns_; ++c) {
        const MarkedRecord& m = b_.recording_.marked[c];
        const SceneObject& object = b_.recordScene_->objects[m.object];
        Vec3 centre;
        for (int file : served_[c]) {
            const SceneFace& f = object.faces[file];
            centre = plus(centre, times(plus(plus(vec(f.a->position), vec(f.b->position)),
                                            vec(f.c->position)), 1 / 3.0f));
        }
        samplePoint_[c] = served_[c].empty()
                              ? m.position
                              : inset(m.position, times(centre, 1.0f / served_[c].size()));
    }
    for (std::size_t c = 0; c < columns_; ++c) {
        const MarkedRecord& m = b_.recording_.marked[c];
        albedo_[c] = b_.surfaces_->albedo(m.object, fileFace_[c], m.position);
        for (int l = 0; l < lights_; ++l) {
            BakeColour& e = emission_[c * lights_ + l];
            for (int file : served_[c]) {
                const BakeColour x = b_.surfaces_->emission(b_.surfaces_->face(m.object, file).material, l);
                e.r = std::max(e.r, x.r);
                e.g = std::max(e.g, x.g);
                e.b = std::max(e.b, x.b);
            }
        }
    }
}

// The direct light record c reflects at world point x, normal n.
void FinalLight::directLight(int frame, std::size_t c, Vec3 x, Vec3 n, std::uint64_t& rays) {
    float* e = &directLight_[c * lights_ * 3];
    const NoiseGoal goal = goalOf(c);
    const int taken = b_.directLight_->sample(frame, x, n, n, seedOf(c, static_cast<std::uint64_t>(frame), 0xD2),
                                &goal, e, nullptr, rays);
    directTotal_[c] += static_cast<std::uint64_t>(taken);
    directMost_[c] = std::max(directMost_[c], taken);
    for (int l = 0; l < lights_ * 3; l += 3) {
        e[l + 0] *= albedo_[c].r;
        e[l + 1] *= albedo_[c].g;
        e[l + 2] *= albedo_[c].b;
    }
}

// Where record c's hemisphere rays (cosine-weighted about the normal, on
// Owen-scrambled Sobol points) meet the lit front of a face: the records
// around each hit with their weights, summed by record, which the bounces
// gather from. The rays go on in rounds that double them while the first
// bounce they gather (the direct light they meet) is noisier than the goal.
void FinalLight::findHits(int frame, std::size_t c, Vec3 x, Vec3 n, std::uint64_t& rays) {
    hits_[c].clear();
    if (b_.options_.bounces <= 0) return;
    const std::vector<Matrix>& pose = b_.poses_[frame];
    const Hemisphere hemisphere(n);
    const Vec3 origin = plus(x, times(n, b_.epsilon_));
    const SobolPoints points(seedOf(c, static_cast<std::uint64_t>(frame), 0x6A7));
    const std::size_t width = static_cast<std::size_t>(lights_) * 3;
    thread_local std::vector<GatherWeight> met;
    thread_local std::vector<double> sum, brightness;
    thread_local std::vector<float> base;
    met.clear();
    sum.assign(width, 0.0);
    brightness.clear();
    base.resize(width);
    const NoiseGoal goal = goalOf(c);
    for (std::size_t k = 0; k < width; ++k) {
        const BakeColour& e = emission_[c * lights_ + k / 3];
        base[k] = (k % 3 == 0 ? e.r : k % 3 == 1 ? e.g : e.b) + directLight_[c * width + k];
    }
    int taken = 0;
    for (int round = b_.options_.samples;; round = std::min(goal.cap, 2 * taken)) {
        for (; taken < round; ++taken) {
            const std::size_t at = brightness.size();
            brightness.resize(at + static_cast<std::size_t>(lights_), 0.0);
            float s, u;
            points.point(static_cast<std::uint32_t>(taken), s, u);
            const Vec3 dir = hemisphere.cosineDirection(s, u);
            ++rays;
            const RayHit hit =
                b_.rays_->intersect(origin, dir, 0, std::numeric_limits<float>::infinity());
            if (hit.object < 0) continue;
            const Vec3 faceNormal =
                turnDirection(pose[hit.object], b_.surfaces_->face(hit.object, hit.face).normal);
            if (dot(faceNormal, dir) >= 0) continue;  // the unlit back of a face
            const MeshFace& face = *b_.recording_.meshes[hit.object]->sceneOrder[hit.face];
            const Vec2 q = pointInFrame(b_.recordScene_->objects[hit.object].faces[hit.face], face,
                                      hit.u, hit.v);
            const LeafAt leaf = leafAt(face, q);
            const std::array<float, 3> w = cornerWeights(*leaf.patch, q);
            GatherWeight around[3];
            bool known = true;
            for (int k = 0; k < 3 && known; ++k) {
                auto found = columnOf_.find(leaf.corners[k]);
                known = found != columnOf_.end();
                if (known) around[k] = GatherWeight{found->second, w[k]};
            }
            if (!known) continue;
            for (int l = 0; l < lights_; ++l) {
                double y = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    double v = 0;
                    for (const GatherWeight& g : around) {
                        v += g.weight * directLight_[(static_cast<std::size_t>(g.column) * lights_ + l) * 3 + ch];
                    }
                    sum[l * 3 + ch] += v;
                    y += v;
                }
                brightness[at + static_cast<std::size_t>(l)] = y;
            }
            met.insert(met.end(), std::begin(around), std::end(around));
        }
        if (taken >= goal.cap ||
            withinNoise(goal, lights_, taken, sum.data(), brightness, base.data(), 1.0f)) {
            break;
        }
    }
    hemisphereTotal_[c] += static_cast<std::uint64_t>(taken);
    hemisphereMost_[c] = std::max(hemisphereMost_[c], taken);
    // One weight per record met, summed in the order of the samples.
    std::stable_sort(met.begin(), met.end(),
                     [](const GatherWeight& a, const GatherWeight& b) { return a.column < b.column; });
    const float share = 1.0f / static_cast<float>(taken);
    for (const GatherWeight& g : met) {
        if (hits_[c].empty() || hits_[c].back().column != g.column) {
            hits_[c].push_back(GatherWeight{g.column, 0.0f});
        }
        hits_[c].back().weight += g.weight;
    }
    for (GatherWeight& g : hits_[c]) g.weight *= share;
}

// The bounces: each gathers what the previous one left on the surfaces
// (direct light included, emission not: that is the direct light).
void FinalLight::bounce() {
    previous_ = directLight_;
    next_.assign(previous_.size(), 0.0f);
    for (int bounce = 0; bounce < b_.options_.bounces; ++bounce) {
        tbb::parallel_for(std::size_t{0}, columns_, [&](std::size_t c) {
            for (int l = 0; l < lights_; ++l) {
                float sum[3] = {0, 0, 0};
                for (const GatherWeight& g : hits_[c]) {
                    const float* v = &previous_[(static_cast<std::size_t>(g.column) * lights_ + l) * 3];
                    sum[0] += g.weight * v[0];
                    sum[1] += g.weight * v[1];
                    sum[2] += g.weight * v[2];
                }
                float* out = &next_[(c * lights_ + l) * 3];
                const float* d = &directLight_[(c * lights_ + l) * 3];
                out[0] = d[0] + albedo_[c].r * sum[0];
                out[1] = d[1] + albedo_[c].g * sum[1];
                out[2] = d[2] + albedo_[c].b * sum[2];
            }
        });
        std::swap(previous_, next_);
    }
}

// Emission and the reflected light of one frame into the baker's radiance.
void FinalLight::store(int frame) {
    for (std::size_t c = 0; c < columns_; ++c) {
        for (int l = 0; l < lights_; ++l) {
            const float* v = &previous_[(c * lights_ + l) * 3];
            const BakeColour& e = emission_[c * lights_ + l];
            float* out =
                &b_.radiance_[((static_cast<std::size_t>(l) * b_.frames_ + frame) * columns_ + c) * 3];
            out[0] = e.r + v[0];
            out[1] = e.g + v[1];
            out[2] = e.b + v[2];
        }
    }
}

void Baker::light(BakeResult& result) {
    FinalLight final(*this);
    final.run();
    final.countSamples(result);
}

// ------------------------------------------------------------ writing

// The largest byte change a JPEG of this quality makes to the image.
float jpegError(const LightImage& image, int quality) {
    // Decoded as the show decodes it: the same loader, the same rows.
    const LightImage decoded = decodeLightImage(writeLightImage(image, quality), "light image");
    if (decoded.pixels.size() != image.pixels.size()) return 255;
    int worst = 0;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        worst = std::max(worst, std::abs(image.pixels[i] - decoded.pixels[i]));
    }
    return static_cast<float>(worst);
}

void Baker::write(BakeResult& result) {
    report("write", 1, 1, 0.95);
    const std::size_t columns = static_cast<std::size_t>(columns_);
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
    chooseExposure();
    subdivide();
    record();
    BakeResult result;
    light(result);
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

BakeResult bakeSceneSet(const BakeScene& scene, const BakeOptions& options,
                        const BakeProgressFunction& progress) {
    tbb::task_arena arena(options.threads > 0 ? options.threads
                                              : tbb::task_arena::automatic);
    BakeResult result;
    arena.execute([&] { result = Baker(scene, options, progress).run(); });
    return result;
}

}  // namespace zo3

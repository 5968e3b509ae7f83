#include "bake/photo_tracer.h"

#include "bake/bake_limits.h"
#include "bake/direct_light.h"
#include "bake/ray_scene.h"
#include "bake/surface.h"
#include "bake/trace_maths.h"
#include "formats/scene_writer.h"
#include "mesh/lit_mesh.h"
#include "resources/data_error.h"
#include "scene/hierarchy.h"
#include "scene/light_material.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/track.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace zo3 {
namespace {

using namespace trace;

// The automatic tone takes the darkest 2 % of the pixels as black, so the
// shadows of a scene filled with bounced light still read as shadows, and
// exposes what is above it so that the median pixel sits at grey 90 (1 -
// e^-0.107 = 0.101 before the gamma), below mid grey as a photograph of a
// lamp-lit room is, letting lamps and windows burn out; but it keeps nine
// pixels in ten below 1 - e^-3 = 0.95 (grey 249) on the shoulder, and a
// picture mostly black gets its brightest per cent at 1 - e^-1.5 (grey 227).
// The brightest half per cent of what the shoulder gives is stretched to
// white, and an S-curve gives the print its contrast.
constexpr double kBlackQuantile = 0.02;
constexpr float kMedianExposure = 0.107f;
constexpr double kBrightQuantile = 0.9;
constexpr float kBrightExposure = 3.0f;
constexpr double kDarkQuantile = 0.99;
constexpr float kDarkExposure = 1.5f;
constexpr double kWhiteQuantile = 0.995;
// The white point never stretches more than this: a dim, flat picture is
// not made to look like a bright one.
constexpr float kLeastWhite = 0.6f;
// Back faces a camera ray passes through before it gives up (the show
// culls them, so the view goes on behind).
constexpr int kMaxBackFaces = 16;

// The shoulder and the gamma, 0..1, before the white point and the S-curve.
float shoulderValue(float luminance, const PhotoTone& tone) {
    const double x = std::max(0.0, static_cast<double>(luminance - tone.black) * tone.exposure);
    return static_cast<float>(std::pow(1.0 - std::exp(-x), 1 / 2.2));
}

struct Colour {
    float r = 0, g = 0, b = 0;
    Colour& operator+=(const Colour& o) {
        r += o.r;
        g += o.g;
        b += o.b;
        return *this;
    }
};
Colour times(const Colour& a, const Colour& b) { return Colour{a.r * b.r, a.g * b.g, a.b * b.b}; }
Colour scaled(const Colour& a, float s) { return Colour{a.r * s, a.g * s, a.b * s}; }

class Tracer {
public:
    Tracer(const BakeScene& input, const PhotoOptions& options) : input_(input), options_(options) {
        check();
        const std::vector<unsigned char> file = buildSceneFile(input.scene);
        scene_ = parseSceneFile(file, "photo");
        pose();
    }

    Photo run(const PhotoProgress& progress);

private:
    void check() const;
    void pose();
    Colour pixel(int x, int y) const;
    Colour radiance(Vec3 origin, Vec3 direction, int depth, Random& random) const;
    Colour direct(Vec3 x, Vec3 n, Vec3 geometric, Random& random) const;
    int lightCount() const;

    const BakeScene& input_;
    const PhotoOptions& options_;
    std::unique_ptr<Scene> scene_;
    std::unique_ptr<RayScene> rays_;
    std::vector<Matrix> pose_;
    std::vector<std::unique_ptr<LitMesh>> meshes_;  // their corners give the shading normals
    std::unique_ptr<Surfaces> surfaces_;
    std::unique_ptr<DirectLight> light_;
    float epsilon_ = 1e-4f;
    Vec3 eye_, forward_, right_, up_;
    float tanHalf_ = 1;
};

void Tracer::check() const {
    const PhotoOptions& o = options_;
    if (o.width < 1 || o.height < 1 || o.width > 4096 || o.height > 4096) {
        throw DataError("a photo must be 1 to 4096 pixels each way");
    }
    if (!samplesInRange(o.samples)) {
        throw DataError("a photo takes 1 to " + std::to_string(kMostSamples) + " samples a pixel");
    }
    if (!bouncesInRange(o.bounces)) {
        throw DataError("a photo takes 0 to " + std::to_string(kMostBounces) + " bounces");
    }
    if (!(o.fovY > 0 && o.fovY < 180)) throw DataError("a photo's field of view must be above 0 and below 180 degrees");
    if (o.exposure && !(*o.exposure > 0)) throw DataError("a photo's exposure must be above 0");
    if (!(o.contrast >= 0 && o.contrast <= 1)) throw DataError("a photo's contrast must be 0 to 1");
    if (!(o.lightRadius >= 0) || !std::isfinite(o.lightRadius)) {
        throw DataError("a photo's light radius must be 0 or more");
    }
    if (o.threads < 0) throw DataError("a photo takes 0 threads or more");
    const SceneFileSource& scene = input_.scene;
    for (const BakePunctualLight& p : input_.lights) {
        if (p.object < -1 || p.object >= static_cast<int>(scene.objects.size())) {
            throw DataError("light " + p.name + " moves with an object the scene does not have");
        }
    }
    if (scene.cameras.empty() || scene.cameras[0].eyeKeys.empty() ||
        scene.cameras[0].targetKeys.empty()) {
        throw DataError("the scene has no camera to take the photo with");
    }
}

void Tracer::pose() {
    Scene& scene = *scene_;
    for (SceneObject& object : scene.objects) {
        std::copy(std::begin(kIdentityMatrix), std::end(kIdentityMatrix), object.worldMatrix);
    }
    std::vector<HierarchyStep> work;
    updateHierarchy(scene.hierarchyRoot, kIdentityMatrix, options_.sceneTime, work);
    pose_.resize(scene.objects.size());
    for (std::size_t o = 0; o < scene.objects.size(); ++o) {
        std::copy(std::begin(scene.objects[o].worldMatrix), std::end(scene.objects[o].worldMatrix),
                  pose_[o].begin());
    }
    for (const SceneObject& object : scene.objects) meshes_.push_back(buildLitMesh(scene, object));
    surfaces_ = std::make_unique<Surfaces>(input_, scene, meshes_);
    epsilon_ = surfaces_->rayOffset();
    rays_ = std::make_unique<RayScene>(scene);
    rays_->setPose(pose_);
    // One sample of the direct light at each point a path meets: the
    // pixel's many paths average it.
    light_ = std::make_unique<DirectLight>(input_, *surfaces_, *rays_, lightCount(), 1,
                                           options_.lightRadius, 1);
    light_->place(0, pose_);

    // The camera as the show sets it: eye and target at the camera time,
    // +y up, the field of view vertical.
    const SceneCamera& camera = scene.cameras[0];
    float eye[3], target[3];
    evaluateTrack(camera.eyeTrack, options_.cameraTime, &eye[0], &eye[1], &eye[2], nullptr);
    evaluateTrack(camera.targetTrack, options_.cameraTime, &target[0], &target[1], &target[2], nullptr);
    const float s = static_cast<float>(kSceneUnitScale);
    eye_ = times(vec(eye), s);
    forward_ = unit3(minus(times(vec(target), s), eye_));
    right_ = unit3(cross(forward_, Vec3{0, 1, 0}));
    up_ = cross(right_, forward_);
    tanHalf_ = std::tan(options_.fovY * kPi / 360.0f);
}

// Every light the scene gives, all at full strength.
int Tracer::lightCount() const {
    int highest = 0;
    for (const BakePunctualLight& p : input_.lights) highest = std::max(highest, p.light);
    for (const auto& object : surfaces_->faces()) {
        for (const SurfaceFace& f : object) highest = std::max(highest, f.emitter);
    }
    return highest + 1;
}

// Direct light leaving a point towards any viewer, per unit albedo: the
// irradiance over pi from every light, one sample of each.
Colour Tracer::direct(Vec3 x, Vec3 n, Vec3 geometric, Random& random) const {
    thread_local std::vector<float> out;
    out.resize(static_cast<std::size_t>(light_->lights()) * 3);
    const std::uint64_t seed = mix(random.state ^ 0xD1);
    random.next();
    std::uint64_t rays = 0;
    light_->sample(0, x, n, geometric, seed, nullptr, out.data(), nullptr, rays);
    Colour sum;
    for (std::size_t k = 0; k < out.size(); k += 3) sum += Colour{out[k], out[k + 1], out[k + 2]};
    return sum;
}

// Light arriving along a ray. Emission counts only where the camera sees it:
// further down a path the area samples of `direct` have counted it already.
Colour Tracer::radiance(Vec3 origin, Vec3 direction, int depth, Random& random) const {
    float tNear = 0;
    RayHit hit;
    Vec3 geometric;
    for (int pass = 0;; ++pass) {
        hit = rays_->intersect(origin, direction, tNear, std::numeric_limits<float>::infinity());
        if (hit.object < 0) return {};
        geometric = turnDirection(pose_[hit.object], surfaces_->face(hit.object, hit.face).normal);
        if (dot(geometric, direction) < 0) break;
        // A back face: the camera looks through it as the show does; any
        // other ray finds it unlit.
        if (depth > 0 || pass == kMaxBackFaces) return {};
        tNear = hit.distance + epsilon_;
    }
    const SurfaceFace& face = surfaces_->face(hit.object, hit.face);
    const BakeColour a =
        surfaces_->albedo(hit.object, hit.face, surfaces_->pointOn(hit.object, hit.face, hit.u, hit.v));
    const Colour albedo{a.r, a.g, a.b};
    Vec3 shading = turnDirection(pose_[hit.object],
                                 surfaces_->shadingNormalAt(hit.object, hit.face, hit.u, hit.v));
    // Seen from the front, a shading normal bent past the face's own edge
    // would light the face from behind.
    if (!(dot(shading, geometric) > 0)) shading = geometric;
    const Vec3 x = plus(origin, times(direction, hit.distance));
    Colour out;
    if (depth == 0 && face.emitter >= 0) {
        const BakeColour e = surfaces_->emission(face.material, face.emitter);
        out = Colour{e.r, e.g, e.b};
    }
    out += times(albedo, direct(x, shading, geometric, random));
    if (depth < options_.bounces) {
        // A cosine-weighted direction about the shading normal: its weight
        // is the albedo alone.
        const float s = random.next(), u = random.next();
        const Vec3 dir = Hemisphere(shading).cosineDirection(s, u);
        if (dot(dir, geometric) > 0) {
            out += times(albedo,
                         radiance(plus(x, times(geometric, epsilon_)), dir, depth + 1, random));
        }
    }
    return out;
}

Colour Tracer::pixel(int px, int py) const {
    const int samples = options_.samples;
    const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<float>(samples)))));
    const int rows = (samples + columns - 1) / columns;
    const float aspect = static_cast<float>(options_.width) / static_cast<float>(options_.height);
    Colour sum;
    for (int i = 0; i < samples; ++i) {
        Random random{mix(mix(mix(static_cast<std::uint64_t>(py)) ^ static_cast<std::uint64_t>(px)) ^
                          static_cast<std::uint64_t>(i))};
        // Jittered strata across the pixel: the antialiasing.
        const float sx = (static_cast<float>(i % columns) + random.next()) / static_cast<float>(columns);
        const float sy = (static_cast<float>(i / columns) + random.next()) / static_cast<float>(rows);
        const float nx = (2 * (static_cast<float>(px) + sx) / static_cast<float>(options_.width) - 1) *
                         tanHalf_ * aspect;
        const float ny = (1 - 2 * (static_cast<float>(py) + sy) / static_cast<float>(options_.height)) *
                         tanHalf_;
        const Vec3 dir = unit3(plus(forward_, plus(times(right_, nx), times(up_, ny))));
        sum += radiance(eye_, dir, 0, random);
    }
    return scaled(sum, 1.0f / static_cast<float>(samples));
}

Photo Tracer::run(const PhotoProgress& progress) {
    Photo photo;
    photo.width = options_.width;
    photo.height = options_.height;
    photo.luminance.assign(static_cast<std::size_t>(photo.width) * photo.height, 0.0f);
    // Bands of rows, so that progress is reported from this thread.
    const int band = 8;
    for (int first = 0; first < photo.height; first += band) {
        const int last = std::min(photo.height, first + band);
        tbb::parallel_for(first * photo.width, last * photo.width, [&](int i) {
            const Colour c = pixel(i % photo.width, i / photo.width);
            photo.luminance[static_cast<std::size_t>(i)] = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
        });
        if (progress) progress(static_cast<double>(last) / photo.height);
    }
    PhotoTone tone;
    tone.contrast = options_.contrast;
    if (options_.exposure) {
        tone.exposure = *options_.exposure;
    } else {
        std::vector<float> sorted = photo.luminance;
        std::sort(sorted.begin(), sorted.end());
        auto quantile = [](const auto& values, double q) {
            return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
        };
        tone.black = std::max(0.0f, quantile(sorted, kBlackQuantile));
        const float median = quantile(sorted, 0.5) - tone.black;
        const float bright = quantile(sorted, kBrightQuantile) - tone.black;
        const float dark = quantile(sorted, kDarkQuantile) - tone.black;
        tone.exposure = 1.0f;
        if (median > 0) {
            tone.exposure = std::min(kMedianExposure / median, kBrightExposure / bright);
        } else if (dark > 0) {
            tone.exposure = kDarkExposure / dark;
        }
        // The white point from the shoulder's values (sorted luminance
        // gives them sorted, the curve being monotonic).
        PhotoTone shoulder = tone;
        shoulder.white = 1;
        shoulder.contrast = 0;
        const float top = quantile(sorted, kWhiteQuantile);
        tone.white = std::clamp(shoulderValue(top, shoulder), kLeastWhite, 1.0f);
    }
    photo.tone = tone;
    photo.exposure = tone.exposure;
    photo.grey.resize(photo.luminance.size());
    for (std::size_t i = 0; i < photo.luminance.size(); ++i) {
        photo.grey[i] = photoGrey(photo.luminance[i], tone);
    }
    return photo;
}

}  // namespace

std::uint8_t photoGrey(float luminance, const PhotoTone& tone) {
    double v = std::min(1.0, shoulderValue(luminance, tone) / static_cast<double>(tone.white));
    v += tone.contrast * (v * v * (3 - 2 * v) - v);
    return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
}

std::uint8_t photoGrey(float luminance, float exposure) {
    PhotoTone tone;
    tone.exposure = exposure;
    return photoGrey(luminance, tone);
}

Photo tracePhoto(const BakeScene& scene, const PhotoOptions& options, const PhotoProgress& progress) {
    tbb::task_arena arena(options.threads > 0 ? options.threads : tbb::task_arena::automatic);
    Photo photo;
    arena.execute([&] {
        Tracer tracer(scene, options);
        photo = tracer.run(progress);
    });
    return photo;
}

}  // namespace zo3

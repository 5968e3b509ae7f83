#include "bake/direct_light.h"

#include "bake/ray_scene.h"
#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zo3 {

using namespace trace;

float noiseSteps(float value, float sigma, float exposure) {
    return 256.0f / 15.0f * exposure * sigma / (1 + exposure * std::max(value, 0.0f));
}

DirectLight::DirectLight(const BakeScene& input, const Surfaces& surfaces, const RayScene& rays,
                         int lights, int frames, float lightRadius, int samples)
    : input_(input),
      surfaces_(surfaces),
      rays_(rays),
      lights_(lights),
      lightRadius_(lightRadius),
      samples_(samples),
      offset_(surfaces.rayOffset()),
      poses_(static_cast<std::size_t>(frames)),
      posed_(static_cast<std::size_t>(frames)) {}

void DirectLight::place(int frame, const std::vector<Matrix>& matrices) {
    poses_[frame] = matrices;
    const Scene& scene = surfaces_.scene();
    PosedLights& lights = posed_[frame];
    lights.emitters.assign(lights_, {});
    lights.punctual.assign(lights_, {});
    for (std::size_t o = 0; o < scene.objects.size(); ++o) {
        const SceneObject& object = scene.objects[o];
        for (std::size_t f = 0; f < object.faces.size(); ++f) {
            const SurfaceFace& facts = surfaces_.face(static_cast<int>(o), static_cast<int>(f));
            if (facts.emitter < 0 || facts.emitter >= lights_) continue;
            const SceneFace& face = object.faces[f];
            EmitterTriangle t{placeTriangle(matrices[o], face), {}};
            if (!(t.area > 0)) continue;
            t.radiance = surfaces_.emission(facts.material, facts.emitter);
            if (t.radiance.r <= 0 && t.radiance.g <= 0 && t.radiance.b <= 0) continue;
            lights.emitters[facts.emitter].push_back(t);
            anyEmitters_ = true;
        }
    }
    for (const BakePunctualLight& p : input_.lights) {
        if (p.light < 0 || p.light >= lights_) continue;
        lights.punctual[p.light].push_back(
            placePunctual(p, p.object >= 0 ? matrices[p.object] : kIdentityPlacement,
                          p.radius.value_or(lightRadius_)));
    }
}

// What the direct light at one point keeps while it samples: per light, the
// emitters whose front the point is in (only they can light it: sampling
// the others would waste samples) with their areas summed in that order;
// the light of the point lights, which every sample would give alike; and
// the sums of the samples' light per channel, and each sample's brightness
// (its channels together), for the standard error. One sample lights all
// three channels, so that noise changes brightness, never hue.
struct DirectLightWork {
    std::vector<std::vector<std::uint32_t>> facing;
    std::vector<std::vector<float>> facingArea;
    std::vector<SobolPoints> areaPoints;  // per light
    std::vector<SobolPoints> spherePoints;  // per light, over its lamps with a size
    std::vector<char> spheres;  // [light]: whether it has lamps with a size
    std::vector<float> fixed;  // [light][channel]
    std::vector<double> sum;  // [light][channel]
    std::vector<double> sample;  // [light]: the sample being taken
    std::vector<double> brightness;  // [sample][light]
    Vec3 geometric;  // the surface's own normal: nothing comes from below it
};

// The standard error of the mean of n samples' brightness (by sample, then
// light) for light l. With n a power of two the scrambled points of the
// first n are stratified two ways at once, the same for each estimate's
// points: two to each strip of width 2 / n across the first coordinate
// (points i and i + n / 2), and four to each box of a grid of n / 4 boxes.
// The spread within the strips, and within the boxes, each measures the
// error on the safe side, far below that of independent samples where the
// light changes smoothly while a shadow's edge still shows; the smaller is
// kept. Otherwise, as for independent samples.
double meanError(const std::vector<double>& brightness, int lights, int n, int l) {
    if (n < 2) return 0;
    auto y = [&](int i) { return brightness[static_cast<std::size_t>(i) * lights + l]; };
    if ((n & (n - 1)) == 0) {
        const int half = n / 2;
        double pairs = 0;
        for (int i = 0; i < half; ++i) pairs += (y(i) - y(i + half)) * (y(i) - y(i + half));
        const double byStrips = std::sqrt(pairs) / n;
        if (n < 4) return byStrips;
        int bits = 0;
        while ((1 << bits) < n / 4) ++bits;
        const int a = bits / 2, b = bits - a;
        thread_local std::vector<double> sum, sumSquares;
        sum.assign(static_cast<std::size_t>(n / 4), 0.0);
        sumSquares.assign(static_cast<std::size_t>(n / 4), 0.0);
        for (int i = 0; i < n; ++i) {
            const std::uint32_t box = SobolPoints::box(static_cast<std::uint32_t>(i), a, b);
            sum[box] += y(i);
            sumSquares[box] += y(i) * y(i);
        }
        // Each box's squared deviations from its mean, over 3 degrees of
        // freedom; the mean's variance is 4 / n^2 times their sum.
        double squares = 0;
        for (int box = 0; box < n / 4; ++box) {
            squares += std::max(0.0, sumSquares[box] - sum[box] * sum[box] / 4);
        }
        return std::min(byStrips, std::sqrt(4.0 / 3.0 * squares) / n);
    }
    double mean = 0, squares = 0;
    for (int i = 0; i < n; ++i) mean += y(i);
    mean /= n;
    for (int i = 0; i < n; ++i) squares += (y(i) - mean) * (y(i) - mean);
    return std::sqrt(squares / (n - 1) / n);
}

// Whether the standard error of every light of a point is within the goal:
// `sum` holds the n samples' sums per light and channel, `brightness` each
// sample's channels together. A channel's light is base + scale x albedo x
// mean.
bool withinNoise(const NoiseGoal& goal, int lights, int n, const double* sum,
                 const std::vector<double>& brightness, const float* base, float scale) {
    if (n < 2) return false;
    const float albedo[3] = {goal.albedo.r, goal.albedo.g, goal.albedo.b};
    for (int l = 0; l < lights; ++l) {
        const double error = meanError(brightness, lights, n, l);
        const double total = (sum[l * 3] + sum[l * 3 + 1] + sum[l * 3 + 2]) / n;
        for (int c = 0; c < 3; ++c) {
            const double mean = sum[l * 3 + c] / n;
            const double share = total > 0 ? mean / total : 1.0 / 3.0;
            const float value = base[l * 3 + c] + scale * albedo[c] * static_cast<float>(mean);
            const float sigma = scale * albedo[c] * static_cast<float>(error * share);
            if (noiseSteps(value, sigma, goal.exposure) > goal.steps) return false;
        }
    }
    return true;
}

// Irradiance / pi at world point x with unit normal n from every light of
// one frame: out holds lights × 3 values. Returns the samples taken: the
// options' samples, then, with a goal, rounds that double them until every
// light is within the goal's noise or the cap is reached. The rounds a point
// takes depend on its own samples only.
//
// Area lights are sampled twice and the two combined by the balance
// heuristic: by area, which suits distant emitters, and by cosine-weighted
// directions, which catches the near ones that area samples miss (a vertex
// in the corner of a glowing room). Both take Owen-scrambled Sobol points,
// which stay stratified as the rounds add to them.
//
// `noise`, when given, receives the standard error of each value.
int DirectLight::sample(int frame, Vec3 x, Vec3 n, Vec3 g, std::uint64_t seed,
                        const NoiseGoal* goal, float* out, float* noise,
                        std::uint64_t& rays) const {
    const PosedLights& lights = posed_[frame];
    const Vec3 origin = plus(x, times(g, offset_));
    const std::size_t width = static_cast<std::size_t>(lights_) * 3;
    thread_local DirectLightWork work;
    work.geometric = g;
    work.fixed.assign(width, 0.0f);
    work.sum.assign(width, 0.0);
    work.brightness.clear();
    work.sample.resize(lights_);
    work.areaPoints.clear();
    work.spherePoints.clear();
    work.spheres.assign(static_cast<std::size_t>(lights_), 0);
    for (int l = 0; l < lights_; ++l) {
        work.areaPoints.emplace_back(seedOf(seed, 0xA11A, static_cast<std::uint64_t>(l)));
        work.spherePoints.emplace_back(seedOf(seed, 0x5FE7, static_cast<std::uint64_t>(l)));
        // A point light without a size gives every sample the same light:
        // one shadow ray is enough. Lamps with a size are sampled in the
        // loop below, with the emitters.
        for (const PlacedPunctual& p : lights.punctual[l]) {
            if (p.radius > 0) {
                work.spheres[l] = 1;
                continue;
            }
            const BakeColour light = punctualSample(p, origin, n, g, 0, 0, rays);
            work.fixed[l * 3] += light.r;
            work.fixed[l * 3 + 1] += light.g;
            work.fixed[l * 3 + 2] += light.b;
        }
    }
    findFacingEmitters(lights, origin, work);
    const SobolPoints directions(seedOf(seed, 0x4E41, 0));

    thread_local std::vector<float> base;
    if (goal) {
        base.resize(width);
        const float albedo[3] = {goal->albedo.r, goal->albedo.g, goal->albedo.b};
        for (std::size_t k = 0; k < width; ++k) {
            const BakeColour& e = goal->emission[k / 3];
            const float emitted = k % 3 == 0 ? e.r : k % 3 == 1 ? e.g : e.b;
            base[k] = emitted + albedo[k % 3] * work.fixed[k] / kPi;
        }
    }
    const int cap = goal ? goal->cap : samples_;
    int taken = 0;
    for (int round = samples_;; round = std::min(cap, 2 * taken)) {
        for (; taken < round; ++taken) {
            std::fill(work.sample.begin(), work.sample.end(), 0.0);
            const std::uint32_t i = static_cast<std::uint32_t>(taken);
            if (anyEmitters_) emitterByDirection(frame, origin, n, directions, i, work, rays);
            for (int l = 0; l < lights_; ++l) {
                emitterByArea(lights.emitters[l], l, origin, n, i, work, rays);
                if (work.spheres[l]) spheresSample(lights.punctual[l], l, origin, n, i, work, rays);
            }
            work.brightness.insert(work.brightness.end(), work.sample.begin(), work.sample.end());
        }
        if (taken >= cap || !goal ||
            withinNoise(*goal, lights_, taken, work.sum.data(), work.brightness, base.data(),
                        1 / kPi)) {
            break;
        }
    }
    for (int l = 0; l < lights_; ++l) {
        for (int c = 0; c < 3; ++c) {
            out[l * 3 + c] =
                (static_cast<float>(work.sum[l * 3 + c] / taken) + work.fixed[l * 3 + c]) / kPi;
        }
        if (noise) standardErrors(l, work, taken, out, noise);
    }
    return taken;
}

void DirectLight::findFacingEmitters(const PosedLights& lights, Vec3 origin,
                               DirectLightWork& work) const {
    work.facing.resize(lights_);
    work.facingArea.resize(lights_);
    for (int l = 0; l < lights_; ++l) {
        work.facing[l].clear();
        work.facingArea[l].clear();
        float area = 0;
        const auto& emitters = lights.emitters[l];
        for (std::size_t k = 0; k < emitters.size(); ++k) {
            if (!(dot(emitters[k].normal, minus(origin, emitters[k].a)) > 0)) continue;
            area += emitters[k].area;
            work.facing[l].push_back(static_cast<std::uint32_t>(k));
            work.facingArea[l].push_back(area);
        }
    }
}

// Sample i of the emitters met by cosine-weighted directions over the
// hemisphere, weighted against the area sampling of the same emitter; added
// to the work's sums for the emitter's light.
void DirectLight::emitterByDirection(int frame, Vec3 origin, Vec3 n, const SobolPoints& points,
                               std::uint32_t i, DirectLightWork& work, std::uint64_t& rays) const {
    float s, u;
    points.point(i, s, u);
    const Vec3 dir = Hemisphere(n).cosineDirection(s, u);
    ++rays;
    const RayHit hit = rays_.intersect(origin, dir, 0, std::numeric_limits<float>::infinity());
    if (hit.object < 0) return;
    const SurfaceFace& face = surfaces_.face(hit.object, hit.face);
    if (face.emitter < 0 || face.emitter >= lights_) return;
    const auto& cumulative = work.facingArea[face.emitter];
    if (cumulative.empty()) return;
    const BakeColour radiance = surfaces_.emission(face.material, face.emitter);
    const Vec3 faceNormal = turnDirection(poses_[frame][hit.object], face.normal);
    const float cy = -dot(faceNormal, dir);
    const float cx = dot(n, dir);
    if (cy <= 0 || cx <= 0 || dot(work.geometric, dir) <= 0) return;
    const float byArea = hit.distance * hit.distance / (cy * cumulative.back());
    const float byDirection = cx / kPi;
    const double w = byDirection / (byArea + byDirection) * kPi;
    double* e = &work.sum[face.emitter * 3];
    e[0] += radiance.r * w;
    e[1] += radiance.g * w;
    e[2] += radiance.b * w;
    work.sample[face.emitter] += (radiance.r + radiance.g + radiance.b) * w;
}

// One sample of a point or spot light at point (u, v) of the unit square,
// with its shadow ray: an estimate of the irradiance it gives the point at
// origin with unit normal n. A point light (radius 0) gives the same for any
// (u, v); a sphere's samples spread over the solid angle it fills, so
// that its shadows have a penumbra.
BakeColour DirectLight::punctualSample(const PlacedPunctual& p, Vec3 origin, Vec3 n, Vec3 g,
                                       float u, float v, std::uint64_t& rays) const {
    const PunctualDirection toLight = punctualDirection(p, origin, u, v);
    if (!(toLight.weight > 0)) return {};
    const float c = dot(n, toLight.direction);
    if (c <= 0 || dot(g, toLight.direction) <= 0) return {};
    float attenuation = 1;
    if (p.spot) {
        // The cone is measured from the light's centre.
        attenuation = spotFalloff(p.direction, unit3(minus(p.position, origin)), p.cosInner,
                                  p.cosOuter);
        if (attenuation <= 0) return {};
    }
    if (toLight.distance > 0) {
        ++rays;
        if (rays_.occluded(origin, toLight.direction, 0, toLight.distance)) return {};
    }
    const float k = c * attenuation * toLight.weight;
    return BakeColour{p.intensity.r * k, p.intensity.g * k, p.intensity.b * k};
}

// Sample i of light l's lamps with a size, at point i of the light's own
// scrambled sequence; added to the work's sums like an emitter's sample.
void DirectLight::spheresSample(const std::vector<PlacedPunctual>& punctual, int l, Vec3 origin, Vec3 n,
                          std::uint32_t i, DirectLightWork& work, std::uint64_t& rays) const {
    float u, v;
    work.spherePoints[l].point(i, u, v);
    double* e = &work.sum[l * 3];
    for (const PlacedPunctual& p : punctual) {
        if (!(p.radius > 0)) continue;
        const BakeColour light = punctualSample(p, origin, n, work.geometric, u, v, rays);
        e[0] += light.r;
        e[1] += light.g;
        e[2] += light.b;
        work.sample[l] += static_cast<double>(light.r) + light.g + light.b;
    }
}

// Sample i of the facing emitters of light l by area, with its shadow ray,
// weighted against the direction sampling; added to the work's sums.
void DirectLight::emitterByArea(const std::vector<EmitterTriangle>& emitters, int l, Vec3 origin,
                          Vec3 n, std::uint32_t i, DirectLightWork& work,
                          std::uint64_t& rays) const {
    const auto& front = work.facing[l];
    if (front.empty()) return;
    const auto& cumulative = work.facingArea[l];
    const float total = cumulative.back();
    // The first coordinate picks the emitter by area and how far across it
    // the point lies, the second how far along.
    float s, t;
    work.areaPoints[l].point(i, s, t);
    const float at = s * total;
    std::size_t k = static_cast<std::size_t>(
        std::upper_bound(cumulative.begin(), cumulative.end(), at) - cumulative.begin());
    k = std::min(k, front.size() - 1);
    const EmitterTriangle& tri = emitters[front[k]];
    const float start = k == 0 ? 0.0f : cumulative[k - 1];
    const float within = std::clamp((at - start) / tri.area, 0.0f, 1.0f);
    const float su = std::sqrt(within);
    const Vec3 y = plus(tri.a, plus(times(tri.e1, su * (1 - t)), times(tri.e2, su * t)));
    const Vec3 d = minus(y, origin);
    const float r2 = dot(d, d);
    if (!(r2 > 1e-12f)) return;
    const float r = std::sqrt(r2);
    const Vec3 dir = times(d, 1.0f / r);
    const float cx = dot(n, dir);
    const float cy = -dot(tri.normal, dir);
    if (cx <= 0 || cy <= 0 || dot(work.geometric, dir) <= 0) return;
    ++rays;
    if (rays_.occluded(origin, dir, 0, r * (1 - 1e-4f) - offset_)) return;
    const float byArea = r2 / (cy * total);
    const float byDirection = cx / kPi;
    const double g = cx * cy / r2 * total * (byArea / (byArea + byDirection));
    double* e = &work.sum[l * 3];
    e[0] += tri.radiance.r * g;
    e[1] += tri.radiance.g * g;
    e[2] += tri.radiance.b * g;
    work.sample[l] += (tri.radiance.r + tri.radiance.g + tri.radiance.b) * g;
}

// The standard error of light l's values in out, from the spread of the n
// samples' brightness, shared out over the channels.
void DirectLight::standardErrors(int l, const DirectLightWork& work, int n, const float* out,
                           float* noise) const {
    const double error = meanError(work.brightness, lights_, n, l);
    const double total = static_cast<double>(out[l * 3]) + out[l * 3 + 1] + out[l * 3 + 2];
    for (int c = 0; c < 3; ++c) {
        noise[l * 3 + c] = total > 0 ? static_cast<float>(error / kPi * out[l * 3 + c] / total) : 0.0f;
    }
}

}  // namespace zo3

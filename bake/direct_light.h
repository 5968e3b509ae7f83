// The direct light at a surface point, one function for the light baker and
// the photo tracer (as pbrt-v4's integrators hand it to SampleLd): every
// light's emitting faces with their areas and its point and spot lamps with
// their sizes, placed at each frame's pose; area lights sampled by area and
// by cosine-weighted directions and the two combined by the balance
// heuristic, lamps with a size sampled over the solid angle they fill, all
// with Owen-scrambled Sobol points that stay stratified as a point doubles
// its samples.
#pragma once

#include "bake/baker.h"
#include "bake/surface.h"
#include "bake/trace_maths.h"
#include "mesh/vec.h"

#include <cstdint>
#include <vector>

namespace zo3 {

class RayScene;

// Byte steps that a value's sampling noise could make at an exposure:
// differences that the noise could make do not count.
float noiseSteps(float value, float sigma, float exposure);

// When a point may stop sampling: the colour it reflects with, what it
// emits (per light), the exposure, the standard error in byte steps to get
// under, and the most samples it may take.
struct NoiseGoal {
    BakeColour albedo;
    const BakeColour* emission = nullptr;
    float exposure = 1;
    float steps = 0;
    int cap = 0;
};

// The standard error of the mean of n samples' brightness for light l
// (`brightness` by sample, then light), from the spread within the strata
// of the scrambled points when n is a power of two.
double meanError(const std::vector<double>& brightness, int lights, int n, int l);

// Whether the standard error of every light of a point is within the goal:
// `sum` holds the n samples' sums per light and channel, `brightness` each
// sample's channels together. A channel's light is base + scale x albedo x
// mean.
bool withinNoise(const NoiseGoal& goal, int lights, int n, const double* sum,
                 const std::vector<double>& brightness, const float* base, float scale);

struct EmitterTriangle : trace::PlacedTriangle {
    BakeColour radiance;
};

// The lights of one frame, placed in the world.
struct PosedLights {
    std::vector<std::vector<EmitterTriangle>> emitters;  // per light
    std::vector<std::vector<trace::PlacedPunctual>> punctual;  // per light
};

struct DirectLightWork;

class DirectLight {
public:
    // `lights`: how many lights there are (emitters and lamps of higher
    // numbers give nothing); `lightRadius`: the size of lamps that give none
    // (file units); `samples`: the first round of samples at a point. The
    // rays must be posed at a frame before sampling it.
    DirectLight(const BakeScene& input, const Surfaces& surfaces, const RayScene& rays, int lights,
                int frames, float lightRadius, int samples);

    // Places the lights of a frame by the objects' world matrices (scene order).
    void place(int frame, const std::vector<trace::Matrix>& matrices);

    // Irradiance / pi at world point x with unit shading normal n and unit
    // geometric normal g from every light of one frame: out holds lights × 3
    // values. Rays leave from just above the surface (along g) and light
    // from below it counts for nothing. Returns the samples taken: the first
    // round, then, with a goal, rounds that double them until every light is
    // within the goal's noise or the cap is reached. The rounds a point takes
    // depend on its own samples only. `noise`, when given, receives the
    // standard error of each value.
    int sample(int frame, Vec3 x, Vec3 n, Vec3 g, std::uint64_t seed, const NoiseGoal* goal,
               float* out, float* noise, std::uint64_t& rays) const;

    int lights() const { return lights_; }

private:
    void findFacingEmitters(const PosedLights& lights, Vec3 origin, DirectLightWork& work) const;
    void emitterByDirection(int frame, Vec3 origin, Vec3 n, const trace::SobolPoints& points,
                            std::uint32_t i, DirectLightWork& work, std::uint64_t& rays) const;
    BakeColour punctualSample(const trace::PlacedPunctual& p, Vec3 origin, Vec3 n, Vec3 g, float u,
                              float v, std::uint64_t& rays) const;
    void spheresSample(const std::vector<trace::PlacedPunctual>& punctual, int l, Vec3 origin,
                       Vec3 n, std::uint32_t i, DirectLightWork& work, std::uint64_t& rays) const;
    void emitterByArea(const std::vector<EmitterTriangle>& emitters, int l, Vec3 origin, Vec3 n,
                       std::uint32_t i, DirectLightWork& work, std::uint64_t& rays) const;
    void standardErrors(int l, const DirectLightWork& work, int n, const float* out,
                        float* noise) const;

    const BakeScene& input_;
    const Surfaces& surfaces_;
    const RayScene& rays_;
    const int lights_;
    const float lightRadius_;
    const int samples_;
    const float offset_;
    std::vector<std::vector<trace::Matrix>> poses_;  // per frame, per object
    std::vector<PosedLights> posed_;  // per frame
    bool anyEmitters_ = false;
};

}  // namespace zo3

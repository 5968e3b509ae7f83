// Greyscale photographs of a scene, path traced per pixel with the baker's
// ray caster, surfaces and direct light: the camera's view at one moment,
// lit by the scene's emitting faces and its lamps (soft shadows from the
// emitters' areas and the lamps' sizes), the vertex colours and shading
// normals the bake takes, plus bounced light, antialiased by jittered
// samples inside each pixel. Same inputs give
// the same bytes for any number of threads. Failures throw DataError.
#pragma once

#include "bake/baker.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zo3 {

// The version of the traced output. Bump it whenever the pictures the tracer
// makes for the same scene and options change, so that caches keyed by it
// are made again.
inline constexpr int kPhotoTracerVersion = 3;

struct PhotoOptions {
    int width = 256;
    int height = 192;
    float cameraTime = 0;  // camera 0's track time (the show's camera time)
    float sceneTime = 0;  // the objects' track time
    float fovY = 75;  // degrees, as the show draws
    int samples = 64;  // paths per pixel
    int bounces = 2;  // diffuse bounces after the first hit
    // Chosen from the picture when absent, with its black and white points;
    // a given exposure keeps black at 0 and white at the shoulder's top.
    std::optional<float> exposure;
    float contrast = 0.5f;  // the print's S-curve: 0 none, 1 a full smoothstep
    // Lamps without a radius of their own are spheres of this radius (file
    // units), as the bake's are, so photographs and bakes share their
    // shadows' penumbrae.
    float lightRadius = 50;
    int threads = 0;  // 0: every core
};

// How luminance is shown as grey: the exposure after the black point is
// taken off, a soft shoulder (1 - e^-x) and the display's gamma, the white
// point (the shoulder's value, 0..1 after the gamma, shown as 255) and an
// S-curve for the print's contrast.
struct PhotoTone {
    float exposure = 1;
    float black = 0;  // luminance shown as black
    float white = 1;
    float contrast = 0;
};

struct Photo {
    int width = 0;
    int height = 0;
    std::vector<float> luminance;  // per pixel, rows top first, before exposure
    std::vector<std::uint8_t> grey;  // the picture, rows top first
    float exposure = 1;
    PhotoTone tone;  // how grey was made from luminance (its exposure is `exposure`)
};

// Called after each finished row band with the fraction of rows done.
using PhotoProgress = std::function<void(double fraction)>;

Photo tracePhoto(const BakeScene& scene, const PhotoOptions& options,
                 const PhotoProgress& progress = {});

// The grey byte a luminance is shown as under a tone.
std::uint8_t photoGrey(float luminance, const PhotoTone& tone);
// The same with the exposure alone: no black point, no stretch, no S-curve.
std::uint8_t photoGrey(float luminance, float exposure);

}  // namespace zo3

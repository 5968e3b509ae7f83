// Greyscale photographs of a scene, ray traced per pixel with the baker's ray
// caster: the camera's view at one moment, lit by the scene's emitting faces
// and punctual lights (soft shadows from the emitters' areas) plus bounced
// light, antialiased by jittered samples inside each pixel. Same inputs give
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
inline constexpr int kPhotoTracerVersion = 1;

struct PhotoOptions {
    int width = 256;
    int height = 192;
    float cameraTime = 0;  // camera 0's track time (the show's camera time)
    float sceneTime = 0;  // the objects' track time
    float fovY = 75;  // degrees, as the show draws
    int samples = 64;  // paths per pixel
    int bounces = 2;  // diffuse bounces after the first hit
    std::optional<float> exposure;  // chosen from the picture when absent
    int threads = 0;  // 0: every core
};

struct Photo {
    int width = 0;
    int height = 0;
    std::vector<float> luminance;  // per pixel, rows top first, before exposure
    std::vector<std::uint8_t> grey;  // the picture, rows top first
    float exposure = 1;
};

// Called after each finished row band with the fraction of rows done.
using PhotoProgress = std::function<void(double fraction)>;

Photo tracePhoto(const BakeScene& scene, const PhotoOptions& options,
                 const PhotoProgress& progress = {});

// The grey byte a luminance is shown as under an exposure: a soft shoulder
// (1 - e^-x) and the display's gamma.
std::uint8_t photoGrey(float luminance, float exposure);

}  // namespace zo3

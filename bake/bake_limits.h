// The ranges a bake's and a photograph's settings take, wherever they are
// given (the command line, the content manifest, the options themselves),
// so that each is checked against the same bounds.
#pragma once

namespace zo3 {

// The exposures a bake takes: beyond them a light level becomes infinity or
// vanishes in the light image.
constexpr double kMinExposure = 1e-6;
constexpr double kMaxExposure = 1e12;
// As the messages state it.
constexpr const char* kExposureRange = "from 1e-6 to 1e12";

inline bool exposureInRange(double exposure) {
    return exposure >= kMinExposure && exposure <= kMaxExposure;
}

// Samples: a bake's first round at a vertex, a photograph's paths a pixel.
constexpr int kMostSamples = 65536;
// Bounces of the light, for bakes and photographs alike.
constexpr int kMostBounces = 100;
// The light image is a JPEG: libjpeg takes at most 65,500 pixels either way,
// so a bake has at most this many lit vertices, and lights x frames.
constexpr int kMaxLightImageSide = 65500;

inline bool samplesInRange(long long samples) { return samples >= 1 && samples <= kMostSamples; }
inline bool bouncesInRange(long long bounces) { return bounces >= 0 && bounces <= kMostBounces; }

}  // namespace zo3

// The exposures a bake takes, from the command line or the manifest: beyond
// them a light level becomes infinity or vanishes in the light image.
#pragma once

namespace zo3 {

constexpr double kMinExposure = 1e-6;
constexpr double kMaxExposure = 1e12;
// As the messages state it.
constexpr const char* kExposureRange = "from 1e-6 to 1e12";

inline bool exposureInRange(double exposure) {
    return exposure >= kMinExposure && exposure <= kMaxExposure;
}

}  // namespace zo3

// Checking a glTF once, after it is read (gltf/gltf_document.h) and before
// any stage uses it: every accessor lies inside its buffer view and every
// view inside its buffer, with a byteStride glTF allows; the numbers of the
// cameras, materials and lights are in their ranges, so that none reaches
// the bake as an infinity. (JSON holds no infinities: the parser refuses a
// number beyond the double range. The accessors' numbers are checked where
// they are read.)
#pragma once

#include <cstddef>
#include <string>

namespace tinygltf {
class Model;
struct Material;
}  // namespace tinygltf

namespace zo3 {

// The largest emissive strength, emissive colour component and light
// intensity: far beyond any scene's (a Blender neon tube's strength is tens)
// but finite all through the bake.
inline constexpr double kMaxEmissiveStrength = 1e6;
inline constexpr double kMaxLightIntensity = 1e9;
// Elements an accessor without a buffer view (all zeros) may have.
inline constexpr std::size_t kMaxViewlessElements = 1 << 24;

// Throws DataError "PATH: what is wrong", naming the item and its field.
void validateGltf(const tinygltf::Model& model, const std::string& path);

// KHR_materials_emissive_strength's factor on the emissive colour; 1 without it.
double emissiveStrength(const tinygltf::Material& material);

}  // namespace zo3

// Which materials give light. A face whose material name holds "LIGHT" or
// "SVETLO" emits, and the number after the marker names the light it belongs
// to (0 when none follows). The lit mesh orders its faces by this rule, the
// importer keeps the marker in the names it shortens, the baker and the
// photo tracer light the scene with it: one rule, so they cannot disagree.
#pragma once

#include <string_view>

namespace zo3 {

// Light l of a material name; -1 for a material that emits no light.
int emitterLight(std::string_view materialName);

inline bool isLightMaterial(std::string_view materialName) {
    return emitterLight(materialName) >= 0;
}

}  // namespace zo3

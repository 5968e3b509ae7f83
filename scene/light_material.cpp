#include "scene/light_material.h"

namespace zo3 {

int emitterLight(std::string_view name) {
    for (const std::string_view marker : {std::string_view("LIGHT"), std::string_view("SVETLO")}) {
        const std::size_t at = name.find(marker);
        if (at == std::string_view::npos) continue;
        // Digits after the marker, bounded so that a long run cannot overflow.
        int value = 0;
        for (std::size_t i = at + marker.size();
             i < name.size() && name[i] >= '0' && name[i] <= '9' && value < 1000; ++i) {
            value = value * 10 + (name[i] - '0');
        }
        return value;
    }
    return -1;
}

}  // namespace zo3

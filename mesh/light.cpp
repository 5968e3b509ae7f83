#include "mesh/light.h"

#include "mesh/lit_mesh.h"
#include "mesh/prepared_draw.h"
#include "mesh/scene_set.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace zo3 {
namespace {

// 1/255 as the single-precision constant that the compression multiplies by.
constexpr float kInverse255 = 0.003921568859368563f;
constexpr float kInverse256 = 0.00390625f;

struct DecodeTable {
    float entries[kLightDecodeTableSize];
    DecodeTable() {
        for (int i = 0; i < kLightDecodeTableSize; ++i) {
            entries[i] = static_cast<float>(std::exp(i * (15.0 / 65536.0)) - 1.0);
        }
    }
};

// Weights outside 0..1 would reach past the table: clamp instead.
inline int tableIndex(float scaled) {
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= static_cast<float>(kLightDecodeTableSize - 1)) return kLightDecodeTableSize - 1;
    return static_cast<int>(scaled);
}

}  // namespace

const float* lightDecodeTable() {
    static const DecodeTable table;
    return table.entries;
}

LightFramePosition lightFramePosition(float position, int framesPerLight) {
    const double frames = framesPerLight;
    float p = static_cast<float>(
        std::fmod(std::fmod(static_cast<double>(position), frames) + frames, frames));
    // An infinite or undefined position has no frame: show frame 0.
    if (std::isnan(p)) p = 0.0f;
    const float whole = std::floor(p);
    LightFramePosition result;
    result.frame0 = static_cast<int>(whole) % framesPerLight;
    result.frame1 = (result.frame0 + 1) % framesPerLight;
    result.blend = p - whole;
    return result;
}

void evaluateLight(const SceneSlot& active, const float* intensities, float position) {
    const float* table = lightDecodeTable();
    const int frames = active.framesPerLight;
    const int lights = active.lightCount;
    if (frames <= 0 || lights <= 0 || lights > kMaxLights || active.lightImage == nullptr) return;

    const LightFramePosition at = lightFramePosition(position, frames);
    const float t = at.blend;
    // Buffer rows run bottom-up: light l, frame f is row l * F + (F - 1 - f).
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(active.litVertexCount);
    const std::uint8_t* rows0[kMaxLights];
    const std::uint8_t* rows1[kMaxLights];
    float weights[kMaxLights];
    for (int l = 0; l < lights; ++l) {
        rows0[l] = active.lightImage +
                   static_cast<std::size_t>(l * frames + (frames - 1 - at.frame0)) * rowBytes;
        rows1[l] = active.lightImage +
                   static_cast<std::size_t>(l * frames + (frames - 1 - at.frame1)) * rowBytes;
        weights[l] = intensities[l];
    }

    // The prepared arrays of the set take the same colours, straight into
    // the vertices that draw them.
    PreparedDraw* prepared = active.prepared;
    if (prepared != nullptr &&
        prepared->columnStart.size() != static_cast<std::size_t>(active.litVertexCount) + 1) {
        prepared = nullptr;
    }
    // Weights from 0 to 1 on blended bytes (0 to 255) index inside the table.
    bool weightsInRange = true;
    for (int l = 0; l < lights; ++l) {
        if (!(weights[l] >= 0.0f && weights[l] <= 1.0f)) weightsInRange = false;
    }
    // One copy of the loop per case, so that the common one does not clamp.
    auto evaluateColumns = [&](auto inRange) {
        for (int v = 0; v < active.litVertexCount; ++v) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            const std::size_t column = 3 * static_cast<std::size_t>(v);
            for (int l = 0; l < lights; ++l) {
                const std::uint8_t* p0 = rows0[l] + column;
                const std::uint8_t* p1 = rows1[l] + column;
                const float w = weights[l];
                for (int c = 0; c < 3; ++c) {
                    const float x0 = p0[c];
                    const float x = x0 + t * (static_cast<float>(p1[c]) - x0);
                    const float scaled = w * x * 256.0f;
                    if constexpr (decltype(inRange)::value) {
                        sum[c] += table[static_cast<int>(scaled)];
                    } else {
                        sum[c] += table[tableIndex(scaled)];
                    }
                }
            }
            // Too bright: scale all three down so that the largest becomes 255
            // and the hue stays.
            float largest = sum[0];
            if (sum[1] > largest) largest = sum[1];
            if (sum[2] > largest) largest = sum[2];
            const float s = largest * kInverse255;
            if (s > 1.0f) {
                sum[0] /= s;
                sum[1] /= s;
                sum[2] /= s;
            }
            LitVertex& vertex = *active.litVertexTable[v];
            vertex.r = sum[0] * kInverse256;
            vertex.g = sum[1] * kInverse256;
            vertex.b = sum[2] * kInverse256;
            if (prepared != nullptr) setPreparedColour(*prepared, v, vertex.r, vertex.g, vertex.b);
        }
    };
    if (weightsInRange) {
        evaluateColumns(std::true_type{});
    } else {
        evaluateColumns(std::false_type{});
    }
}

}  // namespace zo3

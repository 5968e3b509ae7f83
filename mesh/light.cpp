#include "mesh/light.h"

#include "mesh/light_helper.h"
#include "mesh/lit_mesh.h"
#include "mesh/prepared_draw.h"
#include "mesh/scene_set.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <exception>
#include <thread>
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

// What one evaluation reads: the decode table, the two frames' rows and the
// weight of every light, the blend between the frames, where colours go.
struct LightPass {
    const float* table = nullptr;
    const std::uint8_t* rows0[kMaxLights] = {};
    const std::uint8_t* rows1[kMaxLights] = {};
    float weights[kMaxLights] = {};
    int lights = 0;
    float t = 0;
    LitVertex* const* litVertexTable = nullptr;
    PreparedDraw* prepared = nullptr;
};

// The colours of columns [begin, end). One copy per case, so that the common
// one does not clamp. With kLastOnly, a record listed in several columns
// takes its colour only from its last one (which the prepared arrays know),
// so that columns evaluated on two threads never write one record twice.
template <bool kInRange, bool kLastOnly>
void evaluateColumns(const LightPass& shared, int begin, int end) {
    const LightPass pass = shared;  // a local copy: the stores below cannot touch it
    // The level of one channel's blended, weighted byte.
    auto level = [&pass](std::uint8_t byte0, std::uint8_t byte1, float w) {
        const float x0 = byte0;
        const float x = x0 + pass.t * (static_cast<float>(byte1) - x0);
        const float scaled = w * x * 256.0f;
        if constexpr (kInRange) {
            return pass.table[static_cast<int>(scaled)];
        } else {
            return pass.table[tableIndex(scaled)];
        }
    };
    for (int v = begin; v < end; ++v) {
        // Three sums in three variables: they stay in registers.
        float red = 0.0f;
        float green = 0.0f;
        float blue = 0.0f;
        const std::size_t column = 3 * static_cast<std::size_t>(v);
        for (int l = 0; l < pass.lights; ++l) {
            const std::uint8_t* p0 = pass.rows0[l] + column;
            const std::uint8_t* p1 = pass.rows1[l] + column;
            const float w = pass.weights[l];
            red += level(p0[0], p1[0], w);
            green += level(p0[1], p1[1], w);
            blue += level(p0[2], p1[2], w);
        }
        float sum[3] = {red, green, blue};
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
        const float r = sum[0] * kInverse256;
        const float g = sum[1] * kInverse256;
        const float b = sum[2] * kInverse256;
        LitVertex& vertex = *pass.litVertexTable[v];
        if (!kLastOnly || vertex.column == static_cast<std::uint32_t>(v)) {
            vertex.r = r;
            vertex.g = g;
            vertex.b = b;
        }
        if (pass.prepared != nullptr) setPreparedColour(*pass.prepared, v, r, g, b);
    }
}

// Below this many vertex-light evaluations one thread is quicker than two.
constexpr long kSplitEvaluations = 32768;

std::atomic<std::uint64_t> splitCount{0};

// The helper, or none where a second thread does not pay (one processor,
// unless the split is forced, or splitting turned off), cannot be made, or
// does not exist (in a child forked from the process that made it). It lasts
// as long as the process and is never joined: the process (or a child forked
// from it) may end at any moment, and a helper waiting for work holds nothing.
LightHelper* lightHelper() {
    const LightSplit mode = lightSplit();
    if (mode == LightSplit::Never) return nullptr;
    static const bool severalCores = std::thread::hardware_concurrency() >= 2;
    if (mode == LightSplit::WhenCoresAllow && !severalCores) return nullptr;
    static LightHelper* const helper = []() -> LightHelper* {
        try {
            return new LightHelper();
        } catch (const std::exception&) {  // no thread or no memory for one
            return nullptr;
        }
    }();
    return helper != nullptr && helper->runsInThisProcess() ? helper : nullptr;
}

}  // namespace

LightSplit& lightSplit() {
    static LightSplit mode = LightSplit::WhenCoresAllow;
    return mode;
}

std::uint64_t lightSplitCount() { return splitCount.load(std::memory_order_relaxed); }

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
    const int frames = active.framesPerLight;
    const int lights = active.lightCount;
    if (frames <= 0 || lights <= 0 || lights > kMaxLights || active.lightImage == nullptr) return;

    const LightFramePosition at = lightFramePosition(position, frames);
    LightPass pass;
    pass.table = lightDecodeTable();
    pass.lights = lights;
    pass.t = at.blend;
    pass.litVertexTable = active.litVertexTable;
    // Buffer rows run bottom-up: light l, frame f is row l * F + (F - 1 - f).
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(active.litVertexCount);
    for (int l = 0; l < lights; ++l) {
        pass.rows0[l] = active.lightImage +
                        static_cast<std::size_t>(l * frames + (frames - 1 - at.frame0)) * rowBytes;
        pass.rows1[l] = active.lightImage +
                        static_cast<std::size_t>(l * frames + (frames - 1 - at.frame1)) * rowBytes;
        pass.weights[l] = intensities[l];
    }

    // The prepared arrays of the set take the same colours, straight into
    // the vertices that draw them.
    pass.prepared = active.prepared;
    if (pass.prepared != nullptr &&
        pass.prepared->columnStart.size() != static_cast<std::size_t>(active.litVertexCount) + 1) {
        pass.prepared = nullptr;
    }
    // Weights from 0 to 1 on blended bytes (0 to 255) index inside the table.
    bool weightsInRange = true;
    for (int l = 0; l < lights; ++l) {
        if (!(pass.weights[l] >= 0.0f && pass.weights[l] <= 1.0f)) weightsInRange = false;
    }
    auto evaluateRange = [&pass, weightsInRange](auto lastOnly, int begin, int end) {
        constexpr bool kLastOnly = decltype(lastOnly)::value;
        if (weightsInRange) {
            evaluateColumns<true, kLastOnly>(pass, begin, end);
        } else {
            evaluateColumns<false, kLastOnly>(pass, begin, end);
        }
    };
    const int count = active.litVertexCount;
    // A large set with prepared arrays (which know each record's last
    // column) is split in two: the later columns on the helper thread.
    LightHelper* helper = pass.prepared != nullptr &&
                                  static_cast<long>(count) * lights >= kSplitEvaluations
                              ? lightHelper()
                              : nullptr;
    const int half = count / 2;
    auto later = [&] { evaluateRange(std::true_type{}, half, count); };
    const std::uint64_t ticket = helper != nullptr ? helper->tryStart(later) : 0;
    if (ticket == 0) {
        evaluateRange(std::false_type{}, 0, count);
        return;
    }
    evaluateRange(std::true_type{}, 0, half);
    helper->wait(ticket);
    splitCount.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace zo3

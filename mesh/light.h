// Light evaluation: every frame the precomputed, log-encoded light samples of
// the active scene set become the colours of its lit vertices, blended
// between two light-animation frames and weighted per light.
#pragma once

#include <cstdint>

namespace zo3 {

struct SceneSlot;

constexpr int kLightDecodeTableSize = 65536;

// Entry i is exp(i * 15 / 65536) - 1, so entry b * 256 is the level that a
// sample byte b stands for; the entries between serve blended and weighted
// bytes. Built on first use and kept for the run.
const float* lightDecodeTable();

// Where a light-frame position falls in an animation of `framesPerLight`
// frames: the two frames to blend and the blend factor. Positions wrap, so
// the last frame blends into frame 0.
struct LightFramePosition {
    int frame0 = 0;
    int frame1 = 0;
    float blend = 0;
};
LightFramePosition lightFramePosition(float position, int framesPerLight);

// Writes the colour of every entry of the set's litVertexTable for the
// light-frame `position`, light l weighted by intensities[l]. Allocates
// nothing (but a helper thread, once, at the first large set: a set with
// prepared arrays and many columns is evaluated half on the calling thread,
// half on the helper when it is free, with the same colours).
void evaluateLight(const SceneSlot& set, const float* intensities, float position);

// Whether large sets are split across two threads: never, on a machine with
// more than one processor (the start), or always (tests that must see the
// split happen on any machine).
enum class LightSplit { Never, WhenCoresAllow, Always };
LightSplit& lightSplit();

// How many evaluations have had their later half done on the helper thread.
std::uint64_t lightSplitCount();

}  // namespace zo3

// The show's timeline: the music position picks the scene state, marks the
// (order, row) cells it has seen, fires the row events of the first scene and
// the states' entry actions, and advances the five fade ramps that drive the
// lights and the pictures. Pure values: nothing here draws.
#pragma once

#include "timeline/content_names.h"

#include <array>
#include <cstdint>

namespace zo3 {

struct FadeRamp {
    int direction = 0;  // +1 rising, -1 falling, 0 holding
    float startTime = 0;
    float startValue = 0;
    float value = 0;
};

constexpr int kRampCount = 5;
constexpr int kVisitedCellCount = 8192;

struct TimelineState {
    std::uint8_t sceneState = 0;
    // Indexed by order * 128 + row: 0 not seen, 1 seen, 2 seen and handled.
    std::array<std::uint8_t, kVisitedCellCount> visitedCells{};
    std::array<FadeRamp, kRampCount> ramps{};
    std::array<bool, kRampCount> stateEntered{};
    float logoStartTime = -1;
    float finaleStarted = -1;  // a flag kept as a float: 1 once the last photograph starts
    std::array<float, kRampCount> lightLevels{};
};

// The values of one frame, after the timeline has run.
struct TimelineFrame {
    bool ended = false;  // order 18 reached: nothing is drawn
    int order = 0;
    int row = 0;
    float t = 0;
};

// Runs the timeline for one frame at music position `position` (order * 256
// + row) and show time t.
TimelineFrame advanceTimeline(TimelineState& state, int position, float t);

// Advances the five ramps to time t at `rate` per second and derives the
// light levels from them.
void updateRamps(TimelineState& state, float t, float rate);

// The scene state an order maps to, or -1 for order 18 (the end), or the
// current state for orders outside the table.
int stateForOrder(int order, int currentState);

}  // namespace zo3

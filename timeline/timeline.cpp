/*
 * Advances the show's state from the music position and the time. advanceTimeline picks the scene
 * state from the order, starts ramps on a state's first frame and at particular rows, recomputes
 * all ramps through updateRamps and then overrides some light levels. That sequence matters:
 * updateRamps rewrites every light level, so a state's own levels must be set after it. Each ramp
 * is worked out from its start rather than step by step, so frame rate doesn't affect it.
 */
#include "timeline/timeline.h"

namespace zo3 {
namespace {

// Leaves the ramp's value alone; the next updateRamps works it out.
void startRamp(TimelineState& state, int ramp, int direction, float value, float t) {
    FadeRamp& r = state.ramps[ramp];
    r.direction = direction;
    r.startTime = t;
    r.startValue = value;
}

// The first scene's lamps follow particular rows of its orders.
void applyRowEvent(TimelineState& state, int row, float t) {
    for (const LampRow& lamp : kLampRows) {
        if (lamp.row != row) continue;
        if (lamp.ramp == kEveryLamp) {
            for (int i = 0; i < kSceneSets[0].lightCount; ++i) startRamp(state, i, lamp.direction, 0.0f, t);
        } else {
            // A lamp rises from dark and falls from where it stands.
            const float from = lamp.direction > 0 ? 0.0f : state.ramps[lamp.ramp].value;
            startRamp(state, lamp.ramp, lamp.direction, from, t);
        }
    }
}

// Past the given position of its order (the logo's, the finale's).
bool reached(int order, int row, const PlanPosition& at) { return order == at.order && row >= at.row; }

// True on the first frame of the state, once per run.
bool enterState(TimelineState& state, int sceneState) {
    if (state.stateEntered[sceneState]) return false;
    state.stateEntered[sceneState] = true;
    return true;
}

}  // namespace

// Order 5 gives state 1. An order outside the table that isn't the end order keeps the current
// state.
int stateForOrder(int order, int currentState) {
    for (const StatePlan& plan : kSceneSets) {
        if (order >= plan.firstOrder && order <= plan.lastOrder) return plan.slot;
    }
    if (order == kEndOrder) return -1;
    return currentState;
}

void updateRamps(TimelineState& state, float t, float rate) {
    for (int i = 0; i < kRampCount; ++i) {
        FadeRamp& r = state.ramps[i];
        if (r.direction != 0) {
            // Uses the rate passed now for the whole time since the start, so a ramp still running
            // when the state changes is re-evaluated at the new state's rate.
            float value = r.startValue + static_cast<float>(r.direction) * rate * (t - r.startTime);
            if (!(value >= 0.0f)) value = 0.0f;  // also catches NaN
            if (value > 1.0f) value = 1.0f;
            r.value = value;
        } else {
            r.value = r.startValue;
        }
        // A ramp at 0 still leaves a quarter of the light: 0, 0.5 and 1 give 0.25, 0.625 and 1.
        state.lightLevels[i] = 0.25f + 0.75f * r.value;
    }
}

TimelineFrame advanceTimeline(TimelineState& state, int position, float t) {
    TimelineFrame frame;
    // Position 799 is 3 * 256 + 31, so order 3, row 31.
    frame.row = position & 255;
    frame.order = position >> 8;
    frame.t = t;

    const int cell = frame.order * 128 + frame.row;
    const bool cellInTable = cell >= 0 && cell < kVisitedCellCount;
    if (cellInTable && state.visitedCells[cell] == 0) state.visitedCells[cell] = 1;

    const int next = stateForOrder(frame.order, state.sceneState);
    // Must be caught before the cast below, which would turn -1 into 255.
    if (next < 0) {
        frame.ended = true;
        return frame;
    }
    state.sceneState = static_cast<std::uint8_t>(next);

    const int order = frame.order;
    const int row = frame.row;
    const float rate = state.sceneState < kSceneSetCount ? kSceneSets[state.sceneState].fadeRate : 0.0f;
    const int lamps = kSceneSets[0].lightCount;
    switch (state.sceneState) {
    case 0:
        if (enterState(state, 0)) {
            // Held at full until a row event takes over. Entry runs before the row events, so a
            // show starting on row 0 goes straight to the dim level.
            for (int i = 0; i < lamps; ++i) startRamp(state, i, 0, 1.0f, t);
        }
        if (cellInTable && state.visitedCells[cell] == 1) {
            // A row usually lasts several frames; marking its cell as handled keeps its ramps from
            // restarting on each of them.
            state.visitedCells[cell] = 2;
            applyRowEvent(state, row, t);
        }
        updateRamps(state, t, rate);
        if (reached(order, row, kLogoStart)) {
            for (int i = 0; i < lamps; ++i) state.lightLevels[i] = 1.0f;
            // Starts the ramp after updateRamps has run, so the logo's first frame still has the
            // value 0.
            if (state.logoStartTime < 0) {
                startRamp(state, 4, +1, 0.0f, t);
                state.logoStartTime = t;
            }
        }
        break;
    case 1:
        if (enterState(state, 1)) startRamp(state, 4, -1, 1.0f, t);
        updateRamps(state, t, rate);
        state.lightLevels[0] = 1.0f;
        break;
    case 2:
        if (enterState(state, 2)) startRamp(state, 4, -1, 1.0f, t);
        updateRamps(state, t, rate);
        state.lightLevels[0] = 1.0f;
        break;
    case 3:
        if (enterState(state, 3)) startRamp(state, 3, -1, 1.0f, t);
        // The flag lets the ramp start only once, on the first frame at or past the finale's row.
        if (reached(order, row, kFinaleStart) && state.finaleStarted < 0) {
            startRamp(state, 4, -1, 1.0f, t);
            state.finaleStarted = 1;
        }
        updateRamps(state, t, rate);
        state.lightLevels[0] = kFinaleLight * state.ramps[4].value;
        // Until the finale, ramp 4 still holds values from an earlier start, so the light is fixed
        // at 0.6 instead.
        if (state.finaleStarted <= 0) state.lightLevels[0] = kFinaleLight;
        break;
    case 4:
        if (enterState(state, 4)) {
            startRamp(state, 3, -1, 1.0f, t);
            // At 0.25 per second the ramp needs 12 seconds to climb from -3 to 0 and 4 more to
            // reach 1; the clamp reads as 0 until then.
            startRamp(state, 4, +1, kMapRampStart, t);
        }
        updateRamps(state, t, rate);
        state.lightLevels[0] = 1.0f;
        if (state.ramps[4].value > 0) state.lightLevels[0] = 1.0f - state.ramps[4].value;
        break;
    default:
        break;
    }
    return frame;
}

}  // namespace zo3

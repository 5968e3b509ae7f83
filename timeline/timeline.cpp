#include "timeline/timeline.h"

namespace zo3 {
namespace {

void startRamp(TimelineState& state, int ramp, int direction, float value, float t) {
    FadeRamp& r = state.ramps[ramp];
    r.direction = direction;
    r.startTime = t;
    r.startValue = value;
}

// The first scene's lights follow particular rows of orders 0 to 3.
void applyRowEvent(TimelineState& state, int row, float t) {
    switch (row) {
    case 0:
        for (int i = 0; i < 4; ++i) startRamp(state, i, 0, 0.0f, t);
        break;
    case 6: startRamp(state, 0, +1, 0.0f, t); break;
    case 10: startRamp(state, 1, +1, 0.0f, t); break;
    case 11: startRamp(state, 2, +1, 0.0f, t); break;
    case 12: startRamp(state, 3, +1, 0.0f, t); break;
    case 15: startRamp(state, 0, -1, state.ramps[0].value, t); break;
    case 24: startRamp(state, 1, -1, state.ramps[1].value, t); break;
    case 27: startRamp(state, 2, -1, state.ramps[2].value, t); break;
    case 30: startRamp(state, 3, -1, state.ramps[3].value, t); break;
    default: break;
    }
}

// True on the first frame of the state, once per run.
bool enterState(TimelineState& state, int sceneState) {
    if (state.stateEntered[sceneState]) return false;
    state.stateEntered[sceneState] = true;
    return true;
}

}  // namespace

int stateForOrder(int order, int currentState) {
    if (order >= 0 && order <= 3) return 0;
    if (order >= 4 && order <= 7) return 1;
    if (order >= 8 && order <= 9) return 2;
    if (order >= 10 && order <= 13) return 3;
    if (order >= 14 && order <= 17) return 4;
    if (order == kEndOrder) return -1;
    return currentState;
}

void updateRamps(TimelineState& state, float t, float rate) {
    for (int i = 0; i < kRampCount; ++i) {
        FadeRamp& r = state.ramps[i];
        if (r.direction != 0) {
            float value = r.startValue + static_cast<float>(r.direction) * rate * (t - r.startTime);
            if (!(value >= 0.0f)) value = 0.0f;  // also catches NaN
            if (value > 1.0f) value = 1.0f;
            r.value = value;
        } else {
            r.value = r.startValue;
        }
        state.lightLevels[i] = 0.25f + 0.75f * r.value;
    }
}

TimelineFrame advanceTimeline(TimelineState& state, int position, float t) {
    TimelineFrame frame;
    frame.row = position & 255;
    frame.order = position >> 8;
    frame.t = t;

    const int cell = frame.order * 128 + frame.row;
    const bool cellInTable = cell >= 0 && cell < kVisitedCellCount;
    if (cellInTable && state.visitedCells[cell] == 0) state.visitedCells[cell] = 1;

    const int next = stateForOrder(frame.order, state.sceneState);
    if (next < 0) {
        frame.ended = true;
        return frame;
    }
    state.sceneState = static_cast<std::uint8_t>(next);

    const int order = frame.order;
    const int row = frame.row;
    switch (state.sceneState) {
    case 0:
        if (enterState(state, 0)) {
            for (int i = 0; i < 4; ++i) startRamp(state, i, 0, 1.0f, t);
        }
        if (cellInTable && state.visitedCells[cell] == 1) {
            state.visitedCells[cell] = 2;
            applyRowEvent(state, row, t);
        }
        updateRamps(state, t, 1.0f);
        if (order == 3 && row > 30) {
            for (int i = 0; i < 4; ++i) state.lightLevels[i] = 1.0f;
            if (state.logoStartTime < 0) {
                startRamp(state, 4, +1, 0.0f, t);
                state.logoStartTime = t;
            }
        }
        break;
    case 1:
        if (enterState(state, 1)) startRamp(state, 4, -1, 1.0f, t);
        updateRamps(state, t, 1.0f);
        state.lightLevels[0] = 1.0f;
        break;
    case 2:
        if (enterState(state, 2)) startRamp(state, 4, -1, 1.0f, t);
        updateRamps(state, t, 0.25f);
        state.lightLevels[0] = 1.0f;
        break;
    case 3:
        if (enterState(state, 3)) startRamp(state, 3, -1, 1.0f, t);
        if (order == 13 && row > 30 && state.finaleStarted < 0) {
            startRamp(state, 4, -1, 1.0f, t);
            state.finaleStarted = 1;
        }
        updateRamps(state, t, 0.25f);
        state.lightLevels[0] = 0.6f * state.ramps[4].value;
        if (state.finaleStarted <= 0) state.lightLevels[0] = 0.6f;
        break;
    case 4:
        if (enterState(state, 4)) {
            startRamp(state, 3, -1, 1.0f, t);
            startRamp(state, 4, +1, -3.0f, t);
        }
        updateRamps(state, t, 0.25f);
        state.lightLevels[0] = 1.0f;
        if (state.ramps[4].value > 0) state.lightLevels[0] = 1.0f - state.ramps[4].value;
        break;
    default:
        break;
    }
    return frame;
}

}  // namespace zo3

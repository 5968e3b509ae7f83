/*
 * Turns the timeline's values for one frame into a plan of what to draw, and works out where the
 * overlay pictures land, without calling GL. planFrame expects advanceTimeline to have run for the
 * same frame, since it reads the ramps and start marks left in the state. Placement is a separate
 * step: placePicture takes its scale from overlayGrid, which fits the 1024 x 768 design into the
 * real frame.
 */
#include "timeline/composition.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace zo3 {

int randomJitter() { return std::rand() % 2; }

namespace {

// The plan has room for two pictures, the most that one state's case adds. The order of adding is
// the order drawFrame draws them in, so a later picture lies over an earlier one.
void addPicture(FramePlan& plan, int picture, int scale, bool blended, float brightness) {
    plan.pictures[plan.pictureCount++] = PictureDraw{picture, scale, blended, brightness};
}

}  // namespace

FramePlan planFrame(const TimelineState& state, const TimelineFrame& frame,
                    const JitterSource& jitter) {
    FramePlan plan;
    const float t = frame.t;
    const auto& ramps = state.ramps;
    const int sceneState = state.sceneState;
    plan.slot = sceneState;

    // A state beyond the plan runs at the last state's rates.
    const StatePlan& rates = kSceneSets[sceneState < kSceneSetCount ? sceneState : kSceneSetCount - 1];
    plan.cameraTime = rates.cameraRate * t;
    // State 3's camera steadies once the finale has begun.
    const bool jittered = rates.cameraJitter && sceneState < kSceneSetCount &&
                          !(sceneState == 3 && state.finaleStarted > 0);
    // In state 1 at t = 2 the camera time becomes 10 or 11.
    if (jittered) plan.cameraTime += static_cast<float>(jitter());
    plan.sceneTime = rates.sceneRate * t;

    const bool logoDue =
        sceneState == 0 && frame.order == kLogoStart.order && frame.row >= kLogoStart.row;
    if (sceneState == 0) {
        if (logoDue) {
            plan.program = 0;
            plan.grey = 0.3f * ramps[4].value;
            // Counts from 0, because advanceTimeline sets logoStartTime to t on the logo's first
            // frame.
            plan.alfa = (t - state.logoStartTime) * 4.0f;
            plan.printsFade = true;
            plan.fadeValue = ramps[4].value;
        }
    } else {
        plan.program = sceneState;
        plan.grey = 0.2f;
        plan.alfa = 4.0f * t;
    }

    switch (sceneState) {
    case 0:
        if (logoDue) addPicture(plan, kLogo, 1, false, ramps[4].value);
        break;
    case 1:
        if (ramps[4].value > 0) addPicture(plan, kPhoto1, 2, true, ramps[4].value);
        break;
    case 2:
        if (ramps[4].value > 0) addPicture(plan, kPhoto2, 2, true, ramps[4].value);
        break;
    case 3:
        if (ramps[3].value > 0) addPicture(plan, kPhoto3, 2, true, ramps[3].value);
        // Ramp 4 falls from 1 in the finale, so the photograph brightens as the scene's light
        // follows the ramp down.
        if (state.finaleStarted > 0) addPicture(plan, kPhoto4, 2, true, 1.0f - ramps[4].value);
        break;
    case 4:
        if (ramps[3].value > 0) addPicture(plan, kPhoto5, 2, true, ramps[3].value);
        if (ramps[4].value > 0) addPicture(plan, kMap, 1, true, ramps[4].value);
        break;
    default:
        break;
    }
    return plan;
}

OverlayGrid overlayGrid(unsigned frameWidth, unsigned frameHeight) {
    OverlayGrid grid;
    // Returns before the divisions by a side of the frame.
    if (frameWidth == 0 || frameHeight == 0) {
        grid.scale = 0;
        return grid;
    }
    const double w = frameWidth;
    const double h = frameHeight;
    // Compared in integers, so that a frame of the design's shape takes both
    // sides of the design exactly.
    if (static_cast<std::uint64_t>(frameWidth) * kOverlayDesignHeight <=
        static_cast<std::uint64_t>(frameHeight) * kOverlayDesignWidth) {
        grid.scale = static_cast<float>(w / kOverlayDesignWidth);
        grid.height = static_cast<float>(h * kOverlayDesignWidth / w);
    } else {
        // A 1280 x 720 frame comes here: the scale is 720 / 768 = 0.9375 and the grid about 1365.3
        // units wide.
        grid.scale = static_cast<float>(h / kOverlayDesignHeight);
        grid.width = static_cast<float>(w * kOverlayDesignHeight / h);
    }
    return grid;
}

namespace {

int scaledLength(int length, double scale) {
    return static_cast<int>(std::lround(static_cast<double>(length) * scale));
}

}  // namespace

PicturePlacement placePicture(unsigned frameWidth, unsigned frameHeight, int scale,
                              int pictureWidth, int visibleHeight) {
    const double gridScale = overlayGrid(frameWidth, frameHeight).scale;
    PicturePlacement placement;
    placement.w = scaledLength(scale * pictureWidth, gridScale);
    placement.h = scaledLength(scale * visibleHeight, gridScale);
    // Signed 64-bit, since unsigned less int would wrap for a picture wider than the frame. A dx
    // of -3 gives x = -2, where plain division would give -1.
    const std::int64_t dx = static_cast<std::int64_t>(frameWidth) - placement.w;
    // Rounded down, also for a picture wider than the frame.
    placement.x = static_cast<int>(dx >= 0 ? dx / 2 : -((-dx + 1) / 2));
    // May fall on a half pixel: a height of 375 in 720 rows gives 172.5.
    placement.y = static_cast<float>(static_cast<std::int64_t>(frameHeight) - placement.h) / 2.0f;
    return placement;
}

}  // namespace zo3

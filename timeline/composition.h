// What one frame of the show draws, worked out from the timeline's values:
// the scene call, the state's script program and the pictures with their
// placement. Kept apart from the drawing so it can be checked and printed
// without GL.
#pragma once

#include "timeline/content_names.h"
#include "timeline/timeline.h"

#include <array>
#include <functional>

namespace zo3 {

struct PictureDraw {
    int picture = 0;  // PictureIndex
    int scale = 1;
    bool blended = false;
    float brightness = 0;
};

struct FramePlan {
    int slot = 0;
    float cameraTime = 0;
    float sceneTime = 0;
    int program = -1;  // index into the programs, -1 when none is drawn
    float grey = 0;
    float alfa = 0;
    bool printsFade = false;  // state 0 prints ramp 4's value when it draws its program
    float fadeValue = 0;
    std::array<PictureDraw, 2> pictures{};
    int pictureCount = 0;
};

// The camera jitter: 0 or 1, drawn only on frames that use it.
using JitterSource = std::function<int()>;

// rand() % 2, the show's own jitter (the generator is never seeded).
int randomJitter();

FramePlan planFrame(const TimelineState& state, const TimelineFrame& frame,
                    const JitterSource& jitter);

// The overlays (the programs' pictures and the textured pictures) are made
// for a 1024 x 768 frame. A frame of another size shows them scaled by
// min(width / 1024, height / 768) about its centre, so that they keep their
// proportions, stay whole on a small frame and fill a large one; at 1024 x 768
// the scale is exactly 1.
constexpr unsigned kOverlayDesignWidth = 1024;
constexpr unsigned kOverlayDesignHeight = 768;

// The frame as the overlays see it: `width` x `height` units of the design
// grid (1024 x 768 widened or heightened to the frame's shape), each unit
// `scale` frame pixels. One of the two sides is exactly the design's.
struct OverlayGrid {
    float scale = 1;
    float width = kOverlayDesignWidth;
    float height = kOverlayDesignHeight;
};

// A frame with no pixels gets scale 0 and the design grid itself.
OverlayGrid overlayGrid(unsigned frameWidth, unsigned frameHeight);

// A picture centred on the nominal frame, in its pixels: the picture's texels
// times its scale times the overlay grid's scale, rounded to whole pixels so
// that its edges stay sharp.
struct PicturePlacement {
    int x = 0;  // rounded down
    float y = 0;
    int w = 0;
    int h = 0;
};

PicturePlacement placePicture(unsigned frameWidth, unsigned frameHeight, int scale,
                              int pictureWidth, int visibleHeight);

}  // namespace zo3

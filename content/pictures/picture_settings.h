// The show's pictures made for how the frame draws them on the nominal
// 1024 x 768 frame: the logo at scale 1 and opaque over the lit hall, the map
// at scale 1 added to the cave as it fades to black, the photographs at
// scale 2 added to their scenes. Their sizes and looks, in one table.
//
// The show takes a picture's width as its texture's width, so widths are
// powers of two; heights up to 512 are padded to one, taller ones would not
// be, so the pictures stay within 512 rows.
#pragma once

#include <cstdint>

namespace zo3 {

// The frame the pictures are designed for: the show's default size.
inline constexpr std::uint32_t kNominalFrameWidth = 1024;
inline constexpr std::uint32_t kNominalFrameHeight = 768;

struct LogoSettings {
    // The frame's whole width and a third of its height: a banner across the
    // middle of the hall, the room above and below it.
    std::uint32_t width;
    std::uint32_t height;
    const char* title;
    int titlePixels;  // DejaVu Sans Bold's size
    const char* subtitle;
    int subtitlePixels;  // DejaVu Sans
    // Behind the title, the hall as the camera sees it while the logo stands
    // (where and how it is traced: [photos.logo] of content.toml), traced at
    // backdropScale of the frame and cropped to the banner's rows, shown this
    // bright at most (0..1) and darker behind the lettering.
    float backdropScale;
    float backdropLevel;
    float backdropBehindTitle;
    // Rules along the banner's top and bottom edges.
    int ruleRows;
    int ruleGrey;
};

struct MapSettings {
    // The frame's whole width (the nearest power of two above 60 % of it)
    // and two thirds of its height; the cave fades to black behind it.
    std::uint32_t width;
    std::uint32_t height;
    const char* title;  // DejaVu Sans Bold, over the credits
    int titlePixels;
    const char* caption;  // under the title
    int labelPixels;  // the caption, labels and credits, DejaVu Sans
    // The credits beside the plan, one line each; an empty line is a gap.
    const char* credits[12];
};

struct PhotoPrintSettings {
    // A photograph is shown at twice its size, half the frame each way.
    int width;
    int height;
    float contrast;  // the tracer's S-curve (bake/photo_tracer.h)
    // Corners darkened to this share of their light, so the picture's edge
    // melts into the scene it is added to, inside a light border.
    float vignette;
    int borderPixels;
    int borderGrey;
    int gapPixels;  // black between border and picture
};

struct PictureSettings {
    LogoSettings logo;
    MapSettings map;
    PhotoPrintSettings photo;
};

inline constexpr PictureSettings kPictureSettings{
    {1024, 256, "ZO3", 200, "a real-time show", 22, 0.5f, 0.8f, 0.5f, 3, 235},
    {1024,
     512,
     "ZO3",
     72,
     "the cave, and the walk through it",
     15,
     {"music, scenes, code:", "the ZO3 team", "", "instruments:", "FluidR3 GM SoundFont",
      "(fluid-soundfont-gm, MIT)", "", "lettering:", "DejaVu Sans (fonts-dejavu-core)"}},
    {256, 192, 0.5f, 0.45f, 2, 220, 2},
};

}  // namespace zo3

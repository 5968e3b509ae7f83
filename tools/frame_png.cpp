/*
 * Turns the offscreen context's current picture into PNG bytes in memory, dropping the alpha
 * channel on the way.
 */
#include "tools/frame_png.h"

#include "formats/png_writer.h"

#include <png.h>

#include <cstdint>

namespace zo3::tool {

std::vector<unsigned char> framePng(const OffscreenContext& context) {
    const std::vector<std::uint8_t> rgba = context.readPixelsTopDown();
    PngPicture picture;
    picture.width = static_cast<std::uint32_t>(context.width());
    picture.height = static_cast<std::uint32_t>(context.height());
    picture.colourType = PNG_COLOR_TYPE_RGB;
    picture.bitDepth = 8;
    // The frame's alpha means nothing on screen.
    picture.rowBytes.reserve(rgba.size() / 4 * 3);
    // Copies three bytes of every four, so 8 bytes of RGBA become 6 of RGB, matching the colour
    // type and depth set above.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        picture.rowBytes.insert(picture.rowBytes.end(), rgba.begin() + i, rgba.begin() + i + 3);
    }
    return encodePng(picture);
}

}  // namespace zo3::tool

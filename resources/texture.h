// The pictures as one-channel (luminance) GL textures on the current context.
#pragma once

#include "resources/png_image.h"

namespace zo3 {

// Uploads the record as a GL_LUMINANCE texture (linear filters, repeat,
// modulate) on the current GL context and sets its texture name.
void uploadTexture(ImageRecord& image);

// loadPngImage followed by uploadTexture; null when there is no such entry.
std::unique_ptr<ImageRecord> loadTexture(const Archive& archive, const std::string& name);

// The same on the run's archive (showArchive()).
std::unique_ptr<ImageRecord> loadTexture(const std::string& name);

}  // namespace zo3

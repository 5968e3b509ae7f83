// The current offscreen frame as an RGB PNG, for the tools that save frames.
#pragma once

#include "gl/offscreen.h"

#include <vector>

namespace zo3::tool {

std::vector<unsigned char> framePng(const OffscreenContext& context);

}  // namespace zo3::tool

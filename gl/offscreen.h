// An offscreen OpenGL context for tests and tools: EGL on Mesa's surfaceless
// platform, a desktop GL compatibility profile (so immediate mode and GLU work
// exactly as in the show's window) and a pbuffer of a given size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zo3 {

class OffscreenContext {
public:
    // Creates the context and makes it current on the calling thread. On
    // failure returns null and puts the reason into *error when given.
    static std::unique_ptr<OffscreenContext> create(int width, int height,
                                                    std::string* error = nullptr);
    ~OffscreenContext();

    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    bool makeCurrent();

    // The frame as tightly packed RGBA bytes, top row first (the way image
    // files store it), after waiting for the GL to finish.
    std::vector<std::uint8_t> readPixelsTopDown() const;
    // The same bytes in GL's own order: bottom row first.
    std::vector<std::uint8_t> readPixelsBottomUp() const;

    // The RGBA value at GL window coordinates (x, y), y counted from the bottom.
    std::uint32_t pixel(int x, int y) const;

private:
    OffscreenContext() = default;
    void* display_ = nullptr;
    void* surface_ = nullptr;
    void* context_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace zo3

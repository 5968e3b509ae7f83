/*
 * Builds a windowless GL context in the order EGL needs: display, config, pbuffer, bound API,
 * context, then current. Each handle goes into the object as soon as it exists, so an early return
 * lets the destructor release just what was made. The read functions take pixels from whichever
 * context is current, so makeCurrent must come first when several are in use.
 */
#include "gl/offscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

namespace zo3 {
namespace {

EGLDisplay openSurfacelessDisplay() {
    // The platform call is an EGL extension, so its address is asked for at run time; a null one
    // is reported as no display.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

// Must be called right after the failing EGL call, since eglGetError reports only the latest one.
// It writes the text only when the caller gave a string.
bool fail(std::string* error, const char* what) {
    if (error != nullptr) {
        char code[32];
        std::snprintf(code, sizeof code, " (EGL error 0x%04x)", eglGetError());
        *error = std::string(what) + code;
    }
    return false;
}

}  // namespace

std::unique_ptr<OffscreenContext> OffscreenContext::create(int width, int height,
                                                           std::string* error) {
    if (width <= 0 || height <= 0) {
        if (error != nullptr) *error = "offscreen size must be positive";
        return nullptr;
    }
    std::unique_ptr<OffscreenContext> result(new OffscreenContext);
    result->width_ = width;
    result->height_ = height;

    EGLDisplay display = openSurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        fail(error, "no EGL surfaceless display");
        return nullptr;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        fail(error, "eglInitialize failed");
        return nullptr;
    }
    // Stored only after initialisation succeeds; until then the destructor sees null and makes no
    // EGL call.
    result->display_ = display;

    const EGLint configAttributes[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
        EGL_DEPTH_SIZE, 24,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count has to be checked too.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configCount) ||
        configCount < 1) {
        fail(error, "no EGL config with a pbuffer and desktop GL");
        return nullptr;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE) {
        fail(error, "eglCreatePbufferSurface failed");
        return nullptr;
    }
    result->surface_ = surface;

    // EGL starts each thread with OpenGL ES bound; without this, eglCreateContext would not make a
    // desktop GL context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        fail(error, "eglBindAPI(EGL_OPENGL_API) failed");
        return nullptr;
    }
    const EGLint contextAttributes[] = {
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
        EGL_NONE,
    };
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        fail(error, "eglCreateContext failed");
        return nullptr;
    }
    result->context_ = context;
    if (!result->makeCurrent()) {
        fail(error, "eglMakeCurrent failed");
        return nullptr;
    }
    glViewport(0, 0, width, height);
    return result;
}

OffscreenContext::~OffscreenContext() {
    if (display_ == nullptr) return;
    // Released first because EGL puts off destroying a context or surface that is still current.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != nullptr) eglDestroyContext(display_, context_);
    if (surface_ != nullptr) eglDestroySurface(display_, surface_);
    // The display stays initialised: EGL hands out the same display to every
    // caller of this process, and other contexts may still live on it.
}

bool OffscreenContext::makeCurrent() {
    return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
}

std::vector<std::uint8_t> OffscreenContext::readPixelsBottomUp() const {
    // Widening before the multiplication keeps the byte count from overflowing int for large
    // frames.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width_) * height_ * 4);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<std::uint8_t> OffscreenContext::readPixelsTopDown() const {
    std::vector<std::uint8_t> bottomUp = readPixelsBottomUp();
    std::vector<std::uint8_t> topDown(bottomUp.size());
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
    // Copies whole rows in reverse: with a height of 3, output rows 0, 1, 2 come from rows 2, 1,
    // 0.
    for (int y = 0; y < height_; ++y) {
        std::memcpy(&topDown[static_cast<std::size_t>(y) * rowBytes],
                    &bottomUp[static_cast<std::size_t>(height_ - 1 - y) * rowBytes], rowBytes);
    }
    return topDown;
}

std::uint32_t OffscreenContext::pixel(int x, int y) const {
    std::uint8_t rgba[4] = {0, 0, 0, 0};
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Red lands in the highest byte and alpha in the lowest, so opaque red gives 0xff0000ff.
    return (std::uint32_t(rgba[0]) << 24) | (std::uint32_t(rgba[1]) << 16) |
           (std::uint32_t(rgba[2]) << 8) | rgba[3];
}

}  // namespace zo3

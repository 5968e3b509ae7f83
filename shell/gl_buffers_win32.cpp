// Windows: opengl32.dll exports OpenGL 1.1 only. The buffer-object calls the
// drawing uses (OpenGL 1.5) are the driver's, found through the current
// context on first use; the drawing runs only with a context current.
#ifdef _WIN32
#define GL_GLEXT_PROTOTYPES 1
#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

namespace {

template <typename Function>
Function* driverFunction(Function*& cached, const char* name) {
    if (cached == nullptr) cached = reinterpret_cast<Function*>(SDL_GL_GetProcAddress(name));
    return cached;
}

PFNGLBINDBUFFERPROC bindBuffer = nullptr;
PFNGLBUFFERDATAPROC bufferData = nullptr;
PFNGLBUFFERSUBDATAPROC bufferSubData = nullptr;
PFNGLGENBUFFERSPROC genBuffers = nullptr;
PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;

}  // namespace

extern "C" {

void APIENTRY glBindBuffer(GLenum target, GLuint buffer) {
    driverFunction(bindBuffer, "glBindBuffer")(target, buffer);
}
void APIENTRY glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    driverFunction(bufferData, "glBufferData")(target, size, data, usage);
}
void APIENTRY glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    driverFunction(bufferSubData, "glBufferSubData")(target, offset, size, data);
}
void APIENTRY glGenBuffers(GLsizei n, GLuint* buffers) {
    driverFunction(genBuffers, "glGenBuffers")(n, buffers);
}
void APIENTRY glDeleteBuffers(GLsizei n, const GLuint* buffers) {
    driverFunction(deleteBuffers, "glDeleteBuffers")(n, buffers);
}

}  // extern "C"
#endif

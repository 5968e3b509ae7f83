// Included first in every source of the web build: the show's OpenGL 1.x
// calls are routed to the renderer of web/gl_renderer.cpp, which draws them
// with WebGL. WebGL has no fixed-function pipeline (no glBegin, no matrix
// stack, no flat shading), and the calls it shares with OpenGL 1.x
// (glEnable, glDrawElements, glTexImage2D...) mean other things there, so
// every call the show makes goes through the renderer.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
// Has to be set before GL/gl.h is read: Khronos-style headers declare the functions added after
// OpenGL 1.1, such as glBindBuffer, as callable prototypes when it is defined. The guard keeps a
// definition that is already there from being repeated.
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>

#ifdef __cplusplus
extern "C" {
#endif

// The calls are listed once here; each becomes zo3_NAME.
#define ZO3_GL_CALLS(X)                                                                            \
    X(void, glBegin, (GLenum mode))                                                                \
    X(void, glEnd, (void))                                                                         \
    X(void, glVertex2f, (GLfloat x, GLfloat y))                                                    \
    X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z))                                         \
    X(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b))                                          \
    X(void, glColor3fv, (const GLfloat* v))                                                        \
    X(void, glTexCoord2f, (GLfloat s, GLfloat t))                                                  \
    X(void, glMatrixMode, (GLenum mode))                                                           \
    X(void, glLoadIdentity, (void))                                                                \
    X(void, glPushMatrix, (void))                                                                  \
    X(void, glPopMatrix, (void))                                                                   \
    X(void, glMultMatrixf, (const GLfloat* m))                                                     \
    X(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z))                                       \
    X(void, glScalef, (GLfloat x, GLfloat y, GLfloat z))                                           \
    X(void, glShadeModel, (GLenum mode))                                                           \
    X(void, glEnable, (GLenum cap))                                                                \
    X(void, glDisable, (GLenum cap))                                                               \
    X(void, glEnableClientState, (GLenum array))                                                   \
    X(void, glDisableClientState, (GLenum array))                                                  \
    X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer))      \
    X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer))       \
    X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices))       \
    X(void, glTexEnvi, (GLenum target, GLenum name, GLint value))                                 \
    X(void, glTexImage2D, (GLenum target, GLint level, GLint internalFormat, GLsizei width,       \
                           GLsizei height, GLint border, GLenum format, GLenum type,             \
                           const void* pixels))                                                   \
    X(void, glTexParameteri, (GLenum target, GLenum name, GLint value))                           \
    X(const GLubyte*, glGetString, (GLenum name))                                                  \
    X(void, gluPerspective, (GLdouble fovY, GLdouble aspect, GLdouble zNear, GLdouble zFar))      \
    X(void, gluLookAt, (GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centreX,            \
                        GLdouble centreY, GLdouble centreZ, GLdouble upX, GLdouble upY,           \
                        GLdouble upZ))

// Pastes the prefix onto the name, so X(void, glEnd, (void)) becomes void zo3_glEnd (void);. The
// parameter list brings its own parentheses, which lets its commas pass through as one macro
// argument. An operand of ## is not macro-expanded first, so the name is taken as it is written in
// the list.
#define ZO3_GL_DECLARE(result, name, parameters) result zo3_##name parameters;
// Expanded inside extern "C", so that C and C++ sources link to the same unmangled functions,
// which the renderer defines.
ZO3_GL_CALLS(ZO3_GL_DECLARE)
#undef ZO3_GL_DECLARE

#ifdef __cplusplus
}
#endif

#ifndef ZO3_GL_RENDERER
// A macro cannot define other macros, so the names of the list are repeated here by hand; an entry
// added there needs its line here too, or its callers stay on the platform's function. The lines
// must come after GL/gl.h, whose own declarations would otherwise be renamed. A source that
// defines ZO3_GL_RENDERER keeps the plain names: without that, the glEnable inside zo3_glEnable
// would call itself.
#define glBegin zo3_glBegin
#define glEnd zo3_glEnd
#define glVertex2f zo3_glVertex2f
#define glVertex3f zo3_glVertex3f
#define glColor3f zo3_glColor3f
// Macros replace whole tokens, so the line for glColor3f leaves glColor3fv alone and this one is
// needed as well.
#define glColor3fv zo3_glColor3fv
#define glTexCoord2f zo3_glTexCoord2f
// The matrix calls have to move together, because they share the stacks kept in the renderer.
#define glMatrixMode zo3_glMatrixMode
#define glLoadIdentity zo3_glLoadIdentity
#define glPushMatrix zo3_glPushMatrix
#define glPopMatrix zo3_glPopMatrix
#define glMultMatrixf zo3_glMultMatrixf
#define glTranslatef zo3_glTranslatef
#define glScalef zo3_glScalef
#define glShadeModel zo3_glShadeModel
#define glEnable zo3_glEnable
#define glDisable zo3_glDisable
#define glEnableClientState zo3_glEnableClientState
#define glDisableClientState zo3_glDisableClientState
// The pointer calls are only recorded by the renderer; zo3_glDrawElements reads them when it
// draws.
#define glVertexPointer zo3_glVertexPointer
#define glColorPointer zo3_glColorPointer
#define glDrawElements zo3_glDrawElements
#define glTexEnvi zo3_glTexEnvi
#define glTexImage2D zo3_glTexImage2D
#define glTexParameteri zo3_glTexParameteri
#define glGetString zo3_glGetString
// GL/gl.h does not declare the two glu functions; their prototypes come from the list above.
#define gluPerspective zo3_gluPerspective
#define gluLookAt zo3_gluLookAt
#endif

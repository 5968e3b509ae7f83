// The OpenGL 1.x drawing the show does, over WebGL 1: the matrix stacks,
// immediate mode (glBegin ... glEnd) with flat or smooth shading, vertex and
// colour arrays drawn by index, and luminance textures modulated by the
// colour. One small shader program draws everything; the state WebGL has as
// well (depth test, culling, blending, buffers, textures, viewport) is
// WebGL's own.
#include "web/gl_renderer.h"
#include "web/primitives.h"

#include "web/gl_names.h"
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Matrix = std::array<float, 16>;  // column-major, as OpenGL keeps it

// The ones sit at 0, 5, 10 and 15, the diagonal, so the table reads the same by rows or by
// columns.
constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Returns a times b, which applies b to a vertex first and a second. The element at a row and
// column is at column * 4 + row, so the x of a translation (row 0, column 3) is element 12.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
            r[column * 4 + row] = sum;
        }
    }
    return r;
}

using Vertex = zo3::WebVertex;

// What a pointer call recorded, for zo3_glDrawElements to use later. With buffer 0 the pointer is
// an address in the program's memory; otherwise it is a byte offset into that buffer. The buffer
// is kept for each array because another one may be bound by the time of the draw.
struct ArrayPointer {
    GLint size = 4;
    GLenum type = GL_FLOAT;
    // Bytes from one element to the next; 0 means that they are packed without gaps.
    GLsizei stride = 0;
    const void* pointer = nullptr;
    GLuint buffer = 0;  // the array buffer bound when the pointer was set
};

// The state that WebGL does not keep for the show. The calls below mostly just change it;
// zo3_glEnd and zo3_glDrawElements turn it into draws.
struct Renderer {
    bool ready = false;
    GLuint program = 0;
    GLint matrixUniform = -1;
    GLint texturedUniform = -1;
    GLint samplerUniform = -1;
    GLuint immediateBuffer = 0;
    GLuint clientVertexBuffer = 0;
    GLuint clientColourBuffer = 0;
    GLuint clientIndexBuffer = 0;

    GLenum matrixMode = GL_MODELVIEW;
    // Neither stack is ever empty: each starts with one matrix and zo3_glPopMatrix leaves the last
    // one, so back() is valid throughout.
    std::vector<Matrix> modelview{kIdentity};
    std::vector<Matrix> projection{kIdentity};

    bool flat = false;
    bool texturing = false;
    bool vertexArray = false;
    bool colourArray = false;
    ArrayPointer vertexPointer;
    ArrayPointer colourPointer;

    // Copied into each immediate vertex, and used for a whole indexed draw when the colour array
    // is off.
    float colour[4] = {1, 1, 1, 1};
    float texCoord[2] = {0, 0};
    GLenum primitive = 0;
    bool inside = false;
    zo3::WebVertexList vertices;
    // The vertices after expandPrimitive, as separate triangles or lines, ready for the buffer.
    zo3::WebVertexList expanded;

    // A mode other than GL_PROJECTION falls to the modelview stack, here and in stack().
    Matrix& current() { return matrixMode == GL_PROJECTION ? projection.back() : modelview.back(); }
    std::vector<Matrix>& stack() { return matrixMode == GL_PROJECTION ? projection : modelview; }
};

Renderer& renderer() {
    static Renderer instance;
    return instance;
}

// Attribute locations, fixed before linking.
constexpr GLuint kPosition = 0;
constexpr GLuint kColour = 1;
constexpr GLuint kTexCoord = 2;

// Arrays may give fewer components than the attributes have: OpenGL fills a missing z with 0 and a
// missing alpha with 1.
const char* const kVertexShader = R"(
attribute vec3 position;
attribute vec4 colour;
attribute vec2 texCoord;
uniform mat4 matrix;
varying vec4 vColour;
varying vec2 vTexCoord;
void main() {
    vColour = colour;
    vTexCoord = texCoord;
    gl_Position = matrix * vec4(position, 1.0);
}
)";

// GL_MODULATE on a luminance texture: the colour times the luminance.
const char* const kFragmentShader = R"(
precision highp float;
varying vec4 vColour;
varying vec2 vTexCoord;
uniform float textured;
uniform sampler2D sampler;
void main() {
    vec4 c = vColour;
    if (textured > 0.5) c.rgb *= texture2D(sampler, vTexCoord).r;
    gl_FragColor = c;
}
)";

// A failed compile is reported but the shader is returned all the same; the link then fails, and
// startWebRenderer returns false.
GLuint compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = "";
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "zo3: the renderer's shader does not compile: %s\n", log);
    }
    return shader;
}

// Runs before every draw and sends the uniforms afresh, so the matrix and texture calls need not
// track changes. The program must be in use before glUniform, which writes to the current program.
void useProgram() {
    Renderer& r = renderer();
    glUseProgram(r.program);
    // Projection on the left: a vertex passes through the modelview matrix first.
    const Matrix m = multiply(r.projection.back(), r.modelview.back());
    glUniformMatrix4fv(r.matrixUniform, 1, GL_FALSE, m.data());
    glUniform1f(r.texturedUniform, r.texturing ? 1.0f : 0.0f);
    // The sampler reads texture unit 0.
    glUniform1i(r.samplerUniform, 0);
}

// Draws `vertices` as `mode` (GL_TRIANGLES or GL_LINES) from the renderer's
// own buffer.
void drawVertices(GLenum mode, const zo3::WebVertexList& vertices) {
    if (vertices.empty()) return;
    Renderer& r = renderer();
    GLint arrayBound = 0;
    // The show's own binding is put back at the end, since zo3_glVertexPointer and
    // zo3_glColorPointer read it.
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBound);
    useProgram();
    glBindBuffer(GL_ARRAY_BUFFER, r.immediateBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                 vertices.data(), GL_STREAM_DRAW);
    glEnableVertexAttribArray(kPosition);
    glEnableVertexAttribArray(kColour);
    glEnableVertexAttribArray(kTexCoord);
    glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, x)));
    glVertexAttribPointer(kColour, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, r)));
    glVertexAttribPointer(kTexCoord, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, s)));
    glDrawArrays(mode, 0, static_cast<GLsizei>(vertices.size()));
    // Position and colour stay enabled; zo3_glDrawElements sets up each of its attributes itself.
    glDisableVertexAttribArray(kTexCoord);
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBound));
}

}  // namespace

namespace zo3 {

// Needs a current WebGL context. Once it has succeeded, further calls return true without building
// anything; after a failed link ready stays false.
bool startWebRenderer() {
    Renderer& r = renderer();
    if (r.ready) return true;
    const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    r.program = glCreateProgram();
    glAttachShader(r.program, vertex);
    glAttachShader(r.program, fragment);
    // Locations take effect at the next link, so they are bound before it.
    glBindAttribLocation(r.program, kPosition, "position");
    glBindAttribLocation(r.program, kColour, "colour");
    glBindAttribLocation(r.program, kTexCoord, "texCoord");
    glLinkProgram(r.program);
    GLint ok = 0;
    glGetProgramiv(r.program, GL_LINK_STATUS, &ok);
    if (!ok) return false;
    // Uniform locations exist only once the program is linked.
    r.matrixUniform = glGetUniformLocation(r.program, "matrix");
    r.texturedUniform = glGetUniformLocation(r.program, "textured");
    r.samplerUniform = glGetUniformLocation(r.program, "sampler");
    GLuint buffers[4];
    glGenBuffers(4, buffers);
    r.immediateBuffer = buffers[0];
    r.clientVertexBuffer = buffers[1];
    r.clientColourBuffer = buffers[2];
    r.clientIndexBuffer = buffers[3];
    r.ready = true;
    return true;
}

}  // namespace zo3

extern "C" {

// Drops what an earlier batch left and starts collecting; nothing is drawn until zo3_glEnd.
void zo3_glBegin(GLenum mode) {
    Renderer& r = renderer();
    r.primitive = mode;
    r.inside = true;
    r.vertices.clear();
}

// The matrices, the shade model and the texture switch are read here, not at glBegin. Flat shading
// is settled in the vertices, as WebGL 1 shaders have no flat varyings. A call without glBegin
// does nothing.
void zo3_glEnd(void) {
    Renderer& r = renderer();
    if (!r.inside) return;
    r.inside = false;
    const zo3::Primitive drawn = zo3::expandPrimitive(r.primitive, r.flat, r.vertices, r.expanded);
    drawVertices(drawn == zo3::Primitive::lines ? GL_LINES : GL_TRIANGLES, r.expanded);
}

// A vertex takes the colour and texture coordinates current at this moment, so they must be set
// before it. Red, vertex, blue, vertex gives a red and then a blue one. Outside glBegin and glEnd
// the vertex is dropped.
void zo3_glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    Renderer& r = renderer();
    if (!r.inside) return;
    r.vertices.push_back(Vertex{x, y, z, r.colour[0], r.colour[1], r.colour[2], r.colour[3],
                                r.texCoord[0], r.texCoord[1]});
}

void zo3_glVertex2f(GLfloat x, GLfloat y) { zo3_glVertex3f(x, y, 0.0f); }

void zo3_glColor3f(GLfloat red, GLfloat green, GLfloat blue) {
    Renderer& r = renderer();
    r.colour[0] = red;
    r.colour[1] = green;
    r.colour[2] = blue;
    r.colour[3] = 1.0f;
}

void zo3_glColor3fv(const GLfloat* v) { zo3_glColor3f(v[0], v[1], v[2]); }

void zo3_glTexCoord2f(GLfloat s, GLfloat t) {
    Renderer& r = renderer();
    r.texCoord[0] = s;
    r.texCoord[1] = t;
}

void zo3_glMatrixMode(GLenum mode) { renderer().matrixMode = mode; }

void zo3_glLoadIdentity(void) { renderer().current() = kIdentity; }

// The argument refers into the vector that grows; push_back is required to handle that.
void zo3_glPushMatrix(void) {
    std::vector<Matrix>& stack = renderer().stack();
    stack.push_back(stack.back());
}

void zo3_glPopMatrix(void) {
    std::vector<Matrix>& stack = renderer().stack();
    // The last matrix stays, so a pop too many changes nothing.
    if (stack.size() > 1) stack.pop_back();
}

// The new matrix goes on the right, so the call made last acts on the vertex first: after
// glTranslatef(10, 0, 0) and glScalef(2, 2, 2), an x of 3 becomes 3 * 2 + 10 = 16.
void zo3_glMultMatrixf(const GLfloat* m) {
    Matrix b;
    for (int i = 0; i < 16; ++i) b[i] = m[i];
    Matrix& c = renderer().current();
    c = multiply(c, b);
}

void zo3_glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    Matrix t = kIdentity;
    // Elements 12 to 14 are the top of the fourth column, which w = 1 adds to the position.
    t[12] = x;
    t[13] = y;
    t[14] = z;
    zo3_glMultMatrixf(t.data());
}

void zo3_glScalef(GLfloat x, GLfloat y, GLfloat z) {
    Matrix s = kIdentity;
    s[0] = x;
    s[5] = y;
    s[10] = z;
    zo3_glMultMatrixf(s.data());
}

// With fovY 90, zNear 1 and zFar 3, m[5] is 1, m[10] is -2 and m[14] is -3. A point at z = -1 gets
// depth (2 - 3) / 1 = -1 and one at z = -3 gets (6 - 3) / 3 = 1, the two ends of the clip range.
void zo3_gluPerspective(GLdouble fovY, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    const double half = fovY / 2.0 * 3.14159265358979323846 / 180.0;
    const double depth = zFar - zNear;
    const double sine = std::sin(half);
    // Values that would divide by zero leave the current matrix as it was.
    if (depth == 0.0 || sine == 0.0 || aspect == 0.0) return;
    const double cotangent = std::cos(half) / sine;
    Matrix m{};
    m[0] = static_cast<float>(cotangent / aspect);
    m[5] = static_cast<float>(cotangent);
    m[10] = static_cast<float>(-(zFar + zNear) / depth);
    // Makes w equal to -z, so the division by w shrinks what is farther away.
    m[11] = -1.0f;
    m[14] = static_cast<float>(-2.0 * zNear * zFar / depth);
    zo3_glMultMatrixf(m.data());
}

// Builds a rotation whose rows are side, up and -forward, then moves the eye to the origin. From
// an eye at (0, 0, 5) looking at the origin with y up, forward is (0, 0, -1), side is (1, 0, 0),
// and the origin lands at z = -5.
void zo3_gluLookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centreX, GLdouble centreY,
                   GLdouble centreZ, GLdouble upX, GLdouble upY, GLdouble upZ) {
    auto normalise = [](float v[3]) {
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A zero vector stays zero instead of being divided by 0, as when the eye is at the centre
        // or up is parallel to the view.
        if (length == 0.0f) return;
        for (int i = 0; i < 3; ++i) v[i] /= length;
    };
    auto cross = [](const float a[3], const float b[3], float out[3]) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    float forward[3] = {static_cast<float>(centreX - eyeX), static_cast<float>(centreY - eyeY),
                        static_cast<float>(centreZ - eyeZ)};
    float up[3] = {static_cast<float>(upX), static_cast<float>(upY), static_cast<float>(upZ)};
    normalise(forward);
    float side[3];
    cross(forward, up, side);
    normalise(side);
    // Replaces the caller's up by one at right angles to the view. It needs no normalising: side
    // and forward are perpendicular and of length 1.
    cross(side, forward, up);
    Matrix m = kIdentity;
    for (int i = 0; i < 3; ++i) {
        m[i * 4 + 0] = side[i];
        m[i * 4 + 1] = up[i];
        m[i * 4 + 2] = -forward[i];
    }
    zo3_glMultMatrixf(m.data());
    // Comes after the rotation in the calls, so it acts on the vertex before it.
    zo3_glTranslatef(static_cast<float>(-eyeX), static_cast<float>(-eyeY),
                     static_cast<float>(-eyeZ));
}

void zo3_glShadeModel(GLenum mode) { renderer().flat = mode == GL_FLAT; }

void zo3_glEnable(GLenum cap) {
    // Texturing is not a capability in WebGL, where glEnable would reject it; it becomes the flag
    // that useProgram hands to the shader.
    if (cap == GL_TEXTURE_2D) {
        renderer().texturing = true;
        return;
    }
    glEnable(cap);
}

void zo3_glDisable(GLenum cap) {
    if (cap == GL_TEXTURE_2D) {
        renderer().texturing = false;
        return;
    }
    glDisable(cap);
}

void zo3_glEnableClientState(GLenum array) {
    if (array == GL_VERTEX_ARRAY) renderer().vertexArray = true;
    if (array == GL_COLOR_ARRAY) renderer().colourArray = true;
}

void zo3_glDisableClientState(GLenum array) {
    if (array == GL_VERTEX_ARRAY) renderer().vertexArray = false;
    if (array == GL_COLOR_ARRAY) renderer().colourArray = false;
}

// The buffer bound now belongs to the pointer, as in OpenGL 1.5, so it has to be bound before this
// call. No data is read yet.
void zo3_glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    renderer().vertexPointer = ArrayPointer{size, type, stride, pointer, static_cast<GLuint>(bound)};
}

void zo3_glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    renderer().colourPointer = ArrayPointer{size, type, stride, pointer, static_cast<GLuint>(bound)};
}

// Reads the recorded arrays, copies those in client memory into buffers, points the attributes at
// them and draws. Without a vertex array or with no indices it does nothing.
void zo3_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    Renderer& r = renderer();
    if (!r.vertexArray || count <= 0) return;
    GLint elementBound = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBound);
    GLint arrayBound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBound);
    // Client memory (no buffer bound) goes to the renderer's own buffers
    // first: WebGL draws from buffers only.
    std::size_t vertexCount = 0;
    if (elementBound == 0 && type == GL_UNSIGNED_INT) {
        const auto* index = static_cast<const std::uint32_t*>(indices);
        for (GLsizei i = 0; i < count; ++i) {
            // A client pointer carries no length, so the highest index gives it: indices 0, 1, 2,
            // 2, 1, 3 need 4 vertices, which at 3 packed floats each is 48 bytes.
            vertexCount = std::max<std::size_t>(vertexCount, index[i] + 1);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.clientIndexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, count * 4, indices, GL_STREAM_DRAW);
        // With a buffer bound this argument is an offset, so null means its start.
        indices = nullptr;
    }
    useProgram();
    auto attach = [&](GLuint location, const ArrayPointer& p, GLuint clientBuffer) {
        const void* offset = p.pointer;
        if (p.buffer == 0) {
            const std::size_t stride =
                p.stride != 0 ? static_cast<std::size_t>(p.stride) : p.size * sizeof(float);
            glBindBuffer(GL_ARRAY_BUFFER, clientBuffer);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount * stride), p.pointer,
                         GL_STREAM_DRAW);
            // The copy starts at the beginning of the renderer's buffer, so the offset is 0.
            offset = nullptr;
        } else {
            glBindBuffer(GL_ARRAY_BUFFER, p.buffer);
        }
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, p.size, p.type, GL_FALSE, p.stride, offset);
    };
    attach(kPosition, r.vertexPointer, r.clientVertexBuffer);
    if (r.colourArray) {
        attach(kColour, r.colourPointer, r.clientColourBuffer);
    } else {
        // With the array disabled, the attribute takes one constant value for the whole draw, here
        // the current colour.
        glDisableVertexAttribArray(kColour);
        glVertexAttrib4fv(kColour, r.colour);
    }
    // Indexed draws have no texture coordinates; each vertex gets (0, 0).
    glDisableVertexAttribArray(kTexCoord);
    glVertexAttrib2f(kTexCoord, 0, 0);
    glDrawElements(mode, count, type, indices);
    // Restores the bindings the show had; the index buffer was changed only if none was bound.
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBound));
    if (elementBound == 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void zo3_glTexEnvi(GLenum, GLenum, GLint) {
    // GL_MODULATE, the only mode the show uses, is the shader's.
}

void zo3_glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                      GLsizei height, GLint border, GLenum format, GLenum type,
                      const void* pixels) {
    // A component count (1, 3, 4) names a format in OpenGL 1.x; WebGL wants
    // the format itself.
    if (internalFormat == 1) internalFormat = GL_LUMINANCE;
    if (internalFormat == 3) internalFormat = GL_RGB;
    if (internalFormat == 4) internalFormat = GL_RGBA;
    // WebGL 1 also requires the internal format and the format to be the same.
    glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
    // WebGL 1 repeats only textures of power-of-two sizes; others are
    // clamped, which draws the same for coordinates inside the picture.
    auto powerOfTwo = [](GLsizei n) { return n > 0 && (n & (n - 1)) == 0; };
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 640 & 639 is 512.
    // The wrap modes are set after the upload and replace those set earlier for this texture.
    if (!powerOfTwo(width) || !powerOfTwo(height)) {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
}

void zo3_glTexParameteri(GLenum target, GLenum name, GLint value) {
    glTexParameteri(target, name, value);
}

const GLubyte* zo3_glGetString(GLenum name) {
    // Buffer objects are there (core from OpenGL 1.5 on).
    if (name == GL_VERSION) return reinterpret_cast<const GLubyte*>("1.5 ZO3 over WebGL 1.0");
    return glGetString(name);
}

}  // extern "C"

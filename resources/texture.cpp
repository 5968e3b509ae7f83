/*
 * Turns a decoded picture into a GL texture and leaves that texture bound; the record keeps its
 * pixels beside the texture name. A null from the PNG loader passes through without any GL call.
 */
#include "resources/texture.h"

#include <GL/gl.h>

namespace zo3 {

void uploadTexture(ImageRecord& image) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    image.texture = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are packed without padding; under GL's default alignment of 4, a width of 5 would be
    // read as 8 bytes per row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The default filter needs mipmaps, and only level 0 is uploaded.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexImage2D(GL_TEXTURE_2D, 0, 1, static_cast<GLsizei>(image.width),
                 static_cast<GLsizei>(image.height), 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 image.pixels.data());
}

std::unique_ptr<ImageRecord> loadTexture(const Archive& archive, const std::string& name) {
    std::unique_ptr<ImageRecord> image = loadPngImage(archive, name);
    if (image) uploadTexture(*image);
    return image;
}

std::unique_ptr<ImageRecord> loadTexture(const std::string& name) {
    return loadTexture(showArchive(), name);
}

}  // namespace zo3

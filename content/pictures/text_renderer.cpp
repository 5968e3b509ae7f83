/*
 * Sets text in one font at one size with FreeType and blends it into a grey image. One loop places
 * the glyphs and hands each inked pixel to a callback that clips and blends it; a second only adds
 * up advances, and its kerning and skipping must stay in step with the first or measured and drawn
 * widths part. Both load glyphs into the face's single slot, so each glyph has to be used before
 * the next is loaded.
 */
#include "content/pictures/text_renderer.h"

#include "resources/data_error.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace zo3 {

const char* dejaVuSansBold() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"; }
const char* dejaVuSans() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

TextRenderer::TextRenderer(const std::string& fontPath, int pixelHeight) : path_(fontPath) {
    if (FT_Init_FreeType(&library_) != 0) throw DataError(fontPath + ": FreeType cannot start");
    // The destructor does not run when a constructor throws, so each failure from here on frees
    // what was made before it.
    if (FT_New_Face(library_, fontPath.c_str(), 0, &face_) != 0) {
        FT_Done_FreeType(library_);
        throw DataError(fontPath + ": not a font FreeType can open");
    }
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelHeight)) != 0) {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
        throw DataError(fontPath + ": cannot be set at " + std::to_string(pixelHeight) + " pixels");
    }
}

TextRenderer::~TextRenderer() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
}

int TextRenderer::ascender() const { return static_cast<int>(face_->size->metrics.ascender >> 6); }
int TextRenderer::descender() const {
    // FreeType's descender is negative, in 1/64 pixels; shifting before negating rounds outwards,
    // so -900 gives 15.
    return static_cast<int>(-(face_->size->metrics.descender >> 6));
}

template <typename Plot>
void TextRenderer::walk(const std::string& text, int x, int y, Plot&& plot) {
    FT_UInt previous = 0;
    long pen = static_cast<long>(x) * 64;
    // Each byte is looked up as a character code of its own, so a multi-byte UTF-8 character would
    // become several glyphs.
    for (unsigned char c : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face_, c);
        if (previous != 0 && glyph != 0 && FT_HAS_KERNING(face_)) {
            FT_Vector kerning;
            FT_Get_Kerning(face_, previous, glyph, FT_KERNING_DEFAULT, &kerning);
            pen += kerning.x;
        }
        // A glyph that fails to load takes no room, and the next one kerns against the last that
        // loaded.
        if (FT_Load_Glyph(face_, glyph, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // Only the drawn position is rounded, never the pen, so fractions do not pile up: a pen of
        // 100 gives pixel 2.
        const int left = static_cast<int>((pen + 32) >> 6) + slot->bitmap_left;
        const int top = y - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const unsigned char a = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column];
                if (a != 0) plot(left + static_cast<int>(column), top + static_cast<int>(row), a);
            }
        }
        pen += slot->advance.x;
        previous = glyph;
    }
}

int TextRenderer::width(const std::string& text) {
    FT_UInt previous = 0;
    long pen = 0;
    for (unsigned char c : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face_, c);
        if (previous != 0 && glyph != 0 && FT_HAS_KERNING(face_)) {
            FT_Vector kerning;
            FT_Get_Kerning(face_, previous, glyph, FT_KERNING_DEFAULT, &kerning);
            pen += kerning.x;
        }
        if (FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT) != 0) continue;
        pen += face_->glyph->advance.x;
        previous = glyph;
    }
    return static_cast<int>((pen + 32) >> 6);
}

void TextRenderer::draw(GreyImage& image, const std::string& text, int x, int y, int value) {
    walk(text, x, y, [&](int px, int py, unsigned char a) {
        if (px < 0 || py < 0 || px >= static_cast<int>(image.width) ||
            py >= static_cast<int>(image.height))
            return;
        unsigned char& p = image.at(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
        // The 127 rounds to the nearest grey: 100 towards 200 at coverage 128 gives 150, and
        // coverage 255 gives the value itself.
        p = static_cast<unsigned char>((p * (255 - a) + value * a + 127) / 255);
    });
}

GreyImage TextRenderer::coverage(const std::string& text) {
    const int height = ascender() + descender();
    // Empty text still gives a picture one pixel wide.
    GreyImage image(static_cast<std::uint32_t>(std::max(width(text), 1)),
                    static_cast<std::uint32_t>(std::max(height, 1)));
    draw(image, text, 0, ascender(), 255);
    return image;
}

}  // namespace zo3

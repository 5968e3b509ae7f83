// Antialiased text in a grey picture with FreeType, from a font file of a
// Debian font package: the logo's title and the contact sheet's labels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace zo3 {

// One byte per pixel, top row first.
struct GreyImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> pixels;

    GreyImage() = default;
    GreyImage(std::uint32_t w, std::uint32_t h, unsigned char value = 0)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, value) {}
    unsigned char& at(std::uint32_t x, std::uint32_t y) {
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
};

// Where Debian's fonts-dejavu-core installs its fonts.
const char* dejaVuSansBold();
const char* dejaVuSans();

class TextRenderer {
public:
    // Throws DataError naming the file when FreeType cannot open it.
    TextRenderer(const std::string& fontPath, int pixelHeight);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // The pen advance of `text` in pixels, kerning included.
    int width(const std::string& text);
    // Above and below the baseline, in pixels.
    int ascender() const;
    int descender() const;

    // Draws `text` with its baseline at y, starting at x, blending coverage
    // towards `value` (0..255). Pixels outside the image are skipped.
    void draw(GreyImage& image, const std::string& text, int x, int y, int value = 255);

    // The coverage of `text` as its own tight picture, for callers that put
    // text on something else than a grey image.
    GreyImage coverage(const std::string& text);

private:
    template <typename Plot>
    void walk(const std::string& text, int x, int y, Plot&& plot);

    std::string path_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace zo3

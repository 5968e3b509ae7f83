/*
 * Encodes pictures as PNG in memory through libpng. encodeGreyPng packs one-byte pixels into a
 * PngPicture and hands it to encodePng, which wraps encodePngInto, where the sizes are checked and
 * libpng is set up. libpng reports errors by a long jump, so the calls that write the picture sit
 * in writeRows, which turns the jump into a false result; encodePngInto then cleans up and throws.
 */
#include "formats/png_writer.h"

#include "resources/data_error.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>

namespace zo3 {
namespace {

// Serves libpng as both its write and its error pointer, so it must outlive the png struct.
struct WriteTarget {
    std::vector<unsigned char>* out;
    char message[256];
};

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
    target->out->insert(target->out->end(), data, data + length);
}

// Passing null instead would select libpng's default flush, which treats the write pointer as a
// stdio FILE.
void flushNothing(png_structp) {}

// An error handler must not return to libpng. The text is copied first, cut to 255 characters,
// because the jump abandons the frames that may hold it.
void keepMessage(png_structp png, png_const_charp message) {
    auto* target = static_cast<WriteTarget*>(png_get_error_ptr(png));
    std::snprintf(target->message, sizeof target->message, "%s", message);
    png_longjmp(png, 1);
}

// Palette pictures store one index per pixel, hence 1. The 0 for an unknown type makes
// encodePngInto refuse the picture.
int channelsOf(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_PALETTE: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 0;
    }
}

// Nothing with a destructor lives in this frame: libpng may longjmp into it.
bool writeRows(png_structp png, png_infop info, const PngPicture& picture,
               png_bytepp rows) {
    // keepMessage lands here with a nonzero value, so this must run before the libpng calls below.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colourType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (picture.compressionLevel >= 0) png_set_compression_level(png, picture.compressionLevel);
    if (picture.filters >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, picture.filters);
    if (picture.strategy >= 0) png_set_compression_strategy(png, picture.strategy);
    if (!picture.palette.empty()) {
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(picture.palette.data()),
                     static_cast<int>(picture.palette.size() / 3));
    }
    if (!picture.transparency.empty()) {
        png_set_tRNS(png, info, picture.transparency.data(),
                     static_cast<int>(picture.transparency.size()), nullptr);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::vector<unsigned char> encodePng(const PngPicture& picture) {
    std::vector<unsigned char> out;
    encodePngInto(picture, out);
    return out;
}

void encodePngInto(const PngPicture& picture, std::vector<unsigned char>& out) {
    const int channels = channelsOf(picture.colourType);
    if (channels == 0 || picture.width == 0 || picture.height == 0) {
        throw DataError("PNG writer: unsupported colour type or empty picture");
    }
    // Rows end on whole bytes: 10 grey pixels at 1 bit need (10 + 7) / 8 = 2 bytes.
    const std::size_t rowBytes =
        (std::size_t(picture.width) * channels * picture.bitDepth + 7) / 8;
    if (picture.rowBytes.size() != rowBytes * picture.height) {
        throw DataError("PNG writer: " + std::to_string(picture.rowBytes.size()) +
                        " row bytes given, the picture needs " +
                        std::to_string(rowBytes * picture.height));
    }
    std::vector<png_bytep> rows(picture.height);
    for (std::uint32_t i = 0; i < picture.height; ++i) {
        // Flipping only reorders the row pointers; no pixels are copied. Of 3 rows stored bottom
        // up, row 0 is read from stored row 2.
        const std::uint32_t stored = picture.bottomUp ? picture.height - 1 - i : i;
        rows[i] = const_cast<png_bytep>(picture.rowBytes.data() + stored * rowBytes);
    }
    // Clearing keeps the capacity for reuse. It comes after the checks, so a refused picture
    // leaves the caller's bytes alone, while a libpng error can leave a partial file in out.
    out.clear();
    WriteTarget target{&out, {}};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, keepMessage, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Covers both failures, since info is also null when png is.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw DataError("PNG writer: libpng could not start");
    }
    png_set_write_fn(png, &target, appendBytes, flushNothing);
    const bool written = writeRows(png, info, picture, rows.data());
    // Released before the throw below; the message survives because it lives in target, not in the
    // png struct.
    png_destroy_write_struct(&png, &info);
    if (!written) throw DataError(std::string("PNG writer: libpng error: ") + target.message);
}

std::vector<unsigned char> encodeGreyPng(std::uint32_t width, std::uint32_t height,
                                         const std::vector<unsigned char>& grey, int bitDepth) {
    if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8) {
        throw DataError("PNG writer: grey bit depth " + std::to_string(bitDepth) +
                        " is not 1, 2, 4 or 8");
    }
    if (grey.size() != std::size_t(width) * height) {
        throw DataError("PNG writer: " + std::to_string(grey.size()) + " grey values for " +
                        std::to_string(width) + " x " + std::to_string(height) + " pixels");
    }
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colourType = PNG_COLOR_TYPE_GRAY;
    picture.bitDepth = bitDepth;
    const std::size_t rowBytes = (std::size_t(width) * bitDepth + 7) / 8;
    // The zeros matter: pixels are ORed in below, and unused bits at a row's end stay 0.
    picture.rowBytes.assign(rowBytes * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // At depth 4, the value 0xB7 becomes 0xB. Pixel 0 is then shifted left by 4 into the
            // high half of the byte, and pixel 1 by 0 into the low half.
            const unsigned value = grey[std::size_t(y) * width + x] >> (8 - bitDepth);
            const std::size_t bit = std::size_t(x) * bitDepth;
            // PNG packs the leftmost pixel into the highest bits of a byte.
            picture.rowBytes[y * rowBytes + bit / 8] |=
                static_cast<unsigned char>(value << (8 - bitDepth - bit % 8));
        }
    }
    return encodePng(picture);
}

}  // namespace zo3

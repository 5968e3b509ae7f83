#include "resources/png_image.h"

#include "resources/data_error.h"

#include <png.h>

#include <csetjmp>

namespace zo3 {
namespace {

// libpng's read state, destroyed however the decode ends.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// Asks libpng to turn any PNG into 8-bit grey, one byte per pixel.
void requestEightBitGrey(png_structp png, png_infop info) {
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (bitDepth == 16) png_set_strip_16(png);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparency) png_set_tRNS_to_alpha(png);
    if (transparency || (colourType & PNG_COLOR_MASK_ALPHA) != 0) {
        // The texture has no alpha: transparent parts show the black behind the picture.
        png_color_16 black{};
        png_set_background(png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
    if ((colourType & PNG_COLOR_MASK_COLOR) != 0) {
        png_set_rgb_to_gray(png, PNG_ERROR_ACTION_NONE, PNG_RGB_TO_GRAY_DEFAULT,
                            PNG_RGB_TO_GRAY_DEFAULT);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// Deflate's best case: 258 bytes from one length code of 1 bit and a
// distance code of 1 bit, rounded up.
constexpr std::uint64_t kMostInflatedPerByte = 1032;

// What the header claims, against the limits; empty when it is acceptable.
std::string sizeFault(png_structp png, png_infop info, std::uint64_t dataBytes) {
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const std::string size =
        "picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        return size + " is larger than " + std::to_string(kMaxPictureSide) + " x " +
               std::to_string(kMaxPictureSide);
    }
    const std::uint64_t bitsPerPixel =
        std::uint64_t(png_get_bit_depth(png, info)) * png_get_channels(png, info);
    const std::uint64_t rawBytes = std::uint64_t(height) * ((width * bitsPerPixel + 7) / 8);
    if (rawBytes > dataBytes * kMostInflatedPerByte) {
        return size + " is more than its " + std::to_string(dataBytes) + " bytes can hold";
    }
    return {};
}

// The libpng calls, apart so that nothing with a destructor lives in the
// frame that setjmp returns to. Returns false after a libpng error (libpng's
// default handler has printed it).
bool decode(png_structp png, png_infop info, std::FILE* file, std::uint64_t dataBytes,
            ImageRecord& image, std::string& fault) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    // Sizes are judged below, with a message of our own.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    fault = sizeFault(png, info, dataBytes);
    if (!fault.empty()) return true;
    requestEightBitGrey(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (png_get_channels(png, info) != 1 || png_get_bit_depth(png, info) != 8 ||
        png_get_rowbytes(png, info) != width) {
        fault = "libpng cannot turn it into 8-bit grey";
        return true;
    }
    image.width = width;
    image.height = paddedHeight(height);
    image.visibleHeight = static_cast<float>(height);
    image.pixels.assign(std::size_t(width) * image.height, 0);
    image.rows.resize(image.height);
    for (std::uint32_t i = 0; i < image.height; ++i) {
        image.rows[i] = image.pixels.data() + std::size_t(i) * width;
    }
    png_read_image(png, image.rows.data());
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

std::uint32_t paddedHeight(std::uint32_t h) {
    if (h <= 1) return 1;
    std::uint32_t padded = 1;
    while (padded < h && padded <= 512) padded *= 2;
    return padded <= 512 ? padded : h;
}

std::unique_ptr<ImageRecord> loadPngImage(const Archive& archive, const std::string& name) {
    FileHandle file = openEntry(archive, name);
    if (!file) return nullptr;
    const std::string label = entryLabel(archive, name);
    png_byte signature[8];
    if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        throw DataError(label + ": not a PNG picture (no PNG signature)");
    }
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (reader.png != nullptr) reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) throw DataError(label + ": libpng could not start");

    auto image = std::make_unique<ImageRecord>();
    std::string fault;
    const auto dataBytes = static_cast<std::uint64_t>(entrySize(archive, name));
    if (!decode(reader.png, reader.info, file.get(), dataBytes, *image, fault)) {
        throw DataError(label + ": damaged PNG picture");
    }
    if (!fault.empty()) throw DataError(label + ": " + fault);
    return image;
}

std::unique_ptr<ImageRecord> loadPngImage(const std::string& name) {
    return loadPngImage(showArchive(), name);
}

}  // namespace zo3

#include "formats/light_image_writer.h"

#include "resources/data_error.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

namespace zo3 {

std::vector<std::uint8_t> encodeLightJpeg(const LightImage& image, int quality) {
    if (image.width < 1 || image.height < 1 || image.width > JPEG_MAX_DIMENSION ||
        image.height > JPEG_MAX_DIMENSION) {
        throw DataError("light image writer: size " + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + " is outside 1.." +
                        std::to_string(JPEG_MAX_DIMENSION));
    }
    const std::size_t rowBytes = std::size_t(image.width) * 3;
    if (image.pixels.size() != rowBytes * std::size_t(image.height)) {
        throw DataError("light image writer: " + std::to_string(image.pixels.size()) +
                        " bytes for " + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + " RGB pixels");
    }
    if (quality < 1 || quality > 100) {
        throw DataError("light image writer: quality " + std::to_string(quality) +
                        " is outside 1..100");
    }
    // The parameters are checked above, so libjpeg's standard manager has
    // nothing fatal left to report.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errorManager;
    cinfo.err = jpeg_std_error(&errorManager);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Light values are data, not a photograph. The channels are stored as
    // they are: converting them to luma and chroma and back rounds each by
    // up to a few bytes where one channel is near 255 and another far below,
    // the bright tinted light the show draws as a hue. libjpeg marks the
    // file as RGB, and the show's decoder reads it as such.
    jpeg_set_colorspace(&cinfo, JCS_RGB);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // And every sample of every channel.
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::size_t row = std::size_t(image.height) - 1 - cinfo.next_scanline;
        JSAMPROW line = const_cast<JSAMPROW>(image.pixels.data() + row * rowBytes);
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

std::vector<std::uint8_t> writeLightImage(const LightImage& image, int quality) {
    std::vector<std::uint8_t> bytes = encodeLightJpeg(image, quality);
    scrambleLightData(bytes);
    return bytes;
}

}  // namespace zo3

#include "resources/light_image.h"

#include "resources/data_error.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

// libjpeg's headers need size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace zo3 {
namespace {

constexpr std::size_t kSourceBufferBytes = 4096;

// Huffman-coded data cannot describe more than 512 pixels per byte (an 8 x 8
// block takes at least one bit); this leaves room for arithmetic coding while
// refusing headers whose data could never fill them.
constexpr std::uint64_t kMostPixelsPerByte = 1024;

// The decoder's data source over the descrambled blob. One per decode; it
// lives in the decompressor's permanent pool, like its input buffer.
struct MemorySource {
    jpeg_source_mgr pub;
    const JOCTET* data;
    std::size_t length;
    std::size_t position;
    JOCTET* buffer;  // kSourceBufferBytes
    boolean startOfFile;
};

void initSource(j_decompress_ptr cinfo) {
    reinterpret_cast<MemorySource*>(cinfo->src)->startOfFile = TRUE;
}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
    std::size_t count = src->length - src->position;
    if (count > kSourceBufferBytes) count = kSourceBufferBytes;
    if (count == 0) {
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // Cut short: let the decoder finish the picture as if it had ended here.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        count = 2;
    } else {
        std::memcpy(src->buffer, src->data + src->position, count);
        src->position += count;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = count;
    src->startOfFile = FALSE;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        (*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += static_cast<std::size_t>(count);
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void termSource(j_decompress_ptr) {}

// The standard error manager, except that a fatal error returns to the
// decode with the library's message instead of ending the process.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf fatal;
    char message[JMSG_LENGTH_MAX];
};

void fatalError(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->fatal, 1);
}

void attachMemorySource(j_decompress_ptr cinfo, const std::vector<std::uint8_t>& bytes) {
    auto* src = static_cast<MemorySource*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemorySource)));
    src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kSourceBufferBytes));
    src->data = bytes.data();
    src->length = bytes.size();
    src->position = 0;
    src->startOfFile = TRUE;
    src->pub.init_source = initSource;
    src->pub.fill_input_buffer = fillInputBuffer;
    src->pub.skip_input_data = skipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = termSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    cinfo->src = &src->pub;
}

}  // namespace

void scrambleLightData(std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ (i & 255));
    }
}

LightImage loadLightImage(const Archive& archive, const std::string& name) {
    std::optional<std::vector<std::uint8_t>> blob = readEntryBytes(archive, name);
    if (!blob) {
        throw DataError(entryLabel(archive, name) + ": no such light-data entry in the archive");
    }
    return decodeLightImage(std::move(*blob), entryLabel(archive, name));
}

LightImage decodeLightImage(std::vector<std::uint8_t> bytes, const std::string& label) {
    scrambleLightData(bytes);

    // Everything with a destructor exists before the jump target, so a fatal
    // error that jumps back skips none.
    LightImage image;
    std::vector<JSAMPROW> rows;
    jpeg_decompress_struct cinfo;
    ErrorManager errorManager;
    cinfo.err = jpeg_std_error(&errorManager.pub);
    errorManager.pub.error_exit = fatalError;
    jpeg_create_decompress(&cinfo);
    if (setjmp(errorManager.fatal) != 0) {
        jpeg_destroy_decompress(&cinfo);
        throw DataError(label + ": " + errorManager.message);
    }
    attachMemorySource(&cinfo, bytes);
    jpeg_read_header(&cinfo, TRUE);
    // The library refuses sides over 65,500 itself; the data must also be
    // able to fill what the header claims before anything that size is made.
    const std::uint64_t claimed = std::uint64_t(cinfo.image_width) * cinfo.image_height;
    if (claimed > bytes.size() * kMostPixelsPerByte) {
        const std::string size = std::to_string(cinfo.image_width) + " x " +
                                 std::to_string(cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        throw DataError(label + ": light image of " + size +
                        " pixels is more than its " + std::to_string(bytes.size()) +
                        " bytes can hold");
    }
    jpeg_start_decompress(&cinfo);

    image.width = static_cast<int>(cinfo.output_width);
    image.height = static_cast<int>(cinfo.output_height);
    if (cinfo.output_components > 3) {
        // Four-component (CMYK) output would overrun the three-byte pixels.
        const int components = cinfo.output_components;
        jpeg_destroy_decompress(&cinfo);
        throw DataError(label + ": light image has " +
                        std::to_string(components) + " colour components, at most 3 fit");
    }
    const std::size_t rowBytes = std::size_t(image.width) * 3;
    image.pixels.assign(rowBytes * std::size_t(image.height), 0);
    // Scanline j (top first) goes straight to row height − 1 − j: bottom-up, no flip after.
    rows.resize(std::size_t(image.height));
    for (int j = 0; j < image.height; ++j) {
        rows[std::size_t(j)] = image.pixels.data() + std::size_t(image.height - 1 - j) * rowBytes;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline,
                            cinfo.output_height - cinfo.output_scanline);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

LightImage loadLightImage(const std::string& name) { return loadLightImage(showArchive(), name); }

}  // namespace zo3

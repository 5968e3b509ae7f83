/*
 * Compresses a byte vector into one gzip member with a single deflate call and puts the content's
 * uncompressed length in front.
 */
#include "formats/packed_entry_writer.h"

#include "resources/data_error.h"
#include "resources/little_endian.h"

#include <zlib.h>

#include <cstdint>
#include <limits>

namespace zo3 {

std::vector<unsigned char> packEntry(const std::vector<unsigned char>& content) {
    if (content.size() > std::numeric_limits<std::uint32_t>::max() ||
        content.size() > std::numeric_limits<uInt>::max()) {
        throw DataError("packed entry of " + std::to_string(content.size()) +
                        " bytes does not fit its 32-bit size field");
    }
    // The zeroed allocator fields make zlib use its own allocation functions.
    z_stream z{};
    // 16 + window bits: a gzip header and trailer instead of zlib's own.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw DataError("zlib could not start the compressor");
    }
    // Asked after deflateInit2, so the bound includes the gzip wrapper and one Z_FINISH call has
    // room to complete.
    const uLong bound = deflateBound(&z, static_cast<uLong>(content.size()));
    std::vector<unsigned char> out(4 + bound);
    putU32(out.data(), static_cast<std::uint32_t>(content.size()));
    z.next_in = const_cast<unsigned char*>(content.data());
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = out.data() + 4;
    z.avail_out = static_cast<uInt>(bound);
    const int status = deflate(&z, Z_FINISH);
    const uLong written = z.total_out;
    deflateEnd(&z);
    // The stream is already released here, so throwing does not leak it.
    if (status != Z_STREAM_END) throw DataError("zlib could not compress a packed entry");
    // total_out does not count the four size bytes.
    out.resize(4 + written);
    return out;
}

}  // namespace zo3

#include "scene/packed_entry.h"

#include "resources/data_error.h"
#include "resources/little_endian.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace zo3 {
namespace {

constexpr std::size_t kFirstChunk = std::size_t(1) << 20;

// Inflates the gzip stream (or concatenated gzip members, as gzip readers
// accept) in `in` into exactly `size` bytes. The input is the blob alone,
// so a stream cut short can never read on into the next entry. The output
// grows as bytes arrive: a damaged size field cannot make us allocate more
// than the stream really holds.
std::vector<unsigned char> inflateGzip(const unsigned char* in, std::size_t inSize,
                                       std::uint32_t size, const std::string& label) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        throw DataError(label + ": zlib could not start");
    }
    std::vector<unsigned char> out(std::min<std::size_t>(size, kFirstChunk));
    std::size_t produced = 0;
    unsigned char spare;  // one byte past the stated size tells that the stream is longer
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = static_cast<uInt>(inSize);
    std::string fault;
    for (;;) {
        if (produced == out.size() && out.size() < size) {
            out.resize(std::min<std::size_t>(size, out.size() * 2));
        }
        const bool full = produced == size;
        z.next_out = full ? &spare : out.data() + produced;
        z.avail_out = full ? 1 : static_cast<uInt>(std::min<std::size_t>(out.size() - produced,
                                                                         1u << 30));
        const uInt before = z.avail_out;
        const int status = inflate(&z, Z_NO_FLUSH);
        const std::size_t made = before - z.avail_out;
        if (full && made > 0) {
            fault = "its gzip stream holds more than the stated " + std::to_string(size) +
                    " bytes";
            break;
        }
        produced += made;
        if (status == Z_STREAM_END) {
            // Another gzip member may follow; anything else after the end is ignored.
            if (z.avail_in >= 2 && z.next_in[0] == 0x1f && z.next_in[1] == 0x8b) {
                inflateReset(&z);
                continue;
            }
            if (produced != size) {
                fault = "its gzip stream holds " + std::to_string(produced) + " of the stated " +
                        std::to_string(size) + " bytes";
            }
            break;
        }
        if (status == Z_DATA_ERROR || status == Z_NEED_DICT) {
            fault = std::string("damaged gzip stream (") +
                    (z.msg != nullptr ? z.msg : "invalid data") + ")";
            break;
        }
        if (status == Z_MEM_ERROR) {
            fault = "out of memory while decompressing";
            break;
        }
        if (status == Z_BUF_ERROR && z.avail_in == 0) {
            // All the bytes may be there with only the stream's end missing:
            // its checksum, which would tell whether they are right.
            fault = produced == size
                        ? "its gzip stream is cut short at the end of the entry: all " +
                              std::to_string(size) +
                              " stated bytes came out, but its end and checksum are missing"
                        : "its gzip stream is cut short at the end of the entry (" +
                              std::to_string(produced) + " of the stated " +
                              std::to_string(size) + " bytes)";
            break;
        }
    }
    inflateEnd(&z);
    if (!fault.empty()) throw DataError(label + ": " + fault);
    out.resize(size);
    return out;
}

}  // namespace

std::optional<std::vector<unsigned char>> readPackedEntry(const Archive& archive,
                                                          const std::string& name) {
    std::optional<std::vector<unsigned char>> blob = readEntryBytes(archive, name);
    if (!blob) return std::nullopt;
    const std::string label = entryLabel(archive, name);
    if (blob->size() < 4) {
        throw DataError(label + ": " + std::to_string(blob->size()) +
                        " bytes, too short to hold a packed size");
    }
    const unsigned char* p = blob->data();
    const std::uint32_t size = readU32(p);
    return inflateGzip(p + 4, blob->size() - 4, size, label);
}

std::optional<std::vector<unsigned char>> readPackedEntry(const std::string& name) {
    return readPackedEntry(showArchive(), name);
}

}  // namespace zo3

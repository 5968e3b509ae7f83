// A packed entry: size word and gzip stream, inflated within its blob.
#include "fuzz/fuzz_support.h"
#include "scene/packed_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zo3::fuzz::runInput([&] {
        const zo3::Archive& archive = zo3::fuzz::scratchArchive(
            {{"mriz.mez", std::vector<unsigned char>(data, data + size)}, {"next", {1, 2, 3}}});
        zo3::readPackedEntry(archive, "mriz.mez");
    });
    return 0;
}

// A PNG picture entry, decoded as the show's pictures are.
#include "fuzz/fuzz_support.h"
#include "resources/png_image.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zo3::fuzz::runInput([&] {
        const zo3::Archive& archive =
            zo3::fuzz::scratchArchive({{"logo.png", std::vector<unsigned char>(data, data + size)}});
        zo3::loadPngImage(archive, "logo.png");
    });
    return 0;
}

// A light-data entry: descrambled and decoded as a scene set's light image.
#include "fuzz/fuzz_support.h"
#include "resources/light_image.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zo3::fuzz::runInput([&] {
        const zo3::Archive& archive =
            zo3::fuzz::scratchArchive({{"mriz.3dz", std::vector<unsigned char>(data, data + size)}});
        zo3::loadLightImage(archive, "mriz.3dz");
    });
    return 0;
}

// A tracker module through the music library's decoder: loaded, and its
// first seconds decoded with their row starts, as the library plays it.
#include "fuzz/fuzz_support.h"
#include "player/module_decoder.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zo3::fuzz::runInput([&] {
        std::string error;
        const auto decoder = zo3::ModuleDecoder::load(data, size, 44100, &error);
        if (!decoder) return;
        std::vector<float> frames(2 * 4096);
        int rows = 0;
        // About two seconds of sound at most, so one input stays quick.
        for (int chunk = 0; chunk < 22; ++chunk) {
            if (decoder->render(frames.data(), 4096, [&](const zo3::RowStart&) { ++rows; }) == 0) {
                break;
            }
        }
    });
    return 0;
}

// zo3-tool timeline's input: 'ORDER ROW T' lines, one per frame, through the
// timeline and the frame plan as the tool reads them.
#include "fuzz/fuzz_support.h"
#include "timeline/composition.h"
#include "timeline/timeline.h"

#include <sstream>
#include <string>

namespace {

int fixedJitter() { return 7; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zo3::fuzz::runInput([&] {
        std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
        zo3::TimelineState state;
        std::string line;
        while (std::getline(input, line)) {
            std::istringstream fields(line);
            int order = 0, row = 0;
            float t = 0;
            if (!(fields >> order >> row >> t)) continue;
            // The tool's limits: a position is order x 256 + row in 32 bits.
            if (row < 0 || row > 255 || order < 0 || order > 65535) continue;
            const zo3::TimelineFrame frame = zo3::advanceTimeline(state, order * 256 + row, t);
            if (frame.ended) break;
            zo3::planFrame(state, frame, fixedJitter);
        }
    });
    return 0;
}

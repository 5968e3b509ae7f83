#include "show/capture.h"

#include "player/module_decoder.h"
#include "resources/data_error.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zo3 {

int MusicPositions::positionAt(double seconds) const {
    const auto frame = static_cast<std::int64_t>(std::floor(seconds * kMusicSampleRate));
    // The last row that starts at or before the frame.
    auto after = std::upper_bound(rows.begin(), rows.end(), frame,
                                  [](std::int64_t f, const RowStart& r) { return f < r.frame; });
    if (after == rows.begin()) return 0;
    const RowStart& row = *(after - 1);
    return row.order * 256 + row.row;
}

MusicPositions decodeMusicPositions(const std::vector<unsigned char>& module,
                                    const std::string& label, double untilSeconds,
                                    const AudioSink& audio) {
    std::string error;
    std::unique_ptr<ModuleDecoder> decoder =
        ModuleDecoder::load(module.data(), module.size(), kMusicSampleRate, &error);
    if (decoder == nullptr) throw DataError(label + ": not a module libopenmpt can play (" + error + ")");
    // The library loops the song; a capture that never meets the end order
    // stops where the song ends instead of running for ever.
    decoder->setRepeating(false);

    MusicPositions music;
    constexpr std::size_t kBlockFrames = 4096;
    std::vector<float> block(kBlockFrames * 2);
    // No limit (infinity) decodes until the end order or the song's end.
    const double limit = std::ceil(untilSeconds * kMusicSampleRate);
    const std::int64_t untilFrames = limit < 9.0e18 ? static_cast<std::int64_t>(limit)
                                                     : std::numeric_limits<std::int64_t>::max();
    std::int64_t endOrderFrame = -1;
    for (;;) {
        const std::size_t got = decoder->render(block.data(), kBlockFrames, [&](const RowStart& r) {
            music.rows.push_back(r);
            if (r.order == kEndOrder && endOrderFrame < 0) endOrderFrame = r.frame;
        });
        if (got > 0 && audio) audio(block.data(), got);
        music.framesDecoded += static_cast<std::int64_t>(got);
        if (got < kBlockFrames) break;  // the song has ended
        if (endOrderFrame >= 0) {
            music.reachedEndOrder = true;
            break;
        }
        if (music.framesDecoded >= untilFrames) break;
    }
    if (endOrderFrame >= 0) {
        music.reachedEndOrder = true;
        music.endOrderSeconds = static_cast<double>(endOrderFrame) / kMusicSampleRate;
    }
    music.endSeconds = static_cast<double>(music.framesDecoded) / kMusicSampleRate;
    return music;
}

}  // namespace zo3

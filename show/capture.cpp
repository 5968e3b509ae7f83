#include "show/capture.h"

#include "player/module_decoder.h"
#include "resources/data_error.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zo3 {

namespace {

// The first row that starts after frame floor(seconds * rate), compared in
// floating point so that any time is safe.
std::vector<RowStart>::const_iterator rowAfter(const std::vector<RowStart>& rows, double seconds) {
    const double frame = seconds * kMusicSampleRate;
    return std::upper_bound(rows.begin(), rows.end(), frame, [](double f, const RowStart& r) {
        return f < static_cast<double>(r.frame);
    });
}

int positionOf(const RowStart& row) { return row.order * 256 + row.row; }

}  // namespace

int MusicPositions::positionAt(double seconds) const {
    // The last row that starts at or before the frame.
    auto after = rowAfter(rows, seconds);
    if (after == rows.begin()) return 0;
    return positionOf(*(after - 1));
}

bool RowStepper::stepRow(TimelineState& timeline, std::size_t index) {
    const std::vector<RowStart>& rows = music_.rows;
    const auto t = static_cast<float>(static_cast<double>(rows[index].frame) / kMusicSampleRate);
    if (index > 0 && advanceTimeline(timeline, positionOf(rows[index - 1]), t).ended) return false;
    return !advanceTimeline(timeline, positionOf(rows[index]), t).ended;
}

bool RowStepper::stepTo(TimelineState& timeline, double seconds) {
    const std::vector<RowStart>& rows = music_.rows;
    const auto end = static_cast<std::size_t>(rowAfter(rows, seconds) - rows.begin());
    const double sinceLastFrame = seconds - previousSeconds_;
    previousSeconds_ = seconds;
    if (end <= next_) return true;
    const std::size_t own = end - 1;  // the row this frame lands on
    for (std::size_t i = next_; i < own; ++i) {
        ++rowsWithoutFrame_;
        if (!stepRow(timeline, i)) {
            next_ = end;
            return false;
        }
    }
    next_ = end;
    // The last row decoded may go on past the decoding: its length is not known.
    if (own + 1 < rows.size()) {
        const auto length = static_cast<double>(rows[own + 1].frame - rows[own].frame);
        if (length < sinceLastFrame * kMusicSampleRate) return stepRow(timeline, own);
    }
    return true;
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

#include "show/seek.h"

#include "timeline/composition.h"

namespace zo3 {

long findRow(const MusicPositions& music, int order, int row) {
    for (std::size_t i = 0; i < music.rows.size(); ++i) {
        if (music.rows[i].order == order && music.rows[i].row == row) return static_cast<long>(i);
    }
    return -1;
}

double rowSeconds(const MusicPositions& music, std::size_t index) {
    return static_cast<double>(music.rows[index].frame) / kMusicSampleRate;
}

bool fastForwardTimeline(TimelineState& timeline, const MusicPositions& music, std::size_t index) {
    timeline = TimelineState{};
    RowStepper stepper(music);
    // Half a frame into the row: the stepper's own rounding then lands on
    // this row whatever the float error of its start, and with no frame
    // before, it steps every row up to this one at its start time.
    const double into = (static_cast<double>(music.rows[index].frame) + 0.5) / kMusicSampleRate;
    return stepper.stepTo(timeline, into);
}

int skipFrame(FrameClock& clock) {
    ShowRun& run = showRun();
    const int position = clock.musicPosition();
    const auto t = static_cast<float>(clock.elapsedSeconds());
    const TimelineFrame frame = advanceTimeline(run.timeline, position, t);
    if (frame.ended) return 0;
    planFrame(run.timeline, frame, run.jitter);
    return 1;
}

}  // namespace zo3

// Bringing the show to any moment of its music as if it had played from the
// start: the rows before the moment are stepped through the timeline by the
// capture's RowStepper, each at the time it starts.
#pragma once

#include "show/capture.h"
#include "show/show.h"
#include "timeline/timeline.h"

#include <cstddef>

namespace zo3 {

// The first row of `music` at (order, row): the moment a run from the start
// first hears it. -1 when the decoded music never gets there.
long findRow(const MusicPositions& music, int order, int row);

// Seconds from the music's start to the start of row `index`.
double rowSeconds(const MusicPositions& music, std::size_t index);

// Replaces `timeline` with the values a run from the start has when row
// `index` of `music` starts: cells marked, row events and entry actions run
// and ramps started where such a run has them. False when a row before it
// ends the show.
bool fastForwardTimeline(TimelineState& timeline, const MusicPositions& music, std::size_t index);

// The frame function for a frame that is not drawn: the timeline and the
// frame's plan, camera jitter drawn included, so that the run holds what a
// run that drew the frame holds and the frames drawn after it come out the
// same. 0 when the show has ended, as runFrame.
int skipFrame(FrameClock& clock);

}  // namespace zo3

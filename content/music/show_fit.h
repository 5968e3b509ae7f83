// How a module fits the show: where the timeline's states begin, where the
// logo, the finale and the end come, which rows the first scene's lamps
// answer and whether the music strikes a note on them, measured by playing
// the module through the show's own decoder and timeline. The musician's
// check (zo3-tool music) and the content build print it.
#pragma once

#include "timeline/content_names.h"
#include "timeline/timeline.h"

#include <array>
#include <string>
#include <vector>

namespace zo3 {

// A module that has not reached the end order by then is refused: the show
// would play on long after its music has said what it has to say.
constexpr double kLongestMusicSeconds = 20 * 60;

// A moment of the show: whether the music gets there, and where and when.
struct ShowMoment {
    bool reached = false;
    int order = 0;
    int row = 0;
    double seconds = 0;
};

// When the music first plays each of its rows, as the show hears it, up to
// and with the row that ends the show.
struct MusicMoments {
    std::vector<ShowMoment> rows;  // in the order they play

    // The first time (order, row) starts. Throws DataError starting with
    // `what` when the music never plays it, saying how long its pattern is.
    const ShowMoment& at(int order, int row, const std::string& what) const;
};

struct LampCell {
    ShowMoment heard;          // when the row starts, if the music plays it
    bool startsNote = false;   // a note starts on the row in the order's pattern
};

struct ShowFit {
    std::array<ShowMoment, kSceneSetCount> stateStarts;  // each state's first row
    std::array<double, kSceneSetCount> stateSeconds{};   // how long each state is shown
    ShowMoment logo;    // kLogoStart or later in its order: the logo fades in
    ShowMoment finale;  // kFinaleStart or later in its order: the last photograph fades in
    ShowMoment end;     // kEndOrder: the show ends
    // The lamp rows (kLampRows) of each of the first scene's orders.
    std::array<std::array<LampCell, kLampRowCount>, kLampOrderCount> lamps;
    // Every row heard until the end order (or until the music stops).
    MusicMoments moments;
    // Why the show cannot end with this music ("" when it can): the music
    // ends, loops back or runs past kLongestMusicSeconds before order 18.
    std::string refusal;
    // Where the music leaves the show less time than it needs.
    std::vector<std::string> warnings;
};

// Plays `module` once as the show hears it. Throws DataError naming `label`
// when it is not a module the show's decoder plays.
ShowFit measureShowFit(const std::vector<unsigned char>& module, const std::string& label);

// The fit as lines of text: the states, the logo, the finale and the end, a
// table of the lamp rows, then the warnings, each line starting "warning: ".
std::vector<std::string> showFitLines(const ShowFit& fit);

// "m:ss.ss"
std::string showTimeText(double seconds);

}  // namespace zo3

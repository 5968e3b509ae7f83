// The show's music: an original score for the timeline, played on notes
// rendered from a General MIDI SoundFont.
#pragma once

#include "formats/module_writer.h"
#include "timeline/content_names.h"

namespace zo3 {

class SoundFont;

// Rows per pattern of the generated score (its speed 6 and tempo 125 give a
// row 0.12 s; the show takes its moments from the music it plays, whatever
// its rows last).
constexpr int kShowRows = 64;
// The order that ends the show holds the ending the music plays on with.
constexpr int kShowEndOrder = kEndOrder;

// The score with its instruments rendered from `font`, at full global volume;
// the content build sets the global volume from the measured loudness.
ModuleScore showMusic(SoundFont& font);

}  // namespace zo3

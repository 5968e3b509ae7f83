// Loudness of a module as the show plays it: decoded with the music
// library's own settings from the start until the order that ends the show,
// and measured after ITU-R BS.1770 / EBU R 128 with libebur128.
#pragma once

#include <string>
#include <vector>

namespace zo3 {

struct LoudnessFigures {
    double integratedLufs = 0;  // integrated loudness, LUFS
    double truePeakDbtp = 0;    // highest true peak over both channels, dBTP
    double samplePeak = 0;      // highest absolute sample value, 1.0 is full scale
    double seconds = 0;         // length measured: the show's, or the song's if shorter
};

// Plays what the show plays of the song. Throws DataError naming `label` when the bytes are not
// a module the music library plays.
LoudnessFigures measureModuleLoudness(const std::vector<unsigned char>& module,
                                      const std::string& label);

}  // namespace zo3

// Loudness of a module as the music library plays it: decoded with the
// library's own settings and measured after ITU-R BS.1770 / EBU R 128
// with libebur128.
#pragma once

#include <string>
#include <vector>

namespace zo3 {

struct LoudnessFigures {
    double integratedLufs = 0;  // integrated loudness, LUFS
    double truePeakDbtp = 0;    // highest true peak over both channels, dBTP
    double samplePeak = 0;      // highest absolute sample value, 1.0 is full scale
    double seconds = 0;         // length of one pass through the song
};

// Plays the song once. Throws DataError naming `label` when the bytes are not
// a module the music library plays.
LoudnessFigures measureModuleLoudness(const std::vector<unsigned char>& module,
                                      const std::string& label);

}  // namespace zo3

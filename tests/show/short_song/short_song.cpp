// Writes a module that reaches the show's end order within a few seconds:
// every order breaks to the next after two rows, except order 3, which plays
// its 64 rows so the logo fade (rows 31 and on of order 3) gets its frames.
#include "formats/module_writer.h"
#include "content/music/synth.h"
#include "resources/data_error.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: short_song OUTFILE\n");
        return 2;
    }
    zo3::SongShape shape;
    shape.channels = 4;
    shape.patterns = 2;
    shape.rows = 64;
    shape.speed = 2;
    shape.tempo = 200;
    zo3::ModuleScore score = zo3::generatedSong(shape);
    score.title = "ZO3 short";
    // Pattern 1 breaks to the next order on its second row.
    zo3::ModuleCell& brk = score.patterns[1].at(1, 0);
    brk.effect = zo3::kEffectPatternBreak;
    brk.param = 0;
    score.orders.clear();
    for (int order = 0; order < 20; ++order) score.orders.push_back(order == 3 ? 0 : 1);
    try {
        zo3::writeModuleFile(score, argv[1]);
    } catch (const zo3::DataError& error) {
        std::fprintf(stderr, "short_song: %s\n", error.what());
        return 1;
    }
    return 0;
}

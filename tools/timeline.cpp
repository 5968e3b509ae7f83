// zo3-tool timeline: the timeline's values for a sequence of music positions,
// so that authors can check their sync without running the show.
#include "formats/file_writer.h"
#include "resources/data_error.h"
#include "resources/file_bytes.h"
#include "resources/number_text.h"
#include "shell/program_dir.h"
#include "show/capture.h"
#include "timeline/composition.h"
#include "timeline/timeline.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/plot/timeline_plot.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace zo3::tool {
namespace {

// Works in two ways: with --plot it traces the whole show from the music and draws it, reading no
// input; otherwise it reads frames line by line and prints the timeline's values for each. In the
// second way one TimelineState is carried from line to line, so a line's result depends on those
// before it. With --every-row a RowStepper first takes that state through the music's rows up to
// the line's time, and then advanceTimeline handles the line itself. Once the show has ended, each
// further valid line gives "end".
std::string number(float value) { return numberText(value); }

// Joins the values with commas and no spaces, so that a list stays one word of the output line; no
// values give an empty string.
template <typename Values>
std::string numberList(const Values& values) {
    std::string list;
    for (float v : values) {
        if (!list.empty()) list += ',';
        list += number(v);
    }
    return list;
}

const char* const kUsage =
    "[--every-row [--dir DIR]] < LINES | --plot OUT.png [--dir DIR] [--size W H]";

int usageError(const std::string& message) {
    throw UsageError(message + "\nusage: zo3-tool timeline " + kUsage);
}

// The music's row starts for --every-row, from DIR/zo3.it.
MusicPositions musicIn(const std::string& dir) {
    const std::string path = dir + "/zo3.it";
    // Opened only to give a message of its own when the music is missing; the bytes are read
    // separately below.
    std::ifstream file(path, std::ios::binary);
    if (!file) throw DataError(path + ": cannot open the music");
    // Read so that a folder in the music's place is refused, not thrown out of the stream.
    const std::vector<unsigned char> module = readFileBytes(path);
    // An infinite time limit, so that the decoding is not cut short by a duration.
    return decodeMusicPositions(module, path, std::numeric_limits<double>::infinity(), {});
}

void printValues(const TimelineState& state, const TimelineFrame& frame) {
    const FramePlan plan = planFrame(state, frame, randomJitter);
    float rampValues[kRampCount];
    // The ramps are structures, so their values are gathered into a plain array that numberList
    // can walk.
    for (int i = 0; i < kRampCount; ++i) rampValues[i] = state.ramps[i].value;
    std::string pictures;
    for (int i = 0; i < plan.pictureCount; ++i) {
        if (!pictures.empty()) pictures += ',';
        // Gives entries such as "name:0.5", in the order of the plan.
        pictures += std::string(kPictureShortNames[plan.pictures[i].picture]) + ":" +
                    number(plan.pictures[i].brightness);
    }
    std::printf("state=%d ramps=%s levels=%s program=%s grey=%s alfa=%s pictures=%s\n",
                state.sceneState, numberList(rampValues).c_str(),
                numberList(state.lightLevels).c_str(),
                plan.program < 0 ? "none" : kProgramNames[plan.program], number(plan.grey).c_str(),
                number(plan.alfa).c_str(), pictures.empty() ? "none" : pictures.c_str());
}

// The plot's frames: ten times finer than a 25 ms row.
constexpr double kPlotFramesPerSecond = 400;

// The orders whose positions order * 256 + row fit an int.
constexpr int kFirstOrder = std::numeric_limits<int>::min() / 256;
// Division cuts towards zero, and both ends come out exact: 8388607 * 256 + 255 is the largest
// 32-bit int, and -8388608 * 256 the smallest.
constexpr int kLastOrder = std::numeric_limits<int>::max() / 256;

int runTimeline(const CommandArgs& args) {
    bool everyRow = false;
    std::string dir;
    std::string plot;
    // 0 stands for "no --size given": the checks below and the plot's default size rely on it,
    // which works because --size accepts no side below the plot's minimum.
    int width = 0, height = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--every-row") {
            everyRow = true;
        } else if (args[i] == "--dir") {
            if (i + 1 == args.size()) return usageError("--dir is missing its value");
            dir = args[++i];
        } else if (args[i] == "--plot") {
            if (i + 1 == args.size()) return usageError("--plot is missing its value");
            plot = args[++i];
        } else if (args[i] == "--size") {
            if (i + 2 >= args.size()) return usageError("--size is missing its value");
            if (!parseInt(args[i + 1], width) || !parseInt(args[i + 2], height) ||
                width < plot::kMinPlotWidth || height < plot::kMinPlotHeight || width > 16384 ||
                height > 16384) {
                return usageError("--size needs two whole numbers, W from " +
                                  std::to_string(plot::kMinPlotWidth) + " and H from " +
                                  std::to_string(plot::kMinPlotHeight) + " up to 16384");
            }
            if (const std::string problem = pictureSizeProblem(width, height); !problem.empty()) {
                return usageError(problem);
            }
            i += 2;
        } else {
            return usageError("unknown argument '" + args[i] + "'");
        }
    }
    // Options that do not go together are refused only after all have been read, so their order on
    // the command line does not matter.
    if (!plot.empty() && everyRow) return usageError("--plot reads no lines: leave out --every-row");
    if (width > 0 && plot.empty()) return usageError("--size goes with --plot");
    if (!dir.empty() && !everyRow && plot.empty()) {
        return usageError("--dir goes with --every-row or --plot");
    }
    // Filled in after the checks above, which need an empty `dir` to tell that --dir was not
    // given.
    if (dir.empty()) dir = programDirectory();
    if (!plot.empty()) {
        return reportingFailures([&] {
            refuseOutputOverInput(plot, dir + "/zo3.it", "the show's");
            const MusicPositions music = musicIn(dir);
            const plot::TimelineTrace trace = plot::traceTimeline(music, kPlotFramesPerSecond);
            char end[128];
            // The trace stops either at the end order or where the music runs out; the title says
            // which, since the picture covers only that time.
            if (music.reachedEndOrder) {
                std::snprintf(end, sizeof end, "the show ends at order %d after %.1f s", kEndOrder,
                              trace.seconds);
            } else {
                std::snprintf(end, sizeof end, "the song ends after %.1f s, before order %d",
                              trace.seconds, kEndOrder);
            }
            const std::string title = "ZO3 timeline of " + dir + "/zo3.it: " + end;
            plot::writeTimelinePlot(trace, title, width > 0 ? width : 1600,
                                    height > 0 ? height : 900, plot);
        });
    }

    // Stays empty without --every-row. That is fine for the stepper made from it below, as stepTo
    // and positionAt are called only with the option on.
    MusicPositions music;
    if (everyRow) {
        try {
            music = musicIn(dir);
        } catch (const DataError& error) {
            std::fprintf(stderr, "zo3-tool timeline: %s\n", error.what());
            return 1;
        }
    }
    RowStepper stepper(music);
    TimelineState state;
    bool ended = false;
    // Lower than any finite time, so the first line passes the order check even with a negative T.
    float lastT = -std::numeric_limits<float>::infinity();
    std::string line;
    char buffer[4096];
    int lineNumber = 0;
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
        line = buffer;
        // Counted before blank lines are skipped, so that the numbers in messages match the input.
        ++lineNumber;
        if (line.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        if (line.back() == '\n') line.pop_back();
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        // With the music, a line may give the time alone: the frame then sees
        // the music's own position.
        const bool timeOnly = everyRow && words.size() == 1;
        // For a line with the time alone these stay 0 and so pass the range checks below; the real
        // position comes from the music.
        int order = 0, row = 0;
        float t = 0;
        const bool parsed = timeOnly ? parseFloat(words[0], t)
                                     : words.size() == 3 && parseInt(words[0], order) &&
                                           parseInt(words[1], row) && parseFloat(words[2], t);
        if (!parsed) {
            std::fprintf(stderr, "zo3-tool timeline: line %d: expected %s, got: %s\n", lineNumber,
                         everyRow ? "'ORDER ROW T' or 'T'" : "'ORDER ROW T'", line.c_str());
            return 1;
        }
        // The row takes the low eight bits of the position; a row of 256 would turn into row 0 of
        // the next order.
        if (row < 0 || row > 255) {
            std::fprintf(stderr, "zo3-tool timeline: line %d: row %d is outside 0..255\n",
                         lineNumber, row);
            return 1;
        }
        if (order < kFirstOrder || order > kLastOrder) {
            std::fprintf(stderr, "zo3-tool timeline: line %d: order %d is outside %d..%d\n",
                         lineNumber, order, kFirstOrder, kLastOrder);
            return 1;
        }
        // Equal times are allowed, only going back is refused. Without --every-row the times may
        // come in any order, as no rows are stepped between them.
        if (everyRow && t < lastT) {
            std::fprintf(stderr, "zo3-tool timeline: line %d: T %s is earlier than the line before; "
                                 "--every-row needs the frames in time order\n",
                         lineNumber, number(t).c_str());
            return 1;
        }
        lastT = t;
        // Runs before advanceTimeline, so that the rows between two frames take effect first. Once
        // it reports the end, `ended` stays set and neither call is made again.
        if (!ended && everyRow) ended = !stepper.stepTo(state, t);
        if (!ended) {
            // With order 14 and row 32 given, this is 14 * 256 + 32 = 3616, even when the music
            // stands elsewhere at time t; only a line with T alone asks the music.
            const int position = timeOnly ? music.positionAt(t) : order * 256 + row;
            const TimelineFrame frame = advanceTimeline(state, position, t);
            // The frame itself can end the show too; its values are then not printed and "end"
            // takes their place.
            ended = frame.ended;
            if (!ended) {
                printValues(state, frame);
                continue;
            }
        }
        std::printf("end\n");
    }
    // Running past the end of the show is not an error; only a bad line, or music that cannot be
    // read, gives 1.
    return 0;
}

}  // namespace

ZO3_TOOL_COMMAND(timeline, "timeline", kUsage,
                 "reads 'ORDER ROW T' lines, one per frame, and prints the timeline's values "
                 "(state, ramps, light levels, program, pictures) or 'end'; --every-row also "
                 "steps through the rows the music of DIR/zo3.it starts between the frames, as "
                 "the capture does (a line may then give T alone); --plot draws the whole show "
                 "of DIR/zo3.it into a PNG (default 1600 x 900): state bands, order and section "
                 "marks, the five ramps and light levels, the program drawn and each picture's "
                 "brightness over time",
                 runTimeline);

}  // namespace zo3::tool

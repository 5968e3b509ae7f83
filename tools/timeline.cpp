// zo3-tool timeline: the timeline's values for a sequence of music positions,
// so that authors can check their sync without running the show.
#include "resources/number_text.h"
#include "timeline/composition.h"
#include "timeline/timeline.h"
#include "tools/command.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace zo3::tool {
namespace {

std::string number(float value) { return numberText(value); }

template <typename Values>
std::string numberList(const Values& values) {
    std::string list;
    for (float v : values) {
        if (!list.empty()) list += ',';
        list += number(v);
    }
    return list;
}

int runTimeline(const CommandArgs& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "zo3-tool timeline: takes no arguments; reads ORDER ROW T lines "
                             "from standard input\n");
        return 2;
    }
    TimelineState state;
    bool ended = false;
    std::string line;
    char buffer[4096];
    int lineNumber = 0;
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
        line = buffer;
        ++lineNumber;
        if (line.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        std::istringstream fields(line);
        int order = 0, row = 0;
        float t = 0;
        std::string extra;
        if (!(fields >> order >> row >> t) || (fields >> extra)) {
            std::fprintf(stderr, "zo3-tool timeline: line %d: expected 'ORDER ROW T', got: %s",
                         lineNumber, line.c_str());
            if (line.back() != '\n') std::fputc('\n', stderr);
            return 1;
        }
        if (row < 0 || row > 255) {
            std::fprintf(stderr, "zo3-tool timeline: line %d: row %d is outside 0..255\n",
                         lineNumber, row);
            return 1;
        }
        if (!ended) {
            const TimelineFrame frame = advanceTimeline(state, order * 256 + row, t);
            ended = frame.ended;
            if (!ended) {
                const FramePlan plan = planFrame(state, frame, randomJitter);
                float rampValues[kRampCount];
                for (int i = 0; i < kRampCount; ++i) rampValues[i] = state.ramps[i].value;
                std::string pictures;
                for (int i = 0; i < plan.pictureCount; ++i) {
                    if (!pictures.empty()) pictures += ',';
                    pictures += std::string(kPictureShortNames[plan.pictures[i].picture]) + ":" +
                                number(plan.pictures[i].brightness);
                }
                std::printf("state=%d ramps=%s levels=%s program=%s grey=%s alfa=%s pictures=%s\n",
                            state.sceneState, numberList(rampValues).c_str(),
                            numberList(state.lightLevels).c_str(),
                            plan.program < 0 ? "none" : kProgramNames[plan.program],
                            number(plan.grey).c_str(), number(plan.alfa).c_str(),
                            pictures.empty() ? "none" : pictures.c_str());
                continue;
            }
        }
        std::printf("end\n");
    }
    return 0;
}

}  // namespace

ZO3_TOOL_COMMAND(timeline, "timeline", "< LINES",
                 "reads 'ORDER ROW T' lines, one per frame, and prints the timeline's values "
                 "(state, ramps, light levels, program, pictures) or 'end'",
                 runTimeline);

}  // namespace zo3::tool

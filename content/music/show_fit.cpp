#include "content/music/show_fit.h"

#include "player/module_decoder.h"
#include "resources/data_error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace zo3 {
namespace {

constexpr int kSampleRate = 44100;

// The lamps' orders are the first scene's.
constexpr int kFirstLampOrder = kSceneSets[0].firstOrder;

// How long the timeline's fades take, in show seconds, at their state's
// rate: a photograph opens each of states 1 to 4 at full and fades out; the
// map's ramp rises from below 0 and shows from when it passes 0.
double fadeSeconds(int state) { return 1.0 / kSceneSets[state].fadeRate; }
double mapShowsSeconds() { return -kMapRampStart / kSceneSets[4].fadeRate; }
double mapFullSeconds() { return (1 - kMapRampStart) / kSceneSets[4].fadeRate; }

// How long the fades in a state take: nothing in state 0, the opening
// photograph's, the map's in the last.
double stateFadeSeconds(int state) {
    if (state == 0) return 0;
    if (state == kSceneSetCount - 1) return mapFullSeconds();
    return fadeSeconds(state);
}

std::string wholeSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

std::string stateFadeText(int state) {
    if (state == kSceneSetCount - 1) {
        return "the map shows from " + wholeSeconds(mapShowsSeconds()) + " s into it and is full at " +
               wholeSeconds(mapFullSeconds()) + " s";
    }
    return "photo " + std::to_string(state) + " fades out over " + wholeSeconds(fadeSeconds(state)) + " s";
}

std::string stateOrdersText(int state) {
    const StatePlan& plan = kSceneSets[state];
    return std::to_string(plan.firstOrder) + "-" + std::to_string(plan.lastOrder);
}

// A fade cut this much short ends a few percent below its end and no one
// sees it: the show's own score cuts the finale's by 0.04 s.
constexpr double kUnseenShortfallSeconds = 0.1;

std::string positionText(int order, int row) {
    return "order " + std::to_string(order) + " row " + std::to_string(row);
}

std::string momentText(const ShowMoment& m) {
    return showTimeText(m.seconds) + "  " + positionText(m.order, m.row);
}

// The label column of the report.
std::string label(const std::string& text) {
    char padded[48];
    std::snprintf(padded, sizeof padded, "%-17s", text.c_str());
    return padded;
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

int lampIndex(int row) {
    for (int i = 0; i < kLampRowCount; ++i) {
        if (kLampRows[i].row == row) return i;
    }
    return -1;
}

void warnAboutTimes(ShowFit& fit) {
    for (int s = 0; s < kSceneSetCount; ++s) {
        const std::string name = std::string("state ") + std::to_string(s) + " (" +
                                 kSceneSets[s].name + ")";
        if (!fit.stateStarts[s].reached) {
            fit.warnings.push_back(name + " never shows: the music never plays orders " +
                                   stateOrdersText(s));
        } else if (fit.stateSeconds[s] < stateFadeSeconds(s) - kUnseenShortfallSeconds) {
            fit.warnings.push_back(name + " lasts " + secondsText(fit.stateSeconds[s]) + ": " +
                                   stateFadeText(s));
        }
    }
    // The logo and the last photograph fade in until their state ends.
    struct Late {
        const ShowMoment& moment;
        PlanPosition at;
        double fade;
        const char* what;
    };
    const Late lates[] = {
        {fit.logo, kLogoStart, fadeSeconds(stateForOrder(kLogoStart.order, 0)), "the logo"},
        {fit.finale, kFinaleStart, fadeSeconds(stateForOrder(kFinaleStart.order, 0)),
         "the last photograph (photo 4)"},
    };
    for (const Late& late : lates) {
        const int order = late.at.order;
        if (!late.moment.reached) {
            fit.warnings.push_back(positionText(order, late.at.row) + " never plays: " + late.what +
                                   " never shows (the pattern is shorter or breaks earlier)");
            continue;
        }
        // The next state's start ends the fade.
        const ShowMoment& next = fit.stateStarts[stateForOrder(order, 0) + 1];
        if (!next.reached || next.seconds < late.moment.seconds) continue;
        const double left = next.seconds - late.moment.seconds;
        if (left < late.fade - kUnseenShortfallSeconds) {
            fit.warnings.push_back(std::string(late.what) + " has " + secondsText(left) +
                                   " before order " + std::to_string(order + 1) +
                                   ": it fades in over " + secondsText(late.fade));
        }
    }
}

}  // namespace

const ShowMoment& MusicMoments::at(int order, int row, const std::string& what) const {
    int rowsOfOrder = 0;
    for (const ShowMoment& m : rows) {
        if (m.order != order) continue;
        if (m.row == row) return m;
        rowsOfOrder = std::max(rowsOfOrder, m.row + 1);
    }
    if (rowsOfOrder == 0) {
        throw DataError(what + ": the music never plays order " + std::to_string(order));
    }
    throw DataError(what + ": the music never plays " + positionText(order, row) + " (order " +
                    std::to_string(order) + " plays rows 0 to " + std::to_string(rowsOfOrder - 1) + ")");
}

std::string showTimeText(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    const long hundredths = std::lround(seconds * 100);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%02ld", hundredths / 6000, hundredths / 100 % 60,
                  hundredths % 100);
    return text;
}

ShowFit measureShowFit(const std::vector<unsigned char>& module, const std::string& label) {
    std::string error;
    std::unique_ptr<ModuleDecoder> decoder =
        ModuleDecoder::load(module.data(), module.size(), kSampleRate, &error);
    if (decoder == nullptr) throw DataError(label + ": not a module the show can play (" + error + ")");
    decoder->setRepeating(false);

    // The rows as the show hears them, until the end order starts, the song
    // ends or the longest music the show takes has played.
    std::vector<RowStart> rows;
    bool reachedEnd = false;
    const auto limit = static_cast<std::int64_t>(kLongestMusicSeconds * kSampleRate);
    constexpr std::size_t kBlockFrames = 4096;
    std::vector<float> block(2 * kBlockFrames);
    while (!reachedEnd && decoder->framesDecoded() < limit) {
        const std::size_t got = decoder->render(block.data(), kBlockFrames, [&](const RowStart& r) {
            if (reachedEnd) return;
            rows.push_back(r);
            reachedEnd = r.order == kEndOrder;
        });
        if (got < kBlockFrames) break;
    }

    ShowFit fit;
    for (int order = 0; order < kLampOrderCount; ++order) {
        for (int i = 0; i < kLampRowCount; ++i) {
            fit.lamps[order][i].startsNote =
                decoder->rowStartsNote(kFirstLampOrder + order, kLampRows[i].row);
        }
    }

    // Every row through the timeline at the moment it starts, as the live
    // show running uncapped sees it.
    TimelineState timeline;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowStart& r = rows[i];
        const double seconds = static_cast<double>(r.frame) / kSampleRate;
        const ShowMoment here{true, r.order, r.row, seconds};
        fit.moments.rows.push_back(here);
        const float logoBefore = timeline.logoStartTime;
        const float finaleBefore = timeline.finaleStarted;
        const TimelineFrame frame =
            advanceTimeline(timeline, r.order * 256 + r.row, static_cast<float>(seconds));
        if (frame.ended) {
            fit.end = here;
            break;
        }
        const int state = timeline.sceneState;
        if (!fit.stateStarts[state].reached) fit.stateStarts[state] = here;
        const std::int64_t next = i + 1 < rows.size() ? rows[i + 1].frame : decoder->framesDecoded();
        fit.stateSeconds[state] += static_cast<double>(next - r.frame) / kSampleRate;
        if (logoBefore < 0 && timeline.logoStartTime >= 0) fit.logo = here;
        if (finaleBefore < 0 && timeline.finaleStarted > 0) fit.finale = here;
        const int lamp = lampIndex(r.row);
        const int lampOrder = r.order - kFirstLampOrder;
        if (lampOrder >= 0 && lampOrder < kLampOrderCount && lamp >= 0 &&
            !fit.lamps[lampOrder][lamp].heard.reached)
            fit.lamps[lampOrder][lamp].heard = here;
    }

    if (!fit.end.reached) {
        const std::string last =
            rows.empty() ? std::string("no row")
                         : positionText(rows.back().order, rows.back().row) + " at " +
                               showTimeText(static_cast<double>(rows.back().frame) / kSampleRate);
        const std::string end = positionText(kEndOrder, 0);
        int order = 0, row = 0;
        if (decoder->framesDecoded() >= limit) {
            fit.refusal = "the music does not reach order " + std::to_string(kEndOrder) +
                          " within " + std::to_string(static_cast<int>(kLongestMusicSeconds / 60)) +
                          " minutes (it is at " + last + "), and the show ends only there";
        } else if (decoder->cameRoundAgain(&order, &row)) {
            // A jump back, or the end of the order list, where the song
            // starts again from its restart position.
            fit.refusal = "the music goes back to " + positionText(order, row) + " after " + last +
                          " before it reaches order " + std::to_string(kEndOrder) +
                          ", so the show would never end";
        } else {
            fit.refusal = "the music ends after " + last + " before it reaches order " +
                          std::to_string(kEndOrder) + ", so the show would never end";
        }
    }
    warnAboutTimes(fit);
    return fit;
}

std::vector<std::string> showFitLines(const ShowFit& fit) {
    std::vector<std::string> lines;
    for (int s = 0; s < kSceneSetCount; ++s) {
        const ShowMoment& m = fit.stateStarts[s];
        const std::string name = "state " + std::to_string(s) + " " + kSceneSets[s].name;
        lines.push_back(label(name) + (m.reached ? "from " + momentText(m) + ", shown " +
                                                       secondsText(fit.stateSeconds[s])
                                                 : std::string("never")));
    }
    lines.push_back(label("logo") + (fit.logo.reached ? momentText(fit.logo) : "never"));
    lines.push_back(label("finale") +
                    (fit.finale.reached ? momentText(fit.finale) : "never"));
    lines.push_back(label("end") +
                    (fit.end.reached ? momentText(fit.end) + " (the show's length)" : "never"));

    // The lamp rows: when each starts, "*" where a note starts on it.
    std::string header = label("lamp rows");
    for (const LampRow& lamp : kLampRows) {
        char cell[16];
        std::snprintf(cell, sizeof cell, " %8d", lamp.row);
        header += cell;
    }
    lines.push_back(header);
    for (int order = 0; order < kLampOrderCount; ++order) {
        std::string line = label("  order " + std::to_string(kFirstLampOrder + order));
        for (const LampCell& cell : fit.lamps[order]) {
            const std::string when = cell.heard.reached ? showTimeText(cell.heard.seconds) : "-";
            char field[24];
            std::snprintf(field, sizeof field, " %8s", (when + (cell.startsNote ? "*" : " ")).c_str());
            line += field;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    lines.push_back("(* a note starts on the row; - the music never plays it)");
    for (const std::string& warning : fit.warnings) lines.push_back("warning: " + warning);
    return lines;
}

}  // namespace zo3

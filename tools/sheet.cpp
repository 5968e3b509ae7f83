// zo3-tool sheet: a contact sheet of the show, one frame at the start and one
// in the middle of every order, captured through the show's own frame
// function as zo3-tool capture does, each labelled with its music position
// ("order 14 row 32") and scene state, so that a maker sees the whole show at a glance.
#include "formats/file_writer.h"
#include "formats/png_writer.h"
#include "content/pictures/text_renderer.h"
#include "gl/offscreen.h"
#include "resources/data_error.h"
#include "resources/file_bytes.h"
#include "shell/program_dir.h"
#include "show/capture.h"
#include "show/show.h"
#include "timeline/content_names.h"
#include "tools/arguments.h"
#include "tools/command.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace zo3::tool {
namespace {

// Decodes the music to find where each order starts, then runs the show's frame function at two
// moments of each order and pastes each result, with a label, into one large RGB picture that is
// encoded at the end. One clock and one row stepper serve all the frames, and the timeline state
// in showRun() carries over from frame to frame, so the moments must be visited in rising time.
// The context and the show's content must be ready before the first frame runs.
const char* const kUsage = "OUT.png [--size W H] [--dir DIR]";

constexpr int kColumns = 6;  // three orders a line, start and middle side by side
constexpr int kMargin = 8;
constexpr unsigned char kBackground = 24;
constexpr unsigned char kLabelGrey = 225;

struct SheetOptions {
    std::string out;
    std::string dir;
    int width = 320;
    int height = 240;
};

int usageError(const std::string& message) {
    throw UsageError(message + "\nusage: zo3-tool sheet " + kUsage);
}

std::string parseOptions(const CommandArgs& args, SheetOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--size") {
            // Both values must be there before either is read; `i` then skips the two together at
            // the end of the branch.
            if (i + 2 >= args.size()) return "--size is missing its values";
            if (!parseInt(args[i + 1], options.width) || !parseInt(args[i + 2], options.height) ||
                options.width < 16 || options.height < 16 || options.width > 4096 ||
                options.height > 4096) {
                return "--size needs two whole numbers from 16 to 4096";
            }
            // The sheet holds every frame at once.
            if (const std::string problem =
                    pictureSizeProblem(options.width, options.height, 2 * kEndOrder);
                !problem.empty()) {
                return problem;
            }
            i += 2;
        } else if (arg == "--dir") {
            if (i + 1 >= args.size()) return "--dir is missing its value";
            options.dir = args[++i];
        } else if (arg.rfind("--", 0) == 0 || !options.out.empty()) {
            return "unknown argument '" + arg + "'";
        } else {
            options.out = arg;
        }
    }
    if (options.out.empty()) return "give the sheet's file name";
    if (options.dir.empty()) options.dir = programDirectory();
    return "";
}

// An RGB picture, three bytes a pixel, top row first.
struct RgbImage {
    int width;
    int height;
    std::vector<unsigned char> bytes;

    // The width is widened to size_t first, so the product is not worked out in int, which a large
    // sheet could overflow.
    RgbImage(int w, int h, unsigned char grey)
        : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 3, grey) {}

    // Copies a w x h picture with its top left corner at (x0, y0), dropping the alpha byte. There
    // is no clipping: the caller must keep the whole rectangle inside this picture.
    void paste(const std::vector<std::uint8_t>& rgba, int w, int h, int x0, int y0) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t from = (static_cast<std::size_t>(y) * w + x) * 4;
                const std::size_t to = (static_cast<std::size_t>(y0 + y) * width + x0 + x) * 3;
                for (int c = 0; c < 3; ++c) bytes[to + c] = rgba[from + c];
            }
        }
    }

    // Draws a line of text, cut at x0 + clipWidth.
    void text(TextRenderer& font, const std::string& line, int x0, int baseline, int clipWidth) {
        GreyImage coverage = font.coverage(line);
        // The glyph picture's top row lies one ascender above the baseline, so lines of the same
        // font stay level whatever letters they hold.
        const int top = baseline - font.ascender();
        for (std::uint32_t y = 0; y < coverage.height; ++y) {
            for (std::uint32_t x = 0; x < coverage.width; ++x) {
                const int px = x0 + static_cast<int>(x), py = top + static_cast<int>(y);
                // Text may run over its cell or the sheet's edge, so each pixel is tested; without
                // this a long label would write into the next cell or outside `bytes`.
                if (px < 0 || py < 0 || px >= width || py >= height || px >= x0 + clipWidth) continue;
                const int a = coverage.at(x, y);
                unsigned char* p = &bytes[(static_cast<std::size_t>(py) * width + px) * 3];
                // Mixes the label grey over what is there by the coverage `a`; the 127 rounds to
                // nearest. On the background 24 with a = 128 this is (24 * 127 + 225 * 128 + 127)
                // / 255 = 125, where plain division would cut 124.9 down to 124. At a = 0 the
                // pixel is unchanged, at 255 it is 225.
                for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>((p[c] * (255 - a) + kLabelGrey * a + 127) / 255);
            }
        }
    }
};

// The position packs the order above the low eight bits and the row in them: 3616 is 14 * 256 +
// 32, so order 14 row 32. A state outside kSceneSets is printed with no name.
std::string label(int position, int state) {
    char text[96];
    // Words, not "14:32", which reads as minutes and seconds.
    std::snprintf(text, sizeof text, "order %d row %d  state %d  %s", position >> 8, position & 255,
                  state,
                  state >= 0 && state < kSceneSetCount ? kSceneSets[state].name : "");
    return text;
}

void makeSheet(const SheetOptions& options) {
    // Done before anything is loaded, so that a mistyped output name cannot cost the show one of
    // its own files.
    for (const char* input : {"zo3.it", "zo3.dat", "zo3.plg"}) {
        refuseOutputOverInput(options.out, options.dir + "/" + input, "the show's");
    }
    const std::string modulePath = options.dir + "/zo3.it";
    const MusicPositions music = decodeMusicPositions(
        readFileBytes(modulePath), modulePath, std::numeric_limits<double>::infinity(), {});

    // Where each order starts, in frames of the music.
    std::vector<std::int64_t> orderStart(kEndOrder + 1, -1);
    for (const RowStart& row : music.rows) {
        // Only the first start of an order counts; when the music comes back to it, the entry is
        // no longer negative and stays.
        if (row.order <= kEndOrder && orderStart[row.order] < 0) orderStart[row.order] = row.frame;
    }
    // kEndOrder itself gets no frame but must have a start, since the middle of the order before
    // it is reckoned from there.
    for (int order = 0; order <= kEndOrder; ++order) {
        if (orderStart[order] < 0) {
            throw DataError(modulePath + ": the music never plays order " + std::to_string(order) +
                            "; the show needs orders 0 to 18");
        }
    }

    std::string error;
    auto context = OffscreenContext::create(options.width, options.height, &error);
    if (context == nullptr) throw DataError("cannot create an offscreen GL context: " + error);
    loadShowContent(options.dir, static_cast<std::uint32_t>(options.width),
                    static_cast<std::uint32_t>(options.height), 1024.0f);

    // For frames 320 wide this is 320 / 22 = 14 pixels; the clamp keeps labels readable on tiny
    // frames and modest on large ones.
    const int labelPixels = std::clamp(options.width / 22, 10, 24);
    TextRenderer font(dejaVuSans(), labelPixels);
    TextRenderer titleFont(dejaVuSansBold(), labelPixels + 4);
    // Room for a line of text is twice its pixel size, whatever the font.
    const int strip = 2 * labelPixels;
    const int cellWidth = options.width + kMargin;
    const int cellHeight = options.height + strip + kMargin;
    // Rounded up, so that a last line only partly filled still gets its room.
    const int lines = (2 * kEndOrder + kColumns - 1) / kColumns;
    const int titleHeight = 2 * (labelPixels + 4) + kMargin;
    // At 320 x 240 with 18 orders: labels of 14 pixels, a strip of 28 and cells of 328 x 276, so
    // the sheet is 8 + 6 * 328 = 1976 wide and 44 + 6 * 276 = 1700 high.
    RgbImage sheet(kMargin + kColumns * cellWidth, titleHeight + lines * cellHeight, kBackground);
    sheet.text(titleFont, "ZO3: one frame at the start and in the middle of every order", kMargin,
               kMargin / 2 + titleFont.ascender(), sheet.width - 2 * kMargin);

    // The frames come in time order, the timeline stepping through every row
    // between them as the live show sees it.
    CaptureClock clock(music, kMusicSampleRate);
    RowStepper stepper(music);
    for (int n = 0; n < 2 * kEndOrder; ++n) {
        const int order = n / 2;
        // Even n gives the start of an order, odd n its middle, each one music frame later. For
        // starts at 1000 and 3000 the two frames are 1001 and 2001.
        const std::int64_t frame = n % 2 == 0 ? orderStart[order] + 1
                                              : (orderStart[order] + orderStart[order + 1]) / 2 + 1;
        clock.setFrame(frame);
        // The stepper must go first, so that the timeline has passed the rows up to this moment
        // when runFrame draws. If the stepper reports the end, runFrame is not called; a 0 from
        // runFrame counts as the end too.
        if (!stepper.stepTo(showRun().timeline, clock.seconds()) || runFrame(clock) == 0) {
            throw DataError(modulePath + ": the show ended before order " + std::to_string(order));
        }
        const int x = kMargin + (n % kColumns) * cellWidth;
        const int y = titleHeight + (n / kColumns) * cellHeight;
        // Read back before the next round, which draws into the same context.
        sheet.paste(context->readPixelsTopDown(), options.width, options.height, x, y);
        sheet.text(font, label(clock.musicPosition(), showRun().timeline.sceneState), x,
                   y + options.height + 2 + font.ascender(), options.width);
    }

    PngPicture png;
    png.width = static_cast<std::uint32_t>(sheet.width);
    png.height = static_cast<std::uint32_t>(sheet.height);
    png.colourType = PNG_COLOR_TYPE_RGB;
    // Moves the pixels out, so the sheet must not be drawn on after this; its width and height
    // have already been copied.
    png.rowBytes = std::move(sheet.bytes);
    writeFileBytes(options.out, encodePng(png));
    std::fprintf(stderr, "sheet: %s, %d frames of orders 0 to %d at %d x %d\n", options.out.c_str(),
                 2 * kEndOrder, kEndOrder - 1, options.width, options.height);
}

int runSheet(const CommandArgs& args) {
    SheetOptions options;
    const std::string problem = parseOptions(args, options);
    if (!problem.empty()) return usageError(problem);
    makeSheet(options);
    return kExitSuccess;
}

}  // namespace

ZO3_TOOL_COMMAND(sheet, "sheet", kUsage,
                 "captures one frame at the start and in the middle of every order through the "
                 "show's frame function and lays them out, labelled, on one PNG contact sheet",
                 runSheet);

}  // namespace zo3::tool

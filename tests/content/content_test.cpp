// The show's own content: the music meets its loudness and the timeline, the
// logo is the fixture's size, and the build makes the same bytes every time.
#include "gltf/gltf_import.h"
#include "content/music/loudness.h"
#include "formats/module_writer.h"
#include "content/music/soundfont.h"
#include "content/music/score.h"
#include "content/pictures/logo.h"
#include "content/pictures/map.h"
#include "content/pictures/photo_print.h"
#include "formats/archive_writer.h"
#include "formats/file_writer.h"
#include "formats/png_writer.h"
#include "content/baked_content.h"
#include "content/manifest.h"
#include "formats/scene_writer.h"
#include "content/show_content.h"
#include "content/source_path.h"
#include "resources/data_error.h"
#include "tests/import/gltf_fixture.h"
#include "content/music/show_fit.h"
#include "tests/support/tool_run.h"
#include "show/capture.h"
#include "timeline/content_names.h"
#include "timeline/timeline.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>

namespace zo3 {
namespace {

namespace fs = std::filesystem;

const std::string kBin = ZO3_BIN_DIR;
const std::string kSources = std::string(ZO3_SOURCE_DIR) + "/content";

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// When the built music plays each of its rows.
const MusicMoments& builtMoments() {
    static const MusicMoments moments = measureShowFit(fileBytes(kBin + "/zo3.it"), "zo3.it").moments;
    return moments;
}

TEST(ShowMusic, PlaysAtTheTargetLoudnessBelowThePeakLimit) {
    const LoudnessFigures f = measureModuleLoudness(fileBytes(kBin + "/zo3.it"), "zo3.it");
    EXPECT_NEAR(f.integratedLufs, kMusicLoudnessLufs, 0.5);
    EXPECT_LE(f.truePeakDbtp, kMusicPeakLimitDbtp);
    EXPECT_LT(f.samplePeak, 1.0) << "the mix clips";
    EXPECT_GE(f.seconds, 120.0);
    EXPECT_LE(f.seconds, 180.0);
}

// Played through the timeline row by row, the music takes the show through
// its five states at orders 4, 8, 10 and 14, reaches the logo's and the
// finale's rows, and ends the show at order 18.
TEST(ShowMusic, OrdersAndRowsMeetTheTimeline) {
    const MusicPositions music = decodeMusicPositions(
        fileBytes(kBin + "/zo3.it"), "zo3.it", std::numeric_limits<double>::infinity(), {});
    ASSERT_TRUE(music.reachedEndOrder);
    EXPECT_GE(music.endOrderSeconds, 120.0);
    EXPECT_LE(music.endOrderSeconds, 180.0);

    TimelineState state;
    std::map<int, int> stateOfOrder;
    std::map<int, int> rowsOfOrder;
    int endedAt = -1;
    int previousOrder = 0;
    for (const RowStart& start : music.rows) {
        const float t = static_cast<float>(static_cast<double>(start.frame) / kMusicSampleRate);
        const TimelineFrame frame = advanceTimeline(state, start.order * 256 + start.row, t);
        if (frame.ended) {
            endedAt = start.order;
            break;
        }
        EXPECT_TRUE(start.order == previousOrder || start.order == previousOrder + 1)
            << "order " << start.order << " after " << previousOrder;
        previousOrder = start.order;
        stateOfOrder.emplace(start.order, state.sceneState);
        ++rowsOfOrder[start.order];
    }
    EXPECT_EQ(endedAt, kEndOrder);
    for (int order = 0; order < kEndOrder; ++order) {
        const int expected = order < 4 ? 0 : order < 8 ? 1 : order < 10 ? 2 : order < 14 ? 3 : 4;
        EXPECT_EQ(stateOfOrder[order], expected) << "order " << order;
        EXPECT_EQ(rowsOfOrder[order], kShowRows) << "order " << order;
    }
    EXPECT_GE(state.logoStartTime, 0.0f) << "no row 31 of order 3 for the logo";
    EXPECT_EQ(state.finaleStarted, 1.0f) << "no row 31 of order 13 for the finale";
}

// The lamps of the first scene: notes struck on rows 6, 10, 11 and 12 and
// fading from rows 15, 24, 27 and 30 of orders 0 to 3; stored samples that
// never reach full scale.
TEST(ShowMusic, ScoreStrikesAndReleasesWithTheLamps) {
    SoundFont font(defaultSoundFontPath(), 44100);
    const ModuleScore score = showMusic(font);
    ASSERT_EQ(checkScore(score), "");
    ASSERT_EQ(score.orders.size(), static_cast<std::size_t>(kShowEndOrder + 1));
    for (const ModuleSample& sample : score.samples) {
        float peak = 0;
        for (float x : sample.frames) peak = std::max(peak, std::fabs(x));
        EXPECT_LT(peak, 1.0f) << sample.name;
        EXPECT_GT(peak, 0.5f) << sample.name;
    }
    auto strikes = [](const ModulePattern& p, int row) {
        int n = 0;
        for (int c = 0; c < p.channels; ++c) n += p.at(row, c).note >= 0 && p.at(row, c).note < 120;
        return n;
    };
    auto fadesFrom = [](const ModulePattern& p, int row) {
        int n = 0;
        for (int c = 0; c < p.channels; ++c) {
            n += p.at(row, c).effect == 4 && p.at(row - 1, c).effect != 4;
        }
        return n;
    };
    for (int order = 0; order < 4; ++order) {
        const ModulePattern& p = score.patterns[static_cast<std::size_t>(score.orders[order])];
        for (int row : {6, 10, 11, 12}) EXPECT_GE(strikes(p, row), 1) << order << ":" << row;
        for (int row : {15, 24, 27, 30}) EXPECT_GE(fadesFrom(p, row), 1) << order << ":" << row;
    }
}

// Measured at full volume, the level comes down to the loudness, or further
// to keep the peaks under the limit; a module that even at full volume is
// too quiet, or too loud at the least volume, is refused.
TEST(ShowMusic, LevelsToTheLoudnessOrThePeakLimit) {
    struct Case {
        double lufs, peak;
        int volume;  // 0: refused
    };
    const Case cases[] = {
        {-10.0, -6.0, 64},   // 6 dB too loud: half volume, rounded down
        {-16.0, -0.5, 116},  // on target, but 0.8 dB over the peak margin
        {-16.0, -20.0, 128},
        {-40.0, -30.0, 0},   // too quiet even at full volume
        {40.0, 50.0, 0},     // too loud even at the least volume
    };
    for (const Case& c : cases) {
        LoudnessFigures f;
        f.integratedLufs = c.lufs;
        f.truePeakDbtp = c.peak;
        f.seconds = 150;
        if (c.volume > 0) {
            EXPECT_EQ(levelledGlobalVolume(f), c.volume) << c.lufs << " " << c.peak;
            continue;
        }
        try {
            levelledGlobalVolume(f);
            ADD_FAILURE() << c.lufs << " was levelled";
        } catch (const DataError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("music: no global volume meets the loudness (2:30, ", 0), 0u)
                << e.what();
        }
    }
}

// The instruments' font: a program it lacks, a file that is no font, and the
// score's sample rate are refused with their reasons.
TEST(ShowMusic, RefusesWhatTheInstrumentsCannotBeMadeFrom) {
    SoundFont font(defaultSoundFontPath(), 44100);
    SoundFontNote note;
    note.bank = 77;
    note.program = 3;
    try {
        font.render(note);
        ADD_FAILURE() << "a missing program rendered";
    } catch (const DataError& e) {
        EXPECT_EQ(std::string(e.what()), std::string(defaultSoundFontPath()) + ": no program 3 in bank 77");
    }
    SoundFont slow(defaultSoundFontPath(), 22050);
    try {
        showMusic(slow);
        ADD_FAILURE() << "the score took a 22050 Hz font";
    } catch (const DataError& e) {
        EXPECT_STREQ(e.what(), "score: the font must render at 44100 Hz");
    }
    try {
        TextRenderer text(kSources + "/zo3.plg", 12);
        ADD_FAILURE() << "a text file opened as a font";
    } catch (const DataError& e) {
        EXPECT_EQ(std::string(e.what()), kSources + "/zo3.plg: not a font FreeType can open");
    }
}

// The hall behind the banner, as the content build traces it: a ramp from
// black at the left to white at the right.
std::vector<unsigned char> rampBackdrop(std::uint32_t width, std::uint32_t height) {
    std::vector<unsigned char> grey(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        grey[i] = static_cast<unsigned char>(i % width * 255 / (width - 1));
    }
    return encodeGreyPng(width, height, grey);
}

// The banner spans the frame's width and shows the hall where the frame has
// it, dimmed, under an antialiased white title, between drawn edges.
TEST(ShowLogo, IsABannerOverTheTracedHall) {
    const LogoSettings& look = kPictureSettings.logo;
    GreyImage logo = showLogo(rampBackdrop(512, 384), dejaVuSansBold(), dejaVuSans());
    ASSERT_EQ(logo.width, kNominalFrameWidth);
    EXPECT_EQ(logo.height, look.height);
    EXPECT_LE(logo.height, 512u) << "taller than the show pads";
    std::set<int> values(logo.pixels.begin(), logo.pixels.end());
    EXPECT_TRUE(values.count(255)) << "no letter is fully white";
    int between = 0;
    for (unsigned char v : logo.pixels) between += v > 64 && v < 224;
    EXPECT_GT(between, 1000) << "the letters' edges are not smoothed";
    for (std::uint32_t x = 0; x < logo.width; x += 97) {
        EXPECT_EQ(logo.at(x, 0), look.ruleGrey) << x;
        EXPECT_EQ(logo.at(x, logo.height - 1), look.ruleGrey) << x;
    }
    // Away from the title the hall's ramp shows through, dimmed: dark at
    // the left edge, at most the backdrop level at the right.
    const std::uint32_t row = look.height / 2;
    EXPECT_LT(logo.at(8, row), 10);
    EXPECT_GT(logo.at(logo.width - 9, row), 100);
    EXPECT_LE(logo.at(logo.width - 9, row), std::lround(255 * look.backdropLevel));

    const struct {
        std::vector<unsigned char> png;
        const char* message;
    } refused[] = {
        {{}, "logo: logo-backdrop.png is not a PNG picture libpng can read"},
        {{'n', 'o', 't'}, "logo: logo-backdrop.png is not a PNG picture libpng can read"},
        {rampBackdrop(256, 192), "logo: logo-backdrop.png is 256 x 192 pixels, not the traced 512 x 384"},
    };
    for (const auto& c : refused) {
        try {
            showLogo(c.png, dejaVuSansBold(), dejaVuSans());
            ADD_FAILURE() << "no refusal: " << c.message;
        } catch (const DataError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The cave's plan at the frame's width: mostly black (the show adds it to
// the fading scene), with the bold outline, contour lines, the walk and the
// lettering of the title and credits in the column beside the plan.
TEST(ShowMap, IsAPlanOfTheCaveWithTheCredits) {
    const GreyImage map = caveMap(kSources + "/scenes/jeskyne.gltf", dejaVuSans(), dejaVuSansBold());
    EXPECT_EQ(map.width, kNominalFrameWidth);
    EXPECT_GE(map.width, kNominalFrameWidth * 6 / 10) << "too small to read from a sofa";
    EXPECT_LE(map.height, 512u) << "taller than the show pads";
    std::size_t black = 0, bright = 0, between = 0;
    for (unsigned char v : map.pixels) {
        black += v == 0;
        bright += v >= 250;
        between += v > 0 && v < 250;
    }
    EXPECT_GT(black, map.pixels.size() / 2);
    EXPECT_GT(bright, 1500u) << "no outline";
    EXPECT_GT(between, 10000u) << "no contours";
    // The plan reaches across most of the picture's left part; the column
    // at the right holds lettering.
    std::uint32_t leftmost = map.width, rightmost = 0;
    std::size_t column = 0;
    for (std::uint32_t y = 0; y < map.height; ++y) {
        for (std::uint32_t x = 0; x < map.width; ++x) {
            const unsigned char v = map.pixels[static_cast<std::size_t>(y) * map.width + x];
            if (x < map.width - 300 && v > 0) {
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
            column += x >= map.width - 280 && v > 128;
        }
    }
    EXPECT_GT(rightmost - leftmost, map.width / 2) << leftmost << " .. " << rightmost;
    EXPECT_GT(column, 2000u) << "no title or credits";

    try {
        caveMap(kSources + "/scenes/sc03.gltf", dejaVuSans(), dejaVuSansBold());
        ADD_FAILURE() << "a scene without a cave made a map";
    } catch (const DataError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "map: nodes: " + kSources + "/scenes/sc03.gltf has no object named cave with faces");
    }
}

// A photograph's print: a light border, a black gap, the picture inside
// untouched at its centre and darker towards its corners.
TEST(PhotoPrint, FramesThePictureAndDarkensItsCorners) {
    PhotoPrintSettings print = kPictureSettings.photo;
    print.borderPixels = 2;
    print.gapPixels = 1;
    print.borderGrey = 220;
    print.vignette = 0.5f;
    const std::uint32_t w = 41, h = 31;
    const GreyImage out = printPhoto(w, h, std::vector<std::uint8_t>(w * h, 200), print);
    auto at = [&](std::uint32_t x, std::uint32_t y) { return out.pixels[static_cast<std::size_t>(y) * w + x]; };
    EXPECT_EQ(at(0, 0), 220);
    EXPECT_EQ(at(1, 15), 220);
    EXPECT_EQ(at(40, 30), 220);
    EXPECT_EQ(at(2, 15), 0);
    EXPECT_EQ(at(20, 28), 0);
    EXPECT_EQ(at(20, 15), 200) << "the centre changed";
    EXPECT_LT(at(3, 3), 200 * 0.7) << "the corners are not darker";
    EXPECT_GT(at(3, 3), 200 * 0.5);
    EXPECT_GT(at(3, 15), at(3, 3)) << "the edge's middle is as dark as its corner";
}

// Each state's program runs through the alfa values the show gives it
// (beside the logo four times the seconds since the logo began, else four
// times the show time) and leaves a picture to draw.
TEST(ShowPrograms, DrawThroughTheirStates) {
    struct Case {
        const char* name;
        float alfa;
    };
    const Case cases[] = {{"qz0", 0},   {"qz0", 2},   {"qz0", 16},  {"qz1", 123}, {"qz1", 245},
                          {"qz2", 246}, {"qz2", 307}, {"zo3", 308}, {"zo3", 430}, {"qz4", 431},
                          {"qz4", 553}};
    for (const Case& c : cases) {
        const test::ToolRun run = test::runTool({"plg", kSources + "/zo3.plg", c.name, "--runs", "2",
                                                 "--size", "1024", "768", "--alfa",
                                                 std::to_string(c.alfa), "--dump"});
        EXPECT_EQ(run.status, 0) << c.name << " at " << c.alfa << ": " << run.out << run.err;
        EXPECT_NE(run.out.find('('), std::string::npos) << c.name << " at " << c.alfa << " draws nothing";
    }
}

// Every scene of the manifest, generated or an artist's, imports as the show
// will use it: every object and the camera follow the glTF within the
// import's tolerance, nothing left out, with its state's lights; it fits the
// scene file's limits (the show's reader takes it); and its cycle fits the
// timeline: the state opens at the start of the camera's cycle or halfway
// through it, on the composed view.
TEST(ShowScenes, ImportFitTheLimitsAndOpenTheirStatesOnACycle) {
    const ContentManifest manifest = readContentManifest(kSources + "/content.toml");
    ASSERT_EQ(manifest.scenes.size(), static_cast<std::size_t>(kSceneSetCount));
    for (int state = 0; state < kSceneSetCount; ++state) {
        const SceneSource& scene = manifest.scenes[static_cast<std::size_t>(state)];
        GltfImportOptions options;
        options.cameraTimeScale = scene.cameraRate;
        const GltfImportResult result = importGltf(kSources + "/" + scene.source, options);
        EXPECT_TRUE(result.warnings.empty())
            << scene.name << ": " << ::testing::PrintToString(result.warnings);
        EXPECT_LE(result.largestDeviation, options.tolerance) << scene.name;
        ASSERT_EQ(result.scene.cameras.size(), 1u) << scene.name;
        std::set<std::string> lights;
        for (const std::string& material : result.scene.materials) {
            if (material.rfind("LIGHT", 0) == 0) lights.insert(material);
        }
        EXPECT_EQ(lights.size(), static_cast<std::size_t>(kSceneSets[state].lightCount)) << scene.name;
        EXPECT_NO_THROW(packSceneFile(result.scene, scene.name + ".3dz")) << scene.name;

        // The state's first order, in show seconds.
        int first = 0;
        while (stateForOrder(first, -1) != state) ++first;
        const double opens = first * 64 * 0.12;
        const auto& eye = result.scene.cameras[0].eyeKeys;
        if (eye.size() < 2) continue;  // a camera that stands still
        const double cycle = eye.back().time / scene.cameraRate;
        const double into = std::fmod(opens + 1e-6, cycle) - 1e-6;
        EXPECT_TRUE(std::abs(into) < 1e-3 || std::abs(into - cycle / 2) < 1e-3)
            << scene.name << ": the state opens " << into << " s into the camera's cycle of " << cycle << " s";
    }
}

TEST(ShowContent, MissingSourcesAreNamed) {
    const test::ToolRun run =
        test::runTool({"content", "/nonexistent", ::testing::TempDir() + "zo3-content-missing"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("zo3-tool content: /nonexistent/content.toml: ", 0), 0u) << run.err;

    const test::ToolRun font = test::runTool({"content", kSources, ::testing::TempDir() + "zo3-content-font",
                                              "--soundfont", "/nonexistent.sf2"});
    EXPECT_EQ(font.status, 1);
    EXPECT_EQ(font.err, "zo3-tool content: /nonexistent.sf2: not a SoundFont FluidSynth can load\n");

    const std::string usageLine =
        "usage: zo3-tool content SOURCES OUTDIR [--soundfont FILE] [--font FILE] [--update-cache] "
        "[--rebake ITEM|all] [--draft] [--only ITEM[,ITEM]]\n";
    const test::ToolRun usage = test::runTool({"content", kSources});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "zo3-tool content: " + usageLine);
    const test::ToolRun unknown = test::runTool({"content", kSources, "/tmp", "--fast", "1"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "zo3-tool content: unknown argument '--fast'\n" + usageLine);
    const test::ToolRun bare = test::runTool({"content", kSources, "/tmp", "--rebake"});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.err, "zo3-tool content: --rebake needs a value\n" + usageLine);
    const test::ToolRun item = test::runTool({"content", kSources, "/tmp", "--rebake", "mriz,foto6"});
    EXPECT_EQ(item.status, 2);
    const std::string items = "mriz kyvadla sc02 sc03 jeskyne foto1 foto2 foto3 foto4 foto5 logo-backdrop";
    EXPECT_EQ(item.err, "zo3-tool content: --rebake: no item is called 'foto6' (the items: " + items +
                            " all)\n" + usageLine);
    const test::ToolRun only = test::runTool({"content", kSources, "/tmp", "--only", "jeskyne,all"});
    EXPECT_EQ(only.status, 2);
    EXPECT_EQ(only.err, "zo3-tool content: --only: no item is called 'all' (the items: " + items +
                            " music)\n" + usageLine);
    const test::ToolRun draft =
        test::runTool({"content", kSources, "/tmp", "--update-cache", "--draft"});
    EXPECT_EQ(draft.status, 2);
    EXPECT_EQ(draft.err, "zo3-tool content: --draft bakes into OUTDIR/baked only: it cannot go "
                         "with --update-cache\n" + usageLine);
    const test::ToolRun folder = test::runTool({"content", kSources, "/dev/null/out"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "zo3-tool content: /dev/null/out: cannot create the folder (Not a directory)\n");
}

// The build takes only what its folder holds: a link that leads out of it,
// to a file or through a folder, is refused, named with where it leads; links
// that stay inside, or come back inside, are followed.
TEST(ShowContent, SourcesLinkedFromOutsideTheFolderAreRefused) {
    const fs::path root = fs::path(::testing::TempDir()) / "zo3-content-links";
    fs::remove_all(root);
    const fs::path sources = root / "content", elsewhere = root / "elsewhere";
    fs::create_directories(sources / "scenes");
    fs::create_directories(elsewhere / "scenes");
    std::ofstream(sources / "scenes" / "a.gltf") << "{}";
    std::ofstream(elsewhere / "b.gltf") << "{}";
    std::ofstream(elsewhere / "scenes" / "c.gltf") << "{}";
    fs::create_symlink("a.gltf", sources / "scenes" / "same.gltf");
    fs::create_symlink(elsewhere / "b.gltf", sources / "scenes" / "out.gltf");
    fs::create_directory_symlink(elsewhere / "scenes", sources / "shared");
    fs::create_symlink(sources / "scenes" / "a.gltf", elsewhere / "back.gltf");
    fs::create_symlink(elsewhere / "back.gltf", sources / "scenes" / "round.gltf");
    fs::create_directory_symlink(sources, root / "linked-content");
    const std::string folder = sources.string();
    struct Case {
        std::string sources, relative;
        std::string leadsTo;  // "" when taken
    };
    const Case cases[] = {
        {folder, "scenes/a.gltf", ""},
        {folder, "scenes/same.gltf", ""},
        {folder, "scenes/round.gltf", ""},
        {folder, "scenes/missing.gltf", ""},
        {(root / "linked-content").string(), "scenes/a.gltf", ""},
        {folder, "scenes/out.gltf", (elsewhere / "b.gltf").string()},
        {folder, "shared/c.gltf", (elsewhere / "scenes" / "c.gltf").string()},
        {folder, "../elsewhere/b.gltf", (elsewhere / "b.gltf").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        try {
            EXPECT_EQ(contentSourcePath(c.sources, c.relative), c.sources + "/" + c.relative);
            EXPECT_EQ(c.leadsTo, "");
        } catch (const DataError& e) {
            EXPECT_EQ(std::string(e.what()), c.sources + "/" + c.relative + ": leads outside the content folder " +
                                                 c.sources + " (to " + c.leadsTo +
                                                 "): the content build takes only what its folder holds; "
                                                 "copy the file in");
        }
    }

    // A buffer the glTF names, linked from outside, is refused as the scene's
    // key is taken (the key of every scene is, whether it is baked or not).
    fs::copy(kSources + "/scenes/sc03.gltf", sources / "scenes" / "sc03.gltf");
    fs::create_symlink(fs::absolute(kSources + "/scenes/sc03.bin"), sources / "scenes" / "sc03.bin");
    const SceneBake sc03{"sc03", 1, 10.0, 1, 1, 0, 1000.0f, 100000.0f, 1000.0f, "scenes/sc03.gltf"};
    try {
        sceneBakeKey(folder, sc03);
        ADD_FAILURE() << "a buffer linked from outside was taken";
    } catch (const DataError& e) {
        EXPECT_EQ(std::string(e.what()), folder + "/scenes/sc03.bin: leads outside the content folder " + folder +
                                             " (to " + fs::canonical(kSources + "/scenes/sc03.bin").string() +
                                             "): the content build takes only what its folder holds; copy the "
                                             "file in");
    }

    // The build says it before it makes anything: the scenes' folder a link
    // to another content folder's, the program file a link out of it.
    fs::copy(kSources + "/content.toml", sources / "content.toml");
    fs::remove_all(sources / "scenes");
    fs::create_directory_symlink(fs::absolute(kSources + "/scenes"), sources / "scenes");
    const test::ToolRun scenes = test::runTool({"content", folder, (root / "out").string()});
    EXPECT_EQ(scenes.status, 1);
    EXPECT_EQ(scenes.err.rfind("zo3-tool content: " + folder + "/content.toml:", 0), 0u) << scenes.err;
    EXPECT_NE(scenes.err.find("[scenes.jeskyne] source: " + folder + "/scenes/jeskyne.gltf: leads outside the content "
                              "folder " + folder + " (to " + fs::canonical(kSources + "/scenes/jeskyne.gltf").string() +
                              ")"),
              std::string::npos)
        << scenes.err;
    fs::remove(sources / "scenes");
    fs::copy(kSources + "/scenes", sources / "scenes", fs::copy_options::recursive);
    std::ofstream(elsewhere / "zo3.plg") << test::fileText(kSources + "/zo3.plg");
    fs::create_symlink(elsewhere / "zo3.plg", sources / "zo3.plg");
    const test::ToolRun run = test::runTool({"content", folder, (root / "out").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zo3-tool content: " + folder + "/zo3.plg: leads outside the content folder " + folder +
                           " (to " + (elsewhere / "zo3.plg").string() +
                           "): the content build takes only what its folder holds; copy the file in\n");
    EXPECT_FALSE(fs::exists(root / "out" / "zo3.it"));
    fs::remove_all(root);
}

// The build is repeatable: the same sources make the same three files. It
// starts while another build holds the folder: it waits, saying so, and
// writes nothing until that one is done.
TEST(ShowContent, RebuildingGivesTheSameBytes) {
    const fs::path out = fs::path(::testing::TempDir()) / "zo3-content-again";
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string lock = (out / "zo3.dat.lock").string();
    // Not inherited by the tool, which would hold it too.
    const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const std::string outLog = (out.string() + ".out"), errLog = (out.string() + ".err");
    const pid_t build = test::startTool({"content", kSources, out.string()}, outLog, errLog);
    const std::string waiting =
        "content: waiting for another tool to finish writing " + (out / "zo3.dat").string() + "\n";
    for (int i = 0; i < 1200 && test::fileText(errLog).empty(); ++i) usleep(50000);
    EXPECT_EQ(test::fileText(errLog), waiting);
    std::vector<std::string> present;
    for (const auto& entry : fs::directory_iterator(out)) present.push_back(entry.path().filename());
    EXPECT_EQ(present, std::vector<std::string>{"zo3.dat.lock"});
    EXPECT_EQ(fs::remove(lock), true);
    close(held);
    test::ToolRun run;
    run.status = test::waitTool(build);
    run.err = test::fileText(errLog).substr(waiting.size());
    fs::remove(outLog);
    fs::remove(errLog);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind("content: zo3.it: 2:", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(" LUFS, true peak "), std::string::npos) << run.err;
    // Everything baked comes from the committed cache: nothing is made.
    EXPECT_NE(run.err.find("\ncontent: zo3.plg: the picture programs\n"
                           "content: zo3.dat: the logo, the cave's map, the photographs and the "
                           "five scene sets\n"),
              std::string::npos)
        << run.err;
    for (const char* name : {"zo3.it", "zo3.plg", "zo3.dat"}) {
        EXPECT_TRUE(fileBytes((out / name).string()) == fileBytes(kBin + "/" + name)) << name;
    }
    // With the record of what each piece was made from, for play --watch.
    const std::vector<unsigned char> record = fileBytes((out / kContentSourcesFile).string());
    const std::string sources = fs::canonical(kSources).string();
    EXPECT_NE(std::string(record.begin(), record.end())
                  .find("zo3.plg\t" + sources + "/zo3.plg\nmriz.bzp\t" + sources + "/scenes/mriz.gltf\n"),
              std::string::npos);
    fs::remove_all(out);
}

// A changed scene or setting without a new bake fails here: every committed
// item's key is the one its sources and settings give now.
TEST(ShowContent, CommittedBakesMatchTheirSourcesAndSettings) {
    const ContentBakes bakes = showBakes(readContentManifest(kSources + "/content.toml"), builtMoments());
    std::vector<std::pair<std::string, std::string>> items;  // item, key
    for (const SceneBake& b : bakes.scenes) items.emplace_back(b.name, sceneBakeKey(kSources, b));
    for (const PhotoShot& p : bakes.photos) items.emplace_back(photoItem(p), photoKey(kSources, p, bakes));
    for (const auto& [item, key] : items) {
        const std::vector<unsigned char> bytes = fileBytes(cachedKeyPath(kSources, item));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), key + "\n")
            << item << " is stale: bake it again with zo3-tool content content build/bin "
                       "--update-cache and commit content/baked/";
    }
}

// A content folder with sc03's scene alone, in a fresh temporary folder.
fs::path cacheFolders(const std::string& name) {
    const fs::path root = fs::path(::testing::TempDir()) / name;
    fs::remove_all(root);
    fs::create_directories(root / "sources" / "scenes");
    fs::create_directories(root / "build");
    for (const char* file : {"sc03.gltf", "sc03.bin"}) {
        fs::copy(kSources + "/scenes/" + file, root / "sources" / "scenes" / file);
    }
    return root;
}

// sc03 baked and photographed as cheaply as they can be.
ContentBakes cheapBakes() {
    ContentBakes bakes;
    bakes.scenes.push_back({"sc03", 1, 10.0, 1, 1, 0, 1000.0f, 100000.0f, 1000.0f, "scenes/sc03.gltf"});
    bakes.photos.push_back({kPhoto3, 0, 10, 0, 10.0f, 8, 6, 1, 0});
    return bakes;
}

std::string textOf(const std::string& path) {
    const std::vector<unsigned char> bytes = fileBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> entries(const std::vector<ArchiveBlob>& blobs) {
    std::vector<std::string> names;
    for (const ArchiveBlob& blob : blobs) names.push_back(blob.name);
    return names;
}

// Items come from the committed cache when their keys match, else from the
// build's cache when its keys match; neither is baked again.
TEST(ShowContent, TakesBakedItemsFromTheCommittedCacheThenTheBuilds) {
    const fs::path root = cacheFolders("zo3-content-cache");
    const std::string sources = (root / "sources").string();
    fs::create_directories(root / "sources" / "baked");
    auto put = [](const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    };
    const ContentBakes bakes = cheapBakes();
    // The photo comes from the committed cache; the scene set's committed
    // key is stale, and the build holds it under its key.
    put(root / "sources" / "baked" / "foto3.key", photoKey(sources, bakes.photos[0], bakes) + "\n");
    put(root / "sources" / "baked" / "foto3.png", "committed");
    put(root / "sources" / "baked" / "sc03.key", "0\n");
    put(root / "build" / "sc03.key", sceneBakeKey(sources, bakes.scenes[0]) + "\n");
    std::vector<std::string> expected = {"foto3.png: committed"};
    for (const char* extension : {".bzp", ".3dz", ".mez", ".orz"}) {
        const std::string name = std::string("sc03") + extension;
        put(root / "sources" / "baked" / name, "committed");
        put(root / "build" / name, "build");
        expected.push_back(name + ": build");
    }
    std::vector<std::string> said;
    BakeCache cache;
    cache.sources = sources;
    cache.build = (root / "build").string();
    std::vector<std::string> got;
    for (const ArchiveBlob& blob :
         bakedContent(cache, [&](const std::string& line) { said.push_back(line); }, bakes)) {
        got.push_back(blob.name + ": " + std::string(blob.bytes.begin(), blob.bytes.end()));
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(said.empty()) << said.front();
    fs::remove_all(root);
}

// A scene set taken from a cache still says where its source's faces
// overlap in one plane: they flicker however it was baked.
TEST(ShowContent, ASceneSetFromACacheSaysWhereItsSourcesFacesOverlap) {
    const fs::path root = cacheFolders("zo3-content-overlap");
    const std::string sources = (root / "sources").string();
    // sc03's source is a floor laid on the bottom of its room's box.
    test::GltfScene room;
    room.meshes = {{test::quad(-1, 2)}, {test::box({4, 3, 4}, true)}};
    const auto up = test::turn(-3.14159265358979 / 2, 1, 0, 0);
    room.nodes = {{"floor", {}, {0, 0, 0}, {up[0], up[1], up[2], up[3]}, {1, 1, 1}, 0},
                  {"walls", {}, {0, 1.5, 0}, {0, 0, 0, 1}, {1, 1, 1}, 1}};
    room.roots = {0, 1};
    std::ofstream(root / "sources" / "scenes" / "sc03.gltf") << test::gltfJson(room);
    ContentBakes bakes = cheapBakes();
    bakes.photos.clear();
    std::ofstream(root / "build" / "sc03.key") << sceneBakeKey(sources, bakes.scenes[0]) << "\n";
    for (const std::string& entry : sceneSetEntries(bakes.scenes[0])) {
        std::ofstream(root / "build" / entry) << "build";
    }
    BakeCache cache;
    cache.sources = sources;
    cache.build = (root / "build").string();
    std::vector<std::string> said;
    bakedContent(cache, [&](const std::string& line) { said.push_back(line); }, bakes);
    EXPECT_EQ(said, std::vector<std::string>{"sc03: " + sources +
                                             "/scenes/sc03.gltf: faces of \"floor\" and \"walls\" "
                                             "overlap in one plane over 16.0 m2: the show cannot "
                                             "order them and they flicker"});
    fs::remove_all(root);
}

// A scene the manifest draws from a named camera is baked and photographed
// from it; a name the file does not have is refused, named.
TEST(ShowContent, AScenesNamedCameraIsTheOneItIsDrawnFrom) {
    const fs::path root = cacheFolders("zo3-content-camera");
    ContentBakes bakes = cheapBakes();
    BakeCache cache;
    cache.sources = (root / "sources").string();
    cache.build = (root / "build").string();
    bakes.scenes[0].camera = "Camera";
    const std::vector<ArchiveBlob> named = bakedContent(cache, [](const std::string&) {}, bakes);
    EXPECT_EQ(entries(named), (std::vector<std::string>{"foto3.png", "sc03.bzp", "sc03.3dz", "sc03.mez", "sc03.orz"}));
    bakes.scenes[0].camera = "Aside";
    try {
        bakedContent(cache, [](const std::string&) {}, bakes);
        ADD_FAILURE() << "a camera the file does not have was taken";
    } catch (const DataError& e) {
        EXPECT_NE(std::string(e.what()).find("no camera named \"Aside\""), std::string::npos) << e.what();
    }
    fs::remove_all(root);
}

// What no cache holds is made, with progress, into the build's cache (or
// the committed one when updating), and found there the next time.
TEST(ShowContent, MakesWhatNoCacheHoldsIntoTheBuildsCache) {
    const fs::path root = cacheFolders("zo3-content-make");
    const ContentBakes bakes = cheapBakes();
    BakeCache cache;
    cache.sources = (root / "sources").string();
    cache.build = (root / "build" / "baked").string();
    std::vector<std::string> said;
    auto say = [&](const std::string& line) { said.push_back(line); };
    const std::vector<ArchiveBlob> made = bakedContent(cache, say, bakes);
    const std::vector<std::string> names = {"foto3.png", "sc03.bzp", "sc03.3dz", "sc03.mez", "sc03.orz"};
    EXPECT_EQ(entries(made), names);
    ASSERT_GE(said.size(), 3u);
    EXPECT_TRUE(said.front().starts_with("traced foto3.png (sc03): 8 x 6, exposure ")) << said.front();
    EXPECT_TRUE(said.front().ends_with(" s")) << said.front();
    EXPECT_EQ(said[1], "baking sc03: 0% (subdivide)");
    const std::string& baked = said[said.size() - 2];
    EXPECT_TRUE(baked.starts_with("baked sc03: ")) << baked;
    EXPECT_NE(baked.find(" lit vertices, "), std::string::npos) << baked;
    EXPECT_NE(baked.find(" triangles, exposure 1000, "), std::string::npos) << baked;
    for (const std::string& name : names) {
        EXPECT_TRUE(fs::exists(root / "build" / "baked" / name)) << name;
    }
    EXPECT_FALSE(fs::exists(root / "sources" / "baked"));

    // Again: everything from the build's cache, the same bytes, nothing said.
    said.clear();
    const std::vector<ArchiveBlob> again = bakedContent(cache, say, bakes);
    ASSERT_EQ(entries(again), names);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(again[i].bytes == made[i].bytes) << names[i];
    EXPECT_TRUE(said.empty()) << said.front();

    // Updating puts what the committed cache lacks there, with its key, for
    // committing: here from the build's cache, so without baking again.
    cache.update = true;
    bakedContent(cache, say, bakes);
    EXPECT_TRUE(said.empty()) << said.front();
    EXPECT_EQ(fileBytes((root / "sources" / "baked" / "sc03.key").string()),
              fileBytes((root / "build" / "baked" / "sc03.key").string()));
    EXPECT_TRUE(fileBytes((root / "sources" / "baked" / "sc03.3dz").string()) == made[2].bytes);

    // A cache folder that cannot be made stops it before any work.
    cache.update = false;
    cache.build = "/dev/null/baked";
    try {
        bakedContent(cache, say, bakes);
        ADD_FAILURE() << "no refusal";
    } catch (const DataError& e) {
        EXPECT_STREQ(e.what(), "/dev/null/baked: cannot create the folder (Not a directory)");
    }
    fs::remove_all(root);
}

// A draft bakes what no cache holds at low cost into the build's drafts,
// under keys of its own even where its settings are the final ones, and
// finds it there the next time; a final build never takes it. A photograph
// comes from a cache holding it for its final settings, else from a quick
// trace kept with the drafts. The committed cache is never written.
TEST(ShowContent, ADraftBakesCheaplyIntoTheBuildsOwnCacheUnderItsOwnKeys) {
    const fs::path root = cacheFolders("zo3-content-draft");
    const ContentBakes bakes = cheapBakes();
    const std::string sources = (root / "sources").string();
    BakeCache cache;
    cache.sources = sources;
    cache.build = (root / "build" / "baked").string();
    cache.draft = true;
    std::vector<std::string> said;
    auto say = [&](const std::string& line) { said.push_back(line); };
    const SceneBake& scene = bakes.scenes[0];
    EXPECT_NE(draftSceneBakeKey(sources, scene), sceneBakeKey(sources, scene));
    EXPECT_NE(draftPhotoKey(sources, bakes.photos[0], bakes), photoKey(sources, bakes.photos[0], bakes));
    const SceneBake cave = showBakes(readContentManifest(kSources + "/content.toml"), builtMoments()).scenes[4];
    const SceneBake draft = draftSceneBake(cave);
    EXPECT_EQ(draft.bounces, 0);
    EXPECT_LT(draft.samples, cave.samples);
    EXPECT_EQ(draft.frames, cave.frames);

    const std::vector<ArchiveBlob> made = bakedContent(cache, say, bakes);
    const std::vector<std::string> names = {"foto3.png", "sc03.bzp", "sc03.3dz", "sc03.mez", "sc03.orz"};
    EXPECT_EQ(entries(made), names);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), "a quick trace of foto3.png: few samples, no bounces");
    EXPECT_NE(std::find(said.begin(), said.end(), "a draft of sc03: few samples, no bounces"), said.end());
    const fs::path drafts = root / "build" / "baked" / "draft";
    EXPECT_EQ(textOf((drafts / "sc03.key").string()), draftSceneBakeKey(sources, scene) + "\n");
    for (const std::string& name : names) EXPECT_TRUE(fs::exists(drafts / name)) << name;
    EXPECT_FALSE(fs::exists(root / "build" / "baked" / "sc03.key"));
    EXPECT_FALSE(fs::exists(root / "sources" / "baked"));

    // Again: the drafts as they were, nothing made.
    said.clear();
    const std::vector<ArchiveBlob> again = bakedContent(cache, say, bakes);
    ASSERT_EQ(entries(again), names);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(again[i].bytes == made[i].bytes) << names[i];
    EXPECT_TRUE(said.empty()) << said.front();

    // A final photograph in the committed cache is taken as it stands.
    fs::create_directories(root / "sources" / "baked");
    std::ofstream(root / "sources" / "baked" / "foto3.key")
        << photoKey(sources, bakes.photos[0], bakes) << "\n";
    std::ofstream(root / "sources" / "baked" / "foto3.png") << "final";
    EXPECT_EQ(bakedContent(cache, say, bakes).front().bytes,
              (std::vector<unsigned char>{'f', 'i', 'n', 'a', 'l'}));
    EXPECT_EQ(said, std::vector<std::string>{
                        "foto3: the final bake is up to date with its sources and is taken, not a draft"});
    said.clear();

    // The final build bakes its own, beside the draft, and says how many
    // samples its vertices took.
    cache.draft = false;
    bakedContent(cache, say, bakes);
    ASSERT_GE(said.size(), 2u);
    EXPECT_TRUE(said[said.size() - 2].starts_with("baked sc03: ")) << said[said.size() - 2];
    EXPECT_TRUE(said.back().starts_with("baked sc03: samples per vertex and frame: direct light ")) << said.back();
    EXPECT_NE(said.back().find(" byte steps"), std::string::npos) << said.back();
    EXPECT_TRUE(fs::exists(root / "build" / "baked" / "sc03.key"));
    EXPECT_TRUE(fs::exists(drafts / "sc03.key"));

    // Never into the committed cache.
    cache.draft = true;
    cache.update = true;
    EXPECT_THROW(bakedContent(cache, say, bakes), DataError);
    fs::remove_all(root);
}

// --only: the items named are made as usual; any other no cache holds is
// taken as it was in the archive built before, or failing that in a cache
// under an older key, and made only when it never was.
TEST(ShowContent, OnlyTheNamedItemsAreMade) {
    const fs::path root = cacheFolders("zo3-content-only");
    const ContentBakes bakes = cheapBakes();
    BakeCache cache;
    cache.sources = (root / "sources").string();
    cache.build = (root / "build" / "baked").string();
    cache.only = {"foto3"};
    cache.previous = (root / "build" / "zo3.dat").string();
    std::vector<std::string> said;
    auto say = [&](const std::string& line) { said.push_back(line); };

    // Never built: made although not named.
    const std::vector<ArchiveBlob> first = bakedContent(cache, say, bakes);
    EXPECT_NE(std::find(said.begin(), said.end(), "sc03: made although not in --only: never built before"),
              said.end());

    // Built before into the archive, the scene changed since: the old set
    // stands, the photo named is traced again.
    std::vector<ArchiveBlob> previous;
    for (const ArchiveBlob& blob : first) {
        previous.push_back({blob.name, std::vector<unsigned char>{'o', 'l', 'd'}});
    }
    writeFileBytes(cache.previous, buildArchive(previous));
    std::ofstream(root / "sources" / "scenes" / "sc03.gltf", std::ios::app) << " ";
    said.clear();
    const std::vector<ArchiveBlob> second = bakedContent(cache, say, bakes);
    ASSERT_EQ(entries(second), entries(first));
    EXPECT_TRUE(second[0].bytes == first[0].bytes);
    for (std::size_t i = 1; i < second.size(); ++i) {
        EXPECT_EQ(std::string(second[i].bytes.begin(), second[i].bytes.end()), "old") << second[i].name;
    }
    ASSERT_FALSE(said.empty());
    EXPECT_TRUE(said.front().starts_with("traced foto3.png (sc03)")) << said.front();
    EXPECT_EQ(said.back(), "sc03: left as it was in " + cache.previous + " (not in --only)");

    // Without that archive, as the build's cache last held it.
    fs::remove(cache.previous);
    said.clear();
    const std::vector<ArchiveBlob> third = bakedContent(cache, say, bakes);
    ASSERT_EQ(entries(third), entries(first));
    for (std::size_t i = 1; i < third.size(); ++i) EXPECT_TRUE(third[i].bytes == first[i].bytes) << third[i].name;
    EXPECT_EQ(said.back(), "sc03: left as it was in " + cache.build + " (not in --only)");
    fs::remove_all(root);
}

// A zo3.plg whose programs do not load is refused with zo3-tool plg's
// message for the program, and the zo3.plg built before stays.
TEST(ShowContent, RefusesAScriptThatDoesNotLoad) {
    const std::string script = textOf(kSources + "/zo3.plg");
    struct Case {
        const char* what;
        std::string script;
        const char* section;  // the one zo3-tool plg is asked about
    } const cases[] = {
        {"a syntax error", replacedOnce(script, "float", "flaot"), "qz0"},
        {"no qz4", replacedOnce(script, "\nqz4", "\nxx4"), "qz4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = fs::path(::testing::TempDir()) / "zo3-content-script";
        fs::remove_all(root);
        fs::create_directories(root / "sources");
        fs::create_directories(root / "out");
        fs::copy(kSources + "/content.toml", root / "sources" / "content.toml");
        // The manifest's scenes are there, so that only the script is wrong.
        fs::copy(kSources + "/scenes", root / "sources" / "scenes", fs::copy_options::recursive);
        const std::string plg = (root / "sources" / "zo3.plg").string();
        std::ofstream(plg, std::ios::binary) << c.script;
        std::ofstream(root / "out" / "zo3.plg") << "previous";

        const test::ToolRun run = test::runTool({"content", (root / "sources").string(), (root / "out").string()});
        const test::ToolRun tool = test::runTool({"plg", plg, c.section, "--runs", "0"});
        EXPECT_EQ(run.status, 1);
        ASSERT_TRUE(tool.err.starts_with("zo3-tool plg: ")) << tool.err;
        EXPECT_EQ(run.err, "zo3-tool content: " + tool.err.substr(14));
        EXPECT_EQ(textOf((root / "out" / "zo3.plg").string()), "previous");
        EXPECT_FALSE(fs::exists(root / "out" / "zo3.dat"));
        fs::remove_all(root);
    }
}

// A full disk while the last files are written leaves every old file as it
// was: none is replaced until all are whole.
TEST(ShowContent, AFailureLeavesAllTheOldFiles) {
    const fs::path out = fs::path(::testing::TempDir()) / "zo3-content-full";
    fs::remove_all(out);
    fs::create_directories(out);
    const std::vector<std::string> names = {"zo3.dat", "zo3.it", "zo3.plg",
                                            std::string(kContentSourcesFile)};
    for (const std::string& name : names) std::ofstream(out / name) << "old " << name;
    BakeCache cache;
    cache.build = out.string() + "-baked";  // the build's cache, beside the files
    // Room for the music and the programs, not for the archive.
    testing::failOutputWritesAfter(fs::file_size(kBin + "/zo3.it") +
                                   fs::file_size(kSources + "/zo3.plg") + 1000);
    try {
        writeShowContent(defaultShowContentInputs(kSources), out.string(), {}, cache);
        ADD_FAILURE() << "the disk is full";
    } catch (const DataError& e) {
        EXPECT_EQ(std::string(e.what()),
                  (out / "zo3.dat").string() + ": cannot be written: No space left on device");
    }
    testing::failOutputWritesAfter(SIZE_MAX);
    std::vector<std::string> present;
    for (const auto& entry : fs::directory_iterator(out)) present.push_back(entry.path().filename());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, names);
    for (const std::string& name : names) EXPECT_EQ(textOf((out / name).string()), "old " + name);
    fs::remove_all(out);
    fs::remove_all(cache.build);
}

}  // namespace
}  // namespace zo3

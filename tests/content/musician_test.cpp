// A musician's module into the show: the manifest that names it, how it fits
// the timeline (and the refusal of one the show cannot end with), its
// levelling, and the show captured with it ending at its order 18.
#include "content/manifest.h"
#include "content/music/loudness.h"
#include "content/music/show_fit.h"
#include "content/music/synth.h"
#include "content/baked_content.h"
#include "content/show_content.h"
#include "formats/module_writer.h"
#include "resources/data_error.h"
#include "player/module_decoder.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zo3 {
namespace {

namespace fs = std::filesystem;

const std::string kSources = std::string(ZO3_SOURCE_DIR) + "/content";
constexpr int kRate = 44100;

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

fs::path scratch(const std::string& name) {
    const fs::path dir = fs::path(::testing::TempDir()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The rows of the first scene's lamps that the lamp pattern strikes.
constexpr int kStruckRows[] = {0, 6, 10, 11, 12, 24};

// Laid out as a musician lays out a song in a tracker: an intro pattern of
// 32 rows that strikes the lamps and plays its last row (31) for the logo, a
// groove, a faster part (speed and tempo changes), a finale pattern that
// breaks at row 31 into the next order, the intro again for a short last
// state, and an ending. With `loopBack`, order 12 jumps back to order 2.
ModuleScore trackerSong(bool loopBack, float amplitude = 0.5f, int globalVolume = 128) {
    ModuleScore score;
    score.title = "tracker song";
    score.initialSpeed = 6;
    score.initialTempo = 125;
    score.globalVolume = globalVolume;
    ModuleSample tone = loopedToneSample("tone", Waveform::Triangle, 64, 4, 261.63f);
    for (float& x : tone.frames) x *= amplitude;
    score.samples.push_back(tone);
    std::vector<float> hit = oscillator(Waveform::Noise, 0, 0.08f, kRate, amplitude, 7);
    applyEnvelope(hit, kRate, Envelope{0.0f, 0.08f, 0.0f, 0.0f});
    score.samples.push_back(oneShotSample("hit", hit, kRate));

    auto note = [](ModulePattern& p, int row, int channel, int value, int sample) {
        p.at(row, channel).note = value;
        p.at(row, channel).sample = sample;
    };
    ModulePattern intro(32, 3);  // 0
    for (int row : kStruckRows) note(intro, row, 0, 60 + row % 12, 1);
    note(intro, 31, 1, 48, 1);
    ModulePattern groove(64, 3);  // 1
    for (int row = 0; row < 64; row += 4) note(groove, row, 0, 57 + (row / 4) % 5, 1);
    for (int row = 2; row < 64; row += 8) note(groove, row, 2, 60, 2);
    ModulePattern fast = groove;  // 2: speed 4, tempo 150
    fast.at(0, 1).effect = kEffectSetSpeed;
    fast.at(0, 1).param = 4;
    fast.at(0, 2).effect = kEffectSetTempo;
    fast.at(0, 2).param = 150;
    ModulePattern finale = groove;  // 3: back to speed 6, tempo 125; breaks at row 31
    finale.at(0, 1).effect = kEffectSetSpeed;
    finale.at(0, 1).param = 6;
    finale.at(0, 2).effect = kEffectSetTempo;
    finale.at(0, 2).param = 125;
    finale.at(31, 1).effect = kEffectPatternBreak;
    finale.at(31, 1).param = 0;
    ModulePattern ending(16, 3);  // 4
    note(ending, 0, 0, 45, 1);
    ModulePattern back = groove;  // 5: jumps back to order 2
    back.at(63, 1).effect = kEffectPositionJump;
    back.at(63, 1).param = 2;
    score.patterns = {intro, groove, fast, finale, ending, back};
    score.orders = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 1, 1, loopBack ? 5 : 1, 3, 0, 0, 0, 0, 4};
    return score;
}

// The same at speed 2: the show in about half a minute.
ModuleScore briskSong(float amplitude = 0.5f, int globalVolume = 128) {
    ModuleScore song = trackerSong(false, amplitude, globalVolume);
    song.initialSpeed = 2;
    song.patterns[2].at(0, 1).param = 2;
    song.patterns[3].at(0, 1).param = 2;
    return song;
}

// When (order, row) first starts, by the module writer's own arithmetic.
double rowSeconds(const ModuleScore& score, int order, int row) {
    for (const RowVisit& v : playSequence(score, kRate)) {
        if (v.order == order && v.row == row) return static_cast<double>(v.startSample) / kRate;
    }
    ADD_FAILURE() << "order " << order << " row " << row << " never plays";
    return -1;
}

// The decoder looks at the row every few frames: a row start is found within them.
constexpr double kProbeSeconds = (kRowProbeFrames + 1.0) / kRate;

TEST(MusicFit, FindsTheStatesTheLogoTheFinaleTheEndAndTheLampRows) {
    const ModuleScore score = trackerSong(false);
    const ShowFit fit = measureShowFit(writeModule(score), "song.it");
    EXPECT_EQ(fit.refusal, "");

    const int firstOrders[kSceneSetCount] = {0, 4, 8, 10, 14};
    for (int s = 0; s < kSceneSetCount; ++s) {
        ASSERT_TRUE(fit.stateStarts[s].reached) << s;
        EXPECT_EQ(fit.stateStarts[s].order, firstOrders[s]);
        EXPECT_EQ(fit.stateStarts[s].row, 0);
        EXPECT_NEAR(fit.stateStarts[s].seconds, rowSeconds(score, firstOrders[s], 0), kProbeSeconds) << s;
    }
    // Each state is shown from its start to the next one's.
    for (int s = 0; s + 1 < kSceneSetCount; ++s) {
        EXPECT_NEAR(fit.stateSeconds[s], fit.stateStarts[s + 1].seconds - fit.stateStarts[s].seconds,
                    2 * kProbeSeconds) << s;
    }
    struct Moment {
        const ShowMoment& moment;
        int order, row;
    };
    for (const Moment& m : {Moment{fit.logo, 3, 31}, Moment{fit.finale, 13, 31}, Moment{fit.end, 18, 0}}) {
        ASSERT_TRUE(m.moment.reached) << m.order;
        EXPECT_EQ(m.moment.order, m.order);
        EXPECT_EQ(m.moment.row, m.row);
        EXPECT_NEAR(m.moment.seconds, rowSeconds(score, m.order, m.row), kProbeSeconds) << m.order;
    }
    EXPECT_NEAR(fit.stateSeconds[4], fit.end.seconds - fit.stateStarts[4].seconds, 2 * kProbeSeconds);

    for (int order = 0; order < kLampOrderCount; ++order) {
        for (int i = 0; i < kLampRowCount; ++i) {
            const LampCell& cell = fit.lamps[order][i];
            const int row = kLampRows[i].row;
            EXPECT_EQ(cell.startsNote, std::count(std::begin(kStruckRows), std::end(kStruckRows), row) == 1)
                << order << ":" << row;
            ASSERT_TRUE(cell.heard.reached);
            EXPECT_NEAR(cell.heard.seconds, rowSeconds(score, order, row), kProbeSeconds);
        }
    }
    // The last state plays four 32-row patterns at speed 6, tempo 125:
    // 15.36 s, too short for the map to fade in fully; the logo and the
    // finale come on the last rows before their states end.
    EXPECT_EQ(fit.warnings,
              (std::vector<std::string>{
                  "state 4 (jeskyne) lasts 15.36 s: the map shows from 12 s into it and is full at 16 s",
                  "the logo has 0.12 s before order 4: it fades in over 1.00 s",
                  "the last photograph (photo 4) has 0.12 s before order 14: it fades in over 4.00 s"}));

    // Order 3 too short for the logo's row, and order 7 jumping over the
    // orders of state 2.
    ModuleScore skipping = trackerSong(false);
    ModulePattern shortIntro = skipping.patterns[0];
    shortIntro.rows = 16;
    shortIntro.cells.resize(16 * shortIntro.channels);
    ModulePattern jump = skipping.patterns[1];
    jump.at(63, 1).effect = kEffectPositionJump;
    jump.at(63, 1).param = 10;
    skipping.patterns.push_back(shortIntro);
    skipping.patterns.push_back(jump);
    skipping.orders[3] = 6;
    skipping.orders[7] = 7;
    const ShowFit skipped = measureShowFit(writeModule(skipping), "skipping.it");
    EXPECT_EQ(skipped.refusal, "");
    EXPECT_FALSE(skipped.logo.reached);
    EXPECT_FALSE(skipped.stateStarts[2].reached);
    EXPECT_EQ(skipped.stateStarts[3].order, 10);
    EXPECT_FALSE(skipped.lamps[3][6].heard.reached);  // row 24
    EXPECT_TRUE(skipped.lamps[3][4].heard.reached);   // row 12
    ASSERT_GE(skipped.warnings.size(), 2u);
    EXPECT_EQ(skipped.warnings[0], "state 2 (sc02) never shows: the music never plays orders 8-9");
    EXPECT_EQ(skipped.warnings[2],
              "order 3 row 31 never plays: the logo never shows (the pattern is shorter or breaks earlier)");
}

// A song that ends, goes back or runs on before order 18 is refused by the
// musician's check and by the content build, with what is missing; the
// musician's check still prints what it found.
// A module at speed 2, tempo 200 (0.025 s a row) whose patterns have 128
// rows: the photographs and the map's walk are taken where it plays their
// positions, not at the generated score's 0.12 s a row, and a row its
// patterns do not have is refused.
TEST(MusicFit, PhotographsAndTheMapWalkAtTheMusicsOwnMoments) {
    ModuleScore score;
    score.title = "long patterns";
    score.initialSpeed = 2;
    score.initialTempo = 200;
    score.samples.push_back(loopedToneSample("tone", Waveform::Triangle, 64, 4, 261.63f));
    ModulePattern long128(128, 1);
    for (int row = 0; row < 128; row += 16) {
        long128.at(row, 0).note = 60;
        long128.at(row, 0).sample = 1;
    }
    score.patterns = {long128};
    score.orders.assign(kEndOrder + 1, 0);
    const ShowFit fit = measureShowFit(writeModule(score), "long.it");
    ASSERT_EQ(fit.refusal, "");

    ContentManifest manifest = readContentManifest(kSources + "/content.toml");
    manifest.photos[0].row = 100;  // beyond a 64-row pattern
    const ContentBakes bakes = showBakes(manifest, fit.moments);
    for (const PhotoShot& shot : bakes.photos) {
        EXPECT_NEAR(shot.seconds, rowSeconds(score, shot.order, shot.row), kProbeSeconds) << photoItem(shot);
    }
    EXPECT_NEAR(bakes.photos[1].seconds, (8 * 128) * 0.025, 0.05);  // about 0.025 s a row
    // The moment is in the photograph's key: the same position in other music
    // is another photograph.
    MusicMoments score012;
    for (int order = 0; order <= kEndOrder; ++order) {
        for (int row = 0; row < 128; ++row) score012.rows.push_back({true, order, row, (order * 64 + row) * 0.12});
    }
    const ContentBakes generated = showBakes(manifest, score012);
    EXPECT_NE(photoKey(kSources, bakes.photos[1], bakes), photoKey(kSources, generated.photos[1], generated));

    // The map walks the cave from order 14's first row to order 18's.
    const MapPlan map = mapPlan(manifest, fit.moments);
    EXPECT_NEAR(map.walkFrom, rowSeconds(score, 14, 0), kProbeSeconds);
    EXPECT_NEAR(map.walkTo, rowSeconds(score, kEndOrder, 0), kProbeSeconds);

    manifest.photos[0].row = 130;
    try {
        showBakes(manifest, fit.moments);
        ADD_FAILURE() << "a row the music never plays was taken";
    } catch (const DataError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "[photos.foto1]: the music never plays order 4 row 130 (order 4 plays rows 0 to 127)");
    }
}

TEST(MusicFit, RefusesAModuleTheShowCannotEndWith) {
    const fs::path dir = scratch("zo3-music-refused");
    ModuleScore shortSong = trackerSong(false);
    shortSong.orders.resize(12);
    ModuleScore longSong = trackerSong(false);
    longSong.initialSpeed = 255;
    longSong.initialTempo = 32;
    longSong.patterns[2].at(0, 1).param = 255;
    longSong.patterns[2].at(0, 2).param = 32;
    longSong.patterns[3].at(0, 1).param = 255;
    longSong.patterns[3].at(0, 2).param = 32;
    struct Case {
        const char* name;
        ModuleScore score;
        std::string refusal;
    };
    const Case cases[] = {
        {"back.it", trackerSong(true),
         "the music goes back to order 2 row 0 after order 12 row 63 at 1:07.35 before it reaches "
         "order 18, so the show would never end"},
        {"short.it", shortSong,
         "the music goes back to order 0 row 0 after order 11 row 63 at 1:03.08 before it reaches "
         "order 18, so the show would never end"},
        {"long.it", longSong,
         "the music does not reach order 18 within 20 minutes (it is at order 1 row 28 at 19:55.20), "
         "and the show ends only there"},
    };
    for (const Case& c : cases) {
        const fs::path module = dir / c.name;
        writeBytes(module, writeModule(c.score));
        const test::ToolRun run = test::runTool({"music", module.string()});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.err, "zo3-tool music: " + module.string() + ": " + c.refusal + "\n");
        EXPECT_EQ(run.out.rfind(module.string() + "\n  state 0 mriz     from 0:00.00  order 0 row 0", 0), 0u)
            << run.out;
        EXPECT_NE(run.out.find("\n  end              never\n"), std::string::npos) << run.out;
    }
}

TEST(MusicFit, TheMusiciansCheckPrintsTheFitAndTheLevelling) {
    const fs::path dir = scratch("zo3-music-check");
    const fs::path module = dir / "song.it";
    writeBytes(module, writeModule(trackerSong(false)));
    const test::ToolRun run = test::runTool({"music", module.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string expected[] = {
        "  state 1 kyvadla  from 0:15.36  order 4 row 0, shown 30.72 s\n",
        "  logo             0:15.24  order 3 row 31\n",
        "  end              1:26.61  order 18 row 0 (the show's length)\n",
        "  lamp rows                0        6       10       11       12       15       24       27       30\n"
        "    order 0         0:00.00* 0:00.72* 0:01.20* 0:01.32* 0:01.44* 0:01.80  0:02.88* 0:03.24  0:03.60\n",
        "  warning: state 4 (jeskyne) lasts 15.36 s",
        "  loudness         -16.",
    };
    for (const std::string& text : expected) EXPECT_NE(run.out.find(text), std::string::npos) << text << run.out;

    const std::string usage = "usage: zo3-tool music MODULE\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"music"}, 2, "zo3-tool music: " + usage},
        {{"music", "--fast"}, 2, "zo3-tool music: unknown argument '--fast'\n" + usage},
        {{"music", "a.it", "b.it"}, 2, "zo3-tool music: " + usage},
        {{"music", (dir / "missing.it").string()}, 1, ""},
        {{"music", kSources + "/zo3.plg"}, 1,
         "zo3-tool music: " + kSources + "/zo3.plg: not a module the show can play ("},
    };
    for (const Case& c : cases) {
        const test::ToolRun bad = test::runTool(c.args);
        EXPECT_EQ(bad.status, c.status) << c.args.back();
        EXPECT_EQ(bad.err.rfind("zo3-tool music: ", 0), 0u) << bad.err;
        EXPECT_EQ(bad.err.rfind(c.err, 0), 0u) << bad.err;
    }
}

// A loud module and a quiet one, the same music, come out equally loud.
TEST(MusicLevelling, BringsALoudAndAQuietModuleToTheSameLoudness) {
    const std::vector<unsigned char> loud = writeModule(briskSong(0.9f, 128));
    const std::vector<unsigned char> quiet = writeModule(briskSong(0.3f, 24));
    LoudnessFigures loudFigures, quietFigures;
    const std::vector<unsigned char> loudLevelled = levelledModule(loud, "loud.it", &loudFigures);
    const std::vector<unsigned char> quietLevelled = levelledModule(quiet, "quiet.it", &quietFigures);
    for (const LoudnessFigures& f : {loudFigures, quietFigures}) {
        EXPECT_NEAR(f.integratedLufs, kMusicLoudnessLufs, 0.3);
        EXPECT_LE(f.truePeakDbtp, kMusicPeakLimitDbtp);
    }
    // The loud one is turned down by its global volume alone; the quiet one,
    // mixed quieter than the show, is turned up by its mix volume too.
    std::vector<unsigned char> rest = loudLevelled;
    rest[0x30] = loud[0x30];
    EXPECT_TRUE(rest == loud);
    EXPECT_EQ(loudLevelled[0x31], loud[0x31]);
    EXPECT_GT(quietLevelled[0x31], quiet[0x31]);

    EXPECT_THROW(
        {
            try {
                levelledModule({'M', 'T', 'h', 'd'}, "song.mid", nullptr);
            } catch (const DataError& e) {
                EXPECT_STREQ(e.what(), "song.mid: not an Impulse Tracker module (save it from the tracker as .it)");
                throw;
            }
        },
        DataError);
    // Too quiet even at full global and mix volume: named, with its measure.
    const std::vector<unsigned char> silent = writeModule(briskSong(0.002f, 128));
    try {
        levelledModule(silent, "silent.it", nullptr);
        ADD_FAILURE() << "a near-silent module was levelled";
    } catch (const DataError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("silent.it: too quiet for the show: ", 0), 0u)
            << e.what();
    }
}

// The brisk song with a loud coda after order 18, which the show never
// plays: three voices held together for half a minute.
ModuleScore songWithACoda(float amplitude, int globalVolume) {
    ModuleScore song = briskSong(amplitude, globalVolume);
    ModulePattern coda(64, 3);
    for (int channel = 0; channel < 3; ++channel) {
        coda.at(0, channel).note = 48 + 4 * channel;
        coda.at(0, channel).sample = 1;
    }
    song.patterns.push_back(coda);
    for (int i = 0; i < 12; ++i) song.orders.push_back(static_cast<int>(song.patterns.size()) - 1);
    return song;
}

// The integrated loudness of a 16-bit stereo WAV file.
double wavLoudness(const fs::path& path) {
    const std::vector<unsigned char> bytes = fileBytes(path.string());
    constexpr std::size_t kHeader = 44;
    if (bytes.size() < kHeader) {
        ADD_FAILURE() << path << " has no WAV header";
        return 0;
    }
    std::vector<short> samples((bytes.size() - kHeader) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(bytes[kHeader + 2 * i] | bytes[kHeader + 2 * i + 1] << 8);
    ebur128_state* meter = ebur128_init(2, kRate, EBUR128_MODE_I);
    ebur128_add_frames_short(meter, samples.data(), samples.size() / 2);
    double lufs = 0;
    ebur128_loudness_global(meter, &lufs);
    ebur128_destroy(&meter);
    return lufs;
}

// The show is levelled as it is heard: a loud and a quiet module, each with
// a coda louder than the rest that plays after the show has ended, are
// captured at the show's loudness.
TEST(MusicLevelling, TheCapturedShowPlaysAtTheShowsLoudness) {
    const fs::path root = scratch("zo3-music-loudness");
    for (const char* name : {"zo3.dat", "zo3.plg"}) fs::copy(fs::path(ZO3_FIXTURE_DIR) / name, root / name);
    const struct {
        const char* name;
        float amplitude;
        int globalVolume;
    } modules[] = {{"loud", 0.9f, 128}, {"quiet", 0.3f, 24}};
    for (const auto& m : modules) {
        SCOPED_TRACE(m.name);
        LoudnessFigures figures;
        writeBytes(root / "zo3.it",
                   levelledModule(writeModule(songWithACoda(m.amplitude, m.globalVolume)), "song.it", &figures));
        EXPECT_NEAR(figures.integratedLufs, kMusicLoudnessLufs, 0.3);
        const test::ToolRun capture = test::runTool({"capture", "--dir", root.string(), "--fps", "1", "--size",
                                                     "32", "24", "--threads", "0", "--frames",
                                                     (root / "frames").string(), "--wav",
                                                     (root / "show.wav").string()});
        ASSERT_EQ(capture.status, 0) << capture.err;
        EXPECT_NEAR(wavLoudness(root / "show.wav"), kMusicLoudnessLufs, 0.5);
        EXPECT_NEAR(figures.seconds, measureShowFit(fileBytes((root / "zo3.it").string()), "zo3.it").end.seconds,
                    0.01);
        fs::remove_all(root / "frames");
    }
    fs::remove_all(root);
}

TEST(ContentManifest, ReadsTheMusicSourceAndNamesWhatItRefuses) {
    struct Case {
        const char* text;
        bool generated;
        const char* module;
        const char* error;  // "" when accepted
    };
    const Case cases[] = {
        {"[music]\nscore = \"generated\"\n", true, "", ""},
        {"# a comment\n\n[music]\nsource = \"music/song.it\"\n", false, "music/song.it", ""},
        {"[music]\nscore = \"generated\"\ntempo = 3\n", true, "",
         "c.toml:3: [music]: unknown key 'tempo' (the keys are source and score)"},
        {"[music]\nscore = \"mine\"\n", true, "",
         "c.toml:2: [music]: score must be \"generated\" (the score of content/music/score.cpp)"},
        {"[music]\nsource = \"music/a.it\"\nscore = \"generated\"\n", true, "",
         "c.toml:3: [music]: give source or score, not both"},
        {"[music]\n", true, "", "c.toml:1: [music]: give source = \"music/NAME.it\" or score = \"generated\""},
        {"", true, "", "c.toml: no [music] table: give source = \"music/NAME.it\" or score = \"generated\""},
        {"[music]\nsource = \"../song.it\"\n", true, "",
         "c.toml:2: [music]: source must be a module's path inside the content folder, such as "
         "\"music/NAME.it\""},
        {"[music]\nsource = \"/tmp/song.it\"\n", true, "", "c.toml:2: [music]: source must be"},
        {"[music]\nsource = 3\n", true, "", "c.toml:2: [music]: source must be"},
        {"[music]\nscore = \"generated\"\n[picture]\nmriz = 1\n", true, "",
         "c.toml:3: unknown table or key 'picture' (the manifest has [music], [scenes.NAME], "
         "[photos.NAME] and [map])"},
        {"music = 1\n", true, "", "c.toml:1: music must be a table, [music]"},
        {"[music]\nscore = generated\n", true, "", "c.toml:2:9: "},
    };
    // The committed manifest's other tables follow each case's music.
    const std::vector<unsigned char> committed = fileBytes(kSources + "/content.toml");
    const std::string text(committed.begin(), committed.end());
    const std::string rest = text.substr(text.find("\n[scenes."));
    for (const Case& c : cases) {
        try {
            const ContentManifest manifest = parseContentManifest(c.text + rest, "c.toml");
            EXPECT_STREQ(c.error, "") << c.text;
            EXPECT_EQ(manifest.music.generated, c.generated) << c.text;
            EXPECT_EQ(manifest.music.module, c.module) << c.text;
        } catch (const DataError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << c.text << "\n" << e.what();
            EXPECT_STRNE(c.error, "") << e.what();
        }
    }
    EXPECT_EQ(readContentManifest(kSources + "/content.toml").music.generated, true);
    EXPECT_THROW(readContentManifest("/nonexistent/content.toml"), DataError);
}

// The content build takes the module the manifest names, levels it and
// reports its fit; the show captured with it ends where its order 18 starts.
TEST(MusicFit, ContentBuiltWithAModuleEndsTheShowAtItsOrderEighteen) {
    const fs::path root = scratch("zo3-music-content");
    const fs::path sources = root / "sources";
    fs::create_directories(sources / "music");
    for (const char* name : {"zo3.plg", "scenes", "baked"})
        fs::copy(fs::path(kSources) / name, sources / name, fs::copy_options::recursive);
    const std::vector<unsigned char> module = writeModule(briskSong());
    writeBytes(sources / "music" / "song.it", module);
    std::vector<unsigned char> manifest = fileBytes(kSources + "/content.toml");
    std::string text(manifest.begin(), manifest.end());
    const std::string score = "[music]\nscore = \"generated\"\n";
    ASSERT_NE(text.find(score), std::string::npos);
    text.replace(text.find(score), score.size(), "[music]\nsource = \"music/song.it\"\n");
    // The song's order 3 is 32 rows: the logo's backdrop is taken on its
    // last row, the row 48 the generated score gives it is refused.
    const std::string logo = "scene = \"mriz\"\norder = 3\nrow = 48\n";
    ASSERT_NE(text.find(logo), std::string::npos);
    std::ofstream(sources / "content.toml") << text;
    const fs::path out = root / "out";
    const test::ToolRun refused = test::runTool({"content", sources.string(), out.string(), "--draft"});
    EXPECT_NE(refused.err.find("content.toml: [photos.logo]: the music never plays order 3 row 48 (order 3 "
                               "plays rows 0 to 31)"),
              std::string::npos)
        << refused.err;
    text.replace(text.find(logo), logo.size(), "scene = \"mriz\"\norder = 3\nrow = 31\n");
    std::ofstream(sources / "content.toml") << text;

    // The photographs, at the song's own moments, are quick drafts here.
    const test::ToolRun build = test::runTool({"content", sources.string(), out.string(), "--draft"});
    ASSERT_EQ(build.status, 0) << build.err;
    EXPECT_NE(build.err.find(" LUFS, true peak "), std::string::npos) << build.err;
    EXPECT_NE(build.err.find(", from music/song.it\ncontent: zo3.it:   state 0 mriz"), std::string::npos)
        << build.err;
    EXPECT_TRUE(fileBytes((out / "zo3.it").string()) == levelledModule(module, "song.it", nullptr));

    // The fixture's pictures and programs are quick to load; the music is the build's.
    const fs::path show = root / "show";
    fs::create_directories(show);
    for (const char* name : {"zo3.dat", "zo3.plg"}) fs::copy(fs::path(ZO3_FIXTURE_DIR) / name, show / name);
    fs::copy(out / "zo3.it", show / "zo3.it");
    const ShowFit fit = measureShowFit(fileBytes((show / "zo3.it").string()), "zo3.it");
    ASSERT_TRUE(fit.end.reached);
    constexpr int kFps = 4;
    const test::ToolRun capture = test::runTool({"capture", "--dir", show.string(), "--fps", "4", "--size",
                                                 "32", "24", "--threads", "0", "--frames",
                                                 (root / "frames").string()});
    ASSERT_EQ(capture.status, 0) << capture.err;
    // Frame n shows the music at n / fps; the first one at order 18 ends the show.
    const auto endFrame = static_cast<std::int64_t>(std::llround(fit.end.seconds * kRate));
    std::int64_t expected = 0;
    while (static_cast<std::int64_t>(std::floor(static_cast<double>(expected) / kFps * kRate)) < endFrame)
        ++expected;
    std::int64_t written = 0;
    for (const auto& entry : fs::directory_iterator(root / "frames")) written += entry.path().extension() == ".png";
    EXPECT_EQ(written, expected) << capture.err;
    fs::remove_all(root);
}

}  // namespace
}  // namespace zo3

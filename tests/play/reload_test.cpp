// Loading the content again while the show plays: new pictures and programs
// show at once; a damaged file keeps the old content and says what is wrong;
// nothing of the old content stays behind.
#include "formats/archive_writer.h"
#include "formats/file_writer.h"
#include "formats/png_writer.h"
#include "gl/offscreen.h"
#include "mesh/scene_set.h"
#include "resources/archive.h"
#include "resources/file_bytes.h"
#include "resources/png_image.h"
#include "script/program.h"
#include "script/statements.h"
#include "show/seek.h"
#include "show/show.h"
#include "timeline/content_names.h"
#include "tools/play/reload.h"
#include "tools/play/session.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace zo3 {
namespace {

namespace fs = std::filesystem;

// The offscreen context and the content load both get this size, and centreGrey uses it to index
// the pixels read back, so the three must agree.
constexpr int kWidth = 80;
constexpr int kHeight = 60;

// Gives the same position and time however often a frame asks, so two frames drawn for one order
// can be compared pixel for pixel.
class FixedClock : public FrameClock {
public:
    FixedClock(int position, double seconds) : position_(position), seconds_(seconds) {}
    int musicPosition() override { return position_; }
    double elapsedSeconds() override { return seconds_; }

private:
    int position_;
    double seconds_;
};

std::string textOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The archive at `path` again, with `change` applied to its blobs.
void rewriteArchive(const std::string& path,
                    const std::function<void(std::vector<ArchiveBlob>&)>& change) {
    Archive archive;
    // A failure here leaves only this helper: the file stays as it was and the calling test runs
    // on with the failure recorded.
    ASSERT_TRUE(openArchive(archive, path));
    std::vector<ArchiveBlob> blobs;
    for (const ArchiveEntry& entry : archiveEntries(archive)) {
        // Blobs are fetched by name, so this suits archives whose names are unique; with a
        // duplicate both copies would get the bytes of one entry.
        blobs.push_back({entry.name, *readEntryBytes(archive, entry.name)});
    }
    change(blobs);
    // The blobs are all in memory by now, so the file they were read from can be overwritten under
    // the same path. The directory is built anew, which keeps the result a well-formed archive
    // whatever the change did.
    writeFileBytes(path, buildArchive(blobs));
}

class ContentReload : public ::testing::Test {
protected:
    void SetUp() override {
        // The context has to exist before the content is loaded further down, since loading
        // creates GL textures.
        context_ = OffscreenContext::create(kWidth, kHeight);
        ASSERT_NE(context_, nullptr);
        // The process id keeps test processes that run side by side out of each other's files. The
        // fixture is copied here because the tests damage and delete what they load.
        dir_ = fs::path(::testing::TempDir()) / ("zo3-reload-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const char* name : {"zo3.dat", "zo3.plg", "zo3.it"}) {
            fs::copy_file(fs::path(ZO3_FIXTURE_DIR) / name, dir_ / name);
        }
        files_ = play::watchedFiles(dir_.string());
        std::ifstream in(files_[play::kWatchedMusic], std::ios::binary);
        const std::vector<unsigned char> module((std::istreambuf_iterator<char>(in)),
                                                std::istreambuf_iterator<char>());
        music_ =
            decodeMusicPositions(module, "zo3.it", std::numeric_limits<double>::infinity(), {});
        resetSceneRun();
        loadShowContent(dir_.string(), kWidth, kHeight, 1024.0f);
        // A random jitter would make two frames of the same moment differ, and the tests compare
        // whole frames for equality.
        showRun().jitter = [] { return 0; };
    }

    void TearDown() override {
        // showRun() outlives the test, so the jitter replaced in SetUp is put back for whatever
        // runs next in this process.
        showRun().jitter = randomJitter;
        fs::remove_all(dir_);
    }

    // The frame at the start of (order, 0), the timeline brought there.
    std::vector<std::uint8_t> frameAt(int order) {
        // The result of findRow is cast unchecked, so the order must be one the fixture's music
        // reaches.
        const auto index = static_cast<std::size_t>(findRow(music_, order, 0));
        fastForwardTimeline(showRun().timeline, music_, index);
        // A position is the order times 256 plus the row, so row 0 of order 4 is 1024. The seconds
        // come from the same row, which keeps both answers of the clock in step.
        FixedClock clock(order * 256, rowSeconds(music_, index));
        EXPECT_EQ(runFrame(clock), 1);
        return context_->readPixelsTopDown();
    }

    // An empty string means the load succeeded; otherwise the text is the fault.
    std::string reload() { return play::reloadShowContent(dir_.string(), 1024.0f); }

    std::unique_ptr<OffscreenContext> context_;
    fs::path dir_;
    std::vector<std::string> files_;
    MusicPositions music_;
};

// Takes the red byte of the middle pixel, which is enough for a grey picture: row 30 and column 40
// give pixel 30 * 80 + 40 = 2440, so byte 9760.
std::uint8_t centreGrey(const std::vector<std::uint8_t>& rgba) {
    return rgba[(static_cast<std::size_t>(kHeight / 2) * kWidth + kWidth / 2) * 4];
}

// Photo 1 is up at full brightness where state 1 starts.
TEST_F(ContentReload, ANewPictureShowsAtOnceAndTheOldTexturesGo) {
    const std::vector<std::uint8_t> before = frameAt(4);
    // If the fixture's picture were already white here, finding 255 after the reload would prove
    // nothing.
    ASSERT_LT(centreGrey(before), 255);
    // The names are noted before the reload, because the picture objects that hold them are
    // replaced by it.
    std::vector<GLuint> oldTextures;
    for (const auto& picture : showRun().content.pictures) oldTextures.push_back(picture->texture);

    rewriteArchive(files_[play::kWatchedArchive], [](std::vector<ArchiveBlob>& blobs) {
        for (ArchiveBlob& blob : blobs) {
            if (blob.name == "foto1.png")
                blob.bytes = encodeGreyPng(16, 16, std::vector<unsigned char>(256, 255));
        }
    });
    ASSERT_EQ(reload(), "");
    EXPECT_EQ(centreGrey(frameAt(4)), 255);
    // This also needs the new pictures to be made while the old ones still hold their names; a
    // name freed first could be handed out again and would count as a texture.
    for (GLuint name : oldTextures) EXPECT_FALSE(glIsTexture(name)) << "texture " << name;
    // Five sets belong to one load of the fixture. A reload that added its sets to the old ones
    // would leave more.
    EXPECT_EQ(sceneRun().loadedSets.size(), 5u);
}

// Past the first second of state 1 only the scene and the program qz1 show.
TEST_F(ContentReload, ANewProgramShowsAtOnce) {
    const std::vector<std::uint8_t> before = frameAt(5);
    std::string script = textOf(files_[play::kWatchedScript]);
    const std::size_t at = script.find("  p = [[0, 0], [120, 10], [120, -10]];");
    ASSERT_NE(at, std::string::npos);
    script.replace(at, 39, "  p = [[0, 0], [300, 100], [300, -100]];");
    writeText(files_[play::kWatchedScript], script);
    ASSERT_EQ(reload(), "");
    EXPECT_NE(frameAt(5), before);
}

TEST_F(ContentReload, ADamagedFileKeepsTheOldContentAndSaysWhy) {
    const std::string dat = files_[play::kWatchedArchive];
    const std::string plg = files_[play::kWatchedScript];
    // Both good files are kept in memory, since the cases below damage or remove the copies on
    // disk.
    const std::string goodScript = textOf(plg);
    const std::vector<unsigned char> goodArchive = readFileBytes(dat);
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string fault;
    };
    // The texts are captured by value because the arguments are temporaries that are gone when the
    // damage is done. Each damage starts from the good script, so cases do not build on each
    // other. The searched text must occur in it: replace throws when find returns npos.
    auto scriptWith = [&](const std::string& from, const std::string& to) {
        return [&, from, to] {
            std::string s = goodScript;
            s.replace(s.find(from), from.size(), to);
            writeText(plg, s);
        };
    };
    // The faults are compared whole, so they hold numbers of the fixture: its directory of 27
    // entries takes 4 + 27 * 20 = 544 bytes, and cutting the file to 30 leaves the count readable
    // but not the directory. The cases that drop an entry rebuild a valid archive, so the fault
    // comes from what is missing and not from the directory.
    const Case cases[] = {
        {"a syntax error", scriptWith("  p = [[0, 0], [120, 10], [120, -10]];", "  p = [[0, 0]"),
         plg + ":19:3: expecting: ','"},
        {"a section gone", scriptWith("qz4", "qq4"), plg + ": no section qz4"},
        {"the last section unclosed",
         [&] { writeText(plg, goodScript.substr(0, goodScript.rfind("};"))); },
         plg + ": section qz4 has no \"};\" line after it"},
        {"the script gone", [&] { fs::remove(plg); }, plg + ": cannot open the script file"},
        {"the archive gone", [&] { fs::remove(dat); }, dat + ": cannot open the archive"},
        {"the archive cut short", [&] { fs::resize_file(dat, 30); },
         dat + ": a directory of 27 entries needs 544 bytes, the file has 30"},
        {"a picture gone",
         [&] {
             rewriteArchive(dat, [](std::vector<ArchiveBlob>& blobs) {
                 std::erase_if(blobs, [](const ArchiveBlob& b) { return b.name == "foto3.png"; });
             });
         },
         dat + ": foto3.png: no such entry"},
        {"a scene set's stream gone",
         [&] {
             rewriteArchive(dat, [](std::vector<ArchiveBlob>& blobs) {
                 std::erase_if(blobs, [](const ArchiveBlob& b) { return b.name == "sc02.orz"; });
             });
         },
         dat + ": scene set sc02: the archive has no entry sc02.orz"},
    };
    const std::vector<std::uint8_t> good = frameAt(4);
    const std::vector<std::uint8_t> goodLater = frameAt(14);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Making and freeing one texture tells which name GL gives out next. A failed load would
        // take its names from there on, so with a probe of 20 the names 20 to 27 are checked for
        // leftovers below.
        GLuint probe = 0;
        glGenTextures(1, &probe);
        glDeleteTextures(1, &probe);
        c.damage();
        EXPECT_EQ(reload(), c.fault);
        // Two orders are compared, so old content that survived only in part has a second place to
        // show up.
        EXPECT_EQ(frameAt(4), good);
        EXPECT_EQ(frameAt(14), goodLater);
        EXPECT_EQ(sceneRun().loadedSets.size(), 5u);
        // The pictures loaded before the fault are gone again.
        for (GLuint name = probe; name < probe + 8; ++name) EXPECT_FALSE(glIsTexture(name)) << name;
        // Both files are written back whichever was damaged; writing also creates a file that the
        // case removed.
        writeText(plg, goodScript);
        writeFileBytes(dat, goodArchive);
    }
    // And the good files load again.
    EXPECT_EQ(reload(), "");
    EXPECT_EQ(frameAt(4), good);
}

// Each good load says what changed since the load before: entries of the
// archive, sections of the script, or nothing; a failed load changes nothing
// that the next one reports.
TEST_F(ContentReload, AGoodLoadSaysWhatChanged) {
    // The first step expects "nothing changed", so the files as they stand when the reloader is
    // made count as the load before.
    play::ContentReloader reloader(dir_.string(), 1024.0f);
    const std::string dat = files_[play::kWatchedArchive];
    const std::string plg = files_[play::kWatchedScript];
    const std::string goodScript = textOf(plg);
    // Returns a change that gives the named entry a 16 by 16 picture of one grey. Name and grey
    // are copied into it, since these parameters are gone when it runs.
    auto setPicture = [&](const char* name, unsigned char grey) {
        return [&, name, grey] {
            rewriteArchive(dat, [&](std::vector<ArchiveBlob>& blobs) {
                std::vector<unsigned char> png = encodeGreyPng(16, 16, std::vector<unsigned char>(256, grey));
                for (ArchiveBlob& blob : blobs) {
                    if (blob.name == name) {
                        blob.bytes = png;
                        // Leaves the inner function only, after the first entry of that name. If
                        // the loop finds none, the picture is added at the end, which is how
                        // extra.png comes in.
                        return;
                    }
                }
                blobs.push_back({name, png});
            });
        };
    };
    // Reads the script as it now stands on disk, so edits add up from step to step.
    auto editScript = [&](const std::string& from, const std::string& to) {
        return [&, from, to] {
            std::string s = textOf(plg);
            s.replace(s.find(from), from.size(), to);
            writeText(plg, s);
        };
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string line;
    };
    // The order of the steps matters, as each one is reported against the last good load. The
    // damaged script is not such a load: once "[140" is mended, the script equals the one loaded
    // before it and only extra.png is named. The last step returns to the first script, which
    // undoes the edits in both qz1 and qz4.
    const Step steps[] = {
        {"the same files", [] {}, dat + " and " + plg + " loaded again: nothing changed"},
        {"a picture", setPicture("foto1.png", 255), dat + " loaded again: foto1.png changed"},
        {"a program", editScript("[120, 10]", "[140, 10]"), plg + " loaded again: section qz1 changed"},
        {"an entry added and a program",
         [&] {
             setPicture("extra.png", 9)();
             editScript("qz4 a spiral of small triangles\n{",
                        "qz4 a spiral of small triangles\n{\n  float unused;")();
         },
         dat + " and " + plg + " loaded again: extra.png added; section qz4 changed"},
        {"a damaged script", editScript("[140, 10]", "[140"), plg + ":18:33: expecting: ']'"},
        {"the script as at the load before, the extra entry gone",
         [&] {
             editScript("[140", "[140, 10]")();
             rewriteArchive(dat, [](std::vector<ArchiveBlob>& blobs) {
                 std::erase_if(blobs, [](const ArchiveBlob& b) { return b.name == "extra.png"; });
             });
         },
         dat + " loaded again: extra.png gone"},
        {"two pictures and every program",
         [&] {
             setPicture("foto1.png", 1)();
             setPicture("mapa.png", 2)();
             writeText(plg, goodScript);
         },
         dat + " and " + plg + " loaded again: foto1.png, mapa.png changed; section qz1, qz4 changed"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(reloader.reload(), step.line);
    }
}

// With the content build's record of its sources, a load names what the maker
// edits: the script's source, and the scenes the changed entries came from;
// a fault in the script is placed in its source, whose lines are the copy's.
TEST_F(ContentReload, ALoadNamesTheSourcesTheBuildRecorded) {
    const std::string dat = files_[play::kWatchedArchive];
    const std::string plg = files_[play::kWatchedScript];
    // Each line is a name, a tab and a source. The line without a tab has no effect on the
    // reports. logo.png has no source here, so it is listed as changed without adding one;
    // mapa.png has one but does not change, so jeskyne.gltf is not named.
    writeText((dir_ / kContentSourcesFile).string(),
              "zo3.plg\t/src/zo3.plg\nfoto1.png\t/src/scenes/kyvadla.gltf\n"
              "mapa.png\t/src/scenes/jeskyne.gltf\nbroken line without a tab\n");
    play::ContentReloader reloader(dir_.string(), 1024.0f);
    rewriteArchive(dat, [](std::vector<ArchiveBlob>& blobs) {
        for (ArchiveBlob& blob : blobs) {
            if (blob.name == "foto1.png" || blob.name == "logo.png") {
                blob.bytes = encodeGreyPng(8, 8, std::vector<unsigned char>(64, 7));
            }
        }
    });
    std::string script = textOf(plg);
    // 9 is the length of "[120, 10]", and of "[140, 10]" further down.
    script.replace(script.find("[120, 10]"), 9, "[140, 10]");
    writeText(plg, script);
    EXPECT_EQ(reloader.reload(), dat + " and /src/zo3.plg loaded again: foto1.png, logo.png changed "
                                       "(from /src/scenes/kyvadla.gltf); section qz1 changed");
    script.replace(script.find("[140, 10]"), 9, "[140");
    writeText(plg, script);
    EXPECT_EQ(reloader.reload(), "/src/zo3.plg:18:33: expecting: ']'");
}

// A program that fails in a frame, not when it loads: reported once, left out
// of the frames, back with the next load.
TEST_F(ContentReload, AProgramFailingWhileItPlaysIsLeftOutUntilTheNextLoad) {
    std::string script = textOf(files_[play::kWatchedScript]);
    const std::string good = script;
    const std::string line = "  p = [[0, 0], [120, 10], [120, -10]];\n";
    // The loop body never changes alfa, so once alfa is above 1 the loop can end only at the step
    // limit.
    script.insert(script.find(line) + line.size(), "  while (alfa > 1) { i = 0; }\n");
    writeText(files_[play::kWatchedScript], script);
    ASSERT_EQ(reload(), "");
    // Set after the reload, so it bounds the frames below; it goes back to 0 afterwards so that
    // later tests do not run under it.
    setStepLimit(1000);
    std::vector<std::string> reports;
    const auto report = [&](const std::string& text) { reports.push_back(text); };
    const auto index = static_cast<std::size_t>(findRow(music_, 5, 0));
    fastForwardTimeline(showRun().timeline, music_, index);
    FixedClock clock(5 * 256, rowSeconds(music_, index));
    EXPECT_EQ(play::playFrame(clock, files_[play::kWatchedScript], report), 1);
    // The second frame shows that the program is left out: had it run again, there would be a
    // second report.
    EXPECT_EQ(play::playFrame(clock, files_[play::kWatchedScript], report), 1);
    setStepLimit(0);
    const std::vector<std::string> expected = {
        files_[play::kWatchedScript] +
        ": section qz1 ran more than 1000 steps (left out until "
        "the content is loaded again)"};
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(showRun().content.programs[1], nullptr);

    writeText(files_[play::kWatchedScript], good);
    ASSERT_EQ(reload(), "");
    // Stops the test on null, since the next line goes through the pointer.
    ASSERT_NE(showRun().content.programs[1], nullptr);
    EXPECT_TRUE(showRun().content.programs[1]->loaded());
}

}  // namespace
}  // namespace zo3

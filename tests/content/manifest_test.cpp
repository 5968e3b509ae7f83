// The content manifest's scenes, photographs and map: what it reads, what it
// refuses and how it names it, and the map and the build following it.
#include "bake/baker.h"
#include "content/baked_content.h"
#include "content/manifest.h"
#include "content/pictures/map.h"
#include "content/show_content.h"
#include "resources/data_error.h"
#include "tests/support/tool_run.h"
#include "timeline/content_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zo3 {
namespace {

namespace fs = std::filesystem;

// The committed content folder. As the parser's third argument it is where a scene's source is
// looked for, and the refusal of a missing one ends with this path.
const std::string kSources = std::string(ZO3_SOURCE_DIR) + "/content";

// Binary mode keeps every byte as stored, which the buffer read for the .glb below depends on. An
// unreadable file fails the test without stopping it, and the caller gets an empty string.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A whole manifest, its first tables written out so that a case can name
// their lines; the rest follows the committed manifest's values.
std::string fixtureManifest() {
    // The counts at the right are what the refusal cases quote after "c.toml:", so a row added or
    // removed here shifts the expected numbers of all the rows after it. The cases also find their
    // text by first match: "bounces = 2" means row 10 because it stands before foto1's at row 36.
    std::string text =
        "[music]\n"                          // 1
        "score = \"generated\"\n"            // 2
        "[scenes.mriz]\n"                    // 3
        "source = \"scenes/mriz.gltf\"\n"    // 4
        "generated = true\n"                 // 5
        "lights = 4\n"                       // 6
        "camera-rate = 2.0\n"                // 7
        "frames = 1\n"                       // 8
        "samples = 32\n"                     // 9
        "bounces = 2\n"                      // 10
        "tolerance = 5.0\n"                  // 11
        "min-edge = 80.0\n"                  // 12
        "exposure = 200000.0\n"              // 13
        "[scenes.kyvadla]\n"                 // 14
        "source = \"scenes/kyvadla.gltf\"\n"  // 15
        "generated = false\n"                // 16
        "lights = 1\n"                       // 17
        "camera-rate = 5\n"                  // 18
        "frames = 64\n"                      // 19
        "samples = 16\n"                     // 20
        "bounces = 0\n"                      // 21
        "tolerance = 4\n"                    // 22
        "min-edge = 50\n"                    // 23
        "exposure = \"auto\"\n"              // 24
        "[map]\n"                            // 25
        "scene = \"jeskyne\"\n"              // 26
        "nodes = [\"cave\"]\n"               // 27
        "edges = [\"stalactites\"]\n"        // 28
        "contour-step = 0.5\n"               // 29
        "outline-height = 2.5\n"             // 30
        "[photos.foto1]\n"                   // 31
        "scene = \"kyvadla\"\n"              // 32
        "order = 4\n"                        // 33
        "row = 0\n"                          // 34
        "samples = 256\n"                    // 35
        "bounces = 2\n";                     // 36
    // These follow row 36, so their length moves none of the rows the cases quote. With them all
    // five scenes of the show have a table, and leaving one out is itself a refusal.
    for (const char* scene : {"sc02", "sc03", "jeskyne"}) {
        text += std::string("[scenes.") + scene + "]\nsource = \"scenes/" + scene +
                ".gltf\"\ngenerated = true\nlights = 1\ncamera-rate = 10\nframes = 1\nsamples = 8\n"
                "bounces = 1\ntolerance = 3\nmin-edge = 40\nexposure = 15000\n";
    }
    // Order 13, row 31 falls on a row that scoreMoments() supplies: (13 * 64 + 31) * 0.12 = 103.56
    // s.
    for (const char* photo : {"foto2", "foto3", "foto4", "foto5", "logo"}) {
        text += std::string("[photos.") + photo + "]\nscene = \"sc03\"\norder = 13\nrow = 31\n"
                "samples = 64\nbounces = 1\n";
    }
    return text;
}

// Changes the first match only and works on its own copy, so one good manifest can serve many
// cases. Text that is not found fails the test but comes back unchanged, which keeps a case from
// quietly testing nothing after the fixture is reworded.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The generated score's moments: 19 orders of 64 rows, 0.12 s a row.
MusicMoments scoreMoments() {
    MusicMoments music;
    // The end order is included and gets its full 64 rows. Foto1's order 4, row 0 lands at 4 * 64
    // * 0.12 = 30.72 s, and the last row, order 18, row 63, at 1215 * 0.12 = 145.8 s.
    for (int order = 0; order <= kEndOrder; ++order) {
        for (int row = 0; row < 64; ++row) music.rows.push_back({true, order, row, (order * 64 + row) * 0.12});
    }
    return music;
}

// Parses the fixture from memory and follows the values into showBakes(), then repeats the trip
// with one key added and with one removed. The name "c.toml" only labels messages and keys.
TEST(ContentManifest, ReadsTheScenesPhotosAndMap) {
    const ContentManifest m = parseContentManifest(fixtureManifest(), "c.toml", kSources);
    // A fatal check, since the fixed indices below would read past the end of a shorter list.
    ASSERT_EQ(m.scenes.size(), 5u);
    for (int i = 0; i < kSceneSetCount; ++i) EXPECT_EQ(m.scenes[static_cast<std::size_t>(i)].name, kSceneSets[i].name);
    const SceneSource& mriz = m.scenes[0];
    EXPECT_EQ(mriz.source, "scenes/mriz.gltf");
    EXPECT_TRUE(mriz.generated);
    EXPECT_EQ(mriz.lights, 4);
    EXPECT_EQ(mriz.cameraRate, 2.0);
    EXPECT_EQ(mriz.frames, 1);
    // Samples are optional, unlike the other numbers here: an empty value has to stay apart from a
    // given one until the bakes are made, as the last part of this test shows.
    EXPECT_EQ(mriz.samples, std::optional<int>(32));
    EXPECT_EQ(mriz.bounces, 2);
    EXPECT_EQ(mriz.tolerance, 5.0f);
    EXPECT_EQ(mriz.minEdge, 80.0f);
    EXPECT_EQ(mriz.exposure, 200000.0f);
    // Whole numbers where a number goes; "auto" leaves the exposure to the baker.
    EXPECT_FALSE(m.scenes[1].generated);
    EXPECT_EQ(m.scenes[1].cameraRate, 5.0);
    EXPECT_EQ(m.scenes[1].exposure, 0.0f);
    // Photos in the show's order whatever the file's, with their scenes by place.
    ASSERT_EQ(m.photos.size(), 6u);
    EXPECT_EQ(m.photos[0].picture, kPhoto1);
    // The scene's name has become its place in kSceneSets: mriz 0, kyvadla 1, sc02 2, sc03 3,
    // jeskyne 4. The map's scene below is 4 for the same reason.
    EXPECT_EQ(m.photos[0].scene, 1);
    EXPECT_EQ(m.photos[0].order, 4);
    EXPECT_EQ(m.photos[4].picture, kPhoto5);
    EXPECT_EQ(m.photos[5].picture, kLogo);
    EXPECT_EQ(m.photos[5].row, 31);
    EXPECT_EQ(m.map.scene, 4);
    EXPECT_FALSE(m.map.allNodes);
    EXPECT_EQ(m.map.nodes, std::vector<std::string>{"cave"});
    EXPECT_EQ(m.map.edges, std::vector<std::string>{"stalactites"});
    // The plan carries the file, row and key its nodes came from, so that a name found missing
    // only when the map is drawn can still be reported against the manifest. ShowMap below relies
    // on the same text.
    EXPECT_EQ(m.map.nodesKey, "c.toml:27: [map] nodes");
    EXPECT_EQ(m.map.contourStep, 0.5);
    EXPECT_TRUE(parseContentManifest(replaced(fixtureManifest(), "[\"cave\"]", "\"all\""), "c.toml").map.allNodes);

    // The bakes take the scene's camera rate for its photographs.
    const ContentBakes bakes = showBakes(m, scoreMoments());
    EXPECT_EQ(bakes.scenes[1].source, "scenes/kyvadla.gltf");
    // Foto1's table has no camera-rate of its own. The 5 comes from kyvadla, the scene it names.
    EXPECT_EQ(bakes.photos[0].cameraRate, 5.0f);
    EXPECT_EQ(bakes.photos[5].picture, kLogo);
    // The logo's item name differs from its table name in the manifest, [photos.logo].
    EXPECT_EQ(photoItem(bakes.photos[5]), "logo-backdrop");
    // A scene drawn from a camera the manifest names: its bake, photographs
    // and map take that camera, under keys of their own; left out, the
    // file's first camera and the keys the scene always had.
    EXPECT_EQ(mriz.camera, "");
    const ContentManifest named =
        parseContentManifest(replaced(fixtureManifest(), "samples = 32\n", "samples = 32\ncamera = \"Wide\"\n"),
                             "c.toml", kSources);
    EXPECT_EQ(named.scenes[0].camera, "Wide");
    const ContentBakes namedBakes = showBakes(named, scoreMoments());
    EXPECT_EQ(namedBakes.scenes[0].camera, "Wide");
    // Both bakes have the same source and settings apart from the camera, so only the camera can
    // part the keys. Equal keys would let a cached bake made from one camera stand for the other.
    EXPECT_NE(sceneBakeKey(kSources, namedBakes.scenes[0]),
              sceneBakeKey(kSources, showBakes(m, scoreMoments()).scenes[0]));

    // A scene that leaves its samples out bakes with the baker's own first round.
    const ContentManifest unset =
        parseContentManifest(replaced(fixtureManifest(), "samples = 32\n", ""), "c.toml");
    // The parser leaves the value empty and showBakes() fills it in. Comparing with BakeOptions{}
    // instead of a number lets the baker's default change without touching this test.
    EXPECT_FALSE(unset.scenes[0].samples);
    EXPECT_EQ(showBakes(unset, scoreMoments()).scenes[0].samples, BakeOptions{}.samples);
}

// Each case spoils the good manifest in one place, so the refusal can only be about that edit, and
// the expected text pins the file, row, table and key that a person editing the manifest would
// look for.
TEST(ContentManifest, NamesTheFileLineAndKeyOfWhatItRefuses) {
    const std::string good = fixtureManifest();
    // Kyvadla's whole table, header included, cut out so that a case can delete it. This needs
    // [map] to follow the table directly, or the cut would take in another table too.
    const std::string kyvadla = good.substr(good.find("[scenes.kyvadla]"), good.find("[map]") - good.find("[scenes.kyvadla]"));
    struct Case {
        std::string text;
        std::string error;  // the message's start
    };
    // A bad value is reported at its own row, an added key at the row it takes (after row 10 that
    // is 11), and a missing key at its table's header, so a lost min-edge gives row 3. The limit
    // on frames also depends on the lights: 4 x 16400 = 65600 is over 65500, while 16375 frames
    // would just fit.
    const Case cases[] = {
        {replaced(good, "samples = 32", "samples = 0"), "c.toml:9: [scenes.mriz] samples: must be a whole number from 1 to 65536"},
        {replaced(good, "samples = 32", "samples = 2.5"), "c.toml:9: [scenes.mriz] samples: must be a whole number"},
        {replaced(good, "frames = 1\n", "frames = 0\n"), "c.toml:8: [scenes.mriz] frames: must be a whole number from 1 to 65500"},
        {replaced(good, "frames = 1\n", "frames = 16400\n"),
         "c.toml:8: [scenes.mriz] frames: 4 lights x 16400 frames is more than the light image's 65500 columns"},
        {replaced(good, "bounces = 2", "bounces = -1"), "c.toml:10: [scenes.mriz] bounces: must be a whole number from 0 to 100"},
        // The count the show fades in the scene, no other.
        {replaced(good, "lights = 4", "lights = \"4\""),
         "c.toml:6: [scenes.mriz] lights: must be a whole number: the show fades 4 lights in mriz"},
        {replaced(good, "lights = 4", "lights = 3"), "c.toml:6: [scenes.mriz] lights: the show fades 4 lights in mriz, not 3"},
        {replaced(good, "lights = 4", "lights = 20"), "c.toml:6: [scenes.mriz] lights: the show fades 4 lights in mriz, not 20"},
        {replaced(good, "lights = 1\ncamera-rate = 5", "lights = 2\ncamera-rate = 5"),
         "c.toml:17: [scenes.kyvadla] lights: the show fades 1 light in kyvadla, not 2"},
        {replaced(good, "tolerance = 5.0", "tolerance = 0"), "c.toml:11: [scenes.mriz] tolerance: must be a number above 0 (byte steps)"},
        {replaced(good, "min-edge = 80.0", "min-edge = -1"), "c.toml:12: [scenes.mriz] min-edge: must be a number above 0 (millimetres)"},
        {replaced(good, "camera-rate = 2.0", "camera-rate = nan"), "c.toml:7: [scenes.mriz] camera-rate: must be a number above 0"},
        {replaced(good, "exposure = 200000.0", "exposure = \"bright\""), "c.toml:13: [scenes.mriz] exposure: must be a number from 1e-6 to 1e12 or \"auto\""},
        {replaced(good, "exposure = 200000.0", "exposure = 0"), "c.toml:13: [scenes.mriz] exposure: must be a number from 1e-6 to 1e12 or \"auto\""},
        // Beyond a float's range: infinity, or 0, which would mean "auto".
        {replaced(good, "exposure = 200000.0", "exposure = 1e308"), "c.toml:13: [scenes.mriz] exposure: must be a number from 1e-6 to 1e12 or \"auto\""},
        {replaced(good, "exposure = 200000.0", "exposure = 1e-308"), "c.toml:13: [scenes.mriz] exposure: must be a number from 1e-6 to 1e12 or \"auto\""},
        {replaced(good, "generated = true", "generated = 1"), "c.toml:5: [scenes.mriz] generated: must be true or false"},
        {replaced(good, "bounces = 2\n", "bounces = 2\nspeed = 3\n"),
         "c.toml:11: [scenes.mriz]: unknown key 'speed' (the keys are source, generated, lights, camera-rate, "
         "frames, samples, bounces, tolerance, min-edge, exposure, camera)"},
        {replaced(good, "bounces = 2\n", "bounces = 2\ncamera = 3\n"),
         "c.toml:11: [scenes.mriz] camera: must be a camera's name, such as \"Camera\""},
        {replaced(good, "bounces = 2\n", "bounces = 2\ncamera = \"\"\n"),
         "c.toml:11: [scenes.mriz] camera: must be a camera's name, such as \"Camera\""},
        {replaced(good, "min-edge = 80.0\n", ""), "c.toml:3: [scenes.mriz]: no min-edge (millimetres: the shortest edge the bake splits)"},
        {replaced(good, "scenes/mriz.gltf", "scenes/mriz.obj"),
         "c.toml:4: [scenes.mriz] source: must be a .gltf or .glb file's path inside the content folder, such as "
         "\"scenes/mriz.gltf\""},
        {replaced(good, "scenes/mriz.gltf", "../mriz.glb"), "c.toml:4: [scenes.mriz] source: must be a .gltf or .glb"},
        {replaced(good, "scenes/mriz.gltf", "scenes/nowhere.glb"),
         "c.toml:4: [scenes.mriz] source: scenes/nowhere.glb is not there (in " + kSources + ")"},
        {replaced(good, "[scenes.kyvadla]", "[scenes.kyvadlo]"),
         "c.toml:14: [scenes.kyvadlo]: the show has no scene called 'kyvadlo' (its scenes are mriz, kyvadla, sc02, "
         "sc03, jeskyne)"},
        {replaced(good, kyvadla, ""), "c.toml:3: no [scenes.kyvadla] table: the show plays mriz, kyvadla, sc02, sc03, "
                                      "jeskyne, each needs one"},
        {replaced(good, "scene = \"jeskyne\"", "scene = \"cave\""),
         "c.toml:26: [map] scene: must be one of the show's scenes: mriz, kyvadla, sc02, sc03, jeskyne"},
        {replaced(good, "nodes = [\"cave\"]", "nodes = \"some\""),
         "c.toml:27: [map] nodes: must be \"all\" or a list of object names, such as [\"cave\"]"},
        {replaced(good, "nodes = [\"cave\"]", "nodes = []"), "c.toml:27: [map] nodes: must be \"all\" or a list"},
        {replaced(good, "edges = [\"stalactites\"]", "edges = [3]"),
         "c.toml:28: [map] edges: must be a list of object names, such as [\"stalactites\"]"},
        {replaced(good, "nodes = [\"cave\"]\n", ""), "c.toml:25: [map]: no nodes"},
        {replaced(good, "order = 4", "order = 18"), "c.toml:33: [photos.foto1] order: must be a whole number from 0 to 17"},
        {replaced(good, "row = 0", "row = 256"), "c.toml:34: [photos.foto1] row: must be a whole number from 0 to 255"},
        {replaced(good, "[photos.foto1]", "[photos.foto9]"),
         "c.toml:31: [photos.foto9]: the show has no picture called 'foto9' (the traced ones are foto1 ... foto5 and "
         "logo)"},
        {replaced(good, "[photos.foto1]", "[photos.foto1]\nangle = 3"), "c.toml:32: [photos.foto1]: unknown key 'angle'"},
        {replaced(good, "[map]\nscene", "[mapa]\nscene"), "c.toml:25: unknown table or key 'mapa' (the manifest has "
                                                           "[music], [scenes.NAME], [photos.NAME] and [map])"},
    };
    for (const Case& c : cases) {
        try {
            // The folder has to be given here, because the case with scenes/nowhere.glb expects
            // the file to be looked for in it.
            parseContentManifest(c.text, "c.toml", kSources);
            // Reached only when the parser accepted the text. The failure is recorded and the loop
            // goes on, so one run shows every case that goes wrong.
            ADD_FAILURE() << "no refusal: " << c.error;
        } catch (const DataError& e) {
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // means "begins with". A case may therefore give just the part of a long message it
            // cares about, as the one with samples = 2.5 does.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << "want: " << c.error << "\ngot:  " << e.what();
        }
    }
}

// The map names the manifest's key for an object the scene lacks, and with
// "all" draws every object with faces as the plan.
TEST(ShowMap, FollowsTheManifestsNodes) {
    const std::string cave = kSources + "/scenes/jeskyne.gltf";
    MapPlan plan;
    // One name the scene has and one it lacks, so the message must pick out the right one.
    plan.nodes = {"cave", "rock"};
    plan.nodesKey = "c.toml:27: [map] nodes";
    try {
        caveMap(cave, dejaVuSans(), dejaVuSansBold(), plan);
        ADD_FAILURE() << "a missing object made a map";
    } catch (const DataError& e) {
        EXPECT_EQ(std::string(e.what()), "c.toml:27: [map] nodes: " + cave + " has no object named rock with faces");
    }
    // The nodes are good again, so the refusal now has to come from the edges. Only its type is
    // checked here, not its wording.
    plan.nodes = {"cave"};
    plan.edges = {"pillar"};
    plan.edgesKey = "c.toml:28: [map] edges";
    EXPECT_THROW(caveMap(cave, dejaVuSans(), dejaVuSansBold(), plan), DataError);

    // Every object: the lantern's faces add to the plan's lines, the plan
    // stays one picture of the same size; sc03, which has no cave, maps too.
    const GreyImage named = caveMap(cave, dejaVuSans(), dejaVuSansBold());
    MapPlan all;
    all.allNodes = true;
    // With no edge names left to look up, the same plan can serve sc03 below, whose objects are
    // not the cave's.
    all.edges = {};
    const GreyImage every = caveMap(cave, dejaVuSans(), dejaVuSansBold(), all);
    EXPECT_EQ(every.width, named.width);
    EXPECT_NE(every.pixels, named.pixels);
    all.walkFrom = 76.8;
    all.walkTo = 107.52;
    const GreyImage machine = caveMap(kSources + "/scenes/sc03.gltf", dejaVuSans(), dejaVuSansBold(), all);
    std::size_t lit = 0;
    // The comparison adds 1 for each pixel above black. The floor of 10000 catches an empty or
    // nearly empty map without fixing the exact drawing.
    for (unsigned char v : machine.pixels) lit += v > 0;
    EXPECT_GT(lit, 10000u);
}

// A scene's key covers its glTF and the files its loader reads (buffers
// with their URIs' escapes, images; not data: URIs, nor a "uri" that is no
// URI, such as one in extras), so a changed texture or buffer bakes the
// scene again, an unrelated file does not, and a missing one is named.
TEST(ShowContent, ASceneKeyCoversTheFilesItsGltfReads) {
    const fs::path root = fs::path(::testing::TempDir()) / "zo3-content-named";
    // The folder has a fixed name, so whatever a broken-off run left behind must go first.
    fs::remove_all(root);
    fs::create_directories(root / "scenes" / "sub");
    // Writing a name again replaces the file's content. The stream is a temporary that closes at
    // the end of the statement, so the bytes are on disk before the next key is taken.
    auto put = [&](const std::string& name, const std::string& text) {
        std::ofstream(root / "scenes" / name, std::ios::binary) << text;
    };
    // JSON may escape the slash; the scene's notes sit in a "uri" of its extras.
    put("room.gltf",
        "{\"asset\":{\"version\":\"2.0\",\"extras\":{\"uri\":\"notes.txt\"}},"
        "\"buffers\":[{\"uri\":\"sub\\/my%20room.bin\",\"byteLength\":6},"
        "{\"uri\":\"data:application/octet-stream;base64,AAAA\",\"byteLength\":3}],"
        "\"images\":[{\"uri\":\"wood.png\"}]}");
    // The glTF's "sub\/my%20room.bin" means this file once the JSON escape and then the URI's %20
    // are undone. Its six bytes match the byteLength, and so does the "bufnew" written later, so
    // only a key that covers the content can tell them apart.
    put("sub/my room.bin", "buffer");
    put("wood.png", "grain");
    put("notes.txt", "first");
    // Would be picked up by a key that dropped the folder part of the URI.
    put("my room.bin", "a file of the same name elsewhere");
    // The settings stay the same for every key below, so a change of key can come only from the
    // files. The source is relative to the root handed to sceneBakeKey().
    SceneBake bake{"sc03", 1, 10.0, 1, 1, 0, 1000.0f, 100000.0f, 0.0f, "scenes/room.gltf"};
    const std::string first = sceneBakeKey(root.string(), bake);
    put("notes.txt", "second");
    put("my room.bin", "another");
    EXPECT_EQ(sceneBakeKey(root.string(), bake), first);
    // The same length as "grain", so the file's size alone would not show the change. The files
    // are changed one at a time, so each new key answers for a single file: the image first, then
    // the buffer.
    put("wood.png", "knots");
    const std::string texture = sceneBakeKey(root.string(), bake);
    put("sub/my room.bin", "bufnew");
    const std::string buffer = sceneBakeKey(root.string(), bake);
    EXPECT_NE(first, texture);
    EXPECT_NE(texture, buffer);
    fs::remove(root / "scenes" / "wood.png");
    try {
        sceneBakeKey(root.string(), bake);
        ADD_FAILURE() << "a missing image gave a key";
    } catch (const DataError& e) {
        // The message gives the glTF's path and then the image as its URI writes it, so the reader
        // learns which scene refers to the lost file.
        EXPECT_EQ(std::string(e.what()),
                  (root / "scenes" / "room.gltf").string() +
                      ": the file \"wood.png\" that it refers to cannot be read");
    }
    fs::remove_all(root);
}

// A single .glb, standing for an artist's export, goes through the content
// build as a scene's source: the manifest names it, with settings cheap
// enough to bake here, and its photographs are traced from it.
TEST(ShowContent, BuildsASceneFromAGlb) {
    const fs::path root = fs::path(::testing::TempDir()) / "zo3-content-glb";
    fs::remove_all(root);
    const fs::path sources = root / "sources";
    fs::create_directories(sources / "scenes");
    // The build runs on a copy, so the committed sources stay as they are. The "baked" folder
    // comes along so that the other scenes can be taken from the cache. The manifest is not copied
    // but written further down, with its changes.
    for (const char* name : {"zo3.plg", "baked", "music", "scenes"})
        fs::copy(fs::path(kSources) / name, sources / name, fs::copy_options::recursive);

    // sc03's glTF and buffer in one binary file.
    std::string json = replaced(fileText(kSources + "/scenes/sc03.gltf"), ",\n   \"uri\": \"sc03.bin\"", "");
    while (json.size() % 4 != 0) json += ' ';
    const std::string bin = fileText(kSources + "/scenes/sc03.bin");
    ASSERT_EQ(bin.size() % 4, 0u);
    // Appends a 32-bit number with its lowest byte first, as the format requires whatever the
    // machine's own order: 300 becomes the bytes 2C 01 00 00.
    auto word = [](std::string& out, std::size_t value) {
        for (int k = 0; k < 4; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
    };
    std::string glb = "glTF";
    word(glb, 2);
    // The total counts the 12-byte header and, for each chunk, 8 bytes of length and type before
    // its data. With 100 bytes of JSON and 40 of buffer that is 12 + 8 + 100 + 8 + 40 = 168.
    word(glb, 12 + 8 + json.size() + 8 + bin.size());
    word(glb, json.size());
    glb += "JSON" + json;
    word(glb, bin.size());
    // The explicit length keeps the zero byte that completes the four-byte type. A plain literal
    // would end at "BIN" and put the buffer one byte out of place.
    glb += std::string("BIN\0", 4) + bin;
    std::ofstream(sources / "scenes" / "machine.glb", std::ios::binary) << glb;

    std::string manifest = fileText(kSources + "/content.toml");
    const std::size_t at = manifest.find("[scenes.sc03]");
    const std::size_t end = manifest.find("[scenes.jeskyne]");
    ASSERT_TRUE(at != std::string::npos && end != std::string::npos);
    // Everything from sc03's header to jeskyne's is replaced, so the two tables must stay
    // neighbours in the committed manifest. One sample and no bounces keep the light cheap, and a
    // shortest edge of 100000 mm, or 100 m, keeps the bake from splitting the mesh finely.
    manifest.replace(at, end - at,
                     "[scenes.sc03]\nsource = \"scenes/machine.glb\"\ngenerated = false\nlights = 1\n"
                     "camera-rate = 10\nframes = 1\nsamples = 1\nbounces = 0\ntolerance = 1000\n"
                     "min-edge = 100000\nexposure = \"auto\"\n\n");
    for (const char* photo : {"[photos.foto3]", "[photos.foto4]"}) {
        const std::size_t p = manifest.find(photo);
        ASSERT_NE(p, std::string::npos);
        // Only the part from the photograph's header on is searched, because a plain first match
        // could fall in an earlier table. The position is found anew for each photograph, as the
        // edit shortens the text by two characters.
        manifest = manifest.substr(0, p) + replaced(manifest.substr(p), "samples = 256", "samples = 1");
    }
    std::ofstream(sources / "content.toml", std::ios::binary) << manifest;

    const test::ToolRun run = test::runTool({"content", sources.string(), (root / "out").string()});
    // The tool's own output goes with the failure. Stopping here leaves the folder behind, and the
    // next run clears it at its start.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("content: traced foto3.png (sc03): "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("content: traced foto4.png (sc03): "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("content: baked sc03: "), std::string::npos) << run.err;
    // Only sc03 was changed, so a bake of mriz would mean that the copied cache was not used, and
    // the test would take far longer than its cheap settings intend.
    EXPECT_EQ(run.err.find("baked mriz"), std::string::npos) << "other scenes came from the cache\n" << run.err;
    EXPECT_TRUE(fs::exists(root / "out" / "baked" / "sc03.key"));
    fs::remove_all(root);
}

}  // namespace
}  // namespace zo3

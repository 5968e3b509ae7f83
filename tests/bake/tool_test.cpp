// zo3-tool bake run as a program on glTF scenes written by the test.
#include "formats/archive_writer.h"
#include "bake/bake_input.h"
#include "formats/file_writer.h"
#include "formats/png_writer.h"
#include "resources/data_error.h"
#include "resources/archive.h"
#include "resources/file_bytes.h"
#include "scenes.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "mesh/scene_set.h"
#include "tests/import/gltf_fixture.h"
#include "tests/resources/test_files.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zo3 {
namespace {

// Packs three bytes at a time into the 24 bits of v and cuts them into four 6-bit digits. Bytes
// past the end count as zero and their digits become '=', so the length is a multiple of four. The
// single byte 0x4D gives v = 0x4D0000, digits 19 and 16, hence "TQ==". Empty input gives an empty
// string.
std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned v = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// A 2 x 2 texture of one colour, as a PNG data URI.
std::string textureUri(unsigned char r, unsigned char g, unsigned char b) {
    PngPicture picture;
    picture.width = 2;
    picture.height = 2;
    picture.colourType = PNG_COLOR_TYPE_RGB;
    // One insert for each of the four pixels makes 12 bytes: two rows of two RGB pixels, with no
    // padding between rows.
    for (int i = 0; i < 4; ++i) picture.rowBytes.insert(picture.rowBytes.end(), {r, g, b});
    return "data:image/png;base64," + base64(encodePng(picture));
}

// A 4 m floor quad whose vertices are coloured (0.5, 1, 1), a camera looking
// down at it and a point light named `lamp` 1.5 m above it (546,400 cd: 800 W
// a steradian), as glTF JSON; with `textured`, the floor's base colour
// texture is sRGB (188, 255, 255).
std::string floorScene(bool camera = true, const std::string& lamp = "Lamp0",
                       bool textured = false, bool animated = false) {
    // The corners run round the square, and the indices wind both triangles so that their normals
    // point to +y, towards the lamp. For 0, 3, 2 the edges (0, 0, 4) and (4, 0, 4) have the cross
    // product (0, 16, 0). Reversing the order would turn the floor's face away from the light.
    const float positions[12] = {-2, 0, -2, 2, 0, -2, 2, 0, 2, -2, 0, 2};
    const std::uint16_t indices[6] = {0, 3, 2, 0, 2, 1};
    const float colours[12] = {0.5f, 1, 1, 0.5f, 1, 1, 0.5f, 1, 1, 0.5f, 1, 1};
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    // The lamp moves from x = -1 to x = 1 and the camera rises, over a second.
    const float times[2] = {0, 1};
    const float lampPath[6] = {-1, 1.5f, 0, 1, 1.5f, 0};
    const float cameraPath[6] = {0, 3, 3, 0, 3.5f, 3};
    // The arrays lie back to back: positions 48 bytes, indices 12, colours 48, uv 32, times 8,
    // lampPath 24, cameraPath 24, so they start at 0, 48, 60, 108, 140, 148 and 172, and the whole
    // is 196 bytes. The same offsets are written by hand in the copies below and again in the
    // bufferViews, so a change to one array's size means changing both places for all that follow
    // it.
    std::vector<unsigned char> buffer(sizeof positions + sizeof indices + sizeof colours + sizeof uv +
                                      sizeof times + sizeof lampPath + sizeof cameraPath);
    std::memcpy(buffer.data(), positions, sizeof positions);
    std::memcpy(buffer.data() + sizeof positions, indices, sizeof indices);
    std::memcpy(buffer.data() + 60, colours, sizeof colours);
    std::memcpy(buffer.data() + 108, uv, sizeof uv);
    std::memcpy(buffer.data() + 140, times, sizeof times);
    std::memcpy(buffer.data() + 148, lampPath, sizeof lampPath);
    std::memcpy(buffer.data() + 172, cameraPath, sizeof cameraPath);
    // Nodes are referred to by their place in this list: floor 0, lamp 1, camera 2. The animation
    // targets 1 and 2 by number, so `animated` needs `camera` as well. The lamp's translation
    // (0.3, 1.5, 0) is the point the closed-form check uses.
    std::string nodes = R"({"name":"floor","mesh":0},{"name":")" + lamp +
                        R"(","translation":[0.3,1.5,0],"extensions":{"KHR_lights_punctual":{"light":0}}})";
    std::string roots = "[0,1";
    // The quaternion holds half the angle: sin(-22.5°) = -0.3827 and cos(22.5°) = 0.9239. A glTF
    // camera looks along its own -z, so from (0, 3, 3) it looks straight at the origin.
    if (camera) {
        // Three metres up and back, turned 45 degrees down about x.
        nodes += R"(,{"name":"cam","camera":0,"translation":[0,3,3],"rotation":[-0.38268343,0,0,0.92387953]})";
        roots += ",2";
    }
    roots += "]";
    // Both samplers take their times from accessor 4; accessor 5 holds the lamp's path and 6 the
    // camera's. The piece ends in a comma because it is spliced in before "buffers"; when it is
    // empty the JSON stays valid. `images` below works the same way, while `texture` starts with
    // its comma because it follows the base colour factor.
    const std::string animation =
        animated ? R"("animations":[{"channels":[{"sampler":0,"target":{"node":1,"path":"translation"}},)"
                   R"({"sampler":1,"target":{"node":2,"path":"translation"}}],)"
                   R"("samplers":[{"input":4,"output":5},{"input":4,"output":6}]}],)"
                 : "";
    const std::string texture = textured ? R"(,"baseColorTexture":{"index":0})" : "";
    const std::string images =
        textured ? R"("textures":[{"source":0}],"images":[{"uri":")" + textureUri(188, 255, 255) + R"("}],)"
                 : "";
    // The cameras, the texture coordinates and the animation's accessors are written whatever the
    // arguments say; the flags only decide whether something refers to them. Without `camera` the
    // JSON still lists a camera, but no node carries it. The intensity follows from glTF's
    // candela: 683 lumens a watt times 800 W a steradian is 546,400.
    return std::string(R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_lights_punctual"],)") +
           R"("extensions":{"KHR_lights_punctual":{"lights":[{"type":"point","color":[1,0.5,0.25],"intensity":546400}]}},)" +
           R"("scene":0,"scenes":[{"nodes":)" + roots + "}],\"nodes\":[" + nodes + "]," +
           R"("cameras":[{"type":"perspective","perspective":{"yfov":1.3,"znear":0.1}}],)" +
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"COLOR_0":2,"TEXCOORD_0":3},"indices":1,"material":0}]}],)" +
           R"("materials":[{"name":"floor","pbrMetallicRoughness":{"baseColorFactor":[0.5,0.5,0.5,1])" + texture + "}}]," +
           images + animation +
           R"("buffers":[{"byteLength":)" + std::to_string(buffer.size()) +
           R"(,"uri":"data:application/octet-stream;base64,)" + base64(buffer) + R"("}],)" +
           R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":12},)" +
           R"({"buffer":0,"byteOffset":60,"byteLength":48},{"buffer":0,"byteOffset":108,"byteLength":32},)" +
           R"({"buffer":0,"byteOffset":140,"byteLength":8},{"buffer":0,"byteOffset":148,"byteLength":24},)" +
           R"({"buffer":0,"byteOffset":172,"byteLength":24}],)" +
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[-2,0,-2],"max":[2,0,2]},)" +
           R"({"bufferView":1,"componentType":5123,"count":6,"type":"SCALAR"},)" +
           R"({"bufferView":2,"componentType":5126,"count":4,"type":"VEC3"},)" +
           R"({"bufferView":3,"componentType":5126,"count":4,"type":"VEC2"},)" +
           R"({"bufferView":4,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},)" +
           R"({"bufferView":5,"componentType":5126,"count":2,"type":"VEC3"},)" +
           R"({"bufferView":6,"componentType":5126,"count":2,"type":"VEC3"}]})";
}

// A name may consist of its number alone, as "7" does. A name without closing digits has no
// number, and neither has "L1234": its four digits give -1 rather than a shortened number.
TEST(BakeTool, PunctualLightNumberIsTheNameEnding) {
    const std::pair<const char*, int> cases[] = {
        {"Lamp0", 0}, {"Lamp12", 12}, {"Lamp", -1}, {"", -1}, {"L1234", -1}, {"7", 7}};
    for (const auto& [name, number] : cases) EXPECT_EQ(punctualLightNumber(name), number) << name;
}

// A base colour texture that cannot be used is said, naming the material,
// and the floor bakes with its base colour alone (its vertex colours kept).
TEST(BakeTool, ATextureThatCannotBeUsedIsSaid) {
    // Each case edits the JSON of a textured floor by swapping `from` for `to` and expects a
    // warning that contains `said`. The expected texts start at the colon because the file's path,
    // which changes with the scratch file, stands before it. The second case only takes the
    // attribute off the primitive; the accessor it named stays in the file.
    const std::string scene = floorScene(true, "Lamp0", true);
    const std::string picture = textureUri(188, 255, 255);
    struct Case {
        std::string from, to, said;
    };
    const Case cases[] = {
        {picture, "missing.png",
         ": material \"floor\": its base colour texture (missing.png) could not be read or is not a picture "
         "the import decodes (PNG or JPEG, 8 bits): baked with the base colour alone"},
        {",\"TEXCOORD_0\":3", "",
         ": mesh 0 primitive 0: its material's base colour texture reads TEXCOORD_0, which it does not have "
         "(no UV map): baked with the base colour alone"},
    };
    // A picture the import cannot decode is refused, named.
    std::string spoiled = scene;
    // An embedded picture that does not decode stops the import with a DataError, unlike the
    // missing file below, which only costs the floor its texture.
    spoiled.replace(spoiled.find(picture), picture.size(), "data:image/png;base64,AAAA");
    test::ScratchFile bad("floor.gltf", test::bytesOf(spoiled));
    try {
        readBakeScene(bad.path());
        // Reached only if nothing was thrown. It records the failure without leaving the test, so
        // the cases below still run.
        ADD_FAILURE() << "a picture that does not decode was taken";
    } catch (const DataError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot decode image data for image[0]"), std::string::npos) << e.what();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string json = scene;
        // If floorScene's wording changed, the text to replace would not be found and replace
        // would throw for a position past the end; this stops with a plain failure instead.
        ASSERT_NE(json.find(c.from), std::string::npos);
        json.replace(json.find(c.from), c.from.size(), c.to);
        test::ScratchFile file("floor.gltf", test::bytesOf(json));
        const BakeScene baked = readBakeScene(file.path());
        bool said = false;
        // One match is enough. The scene may bring other warnings as well, so neither their number
        // nor their order is checked.
        for (const std::string& w : baked.warnings) said = said || w.find(c.said) != std::string::npos;
        EXPECT_TRUE(said) << ::testing::PrintToString(baked.warnings);
        ASSERT_FALSE(baked.scene.objects.empty());
    }
}

// The glTF's light, material, vertex colours and base colour texture reach
// the baked levels: the floor follows the point-light closed form in every
// channel.
TEST(BakeTool, GltfLightsAndColoursAreBaked) {
    // sRGB 188 is linear 0.5029.
    for (const auto& [textured, red] : {std::pair{false, 1.0}, std::pair{true, 0.5029}}) {
        test::ScratchFile file("floor.gltf", test::bytesOf(floorScene(true, "Lamp0", textured)));
        const BakeScene scene = readBakeScene(file.path());
        ASSERT_EQ(scene.lights.size(), 1u);
        EXPECT_EQ(scene.lights[0].light, 0);
        EXPECT_EQ(scene.lights[0].name, "Lamp0");
        int floor = -1;
        for (std::size_t o = 0; o < scene.scene.objects.size(); ++o) {
            if (scene.scene.objects[o].name == "floor") floor = static_cast<int>(o);
        }
        ASSERT_GE(floor, 0);
        // quickOptions splits nothing, which would leave only the floor's four corners. The
        // smaller edge and tolerance let the subdivision add vertices, and the count at the end
        // demands more than four, so that points inside the floor are compared too. The exposure
        // stays fixed at 1, so levels can be compared with radiance directly.
        BakeOptions options = test::quickOptions(1);
        options.minEdge = 300;
        options.tolerance = 3;
        const BakeResult r = bakeSceneSet(scene, options);
        int checked = 0;
        for (int c = 0; c < r.columns; ++c) {
            if (r.vertices[c].object != floor) continue;
            const Vec3& p = r.vertices[c].position;
            const test::Point at{p.x / 1000, p.y / 1000, p.z / 1000};
            // The light on a white-lit floor of albedo 0.5, the material's base colour factor.
            // Straight below the lamp the squared distance is 1.5 x 1.5 = 2.25 and the cosine 1,
            // so it is 0.5 / pi x 800 / 2.25 = 56.6. The red channel then takes 1 x 0.5 of that,
            // 28.3, and with the texture 14.2.
            const double white = test::pointLightRadiance(0.5, 800, {0.3, 1.5, 0}, at);
            // Light colour times vertex colour times texture.
            const double colour[3] = {1 * 0.5 * red, 0.5, 0.25};
            for (int ch = 0; ch < 3; ++ch) {
                // Both sides are bytes on the same encoded scale, and a difference of one step is
                // allowed for rounding.
                EXPECT_NEAR(test::levelByte(r, 1, 0, 0, c, ch),
                            encodeLightLevel(static_cast<float>(white * colour[ch])), 1)
                    << p.x << ", " << p.z << " channel " << ch << (textured ? " textured" : "");
            }
            ++checked;
        }
        EXPECT_GT(checked, 4);
    }
}

// The importer's warning of faces that overlap in one plane reaches the
// bake, which says every warning of its scene.
TEST(BakeTool, WarnsOfFacesThatOverlapInOnePlane) {
    test::GltfScene scene;
    // The box is 3 high and its node stands at 1.5, so its bottom lies at y = 0, in the floor's
    // plane. That bottom measures 4 x 4, which is the 16.0 m2 in the expected warning.
    scene.meshes = {{test::quad(-1, 2)}, {test::box({4, 3, 4}, true)}};
    scene.cameraFovs = {1.309};
    const auto up = test::turn(-3.14159265358979 / 2, 1, 0, 0);
    scene.nodes = {{"floor", {}, {0, 0, 0}, {up[0], up[1], up[2], up[3]}, {1, 1, 1}, 0},
                   {"walls", {}, {0, 1.5, 0}, {0, 0, 0, 1}, {1, 1, 1}, 1},
                   {"Camera", {}, {0, 1, 1}, {0, 0, 0, 1}, {1, 1, 1}, -1, 0}};
    scene.roots = {0, 1, 2};
    test::ScratchFile file("room.gltf", test::bytesOf(test::gltfJson(scene)));
    const BakeScene bake = readBakeScene(file.path());
    const std::string warning = file.path() +
                                ": faces of \"floor\" and \"walls\" overlap in one plane over 16.0 "
                                "m2: the show cannot order them and they flicker";
    // The whole string has to match: path, order of the names, area to one decimal and wording.
    // Further warnings beside it do no harm.
    EXPECT_NE(std::find(bake.warnings.begin(), bake.warnings.end(), warning), bake.warnings.end())
        << ::testing::PrintToString(bake.warnings);
}

// Two lamps of one name, each on its own carrier: each light moves with the
// object its own node became, even where the name had to change.
TEST(BakeTool, LampsOfOneNameKeepTheirOwnObjects) {
    test::GltfScene scene;
    scene.meshes = {{test::quad()}};
    scene.cameraFovs = {1.309};
    // Each lamp is the child of a shifted carrier, so its place in the world is the sum of both
    // translations: (-2, 0, 0) + (0, 1, 0) = (-2, 1, 0) and (2, 0, 0) + (0, 2, 0) = (2, 2, 0). The
    // two differ in x and in height, so a light tied to the wrong object shows up.
    scene.nodes = {{"Left", {1}, {-2, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0},
                   {"Lamp", {}, {0, 1, 0}},
                   {"Right", {3}, {2, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0},
                   {"Lamp", {}, {0, 2, 0}},
                   {"Camera", {}, {0, 1, 6}, {0, 0, 0, 1}, {1, 1, 1}, -1, 0}};
    scene.roots = {0, 2, 4};
    std::string json = test::gltfJson(scene);
    const std::string lamp = "\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}},";
    // Puts the light extension in front of the name of both lamp nodes. After an insert the same
    // name stands lamp.size() further on, so the search resumes one character past that; starting
    // earlier would find it again and never end. Both nodes share light 0, yet two lights must
    // come out.
    for (std::size_t at = json.find("\"name\":\"Lamp\""); at != std::string::npos;
         at = json.find("\"name\":\"Lamp\"", at + lamp.size() + 1)) {
        json.insert(at, lamp);
    }
    json.insert(1, "\"extensionsUsed\":[\"KHR_lights_punctual\"],\"extensions\":{"
                   "\"KHR_lights_punctual\":{\"lights\":[{\"type\":\"point\",\"intensity\":5}]}},");
    test::ScratchFile file("lamps.gltf", test::bytesOf(json));
    const BakeScene bake = readBakeScene(file.path());
    ASSERT_EQ(bake.lights.size(), 2u);
    EXPECT_NE(bake.lights[0].object, bake.lights[1].object);
    // The scene is written out and parsed back so that the carriers' matrices come from the scene
    // file as the show reads it, not from the importer's own figures.
    std::unique_ptr<Scene> posed = parseSceneFile(buildSceneFile(bake.scene), "lamps.bzp");
    std::vector<HierarchyStep> work;
    updateHierarchy(posed->hierarchyRoot, kIdentityMatrix, 0, work);
    const double wanted[2][3] = {{-2, 1, 0}, {2, 2, 0}};
    for (std::size_t l = 0; l < 2; ++l) {
        const BakePunctualLight& light = bake.lights[l];
        ASSERT_GE(light.object, 0);
        EXPECT_EQ(bake.scene.objects[static_cast<std::size_t>(light.object)].name,
                  l == 0 ? "Lamp" : "Lamp~2");
        const float* m = posed->objects[static_cast<std::size_t>(light.object)].worldMatrix;
        const float* q = light.position;
        for (int j = 0; j < 3; ++j) {
            // The light's position is in its carrier's space and in millimetres, so the rotated
            // part is scaled by 0.001. The matrix's translation in m[12] to m[14] is already in
            // metres and must not be scaled.
            EXPECT_NEAR(0.001 * (q[0] * m[j] + q[1] * m[4 + j] + q[2] * m[8 + j]) + m[12 + j],
                        wanted[l][j], 1e-5)
                << "light " << l << " axis " << j;
        }
    }
}

// A lamp's radius comes from its node's extras (where Blender writes an
// object's custom properties), else from its light's; one that is no
// length is warned about, naming the lamp, and left to --light-radius.
TEST(BakeTool, LampRadiusIsReadFromExtras) {
    struct Case {
        std::string node, light;
        std::optional<float> radius;
        bool warned;
    };
    // An empty string means that no extras are written there. Zero is a valid radius, distinct
    // from none given, and other keys in the extras are ignored. In the last case the node's bad
    // value still hides the light's 30: the lamp gets a warning and no radius, not the fallback.
    const Case cases[] = {
        {"", "", std::nullopt, false},
        {R"({"radius":80})", "", 80.0f, false},
        {"", R"({"radius":30.5})", 30.5f, false},
        {R"({"radius":80})", R"({"radius":30})", 80.0f, false},
        {R"({"radius":0,"colour":"red"})", "", 0.0f, false},
        {R"({"radius":"big"})", "", std::nullopt, true},
        {R"({"radius":-5})", R"({"radius":30})", std::nullopt, true},
    };
    for (const Case& c : cases) {
        std::string json = floorScene();
        if (!c.node.empty()) {
            const std::string at = R"({"name":"Lamp0",)";
            // The extras go in as the second member, right after the name, and bring their own
            // comma. The light's extras below are placed after its type in the same way.
            json.insert(json.find(at) + at.size(), R"("extras":)" + c.node + ",");
        }
        if (!c.light.empty()) {
            const std::string at = R"({"type":"point",)";
            json.insert(json.find(at) + at.size(), R"("extras":)" + c.light + ",");
        }
        test::ScratchFile file("radius.gltf", test::bytesOf(json));
        const BakeScene scene = readBakeScene(file.path());
        ASSERT_EQ(scene.lights.size(), 1u);
        EXPECT_EQ(scene.lights[0].radius, c.radius) << c.node << " " << c.light;
        // Both words must stand in one warning. The scene also has a still camera, and a warning
        // about something else must not count.
        const bool warned = std::any_of(scene.warnings.begin(), scene.warnings.end(), [](const std::string& w) {
            return w.find("light Lamp0") != std::string::npos && w.find("radius") != std::string::npos;
        });
        EXPECT_EQ(warned, c.warned) << c.node << " " << c.light;
    }
}

// An animated lamp node lights frame f from where the show's own tracks
// put it at scene time f × D / F.
TEST(BakeTool, AnimatedGltfLampMovesAcrossTheFrames) {
    test::ScratchFile file("moving.gltf", test::bytesOf(floorScene(true, "Lamp0", false, true)));
    const BakeScene scene = readBakeScene(file.path());
    ASSERT_EQ(scene.lights.size(), 1u);
    const int carrier = scene.lights[0].object;
    ASSERT_GE(carrier, 0);
    BakeOptions options = test::quickOptions(1);
    // Frames sit at f x D / F, so four of them fall at 0, 1/4, 1/2 and 3/4 of the duration and the
    // end itself is not baked. The lamp's last baked place is therefore short of the path's end at
    // x = 1.
    options.frames = 4;
    options.minEdge = 300;
    options.tolerance = 3;
    const BakeResult r = bakeSceneSet(scene, options);

    std::unique_ptr<Scene> posed = parseSceneFile(buildSceneFile(scene.scene), "moving.bzp");
    // The duration is the time of the last key of camera 0's eye track, which is why floorScene
    // animates the camera along with the lamp. A still camera would give 0 and put all the frames
    // at one time.
    const float duration = posed->cameras[0].eyeTrack.keys.back().time;
    ASSERT_GT(duration, 0);
    std::vector<double> xs;
    for (int f = 0; f < options.frames; ++f) {
        std::vector<HierarchyStep> work;
        updateHierarchy(posed->hierarchyRoot, kIdentityMatrix, f * duration / options.frames, work);
        const float* m = posed->objects[carrier].worldMatrix;
        const float* q = scene.lights[0].position;
        const test::Point lamp{0.001 * (q[0] * m[0] + q[1] * m[4] + q[2] * m[8]) + m[12],
                               0.001 * (q[0] * m[1] + q[1] * m[5] + q[2] * m[9]) + m[13],
                               0.001 * (q[0] * m[2] + q[1] * m[6] + q[2] * m[10]) + m[14]};
        xs.push_back(lamp.x);
        for (int c = 0; c < r.columns; ++c) {
            const Vec3& p = r.vertices[c].position;
            // Vertices of the lamp's own object are left out; the closed form holds only for the
            // level floor.
            if (r.vertices[c].object == carrier) continue;
            // The 0.5 in front is the red channel's colour: light 1 times vertex colour 0.5. Only
            // channel 0 is compared here.
            const double want = 0.5 * test::pointLightRadiance(0.5, 800, lamp, {p.x / 1000, p.y / 1000, p.z / 1000});
            EXPECT_NEAR(test::levelByte(r, options.frames, 0, f, c, 0),
                        encodeLightLevel(static_cast<float>(want)), 1)
                << "frame " << f << " at " << p.x << ", " << p.z;
        }
    }
    // Guards the comparison above, which a lamp standing still in both the bake and the posed
    // scene would also pass.
    EXPECT_LT(xs.front(), xs.back() - 0.2) << "the lamp should move";
}

TEST(BakeTool, BakesIntoTheArchiveKeepingItsOtherEntries) {
    test::ScratchFile scene("floor.gltf", test::bytesOf(floorScene()));
    test::ScratchFile out("out.dat");
    // The archive starts with a stale room.3dz, so the bake has to replace an entry as well as add
    // new ones.
    writeFileBytes(out.path(), buildArchive({{"keep.txt", test::bytesOf("kept")},
                                             {"room.3dz", test::bytesOf("old")}}));
    const test::ToolRun run = test::runTool({"bake", scene.path(), "room", out.path(), "--frames",
                                             "2", "--samples", "4", "--min-edge", "400"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("scene set room written to " + out.path() + "\n"), std::string::npos)
        << run.out;
    // The newline in front ties each text to the start of a line, so a label inside another line
    // does not count. The figures after most labels depend on the run and are left open.
    for (const char* line : {"\nframes 2 over scene time 0 to 0\n", "\nlit vertices ", "\ntriangles ", "\nrays ", "\nrays per second ",
                             "\nlargest remaining error ", "\nexposure ", "\njpeg quality "}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in " << run.out;
    }
    EXPECT_NE(run.err.find("bake: ["), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("bake: camera 0's eye track ends at time 0, so all 2 frames show the "
                           "scene at time 0\n"),
              std::string::npos)
        << run.err;
    for (const char* stage : {"% subdivide round 1,", "% bounce frame 2/2,", "% light frame 2/2,", "% write 1/1,"}) {
        EXPECT_NE(run.err.find(stage), std::string::npos) << stage << " in " << run.err;
    }

    Archive archive;
    ASSERT_TRUE(openArchive(archive, out.path()));
    std::vector<std::string> names;
    for (const ArchiveEntry& e : archiveEntries(archive)) names.push_back(e.name);
    // The order is checked too: the replaced room.3dz keeps its place and appears once, and the
    // new entries follow it.
    EXPECT_EQ(names, (std::vector<std::string>{"keep.txt", "room.3dz", "room.bzp", "room.mez",
                                               "room.orz"}));
    EXPECT_EQ(*readEntryBytes(archive, "keep.txt"), test::bytesOf("kept"));
    // The loaded scene set lives in shared run state. It is cleared here so that slot 0 holds only
    // this set, and again at the end so that nothing is left for later tests.
    resetSceneRun();
    loadSceneSet(archive, 0, 1, 1024, "room");
    const int columns = sceneRun().slots[0].litVertexCount;
    EXPECT_NE(run.out.find("\nlit vertices " + std::to_string(columns) + "\n"), std::string::npos);
    EXPECT_EQ(sceneRun().slots[0].framesPerLight, 2);
    resetSceneRun();
}

// Two bakes into one archive at once take turns: the second one to write
// waits for the first, saying so, and both scene sets are there afterwards.
// The test holds the archive's lock while both start, so that both wait.
// The second writes through a link to the archive: the lock is the file's.
TEST(BakeTool, TwoBakesIntoOneArchiveKeepBothSets) {
    test::ScratchFile scene("floor.gltf", test::bytesOf(floorScene()));
    test::ScratchFile out("shared.dat");
    test::ScratchFile link("link.dat");
    // symlink fails if something already has that name, so the path is cleared first.
    std::remove(link.path().c_str());
    ASSERT_EQ(symlink(out.path().c_str(), link.path().c_str()), 0);
    const std::string lockPath = out.path() + ".lock";
    for (int round = 0; round < 3; ++round) {
        writeFileBytes(out.path(), buildArchive({{"keep.txt", test::bytesOf("kept")}}));
        // Not inherited by the tools started below, which would hold it too.
        const int held = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(held, 0);
        // Closing `held` further down releases the lock. Without it the first tool could finish
        // before the second had started, and the two would never compete.
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        test::ScratchFile outA("a.out"), errA("a.err"), outB("b.out"), errB("b.err");
        const std::vector<std::string> settings = {"--frames", "1", "--samples", "2",
                                                   "--min-edge", "1000", "--bounces", "0"};
        std::vector<std::string> a = {"bake", scene.path(), "one", out.path()};
        std::vector<std::string> b = {"bake", scene.path(), "two", link.path()};
        a.insert(a.end(), settings.begin(), settings.end());
        b.insert(b.end(), settings.begin(), settings.end());
        const pid_t first = test::startTool(a, outA.path(), errA.path());
        const pid_t second = test::startTool(b, outB.path(), errB.path());
        const std::string waiting = "bake: waiting for another tool to finish writing ";
        bool bothWait = false;
        // Polls both error files every 50 ms, 1200 times at most, which gives the tools about a
        // minute. Each message names the path as its tool was given it, so the second one's names
        // the link.
        for (int i = 0; i < 1200 && !bothWait; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            bothWait = test::fileText(errA.path()).find(waiting + out.path() + "\n") != std::string::npos &&
                       test::fileText(errB.path()).find(waiting + link.path() + "\n") != std::string::npos;
        }
        // The lock is let go before the results are checked, and the check does not end the test,
        // so both tools can finish and be waited for even when a message did not come.
        close(held);
        EXPECT_TRUE(bothWait) << test::fileText(errA.path()) << test::fileText(errB.path());
        EXPECT_EQ(test::waitTool(first), 0) << test::fileText(errA.path());
        EXPECT_EQ(test::waitTool(second), 0) << test::fileText(errB.path());
        Archive archive;
        ASSERT_TRUE(openArchive(archive, out.path()));
        // Writing through the link must update the archive it points to and not put a plain file
        // in the link's place.
        EXPECT_TRUE(std::filesystem::is_symlink(link.path()));
        std::vector<std::string> names;
        for (const ArchiveEntry& e : archiveEntries(archive)) names.push_back(e.name);
        // Which tool gets the lock first is left to chance, so the names are sorted before they
        // are compared.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"keep.txt", "one.3dz", "one.bzp", "one.mez",
                                                   "one.orz", "two.3dz", "two.bzp", "two.mez",
                                                   "two.orz"}))
            << "round " << round;
    }
    std::remove(lockPath.c_str());
}

TEST(BakeTool, RefusesWithOneLineAndLeavesTheArchiveAlone) {
    test::ScratchFile scene("floor.gltf", test::bytesOf(floorScene()));
    test::ScratchFile dark("dark.gltf", test::bytesOf(floorScene(false)));
    test::ScratchFile out("out.dat");
    const std::vector<unsigned char> before = buildArchive({{"keep.txt", test::bytesOf("kept")}});
    writeFileBytes(out.path(), before);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Status 1 is for a scene or request the bake cannot carry out, status 2 for a command line it
    // cannot read. The cap of 3 fails because the floor quad alone has 4 vertices.
    const Case cases[] = {
        {{"bake", scene.path(), "room", out.path(), "--lights", "2"}, 1,
         "zo3-tool bake: light 1 has nothing that gives it: no LIGHT1 or SVETLO1 material and no "
         "point or spot light\n"},
        {{"bake", scene.path(), "room", out.path(), "--max-vertices", "3"}, 1,
         "zo3-tool bake: the scene has 4 lit vertices before any subdivision, more than the cap of "
         "3\n"},
        {{"bake", scene.path(), "room", out.path(), "--frames", "x"}, 2,
         "zo3-tool bake: --frames needs a whole number, not x\n"},
        {{"bake", scene.path(), "room", out.path(), "--tolerance"}, 2,
         "zo3-tool bake: --tolerance needs a value\n"},
        {{"bake", scene.path(), "room", out.path(), "--shadows", "1"}, 2,
         "zo3-tool bake: unknown option --shadows\n"},
        {{"bake", scene.path(), "room"}, 2, "zo3-tool bake: SCENE, NAME and OUT are required\n"},
    };
    // The floor's camera stands still, which the import notes before any
    // refusal of what follows it.
    const std::string still = "bake: " + scene.path() +
                              ": camera \"cam\" is not animated, nor is anything it hangs from: the show "
                              "holds one still view of the scene\n";
    for (const Case& c : cases) {
        const test::ToolRun run = test::runTool(c.args);
        EXPECT_EQ(run.status, c.status) << c.err;
        // The camera note is taken off only where it opens the output: a bad command line is
        // refused without it.
        const std::string said = run.err.rfind(still, 0) == 0 ? run.err.substr(still.size()) : run.err;
        // Compares the first line with its newline. If there is no newline, find gives npos,
        // adding 1 wraps to 0 and the empty string fails the comparison.
        EXPECT_EQ(said.substr(0, said.find('\n') + 1), c.err);
        // Here the refusal must be all that is said. With status 2 only the first line is fixed,
        // and more may follow it.
        if (c.status == 1) {
            EXPECT_EQ(said, c.err);
        }
        EXPECT_EQ(readFileBytes(out.path()), before) << c.err;
    }
    // Compared whole, without taking off a note: with no camera there is none to call still.
    const test::ToolRun noCamera = test::runTool({"bake", dark.path(), "room", out.path()});
    EXPECT_EQ(noCamera.status, 1);
    EXPECT_EQ(noCamera.err, "zo3-tool bake: " + dark.path() +
                                ": the scene has no camera: the light animation follows camera "
                                "0's eye track\n");
    EXPECT_EQ(readFileBytes(out.path()), before);
    // A folder with a glTF name passes for a scene by its ending alone, so the refusal has to come
    // from opening it.
    const std::string folder = ::testing::TempDir() + "zo3-bake-folder.gltf";
    std::filesystem::create_directories(folder);
    const test::ToolRun notAFile = test::runTool({"bake", folder, "room", out.path()});
    EXPECT_EQ(notAFile.status, 1);
    EXPECT_EQ(notAFile.err, "zo3-tool bake: " + folder + ": cannot be opened\n");
    EXPECT_EQ(readFileBytes(out.path()), before);
    const test::ToolRun missing = test::runTool({"bake", dark.path() + ".none", "room", out.path()});
    EXPECT_EQ(missing.status, 1);
    // The reason for a missing file is left open; what is fixed is that it takes a single line and
    // starts with the tool's name and the path.
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
    EXPECT_EQ(missing.err.rfind("zo3-tool bake: " + dark.path() + ".none: ", 0), 0u) << missing.err;
    EXPECT_EQ(readFileBytes(out.path()), before);
}

}  // namespace
}  // namespace zo3

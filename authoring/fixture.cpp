/*
 * Generates a whole show from code: drawn greyscale pictures, scenes built from boxes and floors,
 * a song and a script text. Each scene function returns its geometry together with the light
 * function and side limit that belong to it, and fixtureArchiveBlobs turns pictures and scenes
 * into archive entries in a fixed order. writeFixtureContent packs those entries into the archive,
 * then writes the script and the music. Everything is computed from constants in the code, with no
 * input files and no random numbers. Scene names and light counts come from the kSceneSets table,
 * so the scenes must stay in step with its order.
 */
#include "authoring/fixture.h"

#include "authoring/archive_writer.h"
#include "authoring/module_writer.h"
#include "authoring/png_writer.h"
#include "authoring/scene_set_writer.h"
#include "authoring/stream_recorder.h"
#include "authoring/synth.h"
#include "resources/data_error.h"
#include "timeline/content_names.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace zo3 {
namespace {

constexpr float kPi = 3.14159265358979f;

// ---------------------------------------------------------------- pictures

struct GreyPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> pixels;

    GreyPicture(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(w * h, 0) {}
    // Clips to the picture and clamps the value, so callers may draw shapes that cross an edge or
    // pass levels outside 0 to 255. Pixels lie row after row, top row first, as encodeGreyPng
    // expects.
    void set(int x, int y, int value) {
        if (x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height)) return;
        pixels[static_cast<std::size_t>(y) * width + x] =
            static_cast<unsigned char>(std::clamp(value, 0, 255));
    }
};

// A 5 x 7 block font for the few letters the pictures show.
const char* glyph(char c) {
    // Each glyph is a single string of 35 characters, its seven rows of five joined together,
    // which is why drawText finds a cell at gy * 5 + gx. A character without a case here draws
    // nothing but still takes up its width.
    switch (c) {
    case 'Z': return "#####" "....#" "...#." "..#.." ".#..." "#...." "#####";
    case 'O': return ".###." "#...#" "#...#" "#...#" "#...#" "#...#" ".###.";
    case '3': return "####." "....#" "....#" ".###." "....#" "....#" "####.";
    default: return "....." "....." "....." "....." "....." "....." ".....";
    }
}

void drawText(GreyPicture& picture, const std::string& text, int x0, int y0, int cell, int value) {
    for (std::size_t n = 0; n < text.size(); ++n) {
        const char* rows = glyph(text[n]);
        for (int gy = 0; gy < 7; ++gy) {
            for (int gx = 0; gx < 5; ++gx) {
                if (rows[gy * 5 + gx] != '#') continue;
                for (int y = 0; y < cell; ++y) {
                    for (int x = 0; x < cell; ++x) {
                        // Letters advance by six cells, five for the glyph and one for the gap.
                        // For "ZO3" at x0 = 43 with 10-pixel cells they start at 43, 103 and 163,
                        // and the last ends at 213, leaving 43 pixels on either side of a
                        // 256-pixel picture.
                        picture.set(x0 + static_cast<int>(n) * 6 * cell + gx * cell + x,
                                    y0 + gy * cell + y, value);
                    }
                }
            }
        }
    }
}

// The logo: the show's name in block letters over a soft band. 100 rows pad to 128.
GreyPicture logoPicture() {
    GreyPicture p(256, 100);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        // Falls linearly from 1 at row 50 to 0 at row 0, so the grey level peaks at 60 in the
        // middle row.
        const float band = 1.0f - std::fabs(static_cast<float>(y) - 50.0f) / 50.0f;
        for (std::uint32_t x = 0; x < p.width; ++x) p.set(x, y, static_cast<int>(60 * band));
    }
    drawText(p, "ZO3", 43, 15, 10, 255);
    return p;
}

// The map: a coast line, a grid and a few places. 200 rows pad to 256.
GreyPicture mapPicture() {
    GreyPicture p(300, 200);
    for (int y = 0; y < 200; ++y) {
        // The two sines add up to at most 42 either way, which keeps the coast between columns 108
        // and 192.
        const int coast = 150 + static_cast<int>(30 * std::sin(y * 0.05f) + 12 * std::sin(y * 0.17f));
        for (int x = 0; x < 300; ++x) {
            int value = x < coast ? 90 : 25;
            // The order of these tests sets what lies on top: grid lines cover land and sea, and
            // the coast line, three pixels wide, covers the grid.
            if (x % 50 == 0 || y % 50 == 0) value = 140;
            if (std::abs(x - coast) <= 1) value = 230;
            p.set(x, y, value);
        }
    }
    const int places[][2] = {{60, 40}, {110, 130}, {80, 170}, {130, 70}};
    for (const auto& place : places) {
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                if (dx * dx + dy * dy <= 9) p.set(place[0] + dx, place[1] + dy, 255);
            }
        }
    }
    return p;
}

// A photograph stand-in: rings and a gradient, different for every seed.
GreyPicture photoPicture(std::uint32_t width, std::uint32_t height, int seed) {
    GreyPicture p(width, height);
    // Each seed moves the centre of the rings right and up: seed 1 puts it at 0.4 of the width and
    // 0.55 of the height, seed 5 at 0.8 and 0.35. Higher seeds also pack the rings closer, from
    // about 63 pixels apart for seed 1 to about 35 for seed 5.
    const float cx = width * (0.3f + 0.1f * seed);
    const float cy = height * (0.6f - 0.05f * seed);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const float dx = static_cast<float>(x) - cx;
            const float dy = static_cast<float>(y) - cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float rings = 0.5f + 0.5f * std::cos(d * (0.08f + 0.02f * seed));
            const float fade = 1.0f - static_cast<float>(y) / static_cast<float>(height);
            // The levels stay within a byte: on the top row they run from 40 to 220, while near
            // the bottom, where fade approaches 0, they reach only about 112.
            p.set(x, y, static_cast<int>(40 + 180 * rings * (0.4f + 0.6f * fade)));
        }
    }
    // A black border, which the additive blend leaves out of the frame.
    for (std::uint32_t x = 0; x < width; ++x) {
        for (int k = 0; k < 4; ++k) {
            p.set(x, k, 0);
            p.set(x, height - 1 - k, 0);
        }
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        for (int k = 0; k < 4; ++k) {
            p.set(k, y, 0);
            p.set(width - 1 - k, y, 0);
        }
    }
    return p;
}

ArchiveBlob pictureBlob(const std::string& name, const GreyPicture& picture) {
    return ArchiveBlob{name, encodeGreyPng(picture.width, picture.height, picture.pixels)};
}

// ------------------------------------------------------------------ scenes

// Builds one scene object's mesh a shape at a time. Units are the scene
// file's: the show draws them at 1/1000.
struct ObjectBuilder {
    // Assign this from makeObject before adding any shape, because the assignment replaces the
    // whole object, mesh included.
    SceneFileObject object;

    // Returns the index of the new vertex, which face and quad take as a corner. Indices count
    // from 0 within this object, so they cannot be used in another builder.
    int vertex(float x, float y, float z) {
        object.vertices.push_back(SceneFileVertex{x, y, z, 0, 0});
        return static_cast<int>(object.vertices.size()) - 1;
    }
    void face(int material, int a, int b, int c) {
        SceneFileFace f;
        f.materialIndex = material;
        f.a = a;
        f.b = b;
        f.c = c;
        object.faces.push_back(f);
    }
    // A quad a, b, c, d (counter-clockwise seen from its front) as two faces.
    void quad(int material, int a, int b, int c, int d) {
        face(material, a, b, c);
        face(material, a, c, d);
    }

    // An axis-aligned box centred at (cx, cy, cz); faces point out, or in
    // for a room seen from inside.
    void box(int material, float cx, float cy, float cz, float sx, float sy, float sz,
             bool inward = false) {
        const float x0 = cx - sx / 2, x1 = cx + sx / 2;
        const float y0 = cy - sy / 2, y1 = cy + sy / 2;
        const float z0 = cz - sz / 2, z1 = cz + sz / 2;
        // Corners 0 to 3 go round the z0 side and 4 to 7 follow the same path on the z1 side, so
        // corner i + 4 lies straight across from corner i.
        const int v[8] = {vertex(x0, y0, z0), vertex(x1, y0, z0), vertex(x1, y1, z0),
                          vertex(x0, y1, z0), vertex(x0, y0, z1), vertex(x1, y0, z1),
                          vertex(x1, y1, z1), vertex(x0, y1, z1)};
        // The sides are z0, z1, y0, y1, x0 and x1, each listed counter-clockwise as seen from
        // outside the box. A change in the order of corners within a row would turn that side's
        // faces round.
        const int sides[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                 {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
        for (const auto& s : sides) {
            if (inward) {
                // Taking the corners backwards reverses the winding, which makes the same side
                // face into the box.
                quad(material, v[s[3]], v[s[2]], v[s[1]], v[s[0]]);
            } else {
                quad(material, v[s[0]], v[s[1]], v[s[2]], v[s[3]]);
            }
        }
    }

    // A floor of n x n cells at height y, facing up.
    void floor(int material, float size, int n, float y) {
        // n must be at least 1, since it divides the size. The floor is centred on the object's
        // origin in x and z and shares vertices between cells: n = 6 gives 49 vertices and 72
        // faces.
        const float step = size / static_cast<float>(n);
        const float start = -size / 2;
        std::vector<int> grid;
        for (int j = 0; j <= n; ++j) {
            for (int i = 0; i <= n; ++i) {
                grid.push_back(vertex(start + i * step, y, start + j * step));
            }
        }
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                // A grid row holds n + 1 vertices, not n. Going from a to b along +z and on to c
                // along +x gives a normal along +y, so swapping b and d would make the floor face
                // down.
                const int a = grid[j * (n + 1) + i];
                const int b = grid[(j + 1) * (n + 1) + i];
                const int c = grid[(j + 1) * (n + 1) + i + 1];
                const int d = grid[j * (n + 1) + i + 1];
                quad(material, a, b, c, d);
            }
        }
    }
};

SceneFileObject makeObject(const std::string& name, int id, int parentId, float x, float y,
                           float z) {
    SceneFileObject object;
    object.name = name;
    object.id = id;
    object.parentId = parentId;
    // A single key at time 0 places the object and gives it no turn. addSpin and addSwing append
    // keys with later times, so the list stays in time order as long as each object gets only one
    // of them.
    object.positionKeys.push_back(SceneFilePositionKey{0, x, y, z});
    object.rotationKeys.push_back(SceneFileRotationKey{0, 0, {0, 1, 0}});
    return object;
}

// Relative rotation keys: a quarter turn about `axis` every `period` / 4.
void addSpin(SceneFileObject& object, float period, const float axis[3]) {
    for (int k = 1; k <= 4; ++k) {
        SceneFileRotationKey key;
        key.time = period * k / 4;
        // Each key turns on from the one before it, so four quarters add up to a full turn. A
        // period of 100 puts them at 25, 50, 75 and 100.
        key.angle = kPi / 2;
        key.axis[0] = axis[0];
        key.axis[1] = axis[1];
        key.axis[2] = axis[2];
        object.rotationKeys.push_back(key);
    }
}

// Relative rotation keys that swing back and forth about z.
void addSwing(SceneFileObject& object, float period, float amplitude) {
    // As the keys are relative, the running sum is the actual angle. An amplitude of 0.5 gives
    // steps 0.5, -1, 1 and -0.5, so the object stands at 0.5, -0.5, 0.5 and finally 0, back where
    // it began.
    const float steps[] = {amplitude, -2 * amplitude, 2 * amplitude, -amplitude};
    for (int k = 0; k < 4; ++k) {
        SceneFileRotationKey key;
        key.time = period * (k + 1) / 4;
        key.angle = steps[k];
        key.axis[0] = 0;
        key.axis[1] = 0;
        key.axis[2] = 1;
        object.rotationKeys.push_back(key);
    }
}

// A camera that circles the scene once over `period`, looking at `target`.
SceneFileCamera orbitCamera(float radius, float height, float period, float tx, float ty,
                            float tz) {
    SceneFileCamera camera;
    camera.name = "Camera01";
    const int keys = 8;
    // The loop runs to k = 8 inclusive, which makes nine keys: the last one repeats the first
    // position at the end of the period and closes the circle. On the way the eye rises and sinks
    // twice by up to 300, because the height uses 2 * a.
    for (int k = 0; k <= keys; ++k) {
        const float a = 2 * kPi * static_cast<float>(k) / keys;
        const float time = period * static_cast<float>(k) / keys;
        camera.eyeKeys.push_back(
            SceneFilePositionKey{time, radius * std::cos(a), height + 300 * std::sin(2 * a),
                                 radius * std::sin(a)});
    }
    camera.targetKeys.push_back(SceneFilePositionKey{0, tx, ty, tz});
    camera.targetKeys.push_back(SceneFilePositionKey{period / 2, tx, ty + 200, tz});
    return camera;
}

// Point lights whose positions wander a little over the light animation.
struct PointLight {
    float x, y, z;
    float intensity;
    float reach;  // distance at which the level has fallen to half
};

LightFunction pointLights(std::vector<PointLight> lights, int framesPerLight,
                          float lampRadius) {
    // The list is moved into the closure, so the returned function stays valid after the scene
    // function that made it has ended. The light number indexes that list unchecked and must be
    // below its size.
    return [lights = std::move(lights), framesPerLight, lampRadius](
               int light, int frame, const Vec3& position, const Vec3& normal) {
        const PointLight& l = lights[static_cast<std::size_t>(light)];
        // One light's frames make up one full circle of radius 200 in the xz plane. With 8 frames,
        // frame 2 is a quarter turn, which puts the light at z + 200. framesPerLight must not be
        // 0.
        const float phase = 2 * kPi * static_cast<float>(frame) / static_cast<float>(framesPerLight);
        const float lx = l.x + 200 * std::cos(phase);
        const float ly = l.y;
        const float lz = l.z + 200 * std::sin(phase);
        const float dx = lx - position.x, dy = ly - position.y, dz = lz - position.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d < lampRadius) return LightLevel{400, 380, 300};  // the lamp itself glows
        // Divides by the distance to get the cosine between normal and light direction. The lower
        // bound of 1 avoids a division by zero when the vertex lies at the light's position.
        float facing = (normal.x * dx + normal.y * dy + normal.z * dz) / std::max(d, 1.0f);
        // A surface turned away has a negative cosine, which would subtract light; at 0 it keeps
        // the 0.08 base term used below.
        facing = std::max(facing, 0.0f);
        // At d equal to reach this gives 1/2, at twice the reach 1/5.
        const float fall = 1.0f / (1.0f + (d / l.reach) * (d / l.reach));
        const float level = l.intensity * (0.08f + 0.92f * facing) * fall;
        // A warm light: red strongest, blue weakest.
        return LightLevel{level, level * 0.85f, level * 0.65f};
    };
}

// What one scene needs to be written: source describes it, maxSide sets up the LongestSidePolicy
// and light is handed to writeSceneSet. fixtureSceneSets returns only the source.
struct FixtureScene {
    SceneSetSource source;
    float maxSide;
    LightFunction light;
};

const float kAxisY[3] = {0, 1, 0};
const float kAxisX[3] = {1, 0, 0};

// Scene 0: a floor under four lamps, a turning pillar and its cap.
FixtureScene grid() {
    FixtureScene s;
    s.source.name = kSceneSets[0].name;
    s.source.lightCount = kSceneSets[0].lightCount;
    s.source.framesPerLight = 8;
    SceneFileSource& scene = s.source.scene;
    // Shapes name a material by its position in this list, so 0, 1 and 2 in the calls below mean
    // FLOOR, STONE and LIGHT. Reordering the list would repaint the meshes.
    scene.materials = {"FLOOR", "STONE", "LIGHT"};
    scene.cameras.push_back(orbitCamera(3200, 1400, 100, 0, 300, 0));

    ObjectBuilder floor;
    floor.object = makeObject("floor", 1, kSceneFileTopLevel, 0, 0, 0);
    floor.floor(0, 4000, 6, 0);
    const float lamps[4][2] = {{-1200, -1200}, {1200, -1200}, {1200, 1200}, {-1200, 1200}};
    for (const auto& lamp : lamps) floor.box(2, lamp[0], 900, lamp[1], 120, 120, 120);
    // The list receives a copy, so all shapes must be in the builder by now.
    scene.objects.push_back(floor.object);

    ObjectBuilder pillar;
    pillar.object = makeObject("pillar", 2, kSceneFileTopLevel, 0, 0, 0);
    addSpin(pillar.object, 100, kAxisY);
    pillar.box(1, 0, 500, 0, 500, 1000, 500);
    scene.objects.push_back(pillar.object);

    ObjectBuilder cap;
    // The parent is the pillar, id 2, and the position is relative to it: y = 1000 is the top of
    // the pillar's box, which is centred at 500 and 1000 high.
    cap.object = makeObject("cap", 3, 2, 0, 1000, 0);
    addSpin(cap.object, 50, kAxisX);
    cap.box(1, 0, 150, 0, 300, 300, 300);
    scene.objects.push_back(cap.object);

    std::vector<PointLight> lights;
    // Reads the same table as the lamp boxes, so each light circles the centre of its own lamp.
    // Moving a lamp there moves both.
    for (const auto& lamp : lamps) lights.push_back(PointLight{lamp[0], 900, lamp[1], 260, 1500});
    s.maxSide = 450;
    s.light = pointLights(lights, s.source.framesPerLight, 110);
    return s;
}

// Scene 1: three pendulums on a beam: beam, arms and bobs in three levels.
FixtureScene pendulums() {
    FixtureScene s;
    s.source.name = kSceneSets[1].name;
    s.source.lightCount = kSceneSets[1].lightCount;
    s.source.framesPerLight = 8;
    SceneFileSource& scene = s.source.scene;
    scene.materials = {"FLOOR", "METAL", "SVETLO"};
    scene.cameras.push_back(orbitCamera(2600, 900, 100, 0, 700, 0));

    ObjectBuilder ground;
    ground.object = makeObject("ground", 1, kSceneFileTopLevel, 0, 0, 0);
    ground.floor(0, 3600, 5, 0);
    ground.box(2, 0, 2000, 0, 150, 150, 150);
    scene.objects.push_back(ground.object);

    ObjectBuilder beam;
    beam.object = makeObject("beam", 2, kSceneFileTopLevel, 0, 1600, 0);
    beam.box(1, 0, 0, 0, 2400, 100, 100);
    scene.objects.push_back(beam.object);

    for (int i = 0; i < 3; ++i) {
        ObjectBuilder arm;
        // Arm i has id 10 + i and hangs from the beam, id 2, at x = -800, 0 or 800. The bob below
        // refers to that id as its parent, so the two formulas must change together.
        arm.object = makeObject("arm" + std::to_string(i), 10 + i, 2, -800.0f + 800.0f * i, 0, 0);
        // Periods of 100, 80 and 60 make the three pendulums drift out of step.
        addSwing(arm.object, 100 - 20 * i, 0.5f);
        // The box reaches from y = -1000 up to 0, which puts the arm's upper end at the object's
        // origin, the point it swings about.
        arm.box(1, 0, -500, 0, 40, 1000, 40);
        scene.objects.push_back(arm.object);

        ObjectBuilder bob;
        // Placed at the lower end of its arm, and as a child of the arm it swings along without
        // rotation keys of its own.
        bob.object = makeObject("bob" + std::to_string(i), 20 + i, 10 + i, 0, -1000, 0);
        bob.box(1, 0, 0, 0, 220, 220, 220);
        scene.objects.push_back(bob.object);
    }
    s.maxSide = 400;
    s.light = pointLights({PointLight{0, 2000, 0, 300, 1800}}, s.source.framesPerLight, 130);
    return s;
}

// Scenes 2 and 3: a ring of turning blocks around a lamp.
FixtureScene blocks(const SceneSetName& set, int count, float radius, float period) {
    FixtureScene s;
    s.source.name = set.name;
    s.source.lightCount = set.lightCount;
    s.source.framesPerLight = 6;
    SceneFileSource& scene = s.source.scene;
    scene.materials = {"GROUND", "BLOCK", "LIGHT"};
    // The sizes follow from the radius: with 1600 the floor is 4800 wide, so the ring of blocks
    // stands well inside its edge at 2400, and the camera circles at 3520, beyond the corners.
    scene.cameras.push_back(orbitCamera(radius * 2.2f, 1200, period, 0, 200, 0));

    ObjectBuilder ground;
    ground.object = makeObject("ground", 1, kSceneFileTopLevel, 0, 0, 0);
    ground.floor(0, radius * 3, 5, 0);
    ground.box(2, 0, 700, 0, 160, 160, 160);
    scene.objects.push_back(ground.object);

    for (int i = 0; i < count; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(count);
        ObjectBuilder block;
        // The block's box is 500 high and centred on its origin, so y = 250 stands it on the
        // floor.
        block.object = makeObject("block" + std::to_string(i), 10 + i, 1, radius * std::cos(a),
                                  250, radius * std::sin(a));
        // The divisor runs through 1, 2, 3, so with a period of 100 neighbouring blocks take 100,
        // 50 and about 33 for their turn.
        addSpin(block.object, period / (1 + i % 3), kAxisY);
        block.box(1, 0, 0, 0, 300, 500, 300);
        scene.objects.push_back(block.object);
    }
    s.maxSide = 350;
    s.light = pointLights({PointLight{0, 700, 0, 320, radius}}, s.source.framesPerLight, 150);
    return s;
}

// Scene 4: the cave, a room seen from inside with hanging stones.
FixtureScene cave() {
    FixtureScene s;
    s.source.name = kSceneSets[4].name;
    s.source.lightCount = kSceneSets[4].lightCount;
    s.source.framesPerLight = 8;
    SceneFileSource& scene = s.source.scene;
    scene.materials = {"ROCK", "LIGHT"};
    scene.cameras.push_back(orbitCamera(1500, 900, 100, 0, 800, 0));

    ObjectBuilder room;
    room.object = makeObject("room", 1, kSceneFileTopLevel, 0, 0, 0);
    // The room spans 2400 to each side of the centre and 0 to 2400 in height. The camera must stay
    // inside it, as the walls face inwards: it circles at 1500, between heights 600 and 1200.
    room.box(0, 0, 1200, 0, 4800, 2400, 4800, true);
    room.box(1, 0, 2000, 0, 150, 150, 150);
    scene.objects.push_back(room.object);

    for (int i = 0; i < 5; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / 5;
        ObjectBuilder stone;
        // Centred at 1900 and 900 high, a stone reaches from 1450 to 2350, so the camera, which
        // peaks at 1200, passes underneath.
        stone.object = makeObject("stone" + std::to_string(i), 10 + i, 1, 1600 * std::cos(a),
                                  1900, 1600 * std::sin(a));
        stone.box(0, 0, 0, 0, 200, 900, 200);
        scene.objects.push_back(stone.object);
    }
    s.maxSide = 500;
    s.light = pointLights({PointLight{0, 2000, 0, 280, 2200}}, s.source.framesPerLight, 130);
    return s;
}

// ------------------------------------------------------------------- music

// Twenty orders of 64 rows at a brisk pace (a row is 25 ms, the show about
// half a minute); order 18 ends the show.
ModuleScore fixtureSong() {
    SongShape shape;
    shape.channels = 4;
    shape.patterns = 4;
    shape.rows = 64;
    // A tracker tick lasts 2500 / tempo milliseconds, here 12.5, and a row takes speed ticks,
    // hence 25 ms. Twenty orders of 64 rows come to 32 seconds.
    shape.speed = 2;
    shape.tempo = 200;
    ModuleScore score = generatedSong(shape);
    score.title = "ZO3 fixture";
    // The orders made by generatedSong are dropped and replaced by patterns 0 to 3 in rotation.
    score.orders.clear();
    for (int i = 0; i < 20; ++i) score.orders.push_back(i % shape.patterns);
    return score;
}

// The text goes into the script file byte for byte, so any change between the delimiters,
// including a C++ comment, ends up in the file.
const char* const kScriptSource = R"PLG(ZO3 picture programs: one section per program, from its name line to "};".

qz0 rings that open around the logo
{
  float i, r;
  i = 0;
  while (i < 6) {
    r = alfa * 40 + i * 30;
    out = out + ([[r, r * 0.75]] + [w / 2, h / 2]);
    i = i + 1;
  }
};

qz1 a fan of triangles turning
{
  float i;
  picture p;
  p = [[0, 0], [120, 10], [120, -10]];
  i = 0;
  while (i < 12) {
    out = out + ((p @ (i * 30 + alfa * 5)) + [w / 2, h / 2]);
    i = i + 1;
  }
};

qz2 lines drifting across
{
  float x;
  x = alfa * 10 % 80;
  while (x < w) {
    out = out + [[x, 0], [x, h]];
    x = x + 80;
  }
};

zo3 a star drawn from a stack of points
{
  vertex s[16];
  vertex a, b;
  float i;
  i = 0;
  while (i < 10) {
    s = [1, 0] @ (i * 144 + alfa * 3) * 150;
    i = i + 1;
  }
  a = s;
  while (~s > 0) {
    b = s;
    out = out + ([a, b] + [w / 2, h / 2]);
    a = b;
  }
};

qz4 a spiral of small triangles
{
  float i;
  vertex v;
  i = 0;
  while (1) {
    if (i > 40) break
    v = [1, 0] @ (i * 20 + alfa * 2) * (i * 6);
    out = out + ([[0, 0], [12, 0], [0, 12]] + v + [w / 2, h / 2]);
    i = i + 1;
  }
};
)PLG";

}  // namespace

const char* fixtureScriptSource() { return kScriptSource; }

std::vector<SceneSetSource> fixtureSceneSets() {
    std::vector<SceneSetSource> sets;
    // The calls and their arguments repeat those in fixtureArchiveBlobs, and the two lists must
    // stay equal, or the sources returned here would no longer describe the archive's scenes. An
    // initializer list has const elements, so each source is copied.
    for (const FixtureScene& scene : {grid(), pendulums(), blocks(kSceneSets[2], 6, 1600, 100),
                                      blocks(kSceneSets[3], 8, 2000, 80), cave()}) {
        sets.push_back(scene.source);
    }
    return sets;
}

std::vector<ArchiveBlob> fixtureArchiveBlobs(const FixtureProgress& progress) {
    // The callback is optional, and calling an empty std::function would throw, so it is tested
    // first.
    auto say = [&](const std::string& step) {
        if (progress) progress(step);
    };

    std::vector<ArchiveBlob> blobs;
    blobs.push_back(pictureBlob(kPictureEntryNames[kLogo], logoPicture()));
    blobs.push_back(pictureBlob(kPictureEntryNames[kMap], mapPicture()));
    blobs.push_back(pictureBlob(kPictureEntryNames[kPhoto1], photoPicture(256, 192, 1)));
    blobs.push_back(pictureBlob(kPictureEntryNames[kPhoto2], photoPicture(200, 150, 2)));
    blobs.push_back(pictureBlob(kPictureEntryNames[kPhoto3], photoPicture(320, 240, 3)));
    blobs.push_back(pictureBlob(kPictureEntryNames[kPhoto4], photoPicture(256, 256, 4)));
    blobs.push_back(pictureBlob(kPictureEntryNames[kPhoto5], photoPicture(160, 120, 5)));
    say("pictures: 7");

    std::vector<FixtureScene> scenes;
    scenes.push_back(grid());
    scenes.push_back(pendulums());
    scenes.push_back(blocks(kSceneSets[2], 6, 1600, 100));
    scenes.push_back(blocks(kSceneSets[3], 8, 2000, 80));
    scenes.push_back(cave());
    for (FixtureScene& scene : scenes) {
        // Each scene gets a fresh policy with its own limit, from 350 for the blocks to 500 for
        // the cave.
        LongestSidePolicy policy(scene.maxSide);
        SceneSetOutput set = writeSceneSet(scene.source, policy, scene.light);
        say(scene.source.name + ": " + std::to_string(set.markedRecords) + " lit vertices, " +
            std::to_string(scene.source.lightCount) + " light(s)");
        // set lives only for this pass of the loop, so its blobs can be moved out instead of
        // copied.
        for (ArchiveBlob& blob : set.blobs) blobs.push_back(std::move(blob));
    }
    return blobs;
}

void writeFixtureContent(const std::string& directory, const FixtureProgress& progress) {
    auto say = [&](const std::string& step) {
        if (progress) progress(step);
    };
    // The archive goes first and the module last. If a later step throws, the files already
    // written stay in the directory.
    writeFileBytes(directory + "/zo3.dat", buildArchive(fixtureArchiveBlobs(progress)));

    // A std::string knows its length, so the file gets the text without the terminating zero.
    const std::string script = kScriptSource;
    writeFileBytes(directory + "/zo3.plg", std::vector<unsigned char>(script.begin(), script.end()));

    writeModuleFile(fixtureSong(), directory + "/zo3.it");
    say("music: 20 orders");
}

}  // namespace zo3

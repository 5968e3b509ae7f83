#include "content/pictures/map.h"

#include "gltf/gltf_import.h"
#include "resources/data_error.h"
#include "scene/light_material.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zo3 {
namespace {

// The plan is drawn this many times larger, then averaged down: smooth lines.
constexpr int kOversample = 4;
constexpr int kMargin = 20;       // pixels around the plan
constexpr int kScaleStrip = 30;   // pixels under it for the scale bar
constexpr int kColumn = 300;      // pixels right of the plan for title, credits and legend

struct Point {
    float u;  // along the cave: scene z, mm
    float v;  // across it: scene x, mm
};

// A canvas of coverage values at the oversampled size.
class Canvas {
public:
    Canvas(int width, int height)
        : width_(width * kOversample), height_(height * kOversample),
          cells_(static_cast<std::size_t>(width_) * height_, 0.0f) {}

    // A line of `thickness` final pixels from a to b, in final pixels.
    void line(float x0, float y0, float x1, float y1, float value, float thickness = 1.0f) {
        const float length = std::hypot(x1 - x0, y1 - y0);
        const int steps = std::max(1, static_cast<int>(std::ceil(length * kOversample * 2)));
        const int radius = std::max(0, static_cast<int>(std::lround(thickness * kOversample / 2)) - 1);
        for (int s = 0; s <= steps; ++s) {
            const float t = static_cast<float>(s) / static_cast<float>(steps);
            const int cx = static_cast<int>((x0 + (x1 - x0) * t) * kOversample);
            const int cy = static_cast<int>((y0 + (y1 - y0) * t) * kOversample);
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) put(cx + dx, cy + dy, value);
            }
        }
    }

    // A filled triangle, in final pixels.
    void triangle(Point a, Point b, Point c, float value) {
        const float xs[3] = {a.u * kOversample, b.u * kOversample, c.u * kOversample};
        const float ys[3] = {a.v * kOversample, b.v * kOversample, c.v * kOversample};
        const int x0 = static_cast<int>(std::floor(std::min({xs[0], xs[1], xs[2]})));
        const int x1 = static_cast<int>(std::ceil(std::max({xs[0], xs[1], xs[2]})));
        const int y0 = static_cast<int>(std::floor(std::min({ys[0], ys[1], ys[2]})));
        const int y1 = static_cast<int>(std::ceil(std::max({ys[0], ys[1], ys[2]})));
        const float area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
        if (area == 0) return;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const float px = x + 0.5f, py = y + 0.5f;
                const float w0 = ((xs[1] - px) * (ys[2] - py) - (xs[2] - px) * (ys[1] - py)) / area;
                const float w1 = ((xs[2] - px) * (ys[0] - py) - (xs[0] - px) * (ys[2] - py)) / area;
                if (w0 < 0 || w1 < 0 || w0 + w1 > 1) continue;
                put(x, y, value);
            }
        }
    }

    // Averages the oversampled cells into the image, under what is there.
    void into(GreyImage& image) const {
        for (std::uint32_t y = 0; y < image.height; ++y) {
            for (std::uint32_t x = 0; x < image.width; ++x) {
                float sum = 0;
                for (int sy = 0; sy < kOversample; ++sy) {
                    for (int sx = 0; sx < kOversample; ++sx) {
                        sum += cells_[static_cast<std::size_t>(y * kOversample + sy) * width_ +
                                      x * kOversample + sx];
                    }
                }
                const float value = sum / (kOversample * kOversample);
                image.at(x, y) = static_cast<unsigned char>(
                    std::max<float>(image.at(x, y), std::lround(std::clamp(value, 0.0f, 255.0f))));
            }
        }
    }

private:
    void put(int x, int y, float value) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        float& cell = cells_[static_cast<std::size_t>(y) * width_ + x];
        cell = std::max(cell, value);
    }

    int width_;
    int height_;
    std::vector<float> cells_;
};

struct WorldTriangle {
    float p[3][3];  // x, y, z in mm
    int material;
};

void addTriangles(const SceneFileObject& object, std::vector<WorldTriangle>& out) {
    float offset[3] = {0, 0, 0};
    if (!object.positionKeys.empty()) {
        offset[0] = object.positionKeys[0].x;
        offset[1] = object.positionKeys[0].y;
        offset[2] = object.positionKeys[0].z;
    }
    for (const SceneFileFace& face : object.faces) {
        WorldTriangle t;
        const int corners[3] = {face.a, face.b, face.c};
        for (int k = 0; k < 3; ++k) {
            const SceneFileVertex& v = object.vertices[static_cast<std::size_t>(corners[k])];
            t.p[k][0] = v.x + offset[0];
            t.p[k][1] = v.y + offset[1];
            t.p[k][2] = v.z + offset[2];
        }
        t.material = face.materialIndex;
        out.push_back(t);
    }
}

// The triangles of the named objects (or of every object but those of
// `except`), placed by their first position key: the map's objects stand
// still. A name no object with faces has is refused, naming `key`.
std::vector<WorldTriangle> trianglesOf(const SceneFileSource& scene, const std::vector<std::string>& names,
                                       bool all, const std::vector<std::string>& except,
                                       const std::string& key, const std::string& path) {
    std::vector<WorldTriangle> out;
    if (all) {
        for (const SceneFileObject& object : scene.objects) {
            if (std::find(except.begin(), except.end(), object.name) == except.end()) addTriangles(object, out);
        }
        if (out.empty()) throw DataError(key + ": " + path + " has no object with faces");
        return out;
    }
    for (const std::string& name : names) {
        const std::size_t before = out.size();
        for (const SceneFileObject& object : scene.objects) {
            if (object.name == name) addTriangles(object, out);
        }
        if (out.size() == before) throw DataError(key + ": " + path + " has no object named " + name + " with faces");
    }
    return out;
}

int materialIndex(const SceneFileSource& scene, const std::string& name) {
    for (std::size_t i = 0; i < scene.materials.size(); ++i) {
        if (scene.materials[i] == name) return static_cast<int>(i);
    }
    return -1;
}

// A disc of radius r final pixels.
void disc(Canvas& canvas, float x, float y, float r, float value) {
    const int steps = 24;
    for (int k = 0; k < steps; ++k) {
        const float a0 = 2 * 3.14159265f * static_cast<float>(k) / steps;
        const float a1 = 2 * 3.14159265f * static_cast<float>(k + 1) / steps;
        canvas.triangle(Point{x, y}, Point{x + r * std::cos(a0), y + r * std::sin(a0)},
                        Point{x + r * std::cos(a1), y + r * std::sin(a1)}, value);
    }
}

}  // namespace

GreyImage caveMap(const std::string& scenePath, const std::string& labelFont, const std::string& titleFont,
                  const MapPlan& plan, const MapSettings& look) {
    GltfImportOptions options;
    options.cameraTimeScale = plan.cameraRate;
    options.camera = plan.camera;
    const SceneFileSource scene = importGltf(scenePath, options).scene;
    const std::vector<WorldTriangle> cave =
        trianglesOf(scene, plan.nodes, plan.allNodes, plan.edges, plan.nodesKey, scenePath);
    const std::vector<WorldTriangle> stalactites =
        trianglesOf(scene, plan.edges, false, {}, plan.edgesKey, scenePath);
    // The lantern: every face that gives light.
    std::vector<WorldTriangle> lantern;
    for (const SceneFileObject& object : scene.objects) {
        std::vector<WorldTriangle> faces;
        addTriangles(object, faces);
        for (const WorldTriangle& t : faces) {
            if (t.material >= 0 && static_cast<std::size_t>(t.material) < scene.materials.size() &&
                isLightMaterial(scene.materials[static_cast<std::size_t>(t.material)])) {
                lantern.push_back(t);
            }
        }
    }
    const int pool = materialIndex(scene, "POOL");
    if (scene.cameras.empty() || scene.cameras[0].eyeKeys.size() < 2) {
        throw DataError("map: " + scenePath + " has no camera path");
    }
    const int width = static_cast<int>(look.width), height = static_cast<int>(look.height);

    // The plan looks down on the cave, its length across the picture, in
    // the picture's left part; the title and credits stand to its right.
    float minU = std::numeric_limits<float>::max(), maxU = -minU;
    float minV = minU, maxV = -minU, maxY = -minU;
    for (const WorldTriangle& t : cave) {
        for (const auto& p : t.p) {
            minU = std::min(minU, p[2]);
            maxU = std::max(maxU, p[2]);
            minV = std::min(minV, p[0]);
            maxV = std::max(maxV, p[0]);
            maxY = std::max(maxY, p[1]);
        }
    }
    const float planWidth = static_cast<float>(width - kColumn - 2 * kMargin);
    const float planHeight = static_cast<float>(height - 2 * kMargin - kScaleStrip);
    const float scale = std::min(planWidth / (maxU - minU), planHeight / (maxV - minV));
    const float left = static_cast<float>(kMargin) + (planWidth - (maxU - minU) * scale) / 2;
    const float top = static_cast<float>(kMargin) + (planHeight - (maxV - minV) * scale) / 2;
    auto toPixel = [&](float x, float z) { return Point{left + (z - minU) * scale, top + (x - minV) * scale}; };

    GreyImage map(look.width, look.height);
    Canvas canvas(width, height);

    // The pool, filled.
    for (const WorldTriangle& t : cave) {
        if (t.material != pool) continue;
        canvas.triangle(toPixel(t.p[0][0], t.p[0][2]), toPixel(t.p[1][0], t.p[1][2]),
                        toPixel(t.p[2][0], t.p[2][2]), 70);
    }

    // Contour lines: where the rock crosses each level, brighter towards the
    // floor; the level where the cave is widest is its outline.
    const int levels = static_cast<int>(maxY / plan.contourStep);
    const int outlineLevel = static_cast<int>(std::lround(plan.outlineHeight / plan.contourStep - 0.5f));
    for (int level = 0; level <= levels; ++level) {
        const float h = plan.contourStep * (static_cast<float>(level) + 0.5f);
        const bool outline = level == outlineLevel;
        const float value = outline ? 255.0f : 170.0f - 100.0f * static_cast<float>(level) / std::max(levels, 1);
        for (const WorldTriangle& t : cave) {
            if (t.material == pool) continue;
            Point ends[2];
            int found = 0;
            for (int k = 0; k < 3 && found < 2; ++k) {
                const float* a = t.p[k];
                const float* b = t.p[(k + 1) % 3];
                if ((a[1] < h) == (b[1] < h)) continue;
                const float s = (h - a[1]) / (b[1] - a[1]);
                ends[found++] = toPixel(a[0] + (b[0] - a[0]) * s, a[2] + (b[2] - a[2]) * s);
            }
            if (found == 2) canvas.line(ends[0].u, ends[0].v, ends[1].u, ends[1].v, value, outline ? 3.0f : 1.0f);
        }
    }

    // Stalactites, as the rings they hang from.
    for (const WorldTriangle& t : stalactites) {
        for (int k = 0; k < 3; ++k) {
            const Point a = toPixel(t.p[k][0], t.p[k][2]);
            const Point b = toPixel(t.p[(k + 1) % 3][0], t.p[(k + 1) % 3][2]);
            canvas.line(a.u, a.v, b.u, b.v, 130);
        }
    }

    // The walk: the camera's path while the show is in the cave, dashed,
    // from a ring where it starts to an arrow where the show ends.
    // The path loops: the walk is the share of it from where the state opens
    // to where it ends, over the path's end to its start again; a state
    // longer than the path walks all of it.
    const std::vector<SceneFilePositionKey>& eye = scene.cameras[0].eyeKeys;
    const float pathTime = eye.back().time;
    const double cycle = pathTime / plan.cameraRate;  // show seconds
    double walkFrom = 0, walkTo = 1;
    if (cycle > 0 && plan.walkTo - plan.walkFrom < cycle) {
        walkFrom = std::fmod(plan.walkFrom, cycle) / cycle;
        walkTo = walkFrom + (plan.walkTo - plan.walkFrom) / cycle;
    }
    std::vector<Point> walk;
    for (int lap = 0; lap < 2; ++lap) {
        for (const SceneFilePositionKey& k : eye) {
            const double f = (pathTime > 0 ? k.time / pathTime : 0) + lap;
            // With a hair's room for the rounding of the key times.
            if (f >= walkFrom - 1e-6 && f <= walkTo + 1e-6) walk.push_back(toPixel(k.x, k.z));
        }
    }
    if (walk.size() < 2) throw DataError("map: " + scenePath + ": the camera path has no walk to draw");
    float along = 0;
    const float dash = 9, space = 6;
    for (std::size_t i = 1; i < walk.size(); ++i) {
        const Point a = walk[i - 1], b = walk[i];
        const float length = std::hypot(b.u - a.u, b.v - a.v);
        const int pieces = std::max(1, static_cast<int>(std::ceil(length)));
        for (int p = 0; p < pieces; ++p) {
            const float t0 = static_cast<float>(p) / pieces, t1 = static_cast<float>(p + 1) / pieces;
            if (std::fmod(along + length * t0, dash + space) < dash) {
                canvas.line(a.u + (b.u - a.u) * t0, a.v + (b.v - a.v) * t0, a.u + (b.u - a.u) * t1,
                            a.v + (b.v - a.v) * t1, 235, 2.0f);
            }
        }
        along += length;
    }
    for (int k = 0; k < 24; ++k) {
        const float a0 = 2 * 3.14159265f * static_cast<float>(k) / 24;
        const float a1 = 2 * 3.14159265f * static_cast<float>(k + 1) / 24;
        canvas.line(walk.front().u + 6 * std::cos(a0), walk.front().v + 6 * std::sin(a0),
                    walk.front().u + 6 * std::cos(a1), walk.front().v + 6 * std::sin(a1), 235, 2.0f);
    }
    {
        const Point end = walk.back(), before = walk[walk.size() - 2];
        const float dx = end.u - before.u, dy = end.v - before.v;
        const float d = std::max(std::hypot(dx, dy), 1e-3f);
        const float ux = dx / d, uy = dy / d;
        canvas.triangle(Point{end.u + ux * 10, end.v + uy * 10},
                        Point{end.u - ux * 6 - uy * 7, end.v - uy * 6 + ux * 7},
                        Point{end.u - ux * 6 + uy * 7, end.v - uy * 6 - ux * 7}, 235);
    }

    // The lantern: a bright disc with a halo of rays.
    float lx = 0, lz = 0;
    if (!lantern.empty()) {
        for (const WorldTriangle& t : lantern) {
            for (const auto& p : t.p) {
                lx += p[0];
                lz += p[2];
            }
        }
        lx /= static_cast<float>(3 * lantern.size());
        lz /= static_cast<float>(3 * lantern.size());
        const Point light = toPixel(lx, lz);
        disc(canvas, light.u, light.v, 5, 255);
        for (int k = 0; k < 8; ++k) {
            const float a = 2 * 3.14159265f * static_cast<float>(k) / 8;
            canvas.line(light.u + 8 * std::cos(a), light.v + 8 * std::sin(a), light.u + 13 * std::cos(a),
                        light.v + 13 * std::sin(a), 255, 1.5f);
        }
    }

    // A scale bar of five metres in one-metre steps.
    const float barLeft = left;
    const float barY = static_cast<float>(height - kMargin - 8);
    const float metre = 1000 * scale;
    canvas.line(barLeft, barY, barLeft + 5 * metre, barY, 230, 2.0f);
    for (int m = 0; m <= 5; ++m) {
        const float x = barLeft + static_cast<float>(m) * metre;
        canvas.line(x, barY - (m % 5 == 0 ? 8.0f : 4.0f), x, barY, 230);
    }

    // The legend's marks, at the foot of the column.
    const int column = width - kColumn + kMargin;
    const int legendTop = height - kMargin - 3 * (look.labelPixels + 8);
    const float markX = static_cast<float>(column);
    const int step = look.labelPixels + 8;
    auto rowY = [&](int row) { return static_cast<float>(legendTop + row * step) - look.labelPixels / 3.0f; };
    canvas.line(markX, rowY(0), markX + 9, rowY(0), 235, 2.0f);
    canvas.line(markX + 15, rowY(0), markX + 24, rowY(0), 235, 2.0f);
    disc(canvas, markX + 12, rowY(1), 5, 255);
    canvas.triangle(Point{markX, rowY(2) - 6}, Point{markX + 24, rowY(2) - 6}, Point{markX + 24, rowY(2) + 6}, 70);
    canvas.triangle(Point{markX, rowY(2) - 6}, Point{markX + 24, rowY(2) + 6}, Point{markX, rowY(2) + 6}, 70);
    canvas.into(map);

    TextRenderer label(labelFont, look.labelPixels);
    label.draw(map, "5 m", static_cast<int>(barLeft + 5 * metre) + 8, static_cast<int>(barY) + 5, 230);
    const char* const legend[3] = {"the walk", "the lantern", "the pool"};
    for (int row = 0; row < 3; ++row) {
        label.draw(map, legend[row], column + 36, legendTop + row * step, 200);
    }

    // The title, the caption and the credits.
    TextRenderer title(titleFont, look.titlePixels);
    int y = kMargin + static_cast<int>(std::lround(look.titlePixels * 0.729));
    title.draw(map, look.title, column, y, 255);
    y += look.labelPixels * 2;
    label.draw(map, look.caption, column, y, 220);
    y += look.labelPixels * 3;
    for (const char* line : look.credits) {
        if (line == nullptr) break;
        if (*line != '\0') label.draw(map, line, column, y, 190);
        y += look.labelPixels + 6;
    }
    return map;
}

}  // namespace zo3

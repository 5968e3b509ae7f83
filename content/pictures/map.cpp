#include "content/pictures/map.h"

#include "gltf/gltf_import.h"
#include "resources/data_error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zo3 {
namespace {

// The plan is drawn this many times larger, then averaged down: smooth lines.
constexpr int kOversample = 4;
constexpr int kMargin = 10;       // pixels around the plan
constexpr int kScaleStrip = 26;   // pixels under it for the scale bar
constexpr float kContourStep = 1000;  // millimetres between contour lines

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

// The triangles of the named objects, placed by their first position key
// (the cave's objects stand still).
std::vector<WorldTriangle> trianglesOf(const SceneFileSource& scene, const std::string& name) {
    std::vector<WorldTriangle> out;
    for (const SceneFileObject& object : scene.objects) {
        if (object.name != name) continue;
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
    if (out.empty()) throw DataError("map: the cave scene has no object named " + name);
    return out;
}

int materialIndex(const SceneFileSource& scene, const std::string& name) {
    for (std::size_t i = 0; i < scene.materials.size(); ++i) {
        if (scene.materials[i] == name) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

GreyImage caveMap(const std::string& cavePath, const std::string& fontPath) {
    const SceneFileSource scene = importGltf(cavePath).scene;
    const std::vector<WorldTriangle> cave = trianglesOf(scene, "cave");
    const std::vector<WorldTriangle> stalactites = trianglesOf(scene, "stalactites");
    const int pool = materialIndex(scene, "POOL");

    // The plan looks down on the cave, its length across the picture.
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
    const float plan = static_cast<float>(kMapWidth - 2 * kMargin);
    const float scale = std::min(plan / (maxU - minU),
                                 static_cast<float>(kMapHeight - 2 * kMargin - kScaleStrip) / (maxV - minV));
    const float left = (static_cast<float>(kMapWidth) - (maxU - minU) * scale) / 2;
    const float top = static_cast<float>(kMargin) +
                      (static_cast<float>(kMapHeight - 2 * kMargin - kScaleStrip) - (maxV - minV) * scale) / 2;
    auto toPixel = [&](float x, float z) { return Point{left + (z - minU) * scale, top + (x - minV) * scale}; };

    GreyImage map(kMapWidth, kMapHeight);
    Canvas canvas(kMapWidth, kMapHeight);

    // The pool, filled.
    for (const WorldTriangle& t : cave) {
        if (t.material != pool) continue;
        canvas.triangle(toPixel(t.p[0][0], t.p[0][2]), toPixel(t.p[1][0], t.p[1][2]),
                        toPixel(t.p[2][0], t.p[2][2]), 70);
    }

    // Contour lines: where the rock crosses each level, brighter towards the
    // floor; the level where the cave is widest is its outline.
    const int levels = static_cast<int>(maxY / kContourStep);
    for (int level = 0; level <= levels; ++level) {
        const float height = kContourStep * (static_cast<float>(level) + 0.5f);
        const bool outline = level == 2;
        const float value = outline ? 255.0f : 200.0f - 110.0f * static_cast<float>(level) / std::max(levels, 1);
        for (const WorldTriangle& t : cave) {
            if (t.material == pool) continue;
            Point ends[2];
            int found = 0;
            for (int k = 0; k < 3 && found < 2; ++k) {
                const float* a = t.p[k];
                const float* b = t.p[(k + 1) % 3];
                if ((a[1] < height) == (b[1] < height)) continue;
                const float s = (height - a[1]) / (b[1] - a[1]);
                ends[found++] = toPixel(a[0] + (b[0] - a[0]) * s, a[2] + (b[2] - a[2]) * s);
            }
            if (found == 2) canvas.line(ends[0].u, ends[0].v, ends[1].u, ends[1].v, value, outline ? 2.0f : 1.0f);
        }
    }

    // Stalactites, as the rings they hang from.
    for (const WorldTriangle& t : stalactites) {
        for (int k = 0; k < 3; ++k) {
            const Point a = toPixel(t.p[k][0], t.p[k][2]);
            const Point b = toPixel(t.p[(k + 1) % 3][0], t.p[(k + 1) % 3][2]);
            canvas.line(a.u, a.v, b.u, b.v, 150);
        }
    }

    // A scale bar of five metres in one-metre steps.
    const float barLeft = static_cast<float>(kMargin);
    const float barY = static_cast<float>(kMapHeight - kMargin - 6);
    const float metre = 1000 * scale;
    canvas.line(barLeft, barY, barLeft + 5 * metre, barY, 230, 2.0f);
    for (int m = 0; m <= 5; ++m) {
        const float x = barLeft + static_cast<float>(m) * metre;
        canvas.line(x, barY - (m % 5 == 0 ? 6.0f : 3.0f), x, barY, 230);
    }
    canvas.into(map);
    TextRenderer label(fontPath, 11);
    label.draw(map, "5 m", static_cast<int>(barLeft + 5 * metre) + 6, static_cast<int>(barY) + 4, 230);
    return map;
}

}  // namespace zo3

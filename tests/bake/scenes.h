// Scenes for the baker's tests, built in code, and the closed forms they are
// checked against. Units: the scene file's (millimetres); the baker's light
// works in metres (drawing units).
#pragma once

#include "bake/baker.h"
#include "formats/scene_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zo3::test {

constexpr double kPi = 3.14159265358979323846;

struct BakeBuilder {
    BakeScene bake;

    // A camera whose eye track lasts `duration`, looking down at the origin.
    explicit BakeBuilder(float duration = 100) {
        SceneFileCamera camera;
        camera.name = "cam";
        camera.eyeKeys = {{0, 0, 3000, 3000}, {duration, 0, 3000, 3001}};
        camera.targetKeys = {{0, 0, 0, 0}};
        bake.scene.cameras.push_back(camera);
    }

    int material(const std::string& name, BakeColour base, BakeColour emission = {}) {
        bake.scene.materials.push_back(name);
        bake.materials.push_back(BakeMaterial{base, emission});
        return static_cast<int>(bake.materials.size()) - 1;
    }

    int object(const std::string& name, float x = 0, float y = 0, float z = 0) {
        SceneFileObject o;
        o.name = name;
        o.id = static_cast<int>(bake.scene.objects.size()) + 1;
        o.parentId = kSceneFileTopLevel;
        o.positionKeys.push_back({0, x, y, z});
        o.rotationKeys.push_back({0, 0, {0, 1, 0}});
        bake.scene.objects.push_back(o);
        return static_cast<int>(bake.scene.objects.size()) - 1;
    }

    SceneFileObject& at(int object) { return bake.scene.objects[object]; }

    int vertex(int object, float x, float y, float z) {
        at(object).vertices.push_back({x, y, z, 0, 0});
        return static_cast<int>(at(object).vertices.size()) - 1;
    }
    void face(int object, int material, int a, int b, int c) {
        SceneFileFace f;
        f.materialIndex = material;
        f.a = a;
        f.b = b;
        f.c = c;
        at(object).faces.push_back(f);
    }
    void quad(int object, int material, int a, int b, int c, int d) {
        face(object, material, a, b, c);
        face(object, material, a, c, d);
    }

    // n x n cells of side size / n centred at (cx, cz) at height y; facing
    // up, or down when `down`.
    void grid(int object, int material, float size, int n, float y, bool down = false,
              float cx = 0, float cz = 0) {
        const float step = size / static_cast<float>(n);
        std::vector<int> v;
        for (int j = 0; j <= n; ++j) {
            for (int i = 0; i <= n; ++i) {
                v.push_back(vertex(object, cx - size / 2 + i * step, y, cz - size / 2 + j * step));
            }
        }
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const int a = v[j * (n + 1) + i], b = v[(j + 1) * (n + 1) + i];
                const int c = v[(j + 1) * (n + 1) + i + 1], d = v[j * (n + 1) + i + 1];
                if (down) {
                    quad(object, material, d, c, b, a);
                } else {
                    quad(object, material, a, b, c, d);
                }
            }
        }
    }

    // An axis-aligned box; faces point out, or in for a room.
    void box(int object, int material, float cx, float cy, float cz, float sx, float sy, float sz,
             bool inward = false) {
        const float x0 = cx - sx / 2, x1 = cx + sx / 2, y0 = cy - sy / 2, y1 = cy + sy / 2;
        const float z0 = cz - sz / 2, z1 = cz + sz / 2;
        const int v[8] = {vertex(object, x0, y0, z0), vertex(object, x1, y0, z0),
                          vertex(object, x1, y1, z0), vertex(object, x0, y1, z0),
                          vertex(object, x0, y0, z1), vertex(object, x1, y0, z1),
                          vertex(object, x1, y1, z1), vertex(object, x0, y1, z1)};
        const int sides[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                 {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
        for (const auto& s : sides) {
            if (inward) {
                quad(object, material, v[s[3]], v[s[2]], v[s[1]], v[s[0]]);
            } else {
                quad(object, material, v[s[0]], v[s[1]], v[s[2]], v[s[3]]);
            }
        }
    }

    BakePunctualLight& pointLight(float x, float y, float z, float intensity, int light = 0,
                                  int object = -1) {
        BakePunctualLight l;
        l.name = "lamp" + std::to_string(light);
        l.light = light;
        l.object = object;
        l.position[0] = x;
        l.position[1] = y;
        l.position[2] = z;
        l.intensity = {intensity, intensity, intensity};
        bake.lights.push_back(l);
        return bake.lights.back();
    }
};

// Options for quick closed-form checks: no bounces, a fixed exposure and a
// tolerance that splits nothing.
inline BakeOptions quickOptions(int samples = 64) {
    BakeOptions o;
    o.name = "test";
    o.lights = 1;
    o.frames = 1;
    o.bounces = 0;
    o.samples = samples;
    o.tolerance = 1000;
    o.minEdge = 1000;
    o.exposure = 1.0f;
    o.threads = 2;
    return o;
}

struct Point {
    double x, y, z;
};

// Light leaving a diffuse point of albedo rho at p (metres, normal +y)
// from a point light of intensity I at q.
inline double pointLightRadiance(double rho, double intensity, Point q, Point p) {
    const double dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    const double r2 = dx * dx + dy * dy + dz * dz;
    const double cosine = dy / std::sqrt(r2);
    return cosine <= 0 ? 0 : rho / kPi * intensity * cosine / r2;
}

// The form factor from a point with normal +y to a polygon (Lambert's formula).
inline double polygonFormFactor(Point p, const std::vector<Point>& polygon) {
    double sum = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % polygon.size()];
        double ra[3] = {a.x - p.x, a.y - p.y, a.z - p.z};
        double rb[3] = {b.x - p.x, b.y - p.y, b.z - p.z};
        const double la = std::sqrt(ra[0] * ra[0] + ra[1] * ra[1] + ra[2] * ra[2]);
        const double lb = std::sqrt(rb[0] * rb[0] + rb[1] * rb[1] + rb[2] * rb[2]);
        for (int k = 0; k < 3; ++k) {
            ra[k] /= la;
            rb[k] /= lb;
        }
        const double c[3] = {ra[1] * rb[2] - ra[2] * rb[1], ra[2] * rb[0] - ra[0] * rb[2],
                             ra[0] * rb[1] - ra[1] * rb[0]};
        const double lc = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        const double angle = std::acos(std::clamp(ra[0] * rb[0] + ra[1] * rb[1] + ra[2] * rb[2], -1.0, 1.0));
        if (lc > 0) sum += angle * c[1] / lc;
    }
    return std::fabs(sum) / (2 * kPi);
}

// The column whose vertex of `object` lies nearest to (x, y, z), file units.
inline int nearestColumn(const BakeResult& r, int object, float x, float y, float z) {
    int best = -1;
    float bestDistance = 1e30f;
    for (std::size_t c = 0; c < r.vertices.size(); ++c) {
        if (r.vertices[c].object != object) continue;
        const Vec3& p = r.vertices[c].position;
        const float d = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y) + (p.z - z) * (p.z - z);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(c);
        }
    }
    return best;
}

// The byte written for light l, frame f, column c, channel ch.
inline int levelByte(const BakeResult& r, int frames, int l, int f, int c, int ch = 0) {
    return r.levels[((static_cast<std::size_t>(l) * frames + f) * r.columns + c) * 3 + ch];
}

// The level a byte stands for.
inline double decoded(int byte) { return std::expm1(15.0 * byte / 256.0); }

}  // namespace zo3::test

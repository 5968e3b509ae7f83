// Noise left in smooth light: a closed grey room of 4 x 4 x 3 m lit by a
// square LIGHT panel under the ceiling and baked at the default options. Its
// surfaces are grids of 12 x 12 cells, so that every surface has enough lit
// vertices to fit (a maker's few large triangles would be drawn by
// interpolation between a handful of them, each with the same noise). On
// each surface (the floor, the four walls, the ceiling lit by bounced light
// alone) the light is smooth, so a smooth fit (a polynomial of degree 4 over
// the surface, 20 cm from its edges left out, where the corners darken it)
// leaves the noise: reported as counters in byte steps, the root mean square
// and the 99th percentile of the residual, the worst surface of each kind.
// The room is grey under white light, so any difference between a vertex's
// channels is colour noise: "colour" is the 99th percentile of the largest
// difference of a vertex's channels from their mean. Goal: 0.75 byte steps.
#include "bake/baker.h"
#include "formats/scene_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace zo3;

constexpr float kSide = 4000, kHeight = 3000;
constexpr int kCells = 12;  // per side of every rectangle

struct Builder {
    BakeScene bake;

    int object(const std::string& name) {
        SceneFileObject o;
        o.name = name;
        o.id = static_cast<int>(bake.scene.objects.size()) + 1;
        o.parentId = kSceneFileTopLevel;
        o.positionKeys.push_back({0, 0, 0, 0});
        o.rotationKeys.push_back({0, 0, {0, 1, 0}});
        bake.scene.objects.push_back(o);
        return static_cast<int>(bake.scene.objects.size()) - 1;
    }

    // A rectangle of kCells x kCells cells from corner o along u and v; its
    // front faces u x v.
    void rectangle(int object, int material, Vec3 o, Vec3 u, Vec3 v) {
        SceneFileObject& target = bake.scene.objects[object];
        const int first = static_cast<int>(target.vertices.size());
        for (int j = 0; j <= kCells; ++j) {
            for (int i = 0; i <= kCells; ++i) {
                const float a = static_cast<float>(i) / kCells, b = static_cast<float>(j) / kCells;
                target.vertices.push_back({o.x + u.x * a + v.x * b, o.y + u.y * a + v.y * b,
                                           o.z + u.z * a + v.z * b, 0, 0});
            }
        }
        for (int j = 0; j < kCells; ++j) {
            for (int i = 0; i < kCells; ++i) {
                const int p = first + j * (kCells + 1) + i;
                SceneFileFace f;
                f.materialIndex = material;
                f.a = p;
                f.b = p + 1;
                f.c = p + kCells + 2;
                target.faces.push_back(f);
                f.b = p + kCells + 2;
                f.c = p + kCells + 1;
                target.faces.push_back(f);
            }
        }
    }
};

BakeScene flatRoom() {
    Builder b;
    SceneFileCamera camera;
    camera.name = "cam";
    camera.eyeKeys = {{0, 0, 1500, 1500}, {100, 0, 1500, 1501}};
    camera.targetKeys = {{0, 0, 1000, 0}};
    b.bake.scene.cameras.push_back(camera);
    b.bake.scene.materials = {"plaster", "LIGHT"};
    b.bake.materials = {BakeMaterial{{0.6f, 0.6f, 0.6f}, {}}, BakeMaterial{{0, 0, 0}, {20, 20, 20}}};
    const int room = b.object("room");
    const float h = kSide / 2;
    // Seen from inside: floor up, ceiling down, walls inwards.
    b.rectangle(room, 0, {-h, 0, -h}, {0, 0, kSide}, {kSide, 0, 0});
    b.rectangle(room, 0, {-h, kHeight, -h}, {kSide, 0, 0}, {0, 0, kSide});
    b.rectangle(room, 0, {-h, 0, -h}, {kSide, 0, 0}, {0, kHeight, 0});
    b.rectangle(room, 0, {h, 0, h}, {-kSide, 0, 0}, {0, kHeight, 0});
    b.rectangle(room, 0, {-h, 0, h}, {0, 0, -kSide}, {0, kHeight, 0});
    b.rectangle(room, 0, {h, 0, -h}, {0, 0, kSide}, {0, kHeight, 0});
    const int panel = b.object("panel");
    b.rectangle(panel, 1, {-500, kHeight - 50, -500}, {1000, 0, 0}, {0, 0, 1000});
    return b.bake;
}

// Least squares through the normal equations, Gaussian elimination with
// partial pivoting; terms x^i y^j with i + j <= 4.
std::vector<double> terms(double x, double y) {
    std::vector<double> t;
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; i + j <= 4; ++j) t.push_back(std::pow(x, i) * std::pow(y, j));
    }
    return t;
}

std::vector<double> fit(const std::vector<std::array<double, 3>>& points) {
    const std::size_t n = terms(0, 0).size();
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    for (const auto& p : points) {
        const std::vector<double> t = terms(p[0], p[1]);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) a[i][j] += t[i] * t[j];
            a[i][n] += t[i] * p[2];
        }
    }
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        }
        std::swap(a[c], a[pivot]);
        if (a[c][c] == 0) continue;
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double k = a[r][c] / a[c][c];
            for (std::size_t j = c; j <= n; ++j) a[r][j] -= k * a[c][j];
        }
    }
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = a[i][i] != 0 ? a[i][n] / a[i][i] : 0.0;
    return x;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

struct Residual {
    int points = 0;
    double rms = -1, p99 = -1;  // -1: too few points to fit
};

// The surface whose vertices satisfy `on`, in its own coordinates (metres).
template <typename On, typename Coordinates>
Residual surfaceResidual(const BakeResult& r, On on, Coordinates coordinates) {
    std::vector<std::array<double, 3>> points;
    for (int c = 0; c < r.columns; ++c) {
        const BakedVertex& v = r.vertices[static_cast<std::size_t>(c)];
        if (v.object != 0 || !on(v)) continue;
        const auto [x, y, inside] = coordinates(v.position);
        if (!inside) continue;
        double grey = 0;
        for (int ch = 0; ch < 3; ++ch) grey += r.levels[static_cast<std::size_t>(c) * 3 + ch] / 3.0;
        points.push_back({x, y, grey});
    }
    Residual out;
    out.points = static_cast<int>(points.size());
    // Too few vertices for a fit to leave anything: the surface is drawn by
    // interpolation across a few large triangles, which this does not see.
    if (points.size() < 2 * terms(0, 0).size()) return out;
    const std::vector<double> k = fit(points);
    std::vector<double> residuals;
    double squares = 0;
    for (const auto& p : points) {
        const std::vector<double> t = terms(p[0], p[1]);
        double f = 0;
        for (std::size_t i = 0; i < t.size(); ++i) f += k[i] * t[i];
        residuals.push_back(std::fabs(p[2] - f));
        squares += (p[2] - f) * (p[2] - f);
    }
    out.rms = points.empty() ? 0 : std::sqrt(squares / static_cast<double>(points.size()));
    out.p99 = percentile(residuals, 0.99);
    return out;
}

void FlatRoomResidual(benchmark::State& state) {
    const BakeScene scene = flatRoom();
    BakeOptions options;
    options.name = "flat";
    options.frames = 1;
    BakeResult r;
    for (auto _ : state) r = bakeSceneSet(scene, options);

    const double h = kSide / 2, margin = 200;
    auto within = [&](double a, double low, double high) { return a > low + margin && a < high - margin; };
    const Residual floor = surfaceResidual(
        r, [](const BakedVertex& v) { return v.normal.y > 0.9f; },
        [&](Vec3 p) { return std::tuple{p.x / 1000, p.z / 1000, within(p.x, -h, h) && within(p.z, -h, h)}; });
    // The ceiling but for the part the panel's back hides from the floor.
    const Residual ceiling = surfaceResidual(
        r, [](const BakedVertex& v) { return v.normal.y < -0.9f; },
        [&](Vec3 p) {
            const bool overPanel = std::fabs(p.x) < 800 && std::fabs(p.z) < 800;
            return std::tuple{p.x / 1000, p.z / 1000,
                              within(p.x, -h, h) && within(p.z, -h, h) && !overPanel};
        });
    Residual walls;
    walls.points = 1 << 30;
    for (int w = 0; w < 4; ++w) {
        const Vec3 inward = w == 0 ? Vec3{0, 0, 1} : w == 1 ? Vec3{0, 0, -1} : w == 2 ? Vec3{1, 0, 0} : Vec3{-1, 0, 0};
        const Residual one = surfaceResidual(
            r, [&](const BakedVertex& v) { return v.normal.x * inward.x + v.normal.z * inward.z > 0.9f; },
            [&](Vec3 p) {
                const double across = inward.x != 0 ? p.z : p.x;
                return std::tuple{across / 1000, p.y / 1000,
                                  within(across, -h, h) && within(p.y, 0, kHeight)};
            });
        walls.points = std::min(walls.points, one.points);
        walls.rms = std::max(walls.rms, one.rms);
        walls.p99 = std::max(walls.p99, one.p99);
    }
    std::vector<double> colour;
    for (int c = 0; c < r.columns; ++c) {
        if (r.vertices[static_cast<std::size_t>(c)].object != 0) continue;
        const std::uint8_t* v = &r.levels[static_cast<std::size_t>(c) * 3];
        const double mean = (v[0] + v[1] + v[2]) / 3.0;
        colour.push_back(std::max({std::fabs(v[0] - mean), std::fabs(v[1] - mean), std::fabs(v[2] - mean)}));
    }
    state.counters["floor_points"] = floor.points;
    state.counters["walls_points"] = walls.points;  // the fewest of the four
    state.counters["ceiling_points"] = ceiling.points;
    state.counters["floor_rms"] = floor.rms;
    state.counters["floor_p99"] = floor.p99;
    state.counters["walls_rms"] = walls.rms;
    state.counters["walls_p99"] = walls.p99;
    state.counters["ceiling_rms"] = ceiling.rms;
    state.counters["ceiling_p99"] = ceiling.p99;
    state.counters["colour_p99"] = percentile(colour, 0.99);
    state.counters["vertices"] = r.columns;
}

BENCHMARK(FlatRoomResidual)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

/*
 * Samples glTF animation at arbitrary times and picks the times and keys with which a track can
 * follow it. keyCandidates gives ascending times that stay distinct as floats. The key functions
 * work on places in an ascending list of checks, where even places can be keys and odd ones lie
 * between them. initialKeys picks a sparse start, refine adds keys where errors were requested,
 * splittable tells whether there is room for another, and trackWindow cuts out the keys around a
 * stretch.
 */
#include "gltf/animation_keys.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

namespace zo3 {

// Flat at both ends, so a blend starts and stops without a jerk; 0.25 gives 0.0625 * 2.5 =
// 0.15625. Values outside 0 to 1 are clamped, which callers rely on for times past the blend.
double smoothStep(double s) {
    s = std::clamp(s, 0.0, 1.0);
    return s * s * (3 - 2 * s);
}

// Needs at least one key and ascending times. Before the first key and after the last the end
// value holds. The second argument of at() picks the part of a key: 0 the incoming tangent, 1 the
// value, 2 the outgoing tangent.
std::vector<double> Sampler::sample(double t) const {
    const std::size_t c = static_cast<std::size_t>(components);
    std::vector<double> out(c);
    const std::size_t n = times.size();
    if (t <= times.front() || n == 1) {
        std::copy_n(at(0, 1), c, out.begin());
        return out;
    }
    if (t >= times.back()) {
        std::copy_n(at(n - 1, 1), c, out.begin());
        return out;
    }
    // The last key at or before t. The two returns above keep k + 1 in range, and with upper_bound
    // the next key is strictly later, so dt is never zero.
    const std::size_t k = static_cast<std::size_t>(
                              std::upper_bound(times.begin(), times.end(), t) - times.begin()) -
                          1;
    const double dt = times[k + 1] - times[k];
    const double s = (t - times[k]) / dt;
    const double* a = at(k, 1);
    const double* b = at(k + 1, 1);
    switch (interpolation) {
        case Interpolation::Step: {
            // The show cannot jump: a step becomes a straight move over
            // the last kStepSeconds before its key.
            const double r = (t - (times[k + 1] - kStepSeconds)) / kStepSeconds;
            // Before the ramp begins the old value holds; a gap no longer than the ramp holds it
            // right up to the next key.
            if (r <= 0 || dt <= kStepSeconds) {
                std::copy_n(a, c, out.begin());
                return out;
            }
            const double ramp = smoothStep(r);
            for (std::size_t i = 0; i < c; ++i) out[i] = (1 - ramp) * a[i] + ramp * b[i];
            if (!rotation) return out;
            // q and -q are the same rotation. A negative dot product means b lies on the far side,
            // so it is negated to blend the short way round; the result is normalised below.
            if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] < 0) {
                for (std::size_t i = 0; i < c; ++i) out[i] = (1 - ramp) * a[i] - ramp * b[i];
            }
            break;
        }
        case Interpolation::Cubic: {
            const double s2 = s * s, s3 = s2 * s;
            const double* outTangent = at(k, 2);
            const double* inTangent = at(k + 1, 0);
            for (std::size_t i = 0; i < c; ++i) {
                // Hermite blend of the two values and their tangents. glTF gives tangents per
                // second, so they are multiplied by the gap's length.
                out[i] = (2 * s3 - 3 * s2 + 1) * a[i] + dt * (s3 - 2 * s2 + s) * outTangent[i] +
                         (-2 * s3 + 3 * s2) * b[i] + dt * (s3 - s2) * inTangent[i];
            }
            break;
        }
        case Interpolation::Linear:
            if (rotation) {
                double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
                const double sign = d < 0 ? -1 : 1;
                d = std::fabs(d);
                double k0 = 1 - s, k1 = s;
                // For nearly equal rotations sin(theta) approaches zero, so the plain linear
                // weights stay in place instead of a division by it.
                if (d < 1 - 1e-9) {
                    const double theta = std::acos(d);
                    k0 = std::sin((1 - s) * theta) / std::sin(theta);
                    k1 = std::sin(s * theta) / std::sin(theta);
                }
                for (std::size_t i = 0; i < c; ++i) out[i] = k0 * a[i] + sign * k1 * b[i];
            } else {
                for (std::size_t i = 0; i < c; ++i) out[i] = (1 - s) * a[i] + s * b[i];
            }
            break;
    }
    if (rotation) {
        // The length itself, not its square. A zero quaternion is left as it is.
        const double n2 =
            std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
        if (n2 > 0) {
            for (double& v : out) v /= n2;
        }
    }
    return out;
}

// Past the duration the value glides from the end pose back to the start pose over kWrapSeconds,
// then stays there. The inner calls ask for times within the duration, so the recursion goes one
// level deep.
Vec3d sampledTranslation(const Sampler& sampler, double t, double duration) {
    if (t > duration && duration > 0) {
        const double s = smoothStep((t - duration) / kWrapSeconds);
        return plus(times(sampledTranslation(sampler, duration, duration), 1 - s),
                    times(sampledTranslation(sampler, 0, duration), s));
    }
    const std::vector<double> v = sampler.sample(t);
    return {v[0], v[1], v[2]};
}

Quatd sampledRotation(const Sampler& sampler, double t, double duration) {
    if (t > duration && duration > 0) {
        const double s = smoothStep((t - duration) / kWrapSeconds);
        return slerp(sampledRotation(sampler, duration, duration),
                     sampledRotation(sampler, 0, duration), s);
    }
    const std::vector<double> v = sampler.sample(t);
    // glTF stores x, y, z, w, while Quatd is filled with the scalar first.
    return normalized(Quatd{v[3], v[0], v[1], v[2]});
}

// Merges frames, an even grid, sampler keys and extra times near corners, then sorts and thins
// them. `frames` must be ascending, since the thinning walks it with a single cursor. An animation
// that isn't closed runs on for the glide back to its start.
std::vector<double> keyCandidates(const std::vector<double>& frames, double duration, bool closed,
                                  const std::vector<const Sampler*>& samplers, double timeScale,
                                  double cameraTimeScale) {
    const double end = closed ? duration : duration + kWrapSeconds;
    std::vector<double> times(frames);
    for (int k = 1; k / kKeyGridRate < duration; ++k) times.push_back(k / kKeyGridRate);
    std::vector<double> corners;
    auto around = [&](double corner, bool before, bool after) {
        // Eight distances, halving from 1/240 s to 1/30720 s, so candidates crowd towards the
        // corner.
        for (double d = 1 / 240.0; d > 1 / 32000.0; d /= 2) {
            if (before) times.push_back(corner - d);
            if (after) times.push_back(corner + d);
        }
    };
    // A move the glTF makes at once is followed closely throughout.
    auto across = [&](double from, double span, int parts) {
        for (int i = 1; i < parts; ++i) times.push_back(from + span * i / parts);
    };
    for (const Sampler* s : samplers) {
        // Only samplers with at most a quarter as many keys as there are frames get crowded
        // corners; denser ones add just their key times, unless they are stepped.
        const bool few = s->times.size() * 4 <= frames.size();
        for (double t : s->times) {
            times.push_back(t);
            if (s->interpolation == Interpolation::Step) {
                times.push_back(t - kStepSeconds);
                across(t - kStepSeconds, kStepSeconds, 32);
                around(t - kStepSeconds, true, true);
                around(t, true, true);
            } else if (few) {
                around(t, true, true);
            }
        }
    }
    if (!closed) {
        around(0, false, true);
        around(duration, true, true);
        across(duration, kWrapSeconds, 128);
        around(end, true, false);
    }
    times.push_back(end);
    std::sort(times.begin(), times.end());
    // Each kept time must stay a distinct key time, as floats, at both
    // time scales; the 60 Hz frames are known to be.
    std::vector<double> kept;
    std::size_t nextFrame = 0;
    auto scaled = [](double t, double scale) { return static_cast<float>(t * scale); };
    for (double t : times) {
        // Drops what the corner helpers put outside the range, such as the ramp start of a step at
        // time 0.
        if (t < 0 || t > end) continue;
        while (nextFrame < frames.size() && frames[nextFrame] < t) ++nextFrame;
        const bool frame = nextFrame < frames.size() && frames[nextFrame] == t;
        if (!kept.empty() && t == kept.back()) continue;
        // Frames and the end are kept without this test, so any other time must fit strictly
        // between the last kept time and the next frame, or the end, after rounding. Near 5000,
        // neighbouring floats are about 0.0005 apart, so closer times could become one key time.
        if (!frame && t != end && !kept.empty()) {
            bool distinct = true;
            for (double scale : {timeScale, cameraTimeScale}) {
                const float time = scaled(t, scale);
                const double next = nextFrame < frames.size() ? frames[nextFrame] : end;
                distinct = distinct && time > scaled(kept.back(), scale) &&
                           time < scaled(next, scale);
            }
            if (!distinct) continue;
        }
        kept.push_back(t);
    }
    return kept;
}

// Returns ascending places in `checks`, without duplicates. The list needs an odd number of
// entries, so that its last place is even and can be a key. A null sampler adds no keys of its
// own.
std::vector<int> initialKeys(const std::vector<double>& checks, const Sampler* sampler,
                             bool closed, double duration, int frames) {
    std::set<int> keys = {0, static_cast<int>(checks.size()) - 1};
    // The key candidate (an even place) nearest to t.
    auto nearest = [&](double t) {
        const auto at = std::lower_bound(checks.begin(), checks.end(), t);
        std::size_t k = static_cast<std::size_t>(at - checks.begin());
        if (k == checks.size() ||
            (k > 0 && t - checks[k - 1] < checks[k] - t)) {
            --k;
        }
        // Moves an odd place to the even neighbour on t's side. With checks at 0, 1, 2, 3, 4 and t
        // = 2.8, place 3 is nearest and becomes 2.
        if (k % 2 == 1) k = t < checks[k] ? k - 1 : k + 1;
        return static_cast<int>(k);
    };
    // The end of an animation that does not close is a corner.
    if (!closed) keys.insert(nearest(duration));
    if (sampler != nullptr &&
        sampler->times.size() * 4 <= static_cast<std::size_t>(frames)) {
        for (double t : sampler->times) {
            keys.insert(nearest(t));
            if (sampler->interpolation == Interpolation::Step) {
                // The start of the ramp that sample() makes of a step is a corner as well.
                keys.insert(nearest(t - kStepSeconds));
            }
        }
    }
    return {keys.begin(), keys.end()};
}

// Takes pairs of a check place and its error, and adds at most one key per gap between keys, or
// every free candidate with everyFrame. The requests are used up either way; true means that at
// least one key was added.
bool refine(std::vector<int>& keys, Requests& requests, bool everyFrame) {
    if (requests.frames.empty()) return false;
    std::sort(requests.frames.begin(), requests.frames.end());
    std::vector<int> added;
    std::size_t segment = 0;
    std::size_t r = 0;
    while (r < requests.frames.size()) {
        const int frame = requests.frames[r].first;
        while (segment + 1 < keys.size() && keys[segment + 1] <= frame) ++segment;
        // A request on an existing key, or past the last one, can't be helped by a new key.
        if (segment + 1 >= keys.size() || keys[segment] == frame) {
            ++r;
            continue;
        }
        const int a = keys[segment], b = keys[segment + 1];
        int worst = frame;
        double worstError = -1;
        for (; r < requests.frames.size() && requests.frames[r].first < b; ++r) {
            if (requests.frames[r].second > worstError) {
                worstError = requests.frames[r].second;
                worst = requests.frames[r].first;
            }
        }
        // Keys lie on candidates (even places); checks lie between them too.
        const int ca = a / 2, cb = b / 2;
        // Neighbouring candidates have no free one between them; the requests of this gap have
        // already been passed over.
        if (cb - ca < 2) continue;
        if (everyFrame) {
            for (int c = ca + 1; c < cb; ++c) added.push_back(2 * c);
            continue;
        }
        const int quarter = (cb - ca) / 4;
        // The key goes near the worst check but at least a quarter of the gap from either end, so
        // both parts shrink noticeably. Between keys 0 and 40 the candidates run from 0 to 20; a
        // worst check of 3 gives 2, which is raised to 5, so the new key is 10.
        const int c = std::clamp((worst + 1) / 2, ca + std::max(1, quarter),
                                 cb - std::max(1, quarter));
        added.push_back(2 * c);
    }
    requests.frames.clear();
    if (added.empty()) return false;
    std::vector<int> merged;
    merged.reserve(keys.size() + added.size());
    // Gaps are visited in order, so `added` is already ascending, as the merge requires.
    std::merge(keys.begin(), keys.end(), added.begin(), added.end(),
               std::back_inserter(merged));
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    keys = std::move(merged);
    return true;
}

// Tells whether refine could still add a key in the gap holding this check. Keys 4 and 6 leave no
// room, while 4 and 8 leave place 6. Checks before the first key, or at or past the last, give
// false.
bool splittable(const std::vector<int>& keys, std::size_t check) {
    if (keys.size() < 2) return false;
    const auto after = std::upper_bound(keys.begin(), keys.end(), static_cast<int>(check));
    if (after == keys.begin() || after == keys.end()) return false;
    return *after / 2 - *(after - 1) / 2 >= 2;
}

// `keys` holds the check place of each key in `full`, index for index. The window reaches one key
// beyond those enclosing from and to, and keeps the track's first and last keys. With keys at 0,
// 10, up to 60 and the stretch 32 to 38, it takes 20 to 50, plus 0 and 60.
Track trackWindow(const Track& full, const std::vector<int>& keys, int from, int to) {
    const int n = full.keyCount;
    if (n < 4) return full;
    int low = static_cast<int>(std::upper_bound(keys.begin(), keys.end(), from) -
                               keys.begin()) -
              2;
    int high =
        static_cast<int>(std::lower_bound(keys.begin(), keys.end(), to) - keys.begin()) +
        1;
    low = std::max(low, 0);
    high = std::min(high, n - 1);
    Track window;
    window.cyclic = full.cyclic;
    window.repeat = full.repeat;
    // Added only when the range doesn't already begin with it, so that no key appears twice; the
    // last key is treated alike.
    if (low > 0) window.keys.push_back(full.keys[0]);
    window.keys.insert(window.keys.end(), full.keys.begin() + low,
                       full.keys.begin() + high + 1);
    if (high < n - 1) window.keys.push_back(full.keys[static_cast<std::size_t>(n - 1)]);
    window.keyCount = static_cast<int>(window.keys.size());
    return window;
}

}  // namespace zo3

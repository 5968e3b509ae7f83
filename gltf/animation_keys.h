// The animation's samplers and the placement of its keys: where keys may
// lie (the key grid, the glTF's own key times and closer around corners),
// where the cycle wraps back to its start, and how a straying track gets
// more keys. The importer (gltf/gltf_import.cpp) checks the show's tracks
// against the glTF at these times and asks for keys where they stray.
#pragma once

#include "mesh/vec_double.h"
#include "scene/track.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace zo3 {

// A STEP key's jump, which the show's splines cannot make, takes this long.
inline constexpr double kStepSeconds = 1.0 / 960;
// Keys may lie on this grid (and at the glTF's own key times); the pose is
// checked there and halfway between.
inline constexpr double kKeyGridRate = 120.0;
// An animation that does not end where it starts goes back to its start pose
// over this time, as a looping player holds its last frame for one frame.
inline constexpr double kWrapSeconds = 1.0 / 60;
// Passes of key placement that add a key in the middle part of every straying
// segment; beyond them every frame of a straying segment becomes a key.
inline constexpr int kHalvingPasses = 48;

// Eases in and out (3s² - 2s³ on [0, 1]), so that a move the glTF makes at
// once starts and ends at rest, which splines can follow.
double smoothStep(double s);

enum class Interpolation { Linear, Step, Cubic };

// One glTF animation sampler, its keys read.
struct Sampler {
    std::vector<double> times;
    std::vector<double> values;  // per key: components (cubic: in-tangent, value, out-tangent)
    int components = 3;
    Interpolation interpolation = Interpolation::Linear;
    bool rotation = false;

    const double* at(std::size_t key, int part) const {
        const std::size_t c = static_cast<std::size_t>(components);
        return interpolation == Interpolation::Cubic
                   ? &values[(3 * key + static_cast<std::size_t>(part)) * c]
                   : &values[key * c];
    }

    // The value at glTF time t, held before the first key and after the last.
    std::vector<double> sample(double t) const;
};

// A translation or rotation sampler's value at glTF time t of an animation
// `duration` long; past the end of an animation that does not close, the
// move back to its value at 0 over kWrapSeconds.
Vec3d sampledTranslation(const Sampler& sampler, double t, double duration);
Quatd sampledRotation(const Sampler& sampler, double t, double duration);

// The times keys may lie on, from the 60 Hz `frames`: the key grid, the
// glTF's own key times of `samplers`, and ever closer times around the
// corners of the motion (hand-set linear and step keys, the end and the move
// back to the start when not `closed`), where the spline needs keys close
// together to turn sharply. Each is a distinct key time, as floats, at both
// time scales.
std::vector<double> keyCandidates(const std::vector<double>& frames, double duration, bool closed,
                                  const std::vector<const Sampler*>& samplers, double timeScale,
                                  double cameraTimeScale);

// Initial keys as places in `checks` (key candidates at even places, the
// checks between them at odd ones): the ends, the end of an animation that
// does not close, and the candidates nearest the sampler's own keys when
// those are few against the `frames` (hand-set keys, whose corners the
// spline needs); densely sampled exports start from the ends alone.
std::vector<int> initialKeys(const std::vector<double>& checks, const Sampler* sampler,
                             bool closed, double duration, int frames);

// Checks at which a track strays, and how far.
struct Requests {
    std::vector<std::pair<int, double>> frames;  // check place, how much it strays
};

// A track gets keys where the spline strays: in each straying segment one
// key at the candidate nearest its worst check, kept within the segment's
// middle half so that segments shrink geometrically; with `everyFrame`
// every candidate of a straying segment becomes a key. Returns whether keys
// were added; the requests are used up.
bool refine(std::vector<int>& keys, Requests& requests, bool everyFrame);

// Whether a key can still be added to the track's segment around a check:
// a track that cannot take one there is not blamed for it.
bool splittable(const std::vector<int>& keys, std::size_t check);

// The prepared track cut down to its first and last key and the keys around
// checks [from, to): the show evaluates a time from the two keys of its
// segment and the first and last key times alone, so for those checks the
// cut track gives the very same values, and the walk to the segment stays
// short. `keys` are the places of the track's keys; a key after them closes
// the cycle.
Track trackWindow(const Track& full, const std::vector<int>& keys, int from, int to);

}  // namespace zo3

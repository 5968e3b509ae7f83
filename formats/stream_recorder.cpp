/*
 * Records the refinement and decision streams of a scene by running SubdivisionWalk over it and
 * answering each byte the walk asks for. RecordingSource passes the requests to a Pass, which
 * derives the bytes from the policy, from the records marked so far and from the Memory of earlier
 * passes. A split can spread to a neighbour that the walk has already ended whole, so
 * recordStreams starts again with fresh meshes until no such patch remains. describeMarked then
 * checks the table and gives each record its position and smoothed normal, in table order.
 */
#include "formats/stream_recorder.h"

#include "mesh/byte_source.h"
#include "mesh/subdivision.h"
#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace zo3 {

namespace {

// Passes are repeated until no split patch is left unwalked; each pass only
// adds splits, so this bound is never reached by a policy of bounded depth.
constexpr int kMaxPasses = 256;

// In the refinement stream, the sample code is sent where a record still has to be marked, the
// continue code where a patch has a midpoint that is already marked, and the end code where a
// corner is already marked or a patch stays whole.
constexpr std::uint8_t kSampleCode = 10;
constexpr std::uint8_t kContinueCode = 1;
constexpr std::uint8_t kEndCode = 0;

// Names the same patch in every pass: object, face in mesh order, depth and
// the child slots taken down from the face (one bit per level; trees are at
// most SubdivisionWalk::kMaxPatchDepth deep). A patch's geometry and slot
// order follow from the codes of its ancestors, which are remembered too.
struct PatchKey {
    std::uint64_t path[2] = {0, 0};
    std::uint32_t face = 0;
    std::uint32_t object = 0;
    // Needed besides the path because slot 0 sets no bit: slot 1, and slot 1 followed by slot 0,
    // both leave path[0] at 1 and differ only in depth.
    std::uint32_t depth = 0;

    bool operator==(const PatchKey&) const = default;
};
// Two 64-bit words hold one bit for each of at most 128 levels.
static_assert(SubdivisionWalk::kMaxPatchDepth <= 128);

struct PatchKeyHash {
    std::size_t operator()(const PatchKey& k) const {
        std::uint64_t h = k.path[0] * 0x9E3779B97F4A7C15ull;
        h ^= (k.path[1] + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        h ^= ((static_cast<std::uint64_t>(k.face) << 32) | (k.object << 8) | k.depth) *
             0x165667B19E3779F9ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// What is remembered about patches across passes.
struct Memory {
    // The policy's split code for each patch, asked once, so that a patch is divided the same way
    // in every pass and keys keep their meaning.
    std::unordered_map<PatchKey, std::int8_t, PatchKeyHash> codes;
    std::unordered_map<PatchKey, SplitAnswer, PatchKeyHash> answers;
    // Patches found split at the end of an earlier pass; these are split again whatever the policy
    // answers.
    std::unordered_set<PatchKey, PatchKeyHash> splitBefore;
};

// Holds the state of one walk over all meshes and appends each byte it hands out to the recording.
// Mesh and record pointers are new in each pass, so only Memory, which is keyed by PatchKey,
// outlives it. addMesh must have been called for a mesh before the walk reaches it, since keyOf
// looks the mesh up with at(), which throws if it is absent.
class Pass {
public:
    Pass(Memory& memory, SubdivisionPolicy& policy, StreamRecording& out)
        : memory_(memory), policy_(policy), out_(out) {}

    void addMesh(const LitMesh* mesh, int object) { objectOf_[mesh] = object; }

    PatchKey keyOf(const Patch& p) const {
        PatchKey key;
        key.depth = p.depth;
        for (const Patch* q = &p; q->parent; q = q->parent) {
            if (q == q->parent->children[1]) {
                const unsigned level = q->parent->depth;
                key.path[level / 64] |= std::uint64_t{1} << (level % 64);
            }
        }
        const MeshFace& face = *p.face;
        // The index comes from the face's address, so the mesh's face vector must not reallocate
        // during a pass.
        key.face = static_cast<std::uint32_t>(&face - face.mesh->faces.data());
        key.object = static_cast<std::uint32_t>(objectOf_.at(face.mesh));
        return key;
    }

    std::uint8_t refinementByte(const StreamRequest& request) {
        // Has to come first: the answers below depend on records the walk marked since the last
        // request.
        syncMarked();
        std::uint8_t byte = kEndCode;
        Patch& p = *request.patch;
        switch (request.use) {
            case StreamUse::CornerCode: {
                const LitVertex* record = static_cast<MeshFace&>(p).cornerColours[request.corner];
                byte = marked_.count(record) ? kEndCode : kSampleCode;
                break;
            }
            case StreamUse::PatchCode:
                // A midpoint means the patch is split already, so the policy is not asked and the
                // only question is whether that record still needs its sample.
                if (p.midpoint) {
                    byte = marked_.count(p.midpoint) ? kContinueCode : kSampleCode;
                } else if (memory_.splitBefore.count(keyOf(p)) || answer(p).split) {
                    byte = kSampleCode;
                } else {
                    byte = kEndCode;
                    // Remembered because a neighbour may still split this patch after its end code
                    // has been recorded.
                    endedWhole_.push_back(&p);
                }
                break;
            case StreamUse::Level:
                byte = answer(p).level;
                break;
            case StreamUse::SplitCode:
                break;
        }
        out_.refinement.push_back(byte);
        return byte;
    }

    std::uint8_t decisionByte(const StreamRequest& request) {
        const PatchKey key = keyOf(*request.patch);
        auto found = memory_.codes.find(key);
        if (found == memory_.codes.end()) {
            found = memory_.codes.emplace(key, policy_.splitCode(*request.patch)).first;
        }
        // A negative code is stored as its two's complement byte, so -1 becomes 255.
        const auto byte = static_cast<std::uint8_t>(found->second);
        out_.decisions.push_back(byte);
        return byte;
    }

    // True when a patch the walk ended whole was split afterwards, through a
    // neighbour: its children were never walked and the next pass must split
    // it in its own walk.
    bool leftSplitsUnwalked() const {
        return std::any_of(endedWhole_.begin(), endedWhole_.end(),
                           [](const Patch* p) { return p->isSplit(); });
    }

private:
    const SplitAnswer& answer(const Patch& p) {
        const PatchKey key = keyOf(p);
        auto found = memory_.answers.find(key);
        if (found == memory_.answers.end()) found = memory_.answers.emplace(key, policy_.split(p)).first;
        return found->second;
    }

    // The walk appends to the table right after reading a sample code.
    void syncMarked() {
        // Only entries added since the last call are inserted. This relies on the table growing at
        // its end alone during a pass; recordStreams clears it before each new Pass.
        for (; synced_ < out_.table.size(); ++synced_) marked_.insert(out_.table[synced_]);
    }

    Memory& memory_;
    SubdivisionPolicy& policy_;
    StreamRecording& out_;
    std::unordered_map<const LitMesh*, int> objectOf_;
    std::unordered_set<const LitVertex*> marked_;
    std::size_t synced_ = 0;
    std::vector<const Patch*> endedWhole_;
};

// Presents one of a Pass's two streams to the walk. It always returns a byte, so the walk never
// meets the end of a stream while recording.
class RecordingSource final : public ByteSource {
public:
    RecordingSource(Pass& pass, bool decisions) : pass_(pass), decisions_(decisions) {}
    std::optional<std::uint8_t> next(const StreamRequest& request) override {
        return decisions_ ? pass_.decisionByte(request) : pass_.refinementByte(request);
    }

private:
    Pass& pass_;
    bool decisions_;
};

// Visits split patches parent first and skips the unsplit leaves.
template <typename Visit>
void forEachSplitPatch(Patch& p, Visit&& visit) {
    if (!p.isSplit()) return;
    visit(p);
    forEachSplitPatch(*p.children[0], visit);
    forEachSplitPatch(*p.children[1], visit);
}

struct RecordUse {
    int object = 0;
    bool corner = false;
    Vec3 position;
    Vec2 at;  // in the first face's frame
    std::vector<const MeshFace*> faces;
};

// Positions and served faces of every record that drawing can reach, and a
// check that the table holds each of them exactly once.
bool describeMarked(StreamRecording& out, std::string& error) {
    std::unordered_map<const LitVertex*, RecordUse> uses;
    auto use = [&](const LitVertex* record, int object, bool corner, Vec3 position, Vec2 at,
                   const MeshFace* face) {
        auto [it, added] = uses.try_emplace(record);
        // The first use fixes the position and the place in that face's frame; later uses only add
        // faces. That keeps at valid for faces.front().
        if (added) it->second = RecordUse{object, corner, position, at, {}};
        auto& faces = it->second.faces;
        // Two patches of one face can share a midpoint, so the face may already be listed.
        if (std::find(faces.begin(), faces.end(), face) == faces.end()) faces.push_back(face);
    };
    for (std::size_t object = 0; object < out.meshes.size(); ++object) {
        for (MeshFace& face : out.meshes[object]->faces) {
            const Vec2 corners[3] = {face.origin, plus(face.origin, face.edgeA),
                                     plus(face.origin, face.edgeB)};
            for (int c = 0; c < 3; ++c) {
                use(face.cornerColours[c], static_cast<int>(object), true,
                    face.corners[c]->position, corners[c], &face);
            }
            forEachSplitPatch(face, [&](Patch& p) {
                // The midpoint's place in the face's frame is read from the first child, as the
                // far end of its edgeB.
                const Patch& first = *p.firstChild();
                const Vec2 at = plus(first.origin, first.edgeB);
                use(p.midpoint, static_cast<int>(object), false, facePoint(face, at), at, &face);
            });
        }
    }
    std::unordered_set<const LitVertex*> seen;
    for (const LitVertex* record : out.table) {
        // Every table entry must be new and reachable. With that established, equal sizes below
        // prove that the table and the reachable records are the same set.
        if (!seen.insert(record).second || !uses.count(record)) {
            error = "the recording marks a record twice or one that drawing cannot reach";
            return false;
        }
    }
    if (seen.size() != uses.size()) {
        error = "the recording leaves records unmarked";
        return false;
    }
    const ShadingNormals shading(out.meshes);
    out.marked.clear();
    out.marked.reserve(out.table.size());
    // Table order is kept, because a record's index in marked is its column in the light image.
    for (const LitVertex* record : out.table) {
        const RecordUse& u = uses.at(record);
        MarkedRecord m;
        m.vertex = record;
        m.object = u.object;
        m.corner = u.corner;
        m.position = u.position;
        m.level = record->level;
        for (const MeshFace* face : u.faces) m.faceNormals.push_back(face->normal);
        m.normal = shading.at(*u.faces.front(), u.at);
        out.marked.push_back(std::move(m));
    }
    return true;
}

}  // namespace

ShadingNormals::ShadingNormals(const std::vector<std::unique_ptr<LitMesh>>& meshes) {
    for (const auto& mesh : meshes) {
        for (const MeshFace& face : mesh->faces) {
            // A face weighs as much as its area: a wall's corner shared with
            // a narrow bevel keeps about the wall's normal.
            const Vec3 weighted = cross(face.edge1, face.edge2);
            for (const LitVertex* record : face.cornerColours) {
                // Faces that share a record add to one sum, which is what smooths across them. A
                // wall with cross product (20,0,0) and a bevel with (0,2,0) give about (0.995,
                // 0.0995, 0).
                Vec3& sum = normals_[record];
                sum = plus(sum, weighted);
            }
        }
    }
    // Sums that cancel out stay zero: their faces fall back to their own.
    for (auto& [record, n] : normals_) {
        if (length(n) > 0) n = normalized(n);
    }
}

Vec3 ShadingNormals::corner(const MeshFace& face, int c) const {
    auto found = normals_.find(face.cornerColours[c]);
    if (found == normals_.end() || !(length(found->second) > 0)) return face.normal;
    return found->second;
}

Vec3 ShadingNormals::at(const MeshFace& face, Vec2 p) const {
    // p = origin + s edgeA + t edgeB: corner 1 weighs s, corner 2 t.
    const Vec2 d = minus(p, face.origin);
    const float det = face.edgeA.u * face.edgeB.v - face.edgeA.v * face.edgeB.u;
    // Parallel or zero edges leave no solution for s and t, so the face's flat normal is used.
    if (!(std::fabs(det) > 0)) return face.normal;
    // Cramer's rule for p in the edge frame. With edgeA (4,0), edgeB (0,2) and p at (2,1) from the
    // origin, det is 8 and s and t are both 0.5, so corner 0 weighs nothing.
    const float s = (d.u * face.edgeB.v - d.v * face.edgeB.u) / det;
    const float t = (face.edgeA.u * d.v - face.edgeA.v * d.u) / det;
    const Vec3 n = plus(plus(times(corner(face, 0), 1 - s - t), times(corner(face, 1), s)),
                        times(corner(face, 2), t));
    return length(n) > 0 ? normalized(n) : face.normal;
}

SplitAnswer LongestSidePolicy::split(const Patch& patch) {
    // The third side is the difference of the two edges. Edges (3,0) and (0,4) give squares 9, 16
    // and 25, so the longest side is 5.
    const float longest = std::max({squaredLength(patch.edgeA), squaredLength(patch.edgeB),
                                    squaredLength(minus(patch.edgeA, patch.edgeB))});
    // A side of exactly maxSide_ stays whole. The level is the patch's depth, capped to fit a
    // byte.
    return SplitAnswer{std::sqrt(longest) > maxSide_,
                       static_cast<std::uint8_t>(std::min<int>(patch.depth, 255))};
}

bool recordStreams(const Scene& scene, SubdivisionPolicy& policy, StreamRecording& out,
                   std::string& error) {
    Memory memory;
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
        // Each pass records from scratch; only memory carries over.
        out.refinement.clear();
        out.decisions.clear();
        out.table.clear();
        out.meshes.clear();
        out.passes = pass;
        Pass state(memory, policy, out);
        for (std::size_t o = 0; o < scene.objects.size(); ++o) {
            out.meshes.push_back(buildLitMesh(scene, scene.objects[o]));
            state.addMesh(out.meshes.back().get(), static_cast<int>(o));
        }
        RecordingSource refinement(state, false);
        RecordingSource decisions(state, true);
        SubdivisionWalk walk(refinement, decisions, out.table,
                             std::numeric_limits<std::size_t>::max());
        // One walk serves all meshes in object order, so the streams and the table run on across
        // objects.
        for (auto& mesh : out.meshes) {
            if (!walk.refineMesh(*mesh)) {
                error = walk.error();
                return false;
            }
        }
        if (!state.leftSplitsUnwalked()) {
            return describeMarked(out, error);
        }
        // A patch that ended whole but was split by a neighbour is stored here with all other
        // split patches. In the next pass its patch code is no longer the end code, so the walk
        // enters it and records its children.
        for (std::size_t o = 0; o < out.meshes.size(); ++o) {
            for (MeshFace& face : out.meshes[o]->faces) {
                forEachSplitPatch(face, [&](Patch& p) { memory.splitBefore.insert(state.keyOf(p)); });
            }
        }
    }
    error = "the recording does not settle after " + std::to_string(kMaxPasses) + " passes";
    return false;
}

}  // namespace zo3

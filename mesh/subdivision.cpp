/*
 * Grows patch trees from a refinement stream, splitting patches on demand and carrying each split
 * to the neighbour across the split side, so that both use one midpoint record. refineFace starts
 * refinePatch, which goes down the children, while splitPatch, findNeighbour and descendToEdge
 * call one another to spread a split. A decision byte is read when a patch is first asked for its
 * split corner, so the order of calls settles which byte belongs to which patch. Faults are thrown
 * inside the walk, and refineFace turns them into a stored state.
 */
#include "mesh/subdivision.h"

namespace zo3 {

namespace {

// The geometric rule's tie factor on squared side lengths.
constexpr double kSideTie = 1.039618;

bool isSampleCode(std::uint8_t code) { return code >= 10 && code <= 18; }

// Counts nested walk calls and stops the walk before the stack runs out.
class NestingGuard {
public:
    explicit NestingGuard(int& nesting) : nesting_(nesting) {
        if (++nesting_ > SubdivisionWalk::kMaxNesting) {
            throw SubdivisionError(SubdivisionFault::NestedTooDeeply,
                                   "split propagation nests deeper than " +
                                       std::to_string(SubdivisionWalk::kMaxNesting) + " calls");
        }
    }
    ~NestingGuard() { --nesting_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    int& nesting_;
};

}  // namespace

SubdivisionWalk::SubdivisionWalk(ByteSource& refinement, ByteSource& decisions,
                                 std::vector<LitVertex*>& table, std::size_t columnLimit)
    : refinement_(refinement), decisions_(decisions), table_(table), columnLimit_(columnLimit) {}

std::uint8_t SubdivisionWalk::readRefinement(const StreamRequest& request) {
    const std::optional<std::uint8_t> byte = refinement_.next(request);
    if (!byte) {
        throw SubdivisionError(SubdivisionFault::RefinementEnded,
                               "the refinement stream ends after " +
                                   std::to_string(refinementRead_) +
                                   " bytes, before the walk does");
    }
    ++refinementRead_;
    return *byte;
}

// The limit covers the table's whole size, including records it held before the walk. With a limit
// of 2, the third record throws and the table keeps two.
void SubdivisionWalk::mark(LitVertex* record) {
    if (table_.size() >= columnLimit_) {
        throw SubdivisionError(SubdivisionFault::TooManyMarked,
                               "the refinement stream marks more records than the light image has "
                               "columns (" +
                                   std::to_string(columnLimit_) + ")");
    }
    table_.push_back(record);
}

bool SubdivisionWalk::refineFace(MeshFace& face) {
    // A fault is permanent for this walk: later faces are refused without reading a byte.
    if (fault_ != SubdivisionFault::None) return false;
    try {
        for (int i = 0; i < 3; ++i) {
            const std::uint8_t code = readRefinement({StreamUse::CornerCode, &face, i});
            if (isSampleCode(code)) mark(face.cornerColours[i]);
        }
        refinePatch(face);
        return true;
    } catch (const SubdivisionError& e) {
        fault_ = e.fault;
        error_ = e.what();
        // A guard whose constructor throws never runs its destructor, so the count would stay one
        // too high.
        nesting_ = 0;
        return false;
    }
}

bool SubdivisionWalk::refineMesh(LitMesh& mesh) {
    for (MeshFace& face : mesh.faces) {
        if (!refineFace(face)) return false;
    }
    return true;
}

// Visits patches parent first. Code 0 ends the visit even if children exist, 10 to 18 marks the
// midpoint and reads its level, and other codes only pass on to children that are already there.
void SubdivisionWalk::refinePatch(Patch& p) {
    NestingGuard guard(nesting_);
    const std::uint8_t code = readRefinement({StreamUse::PatchCode, &p, 0});
    if (code == 0) return;
    if (isSampleCode(code)) {
        // A neighbour's split may have given this patch its midpoint earlier; that shared record
        // is then marked without a new split.
        if (!p.midpoint) splitPatch(p, nullptr);
        mark(p.midpoint);
        // When both patches sharing the record carry a sample code, the level read later stands.
        p.midpoint->level = readRefinement({StreamUse::Level, &p, 0});
    }
    if (p.children[0]) refinePatch(*p.children[0]);
    if (p.children[1]) refinePatch(*p.children[1]);
}

int SubdivisionWalk::chooseSplitCorner(Patch& p) {
    if (!p.decided) {
        const std::optional<std::uint8_t> byte = decisions_.next({StreamUse::SplitCode, &p, 0});
        if (!byte) {
            throw SubdivisionError(SubdivisionFault::DecisionsEnded,
                                   "the decision stream ends after " +
                                       std::to_string(decisionRead_) +
                                       " bytes, before the walk does");
        }
        ++decisionRead_;
        // Bytes from 128 up become negative and leave the choice to the side lengths below.
        p.splitCode = static_cast<std::int8_t>(*byte);
        p.decided = true;
    }
    if (p.splitCode >= 0) return p.splitCode % 3;
    // No code given: split the longest side; near-ties favour side 2, then side 0.
    const float a = squaredLength(p.edgeA);
    const float b = squaredLength(p.edgeB);
    const float d = squaredLength(minus(p.edgeA, p.edgeB));
    // For squared lengths of edgeA, edgeB and the side joining their ends, 1, 1 and 2 give corner
    // 0, which splits the joining side; 1, 1 and 1 give corner 1, which splits edgeB.
    if (a > kSideTie * b) return kSideTie * a >= d ? 2 : 0;
    return kSideTie * b >= d ? 1 : 0;
}

// Moves the origin to corner k and keeps the winding, so the side to split always lies opposite
// the origin. For origin (0,0), edgeA (1,0) and edgeB (0,1), k = 1 gives origin (1,0), a (-1,1)
// and b (-1,0).
SplitFrame splitFrame(const Patch& p, int k) {
    switch (k) {
        case 0:
            return {p.origin, p.edgeA, p.edgeB};
        case 1:
            return {plus(p.origin, p.edgeA), minus(p.edgeB, p.edgeA), negated(p.edgeA)};
        default:
            return {plus(p.origin, p.edgeB), negated(p.edgeB), minus(p.edgeA, p.edgeB)};
    }
}

void SubdivisionWalk::splitPatch(Patch& p, LitVertex* shared) {
    NestingGuard guard(nesting_);
    // Propagation can reach a patch that an earlier nested call has split; returning here ends it.
    if (p.isSplit()) return;
    const int k = chooseSplitCorner(p);
    if (p.depth >= kMaxPatchDepth) {
        throw SubdivisionError(SubdivisionFault::TooDeep,
                               "a patch tree grows deeper than " +
                                   std::to_string(kMaxPatchDepth) + " levels");
    }
    const SplitFrame frame = splitFrame(p, k);
    const Vec2 o = frame.origin;
    const Vec2 a = frame.a;
    const Vec2 b = frame.b;
    const Vec2 m = frame.half();
    // The geometric choice is stored as k or k + 3, so later calls repeat it: corner 1 with a
    // non-negative cross product becomes 4, and 4 % 3 is 1.
    if (p.splitCode < 0) {
        const bool orientation = cross(o, m) >= 0;
        p.splitCode = static_cast<std::int8_t>(k + (orientation ? 3 : 0));
    }

    LitMesh& mesh = *p.face->mesh;
    // The tree keeps pointers to these elements, so the container must not move them when it
    // grows.
    Patch& first = mesh.patches.emplace_back();
    Patch& second = mesh.patches.emplace_back();
    for (Patch* child : {&first, &second}) {
        child->parent = &p;
        child->face = p.face;
        child->origin = o;
        child->depth = static_cast<std::uint8_t>(p.depth + 1);
    }
    first.edgeA = a;
    first.edgeB = m;
    second.edgeA = m;
    second.edgeB = b;
    p.children[0] = p.orientation() ? &first : &second;
    p.children[1] = p.orientation() ? &second : &first;

    if (shared) {
        p.midpoint = shared;
        return;
    }
    // Stored before the neighbour is sought, because findNeighbour can come back to a child of
    // this patch and pass this midpoint on.
    p.midpoint = &mesh.midpointVertices.emplace_back();
    if (const std::optional<PatchSide> n = findNeighbour(p, (k + 1) % 3)) {
        splitPatch(*n->patch, p.midpoint);
    }
}

// Climbs until the neighbour lies under a sibling or across a face edge, then descends. A returned
// patch comes from descendToEdge, so its split side is the returned side; an open border gives
// nullopt.
std::optional<PatchSide> SubdivisionWalk::findNeighbour(Patch& p, int e) {
    NestingGuard guard(nesting_);
    if (p.isFace()) {
        MeshFace& face = *p.face;
        const MeshEdge* link = face.edges[e];
        if (!link) return std::nullopt;
        MeshFace* n = link->faceA == &face ? link->faceB : link->faceA;
        const int side = n->edges[0] == link ? 0 : n->edges[1] == link ? 1 : 2;
        return descendToEdge(*n, side);
    }
    Patch& parent = *p.parent;
    const bool isFirst = &p == parent.firstChild();
    // The children meet along the line to the midpoint, which is side 2 of the first and side 0 of
    // the second.
    if (e == 0 && !isFirst) return descendToEdge(*parent.firstChild(), 2);
    if (e == 2 && isFirst) return descendToEdge(*parent.secondChild(), 0);

    // Turns the child's side into the parent's numbering: side 1 under split corner 2 is (1 + 2) %
    // 3 = 0, the parent's edgeA.
    const std::optional<PatchSide> across = findNeighbour(parent, (e + parent.splitCorner()) % 3);
    if (!across) return std::nullopt;
    if (e != 1) return across;
    // Half of the parent's split side. The neighbour across it is normally
    // split at the parent's midpoint already, but not while the parent's own
    // split is still finding it and a nested propagation comes back here: then
    // make that same split now (the neighbour's split side is the shared
    // side), and the parent's call finds it done.
    Patch& n = *across->patch;
    if (!n.isSplit()) {
        ++earlyNeighbourSplits_;
        splitPatch(n, parent.midpoint);
    }
    // The two patches run along the shared side in opposite directions, so a first child faces the
    // neighbour's second.
    Patch& half = isFirst ? *n.secondChild() : *n.firstChild();
    return descendToEdge(half, 1);
}

PatchSide SubdivisionWalk::descendToEdge(Patch& start, int e) {
    NestingGuard guard(nesting_);
    Patch* q = &start;
    for (;;) {
        const int k = chooseSplitCorner(*q);
        // The split side is the one opposite corner k. With k = 0, side 1 stops here, side 0
        // continues as the first child's side 0 and side 2 as the second child's side 2.
        if (e == (k + 1) % 3) return PatchSide{q, e};
        splitPatch(*q, nullptr);
        if (e == k) {
            q = q->firstChild();
            e = 0;
        } else {
            q = q->secondChild();
            e = 2;
        }
    }
}

}  // namespace zo3

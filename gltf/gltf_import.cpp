/*
 * Turns a glTF into the records of a scene file, with warnings, renames and the start pose of its
 * nodes. Importer does it in steps that hand results on through its members, so their order is
 * fixed: read the scene, choose cameras, sample the animation, place keys, write objects. Still
 * transforms go into the vertices and animated ones become tracks. Key placement is a loop: it
 * builds a scene file from the keys so far, parses it back, compares the pose with the glTF in
 * millimetres and adds keys where it strays. overlappingFaceWarnings stops after the reading step.
 */
#include "gltf/gltf_import.h"

#include "gltf/animation_keys.h"
#include "gltf/face_overlap.h"
#include "gltf/gltf_document.h"
#include "gltf/gltf_meshes.h"
#include "gltf/gltf_validate.h"
#include "mesh/vec_double.h"
#include "resources/data_error.h"
#include "scene/hierarchy.h"
#include "scene/light_material.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/track.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

namespace zo3 {
namespace {

constexpr double kPi = 3.14159265358979323846;
// glTF lengths are metres and the scene file's are millimetres. The factor enters once, at the
// root nodes in placeNodes, and reaches the rest through their vertexMap.
constexpr double kMillimetresPerMetre = 1000.0;
// Limit on the keys of a track; the vertices and faces of one object have the same bound in the
// split warning.
constexpr int kMaxPerObject = 65535;
// One byte less than the name field, so that a name does not fill it to the end.
constexpr int kMaxNameBytes = kSceneNameBytes - 1;
constexpr double kShowFieldOfView = 75.0;
// Key placement aims this far inside the tolerance (see placeKeys).
constexpr double kCheckMargin = 0.9;
// Check times per stretch of cut-down tracks.
constexpr int kWindowChecks = 128;

// ---- names ----

// At most `limit` bytes of `text`, not ending inside a UTF-8 sequence.
std::string cutBytes(const std::string& text, std::size_t limit) {
    // text[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the
    // cut would split a character, so the cut moves back. "aé" is 61 C3 A9: with a limit of 2 the
    // dropped byte is A9, the cut moves to 1, and "a" is left.
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool marksLight(const std::string& name) { return isLightMaterial(name); }

// Hands out file names that fit the 12-byte fields and are unique in one list.
class NameList {
public:
    // `marker` is kept at the end of the stem when given (a light material).
    std::string take(std::string wanted, const std::string& marker = "") {
        // A zero byte inside a name would end it early for anyone who reads it as a C string, and
        // two different names could then look the same.
        wanted.erase(std::remove(wanted.begin(), wanted.end(), '\0'), wanted.end());
        // The first try has no suffix, the next ones have "~2", "~3" and so on, and the stem is
        // shortened to make room. With 11 bytes to use, "LongObjectName" becomes "LongObjectN",
        // and a second one becomes "LongObjec~2".
        for (int n = 1;; ++n) {
            const std::string suffix = n == 1 ? "" : "~" + std::to_string(n);
            std::string name;
            if (marker.empty()) {
                name = cutBytes(wanted, kMaxNameBytes - suffix.size()) + suffix;
            } else {
                // A name that still marks a light after the cut is kept. Otherwise the marker is
                // put behind a shorter stem: with 11 bytes, a 5-byte marker and no suffix, 6 bytes
                // are left for the stem.
                const std::string cut = cutBytes(wanted, kMaxNameBytes - suffix.size());
                name =
                    marksLight(cut)
                        ? cut
                        : cutBytes(wanted, kMaxNameBytes - marker.size() - suffix.size()) + marker;
                name += suffix;
                // A suffix can change how the name reads, so the finished name is tested again.
                // One that no longer marks a light is passed over without being entered as taken.
                if (!marksLight(name)) continue;
            }
            // The insertion is also the test: it fails when the name was handed out before, and
            // the next number is tried.
            if (taken_.insert(name).second) return name;
        }
    }

private:
    std::set<std::string> taken_;
};

// ---- the scene being imported ----

struct NodeAnimation {
    // Null means that the channel is not animated. The pointers lead into Importer::samplers_,
    // which owns the samplers and must not reallocate.
    const Sampler* translation = nullptr;
    const Sampler* rotation = nullptr;
    const Sampler* scale = nullptr;
};

// One node of the imported scene, filled step by step: collectNodes sets the links, readNodes the
// name and static transform, collectAnimation the samplers, placeNodes the maps, collectMeshes the
// check points and sampleNodes the samples. A later field is meaningless before its step has run.
struct ImportNode {
    int gltfIndex = -1;
    int parent = -1;  // index into the import list
    std::string name;
    std::string fileName;
    // When set, staticLocal is the whole local transform and the separate translation, rotation
    // and scale below are not used.
    bool hasMatrix = false;
    Affine3d staticLocal;  // a matrix node's transform
    Vec3d translation;
    Quatd rotation;
    Vec3d scale{1, 1, 1};
    NodeAnimation animation;
    // Placement in the file: the node's own part of its parent's linear map
    // that goes into its vertices and its children.
    Mat3d vertexMap;  // glTF local coordinates -> file units
    // Set when the rotation is animated. vertexMap then leaves the node's rotation out, because
    // the track supplies it.
    bool rotationTrack = false;
    Mat3d rotationConjugation;  // Q of the parent's similarity map
    Mat3d parentMap;            // the parent's vertexMap (file units per parent unit)
    // Frame samples (only for animated channels).
    std::vector<Vec3d> translations;
    // One entry per entry of frameTimes_, like the translations, so the same index serves both.
    std::vector<Quatd> rotations;
    // Check points in the node's glTF local coordinates: origin and the
    // corners of its mesh's bounding box.
    std::vector<Vec3d> checkPoints;
    bool hasMesh = false;
};

// The keys of one track, used for rotations as well as points. The numbers index frameTimes_. A
// list of just {0} stands for a still track, and refineKeys adds nothing to it.
struct PointTrack {
    std::vector<int> keys;  // frame indices
};

// Holds the state of one import. The lists kept per node share the index of nodes_, where parents
// stand before their children, so a single forward loop can build world transforms. An object is
// good for one run, since run moves the model and the result out.
class Importer {
public:
    // Pictures are decoded just when vertex colours are wanted. Validation is the last step here
    // because everything that reads through reader_ later relies on it.
    Importer(const std::string& path, const GltfImportOptions& options)
        : path_(path),
          options_(options),
          model_(loadGltfModel(path, options.vertexColours, files_)),
          reader_(model_, path) {
        validateGltf(model_, path_);
    }

    GltfImportResult run() {
        readScene();
        chooseCameras();
        sampleFrames();
        placeKeys();
        writeObjects();
        // Nodes outside the imported scene keep this identity matrix, so the list can be indexed
        // by any glTF node number.
        result_.nodeWorlds.assign(model_.nodes.size(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Affine3d& w = firstWorld_[i];
            std::array<double, 16>& m =
                result_.nodeWorlds[static_cast<std::size_t>(nodes_[i].gltfIndex)];
            // The matrix is stored column by column as in glTF: row 1, column 2 goes to m[9].
            // Lengths stay in metres here.
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) m[static_cast<std::size_t>(c * 4 + r)] = w.linear.m[r][c];
            }
            m[12] = w.translation.x;
            m[13] = w.translation.y;
            m[14] = w.translation.z;
        }
        // reader_ refers to model_, so this must come after the last step that reads an accessor
        // or a node.
        result_.model = std::make_shared<const tinygltf::Model>(std::move(model_));
        result_.files = files_;
        return std::move(result_);
    }

    // What checkOverlaps finds, without the rest of the import.
    std::vector<std::string> overlaps() {
        // The pose at time 0 comes straight from the samplers, so neither frames nor keys are
        // needed for this answer.
        readScene();
        return overlapWarnings_;
    }

private:
    // The nodes, materials, animation and meshes, placed at time 0, and the
    // faces that overlap there.
    void readScene() {
        // Each step uses what came before: the samplers hang on nodes, the placement has to know
        // which rotations are animated, the meshes need the placement's vertexMap and the material
        // list, and the overlap check uses up the faces that the meshes leave.
        checkOptions();
        collectNodes();
        collectMaterials();
        collectAnimation();
        placeNodes();
        collectMeshes();
        checkOverlaps();
    }

    [[noreturn]] void fail(const std::string& what) const { throw DataError(path_ + ": " + what); }
    void warn(const std::string& what) { result_.warnings.push_back(path_ + ": " + what); }

    std::string nodeLabel(int gltfIndex) const {
        const std::string& name = model_.nodes[static_cast<std::size_t>(gltfIndex)].name;
        return name.empty() ? "node " + std::to_string(gltfIndex) : "node \"" + name + "\"";
    }

    void checkOptions() const {
        // Written as "not above 0" so that a NaN, for which every comparison is false, is refused
        // too.
        if (!(options_.timeScale > 0) || !(options_.cameraTimeScale > 0)) {
            throw DataError("the time scales must be above 0");
        }
        if (!(options_.tolerance > 0)) throw DataError("the tolerance must be above 0 mm");
    }

    // The default scene's nodes, parents before children, checked for cycles.
    void collectNodes() {
        // A negative value means that the file names no default scene; the first one is taken
        // then.
        int sceneIndex = model_.defaultScene;
        if (model_.scenes.empty()) fail("the file has no scene");
        if (sceneIndex < 0) sceneIndex = 0;
        if (sceneIndex >= static_cast<int>(model_.scenes.size())) {
            fail("the default scene " + std::to_string(sceneIndex) + " does not exist");
        }
        const std::size_t nodeCount = model_.nodes.size();
        // The tree is walked depth first with a stack of its own, so a very deep tree does not use
        // up the call stack. A node enters nodes_ when it is first met, which is what puts parents
        // before children.
        std::vector<int> state(nodeCount, 0);  // 0 new, 1 on the path, 2 done
        struct Pending {
            int node;
            int self;           // its index in the import list
            std::size_t child;  // next child to visit
        };
        for (int root : model_.scenes[static_cast<std::size_t>(sceneIndex)].nodes) {
            if (root < 0 || root >= static_cast<int>(nodeCount)) {
                fail("the scene lists node " + std::to_string(root) + ", which does not exist");
            }
            // A root has to be new. One that was already met is either listed twice or also hangs
            // below another root.
            if (state[static_cast<std::size_t>(root)] != 0) {
                fail(nodeLabel(root) + " appears twice in the node tree");
            }
            std::vector<Pending> stack;
            auto enter = [&](int node, int parent) {
                state[static_cast<std::size_t>(node)] = 1;
                ImportNode imported;
                imported.gltfIndex = node;
                imported.parent = parent;
                nodes_.push_back(imported);
                stack.push_back({node, static_cast<int>(nodes_.size()) - 1, 0});
            };
            enter(root, -1);
            while (!stack.empty()) {
                // This reference may dangle as soon as enter pushes onto the stack, so it is not
                // used after that call, and the parent is taken from stack.back() before it.
                Pending& top = stack.back();
                const std::vector<int>& children =
                    model_.nodes[static_cast<std::size_t>(top.node)].children;
                if (top.child == children.size()) {
                    state[static_cast<std::size_t>(top.node)] = 2;
                    stack.pop_back();
                    continue;
                }
                // The counter moves on before the child is entered, so the walk continues with the
                // next sibling when it comes back to this node.
                const int child = children[top.child++];
                if (child < 0 || child >= static_cast<int>(nodeCount)) {
                    fail(nodeLabel(top.node) + " has child " + std::to_string(child) +
                         ", which does not exist");
                }
                // A child that is still on the path is an ancestor of this node, hence a cycle.
                // One that is done was reached by another way, hence a second parent.
                if (state[static_cast<std::size_t>(child)] == 1) {
                    fail("the node tree has a cycle: " + nodeLabel(child) + " is its own ancestor");
                }
                if (state[static_cast<std::size_t>(child)] == 2) {
                    fail(nodeLabel(child) + " has more than one parent");
                }
                enter(child, stack.back().self);
            }
        }
        // Object ids run from 1 to the node count, and kSceneFileTopLevel is the parent id that
        // means "no parent". The count has to stay below it so that no id can be mistaken for it.
        if (nodes_.size() >= static_cast<std::size_t>(kSceneFileTopLevel)) {
            fail("the scene has " + std::to_string(nodes_.size()) + " nodes, more than 65534");
        }
        readNodes();
    }

    // Each node's name, static transform and mesh.
    void readNodes() {
        NameList names;
        bool skinWarned = false;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            ImportNode& n = nodes_[i];
            const tinygltf::Node& node = model_.nodes[static_cast<std::size_t>(n.gltfIndex)];
            n.name = node.name.empty() ? "node" + std::to_string(n.gltfIndex) : node.name;
            // The file's matrix is stored by columns, so row r, column c is at c * 4 + r. The
            // translation is its last column, entries 12 to 14.
            if (node.matrix.size() == 16) {
                n.hasMatrix = true;
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c)
                        n.staticLocal.linear.m[r][c] =
                            node.matrix[static_cast<std::size_t>(c * 4 + r)];
                }
                n.staticLocal.translation = {node.matrix[12], node.matrix[13], node.matrix[14]};
            }
            // These three are optional. An empty list leaves the field at its default, which for
            // the scale is 1 on each axis.
            if (node.translation.size() == 3) {
                n.translation = {node.translation[0], node.translation[1], node.translation[2]};
            }
            if (node.rotation.size() == 4) {
                // glTF writes quaternions as x, y, z, w, while Quatd starts with w: 0, 0, 0, 1
                // becomes {1, 0, 0, 0}. The length is brought to 1 because a rotation matrix is
                // made from it.
                n.rotation = normalized(
                    {node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2]});
            }
            if (node.scale.size() == 3) n.scale = {node.scale[0], node.scale[1], node.scale[2]};
            n.hasMesh = node.mesh >= 0;
            if (node.skin >= 0 && !skinWarned) {
                warn("skins are not imported: skinned meshes keep their bind pose");
                skinWarned = true;
            }
            if (node.mesh >= static_cast<int>(model_.meshes.size())) {
                fail(nodeLabel(n.gltfIndex) + " names mesh " + std::to_string(node.mesh) +
                     ", which does not exist");
            }
        }
        // Names are handed out in the order of the nodes, so of two nodes with equal names the
        // first keeps it and the second gets the suffix.
        for (ImportNode& n : nodes_) {
            n.fileName = names.take(n.name);
            if (n.fileName != n.name) result_.renames.push_back(n.name + " -> " + n.fileName);
        }
    }

    // Adds one entry per glTF material in the same order, so a glTF material index is also the
    // index in the scene's list. defaultMaterial adds its entry behind them, and checkOverlaps
    // relies on that.
    void collectMaterials() {
        NameList names;
        for (std::size_t i = 0; i < model_.materials.size(); ++i) {
            const tinygltf::Material& m = model_.materials[i];
            const std::string wanted = m.name.empty() ? "material" + std::to_string(i) : m.name;
            bool emissive = false;
            // One colour channel above 0 is enough. The strength is looked at separately below.
            for (double v : m.emissiveFactor) emissive = emissive || v > 0;
            const bool named = marksLight(wanted);
            const std::string name = names.take(wanted, named || emissive ? "LIGHT" : "");
            const std::string label = "material \"" + wanted + "\"";
            // A light by name that gives no light is just warned about, as it can still be
            // imported. The opposite case, a glowing material without a light's name, is given one
            // through the marker so that its emission is not lost.
            if (named && !(emissive && emissiveStrength(m) > 0)) {
                warn(label + " is named as light " + std::to_string(emitterLight(wanted)) +
                     " but emits nothing: it bakes black (give it an emission colour and a "
                     "strength above 0)");
            } else if (!named && emissive) {
                warn(label + " emits but its name marks no light (LIGHTn or SVETLOn): it is "
                             "taken as light " + std::to_string(emitterLight(name)) + " under the name \"" +
                     name + "\"");
            }
            // A material without a name got a made-up one, and shortening that is no rename worth
            // reporting.
            if (!m.name.empty() && name != m.name)
                result_.renames.push_back(m.name + " -> " + name);
            result_.scene.materials.push_back(name);
        }
        // The taken names are kept so that a default material added later cannot get the name of
        // an existing one.
        materialNames_ = std::move(names);
    }

    // Made at the first request, so a scene whose faces have materials gets no extra entry. Later
    // calls return the same index.
    int defaultMaterial() {
        if (defaultMaterial_ < 0) {
            defaultMaterial_ = static_cast<int>(result_.scene.materials.size());
            result_.scene.materials.push_back(materialNames_.take("default"));
        }
        return defaultMaterial_;
    }

    void collectAnimation() {
        // Channels name their target by glTF node number; this maps it to the place in nodes_.
        std::map<int, int> listIndex;
        for (std::size_t i = 0; i < nodes_.size(); ++i)
            listIndex[nodes_[i].gltfIndex] = static_cast<int>(i);
        std::size_t samplerCount = 0;
        for (const tinygltf::Animation& a : model_.animations) samplerCount += a.samplers.size();
        // Nodes will hold pointers to these elements, so the vector must not grow past its
        // capacity below. The samplers of all animations are counted first for that reason.
        samplers_.reserve(samplerCount);
        bool weightsWarned = false;
        for (std::size_t ai = 0; ai < model_.animations.size(); ++ai) {
            const tinygltf::Animation& animation = model_.animations[ai];
            const std::string label = "animation " + std::to_string(ai);
            // Place of this animation's sampler 0 in the common list. If animation 0 has 5
            // samplers, sampler 2 of animation 1 is at 5 + 2 = 7.
            const std::size_t first = samplers_.size();
            for (std::size_t si = 0; si < animation.samplers.size(); ++si) {
                samplers_.emplace_back();
                samplerUsed_.push_back(false);
            }
            for (const tinygltf::AnimationChannel& channel : animation.channels) {
                const auto found = listIndex.find(channel.target_node);
                // Skipped before its sampler is read, so an animation of another scene's nodes
                // cannot lengthen this one or stop the import with its errors.
                if (found == listIndex.end()) continue;  // not in this scene
                if (channel.target_path == "weights") {
                    if (!weightsWarned) warn("morph target weights are not imported");
                    weightsWarned = true;
                    continue;
                }
                if (channel.sampler < 0 ||
                    channel.sampler >= static_cast<int>(animation.samplers.size())) {
                    fail(label + ": a channel names sampler " + std::to_string(channel.sampler) +
                         ", which does not exist");
                }
                ImportNode& node = nodes_[static_cast<std::size_t>(found->second)];
                const std::size_t index = first + static_cast<std::size_t>(channel.sampler);
                Sampler& sampler = samplers_[index];
                const bool rotation = channel.target_path == "rotation";
                // A sampler is read when the first channel asks for it, and that channel decides
                // whether it has 3 or 4 components. Further channels share the result.
                if (!samplerUsed_[index]) {
                    readSampler(animation.samplers[static_cast<std::size_t>(channel.sampler)],
                                rotation ? 4 : 3, rotation,
                                label + " sampler " + std::to_string(channel.sampler), sampler);
                    samplerUsed_[index] = true;
                }
                if (node.hasMatrix) {
                    fail(nodeLabel(node.gltfIndex) + " has a matrix and is animated");
                }
                // The animations are laid over each other on one time line. If two channels drive
                // the same property of a node, the later one replaces the earlier.
                if (channel.target_path == "translation") {
                    node.animation.translation = &sampler;
                } else if (rotation) {
                    node.animation.rotation = &sampler;
                } else if (channel.target_path == "scale") {
                    node.animation.scale = &sampler;
                } else {
                    fail(label + ": unknown target path \"" + channel.target_path + "\"");
                }
                // Reached with a mismatch when one sampler was first read for a rotation and is
                // now named for a vector, or the other way round.
                if (sampler.components != (rotation ? 4 : 3)) {
                    fail(label + ": sampler " + std::to_string(channel.sampler) +
                         " drives both rotations and vectors");
                }
                // The animation lasts until the latest key of the samplers in use. back() is valid
                // because readSampler refuses a sampler without keys.
                duration_ = std::max(duration_, sampler.times.back());
            }
        }
    }

    void readSampler(const tinygltf::AnimationSampler& source, int components, bool rotation,
                     const std::string& label, Sampler& sampler) {
        sampler.components = components;
        sampler.rotation = rotation;
        if (source.interpolation == "STEP") {
            sampler.interpolation = Interpolation::Step;
        } else if (source.interpolation == "CUBICSPLINE") {
            sampler.interpolation = Interpolation::Cubic;
        } else if (source.interpolation.empty() || source.interpolation == "LINEAR") {
            // LINEAR is glTF's default, so a missing entry means the same.
            sampler.interpolation = Interpolation::Linear;
        } else {
            fail(label + ": unknown interpolation \"" + source.interpolation + "\"");
        }
        sampler.times = reader_.floats(source.input, 1, label + " input");
        sampler.values = reader_.floats(source.output, components, label + " output");
        const std::size_t n = sampler.times.size();
        if (n == 0) fail(label + " has no keys");
        // A cubic spline stores three items per key: in-tangent, value and out-tangent. A cubic
        // rotation with 5 keys therefore needs 5 * 3 * 4 = 60 numbers.
        const std::size_t perKey = sampler.interpolation == Interpolation::Cubic ? 3 : 1;
        if (sampler.values.size() != n * perKey * static_cast<std::size_t>(components)) {
            fail(label + " has " + std::to_string(n) + " key times but " +
                 std::to_string(sampler.values.size() / static_cast<std::size_t>(components)) +
                 " output values");
        }
        for (std::size_t i = 0; i < n; ++i) {
            // Times have to increase strictly, since two keys at one time would leave a segment of
            // no length to interpolate over.
            if (!std::isfinite(sampler.times[i]) || sampler.times[i] < 0 ||
                (i > 0 && !(sampler.times[i] > sampler.times[i - 1]))) {
                fail(label + ": key times must be finite, not negative and increasing");
            }
        }
        for (double v : sampler.values) {
            if (!std::isfinite(v)) fail(label + " has a value that is not a finite number");
        }
    }

    // The static part of each node that goes into its vertices, and whether
    // its rotation needs a track.
    void placeNodes() {
        // The parent's vertexMap is ready by the time a child asks for it, because parents come
        // first. A root under scale 2 gets a map of 2000, and its child at x = 1 m then lies at x
        // = 2000 in the file.
        for (ImportNode& n : nodes_) {
            n.parentMap = n.parent < 0 ? times(Mat3d{}, kMillimetresPerMetre)
                                       : nodes_[static_cast<std::size_t>(n.parent)].vertexMap;
            if (n.animation.scale != nullptr) {
                const Sampler& s = *n.animation.scale;
                const std::vector<double> first = s.sample(0);
                for (std::size_t i = 0; i < s.values.size(); ++i) {
                    // In a cubic sampler the triples cycle through in-tangent, value and
                    // out-tangent. The middle one, where (i / 3) % 3 is 1, must equal the start
                    // value, and the tangents must be 0 or the scale would bulge between equal
                    // keys. So i = 3 to 5 is the value of key 0.
                    const double expected =
                        s.interpolation == Interpolation::Cubic && (i / 3) % 3 != 1 ? 0
                                                                                    : first[i % 3];
                    // The margin is relative for large values and an absolute 1e-6 for those below
                    // 1, so rounding in an exporter does not count as animation.
                    if (std::fabs(s.values[i] - expected) >
                        1e-6 * std::max(1.0, std::fabs(expected))) {
                        fail(nodeLabel(n.gltfIndex) +
                             ": its scale is animated, and scene files have no scale track");
                    }
                }
                // The channel's constant value takes the place of the node's own scale, and later
                // steps can treat the scale as still.
                n.scale = {first[0], first[1], first[2]};
            }
            if (n.hasMatrix) {
                // A matrix may hold shear, which tracks cannot express. Its linear part goes into
                // the vertices whole, and its translation becomes the position key.
                n.vertexMap = times(n.parentMap, n.staticLocal.linear);
            } else if (n.animation.rotation != nullptr) {
                // parentMap · R(t) = (Q R(t) Qᵀ) · parentMap when parentMap = s Q.
                const Mat3d gram = times(transposed(n.parentMap), n.parentMap);
                // For a uniform scale s the product is s² times the identity, so the mean of the
                // diagonal gives s². Under a root without a scaled parent that is 1000² = 1000000.
                const double s2 = (gram.m[0][0] + gram.m[1][1] + gram.m[2][2]) / 3;
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c) {
                        // Any other shape of the product means stretch or shear from above. The
                        // turning node would change shape as it turned, which a rotation track
                        // cannot show.
                        if (std::fabs(gram.m[r][c] - (r == c ? s2 : 0)) > 1e-6 * s2) {
                            fail(nodeLabel(n.gltfIndex) +
                                 ": its rotation is animated under a non-uniform scale of a "
                                 "parent, which scene files cannot hold");
                        }
                    }
                }
                // Dividing by s leaves Q, the parent's turn without its scale. A parent scaled to
                // 0 has no direction left, so the identity stands in and the division by 0 is
                // avoided.
                n.rotationConjugation = s2 > 0 ? times(n.parentMap, 1 / std::sqrt(s2)) : Mat3d{};
                n.rotationTrack = true;
                // The node's rotation is left out because its track will supply it, also to the
                // children through the hierarchy. The scale lies inside the rotation and can go
                // into the vertices.
                n.vertexMap = times(n.parentMap, diagonal(n.scale));
            } else {
                // A still rotation goes into the vertices and, through parentMap, into the
                // children's positions, so the node needs no rotation track.
                n.vertexMap = times(times(n.parentMap, rotationMatrix(n.rotation)), diagonal(n.scale));
            }
        }
    }

    void collectMeshes() {
        parts_.resize(nodes_.size());
        // The frame samples do not exist yet at this step, so the start pose is taken from the
        // samplers directly.
        std::vector<Affine3d> startWorld(nodes_.size());
        worldAtTime(0, startWorld);
        // The estimate comes from counts in the file, so the space reserved ahead is capped at
        // 16777216 faces. The list can still grow beyond that.
        startFaces_.reserve(std::min<std::size_t>(triangleEstimate(), 1 << 24));
        // The default material is passed as a call and not as an index, so that it comes into
        // being just when a face needs it.
        MeshReader meshes(model_, reader_, path_, options_.vertexColours,
                          [this] { return defaultMaterial(); }, result_.warnings);
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            ImportNode& n = nodes_[i];
            // The node's origin is checked even when it has no mesh, so that empties, cameras and
            // joints are held to the tolerance too.
            n.checkPoints.push_back({});
            if (!n.hasMesh) continue;
            const int meshIndex = model_.nodes[static_cast<std::size_t>(n.gltfIndex)].mesh;
            const tinygltf::Mesh& mesh = model_.meshes[static_cast<std::size_t>(meshIndex)];
            const std::string meshLabel = mesh.name.empty() ? "mesh " + std::to_string(meshIndex)
                                                            : "mesh \"" + mesh.name + "\"";
            const MeshGeometry geometry = meshes.read(meshIndex, meshLabel);
            if (geometry.triangles.empty()) {
                warn(nodeLabel(n.gltfIndex) + ": its " + meshLabel +
                     " holds no triangles; the object draws nothing (a modifier that makes its faces, "
                     "left unapplied? content/blender/export.py applies them)");
            }
            // addCheckPoints starts from the first position, so it cannot take an empty mesh.
            if (geometry.positions.empty()) continue;
            addCheckPoints(n, geometry.positions);
            for (std::size_t t = 0; t < geometry.triangles.size(); ++t) {
                OverlapTriangle face;
                for (std::size_t c = 0; c < 3; ++c) {
                    const Vec3d p = apply(startWorld[i], geometry.positions[geometry.triangles[t][c]]);
                    face.corners[c] = {p.x, p.y, p.z};
                }
                // An index into nodes_, not a glTF node number; checkOverlaps looks the name up
                // with it.
                face.node = static_cast<int>(i);
                face.material = geometry.materials[t];
                startFaces_.push_back(face);
            }
            // The vertices are put into file units with the node's vertexMap here. The list stays
            // empty for nodes without a mesh, and writeObjects tests for that.
            parts_[i] = splitMesh(geometry, n.vertexMap, path_ + ": " + nodeLabel(n.gltfIndex));
        }
        requireFaces();
    }

    // The node's check points: the corners of its mesh's bounding box.
    static void addCheckPoints(ImportNode& n, const std::vector<Vec3d>& positions) {
        // Needs at least one position. The box corners are enough to bound the error of the mesh:
        // the gap between two affine placements is largest at a corner of any box that holds the
        // points.
        Vec3d low = positions[0], high = positions[0];
        for (const Vec3d& p : positions) {
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        // The three bits of c choose low or high on each axis. c = 5 has bits 1 and 4 set and
        // gives high x, low y, high z.
        for (int c = 0; c < 8; ++c) {
            n.checkPoints.push_back(
                {c & 1 ? high.x : low.x, c & 2 ? high.y : low.y, c & 4 ? high.z : low.z});
        }
    }

    void requireFaces() const {
        std::size_t faces = 0;
        for (const std::vector<MeshPart>& parts : parts_) {
            for (const MeshPart& part : parts) faces += part.faces.size();
        }
        // Counted over the whole scene, so single empty meshes are fine as long as some object has
        // a face. The message then tells apart a scene without nodes, without meshes and without
        // triangles.
        if (faces == 0) {
            const bool meshes = std::any_of(nodes_.begin(), nodes_.end(),
                                            [](const ImportNode& n) { return n.hasMesh; });
            fail(std::string("nothing to draw: ") +
                 (nodes_.empty() ? "the scene has no nodes"
                  : !meshes      ? "no node of the scene has a mesh"
                                 : "the meshes of the scene hold no triangles"));
        }
    }

    // About how many triangles the scene's meshes hold, from their accessors'
    // counts, before they are read.
    std::size_t triangleEstimate() const {
        // Serves just to reserve space, so it may be off: strips and fans hold more triangles than
        // count / 3, and accessor numbers out of range are passed over.
        std::size_t count = 0;
        for (const ImportNode& n : nodes_) {
            if (!n.hasMesh) continue;
            const tinygltf::Node& node = model_.nodes[static_cast<std::size_t>(n.gltfIndex)];
            const tinygltf::Mesh& mesh = model_.meshes[static_cast<std::size_t>(node.mesh)];
            for (const tinygltf::Primitive& p : mesh.primitives) {
                const auto position = p.attributes.find("POSITION");
                const int accessor = p.indices >= 0 ? p.indices
                                     : position != p.attributes.end() ? position->second
                                                                      : -1;
                if (accessor >= 0 && accessor < static_cast<int>(model_.accessors.size())) {
                    count += model_.accessors[static_cast<std::size_t>(accessor)].count / 3;
                }
            }
        }
        return count;
    }

    // Faces in one plane that face the same way and overlap flicker in the
    // show. They are looked for in the pose at time 0: objects that move
    // through each other meet only for moments, and a maker means them to.
    void checkOverlaps() {
        // Uses the names from the glTF rather than the shortened ones, so that they can be found
        // in the source scene. An index past the glTF's own materials belongs to the default
        // material.
        auto materialName = [&](int index) {
            const std::size_t i = static_cast<std::size_t>(index);
            if (i >= model_.materials.size()) return result_.scene.materials.at(i);
            return model_.materials[i].name.empty() ? "material" + std::to_string(i)
                                                    : model_.materials[i].name;
        };
        for (const FaceOverlap& o : findFaceOverlaps(startFaces_)) {
            const std::string text = path_ + ": " +
                faceOverlapMessage(nodes_[static_cast<std::size_t>(o.nodeA)].name,
                                   materialName(o.materialA),
                                   nodes_[static_cast<std::size_t>(o.nodeB)].name,
                                   materialName(o.materialB), o.area);
            // Kept in a list of its own as well, because overlaps returns these texts without the
            // other warnings.
            overlapWarnings_.push_back(text);
            result_.warnings.push_back(text);
        }
        // The faces have served their purpose. Shrinking gives their memory back before the frames
        // are sampled.
        startFaces_.clear();
        startFaces_.shrink_to_fit();
    }

    // ---- cameras ----

    struct CameraNode {
        int node = -1;  // import list index
        std::string fileName;
        // Both start with the same keys, but are refined apart, as the eye and the target may
        // stray at different times.
        PointTrack eye, target;
        std::vector<Vec3d> eyePoints, targetPoints;  // mm, per frame
    };

    void chooseCameras() {
        std::vector<int> cameraNodes;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const int camera = model_.nodes[static_cast<std::size_t>(nodes_[i].gltfIndex)].camera;
            if (camera < 0) continue;
            if (camera >= static_cast<int>(model_.cameras.size())) {
                fail(nodeLabel(nodes_[i].gltfIndex) + " names camera " + std::to_string(camera) +
                     ", which does not exist");
            }
            cameraNodes.push_back(static_cast<int>(i));
        }
        // A node's name is tried first, then the name of the camera data it holds, since an
        // exporter may give the two different names.
        if (!options_.camera.empty()) {
            auto named = std::find_if(cameraNodes.begin(), cameraNodes.end(), [&](int i) {
                return nodes_[static_cast<std::size_t>(i)].name == options_.camera;
            });
            if (named == cameraNodes.end()) {
                named = std::find_if(cameraNodes.begin(), cameraNodes.end(), [&](int i) {
                    const int c = model_
                                      .nodes[static_cast<std::size_t>(
                                          nodes_[static_cast<std::size_t>(i)].gltfIndex)]
                                      .camera;
                    return model_.cameras[static_cast<std::size_t>(c)].name == options_.camera;
                });
            }
            if (named == cameraNodes.end()) fail("no camera named \"" + options_.camera + "\"");
            // Brings the chosen camera to the front and keeps the order of the others: 3, 7, 9
            // with 9 chosen becomes 9, 3, 7. The checks below and rollAngle's warning look at
            // camera 0.
            std::rotate(cameraNodes.begin(), named, named + 1);
        }
        // Cameras have a name list of their own, so a camera may bear the same name as an object.
        NameList names;
        for (int i : cameraNodes) {
            CameraNode camera;
            camera.node = i;
            const ImportNode& n = nodes_[static_cast<std::size_t>(i)];
            camera.fileName = names.take(n.name);
            cameras_.push_back(camera);
        }
        if (!cameras_.empty()) {
            const ImportNode& n = nodes_[static_cast<std::size_t>(cameras_[0].node)];
            const tinygltf::Camera& camera = model_.cameras[static_cast<std::size_t>(
                model_.nodes[static_cast<std::size_t>(n.gltfIndex)].camera)];
            if (camera.type == "perspective") {
                // glTF gives the angle in radians: 0.7 is about 40.1 degrees. A difference of up
                // to 1 degree from the show's 75 passes without a warning.
                const double degrees = camera.perspective.yfov * 180 / kPi;
                if (std::fabs(degrees - kShowFieldOfView) > 1) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "camera \"%s\" has a vertical field of view of %.1f degrees; "
                                  "the show draws with 75",
                                  n.name.c_str(), degrees);
                    warn(text);
                }
            } else {
                warn("camera \"" + n.name + "\" is orthographic; the show draws in perspective");
            }
            // The camera flies only where it or a node it hangs from is animated.
            bool moves = false;
            for (int i = cameras_[0].node; i >= 0 && !moves; i = nodes_[static_cast<std::size_t>(i)].parent) {
                const NodeAnimation& a = nodes_[static_cast<std::size_t>(i)].animation;
                moves = a.translation != nullptr || a.rotation != nullptr || a.scale != nullptr;
            }
            if (!moves) {
                warn("camera \"" + n.name + "\" is not animated, nor is anything it hangs from: the show holds "
                     "one still view of the scene");
            }
        } else {
            warn("no camera; camera 0 looks at the scene from the front");
        }
    }

    // ---- frames ----

    // A node's local transform at a frame, in glTF terms.
    Vec3d translationAt(const ImportNode& n, std::size_t frame) const {
        // Animated values come from the samples, so these helpers need sampleNodes to have run. A
        // frame here is an index into frameTimes_.
        if (n.animation.translation != nullptr) return n.translations[frame];
        return n.hasMatrix ? n.staticLocal.translation : n.translation;
    }
    Quatd rotationAt(const ImportNode& n, std::size_t frame) const {
        return n.animation.rotation != nullptr ? n.rotations[frame] : n.rotation;
    }
    Affine3d gltfLocal(const ImportNode& n, std::size_t frame) const {
        if (n.hasMatrix) return n.staticLocal;
        // The scale is applied first, then the rotation and then the translation, as glTF defines
        // it.
        return {times(rotationMatrix(rotationAt(n, frame)), diagonal(n.scale)), translationAt(n, frame)};
    }

    // World transforms at glTF time t, straight from the samplers.
    void worldAtTime(double t, std::vector<Affine3d>& world) const {
        // Works for any time and needs no samples, unlike worldAt, so it can be used before the
        // frames exist. `world` must already have one entry per node.
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const ImportNode& n = nodes_[i];
            Affine3d local = n.hasMatrix ? n.staticLocal : Affine3d{};
            if (!n.hasMatrix) {
                const Vec3d translation =
                    n.animation.translation != nullptr ? sampledTranslation(*n.animation.translation, t, duration_) : n.translation;
                const Quatd rotation =
                    n.animation.rotation != nullptr ? sampledRotation(*n.animation.rotation, t, duration_) : n.rotation;
                local = {times(rotationMatrix(rotation), diagonal(n.scale)), translation};
            }
            world[i] = n.parent < 0 ? local
                                    : compose(world[static_cast<std::size_t>(n.parent)], local);
        }
    }

    // Whether the animation ends where it starts: then it loops on its own
    // length; otherwise it goes back to the start over kWrapSeconds.
    bool endsWhereItStarts() const {
        // A still scene, with a duration of 0, counts as closed.
        if (!(duration_ > 0)) return true;
        std::vector<Affine3d> first(nodes_.size()), last(nodes_.size());
        worldAtTime(0, first);
        worldAtTime(duration_, last);
        double span = 0;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            for (const Vec3d& p : nodes_[i].checkPoints) {
                span = std::max(span, length(minus(apply(last[i], p), apply(first[i], p))));
            }
            if (model_.nodes[static_cast<std::size_t>(nodes_[i].gltfIndex)].camera >= 0) {
                // A camera that turns on the spot does not move its origin. A point 1 m in front
                // of it does move, so the turn is noticed.
                const Vec3d ahead{0, 0, -1};
                span = std::max(span, length(minus(apply(last[i], ahead), apply(first[i], ahead))));
            }
        }
        // The span is in metres and the tolerance in millimetres. With a tolerance of 2 mm, the
        // ends may lie 0.5 mm apart.
        return span * kMillimetresPerMetre <= options_.tolerance / 4;
    }

    // The pose at every check time: the nodes' animated translations and
    // rotations, the cameras' points, and the world at time 0.
    void sampleFrames() {
        // Sets up the time grid that everything after it indexes. closed_ must be known before the
        // candidates are asked for, because it is passed on to keyCandidates.
        const std::vector<double> frames = frameGrid();
        closed_ = frames.size() == 1 || endsWhereItStarts();
        // Key candidates at even places, the checks halfway between them at odd ones.
        std::vector<const Sampler*> samplers;
        for (const ImportNode& n : nodes_) {
            for (const Sampler* s : {n.animation.translation, n.animation.rotation}) {
                if (s != nullptr) samplers.push_back(s);
            }
        }
        const std::vector<double> candidates =
            keyCandidates(frames, duration_, closed_, samplers, options_.timeScale,
                          options_.cameraTimeScale);
        frameTimes_.clear();
        // Three candidates a, b, c give five times: a, the middle of a and b, b, the middle of b
        // and c, c. Candidate j is at index 2 * j, and the last entry is a candidate, which the
        // closing key needs.
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            if (c > 0) frameTimes_.push_back((candidates[c - 1] + candidates[c]) / 2);
            frameTimes_.push_back(candidates[c]);
        }
        // The nodes come first, because the world transforms are put together from their samples.
        sampleNodes();
        sampleWorld();
    }

    // The 60 Hz frames of the animation (its end the last), each a distinct
    // key time as a float at both time scales.
    std::vector<double> frameGrid() {
        const double step = 1 / kImportSampleRate;
        // Refused before sampling, too, so that a key time far out costs nothing.
        if (duration_ > (kMaxPerObject + 1) * step) {
            fail("the animation is too long for 65535 keys per track at 60 Hz");
        }
        std::vector<double> frames;
        // Stops a tenth of a step before the end, so that rounding cannot put a frame right beside
        // the end frame. A duration of 0.05 s gives frames 0, 1 and 2, and then 0.05 itself.
        for (int k = 0; k * step < duration_ - 0.1 * step; ++k) frames.push_back(k * step);
        // With a duration of 0 the loop adds nothing, and this puts in the single frame at time 0.
        if (frames.empty() || duration_ > 0) frames.push_back(duration_);
        if (frames.size() > static_cast<std::size_t>(kMaxPerObject) - 1) {
            fail("the animation is too long for 65535 keys per track at 60 Hz");
        }
        result_.frames = static_cast<int>(frames.size());
        // Key times must increase strictly as floats, the cycle's closing key included.
        for (const double scale : {options_.timeScale, options_.cameraTimeScale}) {
            float previous = -1;
            // Runs one past the frames, with a time one step after the end to stand for the
            // closing key.
            for (std::size_t k = 0; k <= frames.size(); ++k) {
                const double seconds =
                    k < frames.size() ? frames[k] : frames.back() + 1 / kImportSampleRate;
                const float time = static_cast<float>(seconds * scale);
                // Frames that are distinct as doubles can coincide as floats or overflow. A scale
                // of 1e-50 turns the time of frame 1 into 0, which is not above that of frame 0.
                if (!std::isfinite(time) || !(time > previous)) {
                    char text[120];
                    std::snprintf(
                        text, sizeof text,
                        "a time scale of %g does not give the 60 Hz frames distinct key times",
                        scale);
                    fail(text);
                }
                previous = time;
            }
        }
        return frames;
    }

    // Appends to the nodes' lists, so it may run once per import. Nodes without animated channels
    // keep empty lists.
    void sampleNodes() {
        for (ImportNode& n : nodes_) {
            if (n.animation.translation != nullptr) {
                for (double t : frameTimes_) {
                    n.translations.push_back(sampledTranslation(*n.animation.translation, t, duration_));
                }
            }
            if (n.animation.rotation != nullptr) {
                Quatd previous;
                for (double t : frameTimes_) {
                    Quatd q = sampledRotation(*n.animation.rotation, t, duration_);
                    // q and -q are the same rotation. Taking the sign nearer to the sample before
                    // keeps the sequence free of jumps.
                    if (dot(q, previous) < 0) q = negated(q);
                    n.rotations.push_back(q);
                    previous = q;
                }
            }
        }
    }

    // Camera points time by time, the world at time 0 and its bounds.
    void sampleWorld() {
        const std::size_t checks = frameTimes_.size();
        std::vector<Affine3d> world(nodes_.size());
        double roll = 0;
        for (CameraNode& camera : cameras_) {
            camera.eyePoints.resize(checks);
            camera.targetPoints.resize(checks);
        }
        for (std::size_t k = 0; k < checks; ++k) {
            worldAt(k, world);
            for (CameraNode& camera : cameras_) {
                const Affine3d& w = world[static_cast<std::size_t>(camera.node)];
                // A glTF camera looks along its local -z axis.
                Vec3d ahead = times(w.linear, Vec3d{0, 0, -1});
                const double l = length(ahead);
                // Scale in the nodes above would stretch the direction, so it is brought to length
                // 1. A transform that collapses it to nothing falls back to -z.
                ahead = l > 0 ? times(ahead, 1 / l) : Vec3d{0, 0, -1};
                camera.eyePoints[k] = times(w.translation, kMillimetresPerMetre);
                // The target lies 1 m, or 1000 mm, in front of the eye. The distance is constant,
                // so an error of the target in millimetres can be judged like one of the eye.
                camera.targetPoints[k] = times(plus(w.translation, ahead), kMillimetresPerMetre);
                if (&camera == &cameras_[0]) roll = std::max(roll, rollAngle(w.linear, ahead));
            }
            // The bounds are taken from the start pose alone. defaultCamera places itself by them,
            // and run returns firstWorld_.
            if (k == 0) {
                firstWorld_ = world;
                for (std::size_t i = 0; i < nodes_.size(); ++i) {
                    for (const Vec3d& p : nodes_[i].checkPoints) {
                        const Vec3d q = apply(world[i], p);
                        low_ = {std::min(low_.x, q.x), std::min(low_.y, q.y),
                                std::min(low_.z, q.z)};
                        high_ = {std::max(high_.x, q.x), std::max(high_.y, q.y),
                                 std::max(high_.z, q.z)};
                    }
                }
            }
        }
        // Just camera 0 is measured, and a roll of up to 1 degree goes unmentioned.
        if (roll > 1) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "camera \"%s\" rolls up to %.1f degrees about its view direction; the "
                          "show keeps +y up",
                          nodes_[static_cast<std::size_t>(cameras_[0].node)].name.c_str(), roll);
            warn(text);
        }
    }

    // Degrees between the camera's up direction and the one the show's view
    // takes (world +y, square to the view direction); none when looking
    // straight up or down.
    static double rollAngle(const Mat3d& linear, const Vec3d& ahead) {
        Vec3d up = times(linear, Vec3d{0, 1, 0});
        // `ahead` has length 1, so taking away its share of +y, which is ahead.y, leaves the part
        // of +y square to the view.
        const Vec3d showUp = minus(Vec3d{0, 1, 0}, times(ahead, ahead.y));
        const double showLength = length(showUp);
        up = minus(up, times(ahead, dot(up, ahead)));
        const double upLength = length(up);
        // Looking straight up or down leaves nothing of +y, and a flattened transform leaves no up
        // direction. An angle would be meaningless in either case.
        if (showLength < 1e-6 || upLength < 1e-9) return 0;
        const double c =
            (up.x * showUp.x + up.y * showUp.y + up.z * showUp.z) / (upLength * showLength);
        // Rounding can put the cosine slightly beyond 1, where acos gives NaN; the clamp prevents
        // that.
        return std::acos(std::clamp(c, -1.0, 1.0)) * 180 / kPi;
    }

    // Like worldAtTime, but from the samples and by index into frameTimes_. This is the pose that
    // the keys are measured against.
    void worldAt(std::size_t frame, std::vector<Affine3d>& world) const {
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Affine3d local = gltfLocal(nodes_[i], frame);
            world[i] = nodes_[i].parent < 0
                           ? local
                           : compose(world[static_cast<std::size_t>(nodes_[i].parent)], local);
        }
    }

    // ---- key placement ----

    bool animatedPosition(const ImportNode& n) const { return n.animation.translation != nullptr; }
    bool animatedRotation(const ImportNode& n) const { return n.rotationTrack; }

    // Rounded in the same way as the key times in positionKeys, so a check that falls on a key
    // asks for exactly that key's time.
    float sceneTime(std::size_t frame) const {
        return static_cast<float>(frameTimes_[frame] * options_.timeScale);
    }
    float cameraTime(std::size_t frame) const {
        return static_cast<float>(frameTimes_[frame] * options_.cameraTimeScale);
    }
    // The translation is given in the parent's axes, whose scale and still rotation have gone into
    // vertices. parentMap therefore has to be applied to it too.
    Vec3d filePosition(const ImportNode& n, std::size_t frame) const {
        return times(n.parentMap, translationAt(n, frame));
    }
    // The node's rotation in the file's terms: Q R(t) Qᵀ.
    Quatd fileRotation(const ImportNode& n, std::size_t frame) const {
        // Q appears twice, so a mirrored parent, whose Q has determinant -1, still yields a proper
        // rotation.
        return quaternionOf(times(times(n.rotationConjugation, rotationMatrix(rotationAt(n, frame))),
                                  transposed(n.rotationConjugation)));
    }

    std::vector<SceneFilePositionKey> positionKeys(const std::vector<int>& frames,
                                                   const std::vector<Vec3d>& values,
                                                   double timeScale) const {
        std::vector<SceneFilePositionKey> keys;
        // A track with one key is still and has no cycle to close.
        const bool animated = frames.size() > 1;
        for (int f : frames) {
            const std::size_t k = static_cast<std::size_t>(f);
            // The last key is the first one again: the track is a closed cycle.
            const Vec3d& v = animated && k + 1 == frameTimes_.size() ? values[0] : values[k];
            keys.push_back({static_cast<float>(frameTimes_[k] * timeScale), static_cast<float>(v.x),
                            static_cast<float>(v.y), static_cast<float>(v.z)});
        }
        return keys;
    }

    // JSON holds no infinities, but a double beyond the float range becomes one.
    void requireFloatRange(const ImportNode& n, const std::vector<SceneFilePositionKey>& keys) const {
        for (const SceneFilePositionKey& k : keys) {
            if (!std::isfinite(k.x) || !std::isfinite(k.y) || !std::isfinite(k.z)) {
                fail(nodeLabel(n.gltfIndex) + ": its position lies too far out for the scene file");
            }
        }
    }

    std::vector<SceneFilePositionKey> nodePositionKeys(const ImportNode& n,
                                                       const std::vector<int>& frames) const {
        // Sized for every check time but filled just where keys stand, because positionKeys looks
        // values up by frame index.
        std::vector<Vec3d> values(frameTimes_.size());
        if (!animatedPosition(n))
            return {{0, toFloat(filePosition(n, 0).x), toFloat(filePosition(n, 0).y),
                     toFloat(filePosition(n, 0).z)}};
        for (int f : frames)
            values[static_cast<std::size_t>(f)] = filePosition(n, static_cast<std::size_t>(f));
        // Entry 0 is also what positionKeys uses for the closing key, so it has to be filled
        // whatever the key list holds.
        values[0] = filePosition(n, 0);
        return positionKeys(frames, values, options_.timeScale);
    }

    static float toFloat(double v) { return static_cast<float>(v); }

    // Rotation keys in the file's terms: key 0 is the rotation at the start
    // (the reader makes it the base matrix), every other key the turn from the
    // key before as the reader will have chained it.
    std::vector<SceneFileRotationKey> nodeRotationKeys(const ImportNode& n,
                                                       const std::vector<int>& frames) const {
        // A node without a rotation track gets a single key with no turn. Its rotation is already
        // in the vertices.
        if (!animatedRotation(n)) return {{0, 0, {0, 0, 1}}};
        const Quatd start = fileRotation(n, 0);
        std::vector<SceneFileRotationKey> keys;
        keys.push_back(fileKey(0, conjugated(start)));
        // The show holds a track quaternion v for the rotation conj(v); the
        // chain starts at the identity that key 0 leaves behind.
        Quat chained{1, 0, 0, 0};
        std::vector<std::pair<double, Quatd>> wanted;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const std::size_t k = static_cast<std::size_t>(frames[i]);
            const bool wrapEnd = k + 1 == frameTimes_.size();
            // The turn since the start. At the end of the cycle the identity is used instead of
            // the sampled rotation, so the track returns exactly to its start.
            const Quatd absolute = wrapEnd ? Quatd{} : times(fileRotation(n, k), conjugated(start));
            wanted.push_back({frameTimes_[k], absolute});
        }
        for (const auto& [seconds, absolute] : wanted) {
            const Quatd target = conjugated(absolute);
            // The squared length. `chained` is kept in floats and drifts away from length 1, so
            // its true inverse is the conjugate divided by this.
            const double norm = double{chained.w} * chained.w + double{chained.x} * chained.x +
                                double{chained.y} * chained.y + double{chained.z} * chained.z;
            const Quatd inverse{chained.w / norm, -chained.x / norm, -chained.y / norm,
                             -chained.z / norm};
            // Each key is the turn from where the reader's chain really stands to the wanted
            // rotation. The rounding of earlier keys is made good by the next one and does not
            // build up.
            const SceneFileRotationKey key =
                fileKey(seconds * options_.timeScale, times(inverse, target));
            keys.push_back(key);
            // What the reader makes of the key, chained as the show chains it.
            const float half = -key.angle / 2;
            // Repeats the reader's arithmetic, with the angle negated and halved and the result
            // cast to float. If the reader's way of chaining changes, this has to change with it.
            const double s = std::sin(double{half});
            const Quat relative{
                static_cast<float>(std::cos(double{half})), static_cast<float>(s * key.axis[0]),
                static_cast<float>(s * key.axis[1]), static_cast<float>(s * key.axis[2])};
            chained = quatMultiply(chained, relative);
        }
        return keys;
    }

    // The file key whose reader quaternion is r: the file angle is negated on reading.
    static SceneFileRotationKey fileKey(double time, Quatd r) {
        r = normalized(r);
        // r and -r are the same rotation, and a w of 0 or more gives the shorter way round, at
        // most half a turn. A w of -0.5 means 240 degrees; after the flip it is 120 degrees the
        // other way.
        if (r.w < 0) r = {-r.w, -r.x, -r.y, -r.z};
        const double v = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
        SceneFileRotationKey key;
        key.time = static_cast<float>(time);
        // Without a turn there is no axis, and dividing by v would fail. The key keeps its time
        // and the record's default values.
        if (v == 0) return key;
        // atan2 stays exact for very small turns, where w is so close to 1 that acos would lose
        // most digits.
        const double angle = 2 * std::atan2(v, r.w);
        key.angle = static_cast<float>(-angle);
        key.axis[0] = static_cast<float>(r.x / v);
        key.axis[1] = static_cast<float>(r.y / v);
        key.axis[2] = static_cast<float>(r.z / v);
        return key;
    }

    // The scene with its keys and hierarchy but without names and geometry, which is all that a
    // pose needs. checkKeys measures it and writeObjects copies from it, so the keys written are
    // those that were checked.
    SceneFileSource probeScene() const {
        SceneFileSource source;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            SceneFileObject object;
            // Ids start at 1 and follow nodes_, so a parent's id is its index plus 1. writeObjects
            // numbers the nodes in the same way.
            object.id = static_cast<int>(i) + 1;
            object.parentId = nodes_[i].parent < 0 ? kSceneFileTopLevel : nodes_[i].parent + 1;
            object.positionKeys = nodePositionKeys(nodes_[i], positionFrames_[i].keys);
            requireFloatRange(nodes_[i], object.positionKeys);
            object.rotationKeys = nodeRotationKeys(nodes_[i], rotationFrames_[i].keys);
            source.objects.push_back(std::move(object));
        }
        for (const CameraNode& camera : cameras_) source.cameras.push_back(cameraRecord(camera));
        if (cameras_.empty()) source.cameras.push_back(defaultCamera());
        return source;
    }

    SceneFileCamera cameraRecord(const CameraNode& camera) const {
        SceneFileCamera record;
        record.name = camera.fileName;
        const bool eyeMoves = camera.eye.keys.size() > 1,
                   targetMoves = camera.target.keys.size() > 1;
        record.eyeKeys =
            eyeMoves ? positionKeys(camera.eye.keys, camera.eyePoints, options_.cameraTimeScale)
                     : positionKeys({0}, camera.eyePoints, options_.cameraTimeScale);
        record.targetKeys =
            targetMoves
                ? positionKeys(camera.target.keys, camera.targetPoints, options_.cameraTimeScale)
                : positionKeys({0}, camera.targetPoints, options_.cameraTimeScale);
        return record;
    }

    SceneFileCamera defaultCamera() const {
        SceneFileCamera record;
        record.name = "default";
        Vec3d centre{0, 0, 0}, size{1, 1, 1};
        // The bounds start out inverted, so this is false until a point has been put into them.
        // The unit box around the origin serves then.
        if (low_.x <= high_.x) {
            centre = times(plus(low_, high_), 0.5);
            size = minus(high_, low_);
        }
        // One and a half times the longest side, counted from the front face, which is half the
        // depth from the centre. A box of 2 by 1 by 4 m gives 4 * 1.5 + 2 = 8 m. The lower limit
        // keeps the eye off the target when the scene is a single point.
        const double distance = std::max({size.x, size.y, size.z, 0.001}) * 1.5 + size.z / 2;
        const Vec3d eye = times(plus(centre, Vec3d{0, 0, distance}), kMillimetresPerMetre);
        const Vec3d target = times(centre, kMillimetresPerMetre);
        record.eyeKeys = {{0, toFloat(eye.x), toFloat(eye.y), toFloat(eye.z)}};
        record.targetKeys = {{0, toFloat(target.x), toFloat(target.y), toFloat(target.z)}};
        return record;
    }

    // Where each track straying at a check asks for keys.
    struct KeyRequests {
        // Indexed like nodes_ and cameras_. The lists are collected during a whole pass and are
        // not acted upon until it ends.
        std::vector<Requests> positions, rotations, eyes, targets;
    };

    // The show's tracks as built from the keys placed so far, whole.
    struct FullTracks {
        // Taken out of the parsed scene, whose own track slots then hold the cut-down copies.
        std::vector<Track> positions, rotations, eyes, targets;
    };

    // Keys where the show's own tracks stray from the glTF, pass by pass,
    // until every check is within the tolerance or no track can take more.
    void placeKeys() {
        startKeys();
        KeyRequests requests;
        requests.positions.resize(nodes_.size());
        requests.rotations.resize(nodes_.size());
        requests.eyes.resize(cameras_.size());
        requests.targets.resize(cameras_.size());
        // Keys are added after a pass and not during it, so a pass measures one fixed set. The
        // loop ends with a pass that adds nothing, and largestDeviation therefore belongs to the
        // final keys.
        for (int pass = 0;; ++pass) {
            const bool everyFrame = pass >= kHalvingPasses;
            result_.largestDeviation = checkKeys(requests);
            if (!refineKeys(requests, everyFrame)) break;
        }
        // Checked once at the end: the number of keys is known just when the passes are over.
        std::size_t most = 0;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            most = std::max({most, positionFrames_[i].keys.size(), rotationFrames_[i].keys.size()});
        }
        for (const CameraNode& camera : cameras_) {
            most = std::max({most, camera.eye.keys.size(), camera.target.keys.size()});
        }
        if (most + 1 > static_cast<std::size_t>(kMaxPerObject)) {
            fail("the animation needs more than 65535 keys per track to stay within the "
                 "tolerance");
        }
    }

    void startKeys() {
        const std::size_t count = nodes_.size();
        positionFrames_.resize(count);
        rotationFrames_.resize(count);
        // 0 when there is a single time. Every track is then still, whatever samplers the nodes
        // have.
        const int last = static_cast<int>(frameTimes_.size()) - 1;
        auto initial = [&](const Sampler* sampler) {
            return initialKeys(frameTimes_, sampler, closed_, duration_, result_.frames);
        };
        for (std::size_t i = 0; i < count; ++i) {
            const ImportNode& n = nodes_[i];
            positionFrames_[i].keys = animatedPosition(n) && last > 0
                                          ? initial(n.animation.translation)
                                          : std::vector<int>{0};
            rotationFrames_[i].keys = animatedRotation(n) && last > 0
                                          ? initial(n.animation.rotation)
                                          : std::vector<int>{0};
        }
        for (CameraNode& camera : cameras_) {
            // The camera's points are in world space, so animation of any node above it moves them
            // as well as its own. Scale is not asked about, since placeNodes has refused one that
            // changes.
            bool moves = false;
            for (int a = camera.node; a >= 0 && !moves;
                 a = nodes_[static_cast<std::size_t>(a)].parent) {
                const ImportNode& up = nodes_[static_cast<std::size_t>(a)];
                moves = up.animation.translation != nullptr || up.animation.rotation != nullptr;
            }
            // No sampler is passed because the path of a camera may be the product of several
            // nodes' samplers.
            camera.eye.keys = moves && last > 0 ? initial(nullptr) : std::vector<int>{0};
            camera.target.keys = camera.eye.keys;
        }
    }

    // One pass over every check: the show's pose from the keys placed so
    // far against the glTF's, with requests where a track strays beyond
    // the aim. Returns the largest deviation (mm).
    double checkKeys(KeyRequests& requests) const {
        const std::size_t count = nodes_.size();
        std::vector<Affine3d> world(count);
        std::vector<HierarchyStep> work;  // the hierarchy walk's list
        // The checks are dense but not every moment: a little room keeps the
        // spline's peaks between them within the tolerance too.
        const double aim = options_.tolerance * kCheckMargin;
        // The keys go through the real file bytes and the real parser, so the rounding of the
        // format and the show's own interpolation are part of what is measured.
        const std::vector<unsigned char> bytes = buildSceneFile(probeScene());
        const std::unique_ptr<Scene> scene = parseSceneFile(bytes, path_ + " (key placement)");
        // The show finds a time's segment by walking its track from the
        // first key, so frames are checked a stretch at a time on tracks
        // cut down to the keys around the stretch (see trackWindow).
        FullTracks full;
        full.positions.resize(count);
        full.rotations.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Objects come back in the order of nodes_, and cameras in that of cameras_, so the
            // same index is used on both sides.
            full.positions[i] = std::move(scene->objects[i].positionTrack);
            full.rotations[i] = std::move(scene->objects[i].rotationTrack);
        }
        full.eyes.resize(cameras_.size());
        full.targets.resize(cameras_.size());
        for (std::size_t c = 0; c < cameras_.size(); ++c) {
            full.eyes[c] = std::move(scene->cameras[c].eyeTrack);
            full.targets[c] = std::move(scene->cameras[c].targetTrack);
        }
        double largest = 0;
        for (std::size_t k = 0; k < frameTimes_.size(); ++k) {
            // Checks 0 to 127 share one set of cut-down tracks, 128 to 255 the next, and so on.
            // The window must be in place before the hierarchy is updated for its first check.
            if (k % kWindowChecks == 0) {
                const int from = static_cast<int>(k);
                windowTracks(*scene, full, from, from + kWindowChecks);
            }
            // The wanted pose comes from the glTF samples, and the next line computes the shown
            // one into the scene's objects. Both must be for the same k.
            worldAt(k, world);
            updateHierarchy(scene->hierarchyRoot, kIdentityMatrix, sceneTime(k), work);
            for (std::size_t i = 0; i < count; ++i) {
                const double error = objectDeviation(scene->objects[i], nodes_[i], world[i]);
                largest = std::max(largest, error);
                if (error > aim) {
                    // An object's error may stem from a node above it, so the key is not simply
                    // asked for on the object's own track.
                    blame(*scene, i, k, world, requests.positions, requests.rotations);
                }
            }
            for (std::size_t c = 0; c < cameras_.size(); ++c) {
                const SceneCamera& shown = scene->cameras[c];
                // Camera points are stored in world space and depend on no other track, so their
                // error can be charged to them directly.
                const double eye =
                    pointDeviation(shown.eyeTrack, cameraTime(k), cameras_[c].eyePoints[k]);
                const double target = pointDeviation(shown.targetTrack, cameraTime(k),
                                                     cameras_[c].targetPoints[k]);
                largest = std::max({largest, eye, target});
                if (eye > aim)
                    requests.eyes[c].frames.push_back({static_cast<int>(k), eye});
                if (target > aim)
                    requests.targets[c].frames.push_back({static_cast<int>(k), target});
            }
        }
        return largest;
    }

    // The scene's tracks cut down for checks [from, to).
    void windowTracks(Scene& scene, const FullTracks& full, int from, int to) const {
        // Cuts from the full tracks each time, so nothing is lost from one window to the next. The
        // key lists tell which check each key of a track stands at.
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            scene.objects[i].positionTrack =
                trackWindow(full.positions[i], positionFrames_[i].keys, from, to);
            scene.objects[i].rotationTrack =
                trackWindow(full.rotations[i], rotationFrames_[i].keys, from, to);
        }
        for (std::size_t c = 0; c < cameras_.size(); ++c) {
            scene.cameras[c].eyeTrack = trackWindow(full.eyes[c], cameras_[c].eye.keys, from, to);
            scene.cameras[c].targetTrack =
                trackWindow(full.targets[c], cameras_[c].target.keys, from, to);
        }
    }

    // Keys added where the requests ask; whether any were.
    bool refineKeys(KeyRequests& requests, bool everyFrame) {
        bool added = false;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            // One key means a still track, which must remain so. The |= does not skip its right
            // side, so each moving track is refined in the same pass even after another has gained
            // keys.
            if (positionFrames_[i].keys.size() > 1)
                added |= refine(positionFrames_[i].keys, requests.positions[i], everyFrame);
            if (rotationFrames_[i].keys.size() > 1)
                added |= refine(rotationFrames_[i].keys, requests.rotations[i], everyFrame);
            // Emptied so that the next pass does not act again on deviations which the new keys
            // may have cured.
            requests.positions[i].frames.clear();
            requests.rotations[i].frames.clear();
        }
        for (std::size_t c = 0; c < cameras_.size(); ++c) {
            if (cameras_[c].eye.keys.size() > 1)
                added |= refine(cameras_[c].eye.keys, requests.eyes[c], everyFrame);
            if (cameras_[c].target.keys.size() > 1)
                added |= refine(cameras_[c].target.keys, requests.targets[c], everyFrame);
            requests.eyes[c].frames.clear();
            requests.targets[c].frames.clear();
        }
        return added;
    }

    // How far (mm) the show puts the node's check points from the glTF.
    double objectDeviation(const SceneObject& shown, const ImportNode& n,
                           const Affine3d& target) const {
        // The worst of the node's check points counts, not an average.
        double worst = 0;
        for (const Vec3d& p : n.checkPoints) {
            worst = std::max(
                worst, length(minus(shownPoint(shown, n, p), times(apply(target, p), kMillimetresPerMetre))));
        }
        return worst;
    }

    // Where the show draws a check point (mm).
    static Vec3d shownPoint(const SceneObject& shown, const ImportNode& n, const Vec3d& p) {
        // Follows a vertex the way the show treats it: into file units, rounded to float, scaled
        // to scene units, through the world matrix and back to millimetres. The rounding is part
        // of the error.
        const Vec3d file = times(n.vertexMap, p);
        const double v[3] = {double{static_cast<float>(file.x)} * kSceneUnitScale,
                             double{static_cast<float>(file.y)} * kSceneUnitScale,
                             double{static_cast<float>(file.z)} * kSceneUnitScale};
        // The matrix is laid out for row vectors: entries 12 to 14 hold the translation, and each
        // output coordinate j adds up entries j, 4 + j and 8 + j.
        const float* w = shown.worldMatrix;
        Vec3d out;
        double* o[3] = {&out.x, &out.y, &out.z};
        for (int j = 0; j < 3; ++j) {
            *o[j] = (v[0] * w[j] + v[1] * w[4 + j] + v[2] * w[8 + j] + w[12 + j]) *
                    kMillimetresPerMetre;
        }
        return out;
    }

    // Works in the track's own units, which are file millimetres, so `wanted` has to be in them
    // too. The null pointer leaves the rotation out.
    static double pointDeviation(const Track& track, float time, const Vec3d& wanted) {
        float x = 0, y = 0, z = 0;
        evaluateTrack(track, time, &x, &y, &z, nullptr);
        return length(minus(Vec3d{x, y, z}, wanted));
    }

    // The track of the object or of an ancestor that strays most at the
    // check, weighted by how far its error carries to the object's points.
    void blame(const Scene& scene, std::size_t object, std::size_t frame,
               const std::vector<Affine3d>& world, std::vector<Requests>& positions,
               std::vector<Requests>& rotations) const {
        const float time = sceneTime(frame);
        // Starts at 0 and is replaced just by something larger, so a track without error is not
        // chosen, and on a tie the one nearer to the object stays.
        double best = 0;
        Requests* chosen = nullptr;
        std::vector<Vec3d> points;
        // The object's points where they ought to be, in world millimetres. They give the lever
        // arms for the rotations of the nodes above.
        for (const Vec3d& p : nodes_[object].checkPoints) {
            points.push_back(times(apply(world[object], p), kMillimetresPerMetre));
        }
        for (int a = static_cast<int>(object); a >= 0;
             a = nodes_[static_cast<std::size_t>(a)].parent) {
            const std::size_t ai = static_cast<std::size_t>(a);
            const ImportNode& n = nodes_[ai];
            const SceneObject& shown = scene.objects[ai];
            // A track that cannot take a key around this check is passed over, even if its error
            // is the largest, so that the request goes where it can help.
            if (splittable(positionFrames_[ai].keys, frame)) {
                const double error =
                    pointDeviation(shown.positionTrack, time, filePosition(n, frame));
                if (error > best) {
                    best = error;
                    chosen = &positions[ai];
                }
            }
            if (splittable(rotationFrames_[ai].keys, frame)) {
                float m[9];
                evaluateTrack(shown.rotationTrack, time, nullptr, nullptr, nullptr, m);
                Mat3d r;
                for (int i = 0; i < 3; ++i) {
                    for (int j = 0; j < 3; ++j) r.m[i][j] = m[3 * i + j];
                }
                // The track holds the turn since the start, because key 0 became the base matrix.
                // The wanted rotation is put in the same terms before the two are compared.
                const Quatd wanted = times(fileRotation(n, frame), conjugated(fileRotation(n, 0)));
                const double angle = angleBetween(quaternionOf(r), wanted);
                const Vec3d origin = times(world[ai].translation, kMillimetresPerMetre);
                double lever = 0;
                for (const Vec3d& p : points) lever = std::max(lever, length(minus(p, origin)));
                // Angle times distance is the length of the arc, which makes a rotation error
                // comparable with a position error: 0.01 radian at 500 mm moves a point by 5 mm.
                if (angle * lever > best) {
                    best = angle * lever;
                    chosen = &rotations[ai];
                }
            }
        }
        // Nothing is asked for when no track on the way up to the root can be split here. The
        // deviation still counts in what checkKeys returns.
        if (chosen != nullptr) chosen->frames.push_back({static_cast<int>(frame), best});
    }

    // ---- the file's records ----

    void writeObjects() {
        SceneFileSource& scene = result_.scene;
        // Stays -1 for nodes that are not part of the imported scene.
        result_.nodeObjects.assign(model_.nodes.size(), -1);
        const SceneFileSource probe = probeScene();
        scene.cameras = probe.cameras;
        std::vector<int> ids(nodes_.size());
        int nextId = 1;
        // The nodes get ids 1 to N in order, and the extra parts of split meshes count on from N +
        // 1, so a child's parent id is known before the parent is written.
        for (std::size_t i = 0; i < nodes_.size(); ++i) ids[i] = nextId + static_cast<int>(i);
        nextId += static_cast<int>(nodes_.size());
        NameList names;
        // The nodes' names are entered first. An extra part then has to take a suffix and cannot
        // take the name of a node that comes later.
        for (std::size_t i = 0; i < nodes_.size(); ++i) names.take(nodes_[i].fileName);
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const ImportNode& n = nodes_[i];
            SceneFileObject object = probe.objects[i];
            object.name = n.fileName;
            object.id = ids[i];
            object.parentId =
                n.parent < 0 ? kSceneFileTopLevel : ids[static_cast<std::size_t>(n.parent)];
            std::vector<MeshPart>& parts = parts_[i];
            if (!parts.empty()) {
                // Moves the geometry out of parts_, so this step can run once.
                object.vertices = std::move(parts[0].vertices);
                object.faces = std::move(parts[0].faces);
            }
            // Taken before the push, so it is the index this object is about to get. For a split
            // mesh it is that of the first part.
            result_.nodeObjects[static_cast<std::size_t>(n.gltfIndex)] =
                static_cast<int>(scene.objects.size());
            // Gets one entry for each entry of scene.objects, in the same order, and so an empty
            // one for an object without a mesh.
            result_.vertexColours.push_back(parts.empty() ? std::vector<std::array<float, 3>>{}
                                                          : std::move(parts[0].colours));
            scene.objects.push_back(object);
            // The rest of a split mesh: siblings that move exactly alike.
            for (std::size_t p = 1; p < parts.size(); ++p) {
                // Copied from the probe and not from `object`, which now holds the geometry of the
                // first part. The node's children stay attached to that first part.
                SceneFileObject extra = probe.objects[i];
                extra.name = names.take(n.fileName);
                // Splitting can exceed the limit that collectNodes checked for the nodes alone, so
                // it is tested again for the extra ids.
                if (nextId >= kSceneFileTopLevel) fail("more than 65534 objects");
                extra.id = nextId++;
                extra.parentId = object.parentId;
                extra.vertices = std::move(parts[p].vertices);
                extra.faces = std::move(parts[p].faces);
                result_.vertexColours.push_back(std::move(parts[p].colours));
                scene.objects.push_back(std::move(extra));
            }
            if (parts.size() > 1) {
                std::string list;
                // The parts of this mesh are the objects added last, one for the node itself and
                // one for each extra.
                const std::size_t first = scene.objects.size() - parts.size();
                for (std::size_t o = first; o < scene.objects.size(); ++o) {
                    list += (o == first ? "" : ", ") + scene.objects[o].name + " (" +
                            std::to_string(scene.objects[o].faces.size()) + " faces)";
                }
                warn(nodeLabel(n.gltfIndex) + ": its mesh is split into " +
                     std::to_string(parts.size()) +
                     " objects of at most 65535 vertices and faces each: " + list);
            }
        }
    }

    std::string path_;
    GltfImportOptions options_;
    std::vector<std::string> files_;  // before model_, which fills it
    // reader_ keeps a reference to this, so it has to stay declared before reader_ and must not be
    // replaced during the import.
    tinygltf::Model model_;
    GltfReader reader_;
    GltfImportResult result_;
    // Parents stand before children. parts_, firstWorld_, positionFrames_ and rotationFrames_ use
    // the same index.
    std::vector<ImportNode> nodes_;
    NameList materialNames_;
    int defaultMaterial_ = -1;
    // Holds the samplers of all animations end to end. Its capacity is fixed in collectAnimation
    // because the nodes point into it.
    std::vector<Sampler> samplers_;
    std::vector<bool> samplerUsed_;
    // In glTF seconds, before either time scale is applied.
    double duration_ = 0;
    std::vector<std::vector<MeshPart>> parts_;
    std::vector<OverlapTriangle> startFaces_;  // world space at time 0, metres
    std::vector<std::string> overlapWarnings_;
    std::vector<CameraNode> cameras_;
    // In glTF seconds: key candidates at even places and the checks between them at odd ones.
    std::vector<double> frameTimes_;
    bool closed_ = true;
    std::vector<Affine3d> firstWorld_;
    // World bounds in metres at the start. They begin inverted, so that the first point sets both
    // ends.
    Vec3d low_{1e300, 1e300, 1e300}, high_{-1e300, -1e300, -1e300};
    std::vector<PointTrack> positionFrames_, rotationFrames_;
};

}  // namespace

// A new Importer serves each call, so nothing carries over from one import to the next.
GltfImportResult importGltf(const std::string& path, const GltfImportOptions& options) {
    return Importer(path, options).run();
}

// Uses the default options. Their scales and tolerance have no effect on the pose at time 0.
std::vector<std::string> overlappingFaceWarnings(const std::string& path) {
    return Importer(path, GltfImportOptions{}).overlaps();
}

}  // namespace zo3

#include "scene/scene_file.h"

#include "resources/data_error.h"
#include "resources/little_endian.h"
#include "scene/packed_entry.h"
#include "scene/track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace zo3 {
namespace {

constexpr std::size_t kNameBytes = kSceneNameBytes;
constexpr std::size_t kPositionKeyBytes = 16;
constexpr std::size_t kRotationKeyBytes = 20;
constexpr std::size_t kVertexBytes = 20;
constexpr std::size_t kFaceBytes = 24;  // four u16 and four f32
constexpr std::size_t kMatrixBytes = 64;
// The smallest records the counts can ask for, checked before the arrays are
// made, so that a short file cannot make us allocate for 65535 of them.
constexpr std::size_t kMinCameraBytes = kNameBytes + 4;
constexpr std::size_t kMinObjectBytes = kNameBytes + kMatrixBytes + 7 * 2 + 6;

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Links the objects by parent id. A level's objects are those whose parentId
// equals the parent's id, in array order, each taken only once (its parentId
// becomes -1); an object's children are built before its next sibling, so a
// repeated id takes the objects of the first node that asks. An explicit
// stack stands in for recursion (a chain of parents may be 65535 long), and
// each parent value keeps a cursor into its objects: taking always removes
// the lowest index left.
void buildHierarchy(Scene& scene) {
    // Object indices grouped by parent id, in array order within a group;
    // each parent value keeps the next untaken position and its group's end.
    std::vector<int> byParent(scene.objects.size());
    std::iota(byParent.begin(), byParent.end(), 0);
    std::stable_sort(byParent.begin(), byParent.end(), [&](int a, int b) {
        return scene.objects[static_cast<std::size_t>(a)].parentId <
               scene.objects[static_cast<std::size_t>(b)].parentId;
    });
    struct Group {
        int next = 0;
        int end = 0;
    };
    std::unordered_map<int, Group> groups;
    for (int i = 0; i < static_cast<int>(byParent.size()); ++i) {
        const int parent = scene.objects[static_cast<std::size_t>(byParent[i])].parentId;
        auto [group, added] = groups.try_emplace(parent, Group{i, i});
        group->second.end = i + 1;
    }

    struct Task {
        HierarchyNode** slot;
        int parent;
    };
    std::vector<Task> pending = {{&scene.hierarchyRoot, kTopLevelParent}};
    while (!pending.empty()) {
        const Task task = pending.back();
        pending.pop_back();
        const auto group = groups.find(task.parent);
        if (group == groups.end() || group->second.next == group->second.end) {
            continue;  // the slot stays null
        }
        const int taken = byParent[static_cast<std::size_t>(group->second.next++)];
        SceneObject& object = scene.objects[static_cast<std::size_t>(taken)];
        object.parentId = -1;
        scene.hierarchyNodes.push_back(std::make_unique<HierarchyNode>());
        HierarchyNode* node = scene.hierarchyNodes.back().get();
        node->object = &object;
        *task.slot = node;
        pending.push_back({&node->nextSibling, task.parent});
        pending.push_back({&node->firstChild, object.id});
    }
}

// A cursor over the decompressed bytes. Every read checks that its bytes are
// there first; `where` says which part of the file is being read, for messages.
class SceneParser {
public:
    SceneParser(const unsigned char* bytes, std::size_t size, const std::string& label)
        : bytes_(bytes), size_(size), label_(label) {}

    std::unique_ptr<Scene> parse();

private:
    [[noreturn]] void fail(const std::string& what) const {
        std::string where = where_;
        // Inside a BSP tree the node is named only when there is a fault.
        if (bspNode_ >= 0) where += ": BSP node " + std::to_string(bspNode_);
        throw DataError(label_ + ": " + (where.empty() ? "" : where + ": ") + what);
    }

    // Refuses the read of `count` records of `recordBytes` unless they are all there.
    void need(std::size_t count, std::size_t recordBytes, const char* what) const {
        const std::size_t left = size_ - pos_;
        if (count > left / recordBytes) {
            fail("file cut short: " + std::string(what) + " (" +
                 std::to_string(count * recordBytes) + " bytes at offset " +
                 std::to_string(pos_) + ", " + std::to_string(left) + " left)");
        }
    }

    int u16(const char* what) {
        need(1, 2, what);
        const int value = readU16(bytes_ + pos_);
        pos_ += 2;
        return value;
    }

    // Unchecked: the caller has called need() for the whole record.
    float f32() {
        const float value = readF32(bytes_ + pos_);
        pos_ += 4;
        return value;
    }
    int u16Unchecked() {
        const int value = readU16(bytes_ + pos_);
        pos_ += 2;
        return value;
    }

    std::string name(const char* what) {
        need(1, kNameBytes, what);
        const char* field = reinterpret_cast<const char*>(bytes_ + pos_);
        const void* end = std::memchr(field, 0, kNameBytes);
        if (end == nullptr) fail(std::string(what) + " has no zero byte within its 12 bytes");
        pos_ += kNameBytes;
        return std::string(field, static_cast<const char*>(end));
    }

    void readPositionKeys(Track& track, int count, const char* what);
    void readVertices(std::vector<SceneVertex>& vertices, int count, const char* what);
    void readObject(SceneObject& object, int index);
    void readBsp(SceneObject& object);

    const unsigned char* bytes_;
    std::size_t size_;
    std::size_t pos_ = 0;
    const std::string& label_;
    std::string where_;
    int bspNode_ = -1;  // the BSP node being read, if any
    int materialCount_ = 0;
};

void SceneParser::readPositionKeys(Track& track, int count, const char* what) {
    need(static_cast<std::size_t>(count), kPositionKeyBytes, what);
    track.keys.assign(static_cast<std::size_t>(count), TrackKey{});
    track.keyCount = count;
    for (TrackKey& key : track.keys) {
        key.time = f32();
        key.value[1] = f32();
        key.value[2] = f32();
        key.value[3] = f32();
    }
    track.cyclic = 1;
    track.repeat = 1;
}

void SceneParser::readVertices(std::vector<SceneVertex>& vertices, int count, const char* what) {
    need(static_cast<std::size_t>(count), kVertexBytes, what);
    vertices.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        SceneVertex& v = vertices[static_cast<std::size_t>(i)];
        v.index = i;
        v.position[0] = f32();
        v.position[1] = f32();
        v.position[2] = f32();
        v.extra0 = f32();
        v.extra1 = f32();
    }
}

std::unique_ptr<Scene> SceneParser::parse() {
    auto scene = std::make_unique<Scene>();

    need(1, 4, "the magic");
    pos_ += 4;  // "BSP\n", not checked
    u16("the header");
    u16("the header");
    scene->materialCount = u16("the material count");
    materialCount_ = scene->materialCount;
    need(static_cast<std::size_t>(scene->materialCount), kNameBytes, "the material names");
    for (int i = 0; i < scene->materialCount; ++i) {
        where_ = "material " + std::to_string(i);
        scene->materialNames.push_back(name("its name"));
    }
    where_.clear();

    scene->cameraCount = u16("the camera count");
    need(static_cast<std::size_t>(scene->cameraCount), kMinCameraBytes,
         (std::to_string(scene->cameraCount) + " cameras").c_str());
    scene->cameras.resize(static_cast<std::size_t>(scene->cameraCount));
    for (int i = 0; i < scene->cameraCount; ++i) {
        SceneCamera& camera = scene->cameras[static_cast<std::size_t>(i)];
        where_ = "camera " + std::to_string(i);
        camera.name = name("its name");
        where_ += " " + quoted(camera.name);
        const int targetCount = u16("the target key count");
        const int eyeCount = u16("the eye key count");
        readPositionKeys(camera.targetTrack, targetCount, "the target keys");
        readPositionKeys(camera.eyeTrack, eyeCount, "the eye keys");
        // Every frame evaluates both tracks, which reads their first key.
        if (targetCount == 0) fail("no target keys");
        if (eyeCount == 0) fail("no eye keys");
        prepareTrack(camera.targetTrack, kPositionTrack);
        prepareTrack(camera.eyeTrack, kPositionTrack);
    }
    where_.clear();

    scene->objectCount = u16("the object count");
    need(static_cast<std::size_t>(scene->objectCount), kMinObjectBytes,
         (std::to_string(scene->objectCount) + " objects").c_str());
    scene->objects.resize(static_cast<std::size_t>(scene->objectCount));
    for (int i = 0; i < scene->objectCount; ++i) {
        readObject(scene->objects[static_cast<std::size_t>(i)], i);
    }
    where_.clear();
    buildHierarchy(*scene);
    return scene;
}

void SceneParser::readObject(SceneObject& object, int index) {
    where_ = "object " + std::to_string(index);
    object.name = name("its name");
    where_ += " " + quoted(object.name);
    need(1, kMatrixBytes, "its matrix");
    pos_ += kMatrixBytes;  // the base matrix comes from the first rotation key instead
    object.id = u16("its id");
    object.parentId = u16("its parent id");
    object.fileParentId = object.parentId;

    readPositionKeys(object.positionTrack, u16("the position key count"), "the position keys");

    const int rotationCount = u16("the rotation key count");
    need(static_cast<std::size_t>(rotationCount), kRotationKeyBytes, "the rotation keys");
    Track& rotation = object.rotationTrack;
    rotation.keys.assign(static_cast<std::size_t>(rotationCount), TrackKey{});
    rotation.keyCount = rotationCount;
    for (TrackKey& key : rotation.keys) {
        key.time = f32();
        key.angle = -f32();  // the file turns the other way
        key.axis[0] = f32();
        key.axis[1] = f32();
        key.axis[2] = f32();
        const float half = key.angle / 2;
        const double s = std::sin(double{half});
        key.value[0] = static_cast<float>(std::cos(double{half}));
        key.value[1] = static_cast<float>(s * key.axis[0]);
        key.value[2] = static_cast<float>(s * key.axis[1]);
        key.value[3] = static_cast<float>(s * key.axis[2]);
    }
    rotation.cyclic = 1;
    rotation.repeat = 1;
    if (object.positionTrack.keyCount == 0) fail("no position keys");
    if (rotationCount == 0) fail("no rotation keys");

    // The first rotation key becomes the fixed base matrix (transposed for
    // row vectors) and the track starts from the identity.
    TrackKey& first = rotation.keys[0];
    float m[9];
    quatToMatrix(quatFromArray(first.value), m);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) object.baseMatrix[r * 4 + c] = m[3 * c + r];
        object.baseMatrix[r * 4 + 3] = 0;
    }
    object.baseMatrix[12] = 0;
    object.baseMatrix[13] = 0;
    object.baseMatrix[14] = 0;
    object.baseMatrix[15] = 1;
    first.angle = 0;
    first.axis[0] = first.axis[1] = first.axis[2] = 0;
    first.value[0] = 1;
    first.value[1] = first.value[2] = first.value[3] = 0;

    prepareTrack(object.positionTrack, kPositionTrack);
    prepareTrack(rotation, kRotationTrack);

    object.vertexCount = u16("the vertex count");
    readVertices(object.vertices, object.vertexCount, "the vertices");

    object.faceCount = u16("the face count");
    need(static_cast<std::size_t>(object.faceCount), kFaceBytes, "the faces");
    object.faces.resize(static_cast<std::size_t>(object.faceCount));
    for (int f = 0; f < object.faceCount; ++f) {
        SceneFace& face = object.faces[static_cast<std::size_t>(f)];
        face.materialIndex = u16Unchecked();
        if (face.materialIndex >= materialCount_) {
            fail("face " + std::to_string(f) + ": material " + std::to_string(face.materialIndex) +
                 " is outside the " + std::to_string(materialCount_) + " materials");
        }
        SceneVertex** corners[3] = {&face.a, &face.b, &face.c};
        for (SceneVertex** corner : corners) {
            const int v = u16Unchecked();
            if (v >= object.vertexCount) {
                fail("face " + std::to_string(f) + ": vertex " + std::to_string(v) +
                     " is outside the " + std::to_string(object.vertexCount) + " vertices");
            }
            *corner = &object.vertices[static_cast<std::size_t>(v)];
        }
        for (float& value : face.faceValues) value = f32();
    }

    object.bspVertexCount = u16("the BSP vertex count");
    readVertices(object.bspVertices, object.bspVertexCount, "the BSP vertices");
    readBsp(object);
}

void SceneParser::readBsp(SceneObject& object) {
    // Pre-order without recursion: the first subtree is read whole before
    // the second, as the file nests them.
    std::vector<std::unique_ptr<BspNode>*> pending = {&object.bspRoot};
    int nodeIndex = 0;
    while (!pending.empty()) {
        std::unique_ptr<BspNode>* slot = pending.back();
        pending.pop_back();
        *slot = std::make_unique<BspNode>();
        BspNode& node = **slot;
        bspNode_ = nodeIndex++;
        int polygonIndex = 0;
        std::vector<BspPolygon> polygons;  // in reading order
        for (int number = u16("a polygon"); number != 0; number = u16("a polygon")) {
            BspPolygon polygon;
            auto what = [&] { return "polygon " + std::to_string(polygonIndex); };
            while (number != 0) {
                if (number > object.bspVertexCount) {
                    fail(what() + ": vertex number " + std::to_string(number) +
                         " is outside the " + std::to_string(object.bspVertexCount) +
                         " BSP vertices");
                }
                polygon.outline.push_back(
                    &object.bspVertices[static_cast<std::size_t>(number - 1)]);
                number = u16("a polygon outline");
            }
            // Outlines are kept in reverse file order.
            std::reverse(polygon.outline.begin(), polygon.outline.end());
            need(1, 18, "a polygon's plane and face index");
            for (float& value : polygon.planeValues) value = f32();
            const int face = u16Unchecked();
            if (face >= object.faceCount) {
                fail(what() + ": face " + std::to_string(face) + " is outside the " +
                     std::to_string(object.faceCount) + " faces");
            }
            polygon.face = &object.faces[static_cast<std::size_t>(face)];
            polygons.push_back(std::move(polygon));
            ++polygonIndex;
        }
        // The first polygon read stays at the head; the others follow it in
        // reverse reading order.
        if (!polygons.empty()) std::reverse(polygons.begin() + 1, polygons.end());
        node.polygons = std::move(polygons);
        const int hasFirst = u16("the subtree flags");
        const int hasSecond = u16("the subtree flags");
        if (hasSecond != 0) pending.push_back(&node.second);
        if (hasFirst != 0) pending.push_back(&node.first);
    }
    bspNode_ = -1;
}

}  // namespace

std::unique_ptr<Scene> parseSceneFile(const unsigned char* bytes, std::size_t size,
                                      const std::string& label) {
    SceneParser parser(bytes, size, label);
    return parser.parse();
}

std::unique_ptr<Scene> parseSceneFile(const std::vector<unsigned char>& bytes,
                                      const std::string& label) {
    return parseSceneFile(bytes.data(), bytes.size(), label);
}

std::unique_ptr<Scene> readSceneFile(const Archive& archive, const std::string& name) {
    const std::optional<std::vector<unsigned char>> bytes = readPackedEntry(archive, name);
    if (!bytes) return nullptr;
    return parseSceneFile(*bytes, entryLabel(archive, name));
}

std::unique_ptr<Scene> readSceneFile(const std::string& name) {
    return readSceneFile(showArchive(), name);
}

}  // namespace zo3

#include "bake/bake_input.h"

#include "resources/data_error.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"
#include "scene/scene_file.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>

namespace zo3 {
namespace {

// The luminous efficacy glTF's light units assume (candela of a light of
// one watt per steradian), as Blender's exporter converts its watts.
constexpr double kLumensPerWatt = 683.0;

double numberIn(const tinygltf::Value& object, const char* key, double otherwise) {
    if (!object.IsObject() || !object.Has(key)) return otherwise;
    const tinygltf::Value& v = object.Get(key);
    return v.IsNumber() ? v.GetNumberAsDouble() : otherwise;
}

// A light's radius in millimetres from the "radius" of its node's extras
// (where Blender puts an object's custom properties) or, failing that, of
// the light's own; absent when neither gives one, and absent with a warning
// when the value is no length.
std::optional<float> radiusOf(const tinygltf::Node& node, const tinygltf::Light& light,
                              const std::string& name, std::vector<std::string>& warnings) {
    const tinygltf::Value* found = nullptr;
    for (const tinygltf::Value* extras : {&node.extras, &light.extras}) {
        if (extras->IsObject() && extras->Has("radius")) {
            found = &extras->Get("radius");
            break;
        }
    }
    if (!found) return std::nullopt;
    const double radius = found->IsNumber() ? found->GetNumberAsDouble() : -1;
    if (!(radius >= 0) || !std::isfinite(radius) || radius > 1e6) {
        warnings.push_back("light " + name +
                           ": its radius must be a number of millimetres, 0 or more; the "
                           "bake's --light-radius is used instead");
        return std::nullopt;
    }
    return static_cast<float>(radius);
}

void readMaterials(const tinygltf::Model& model, BakeScene& bake) {
    // Materials keep the glTF order; a default one may follow.
    bake.materials.resize(bake.scene.materials.size());
    for (std::size_t i = 0; i < model.materials.size() && i < bake.materials.size(); ++i) {
        const tinygltf::Material& m = model.materials[i];
        const auto& base = m.pbrMetallicRoughness.baseColorFactor;
        if (base.size() >= 3) {
            bake.materials[i].baseColour =
                BakeColour{static_cast<float>(base[0]), static_cast<float>(base[1]),
                           static_cast<float>(base[2])};
        }
        double strength = 1;
        const auto ext = m.extensions.find("KHR_materials_emissive_strength");
        if (ext != m.extensions.end()) strength = numberIn(ext->second, "emissiveStrength", 1);
        if (m.emissiveFactor.size() == 3) {
            bake.materials[i].emission =
                BakeColour{static_cast<float>(m.emissiveFactor[0] * strength),
                           static_cast<float>(m.emissiveFactor[1] * strength),
                           static_cast<float>(m.emissiveFactor[2] * strength)};
        }
    }
}

// Punctual lights: where the glTF puts them at time 0, carried into the
// space of the object their node became, so that they move with it.
void readLights(const std::string& path, const GltfImportResult& imported, BakeScene& bake) {
    const tinygltf::Model& model = *imported.model;
    std::unique_ptr<Scene> posed = parseSceneFile(buildSceneFile(bake.scene), path);
    std::vector<HierarchyStep> work;
    updateHierarchy(posed->hierarchyRoot, kIdentityMatrix, 0.0f, work);
    // The scene's nodes in the order of their objects (the node tree's order).
    std::vector<int> order;
    for (std::size_t i = 0; i < imported.nodeObjects.size(); ++i) {
        if (imported.nodeObjects[i] >= 0) order.push_back(static_cast<int>(i));
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return imported.nodeObjects[static_cast<std::size_t>(a)] <
               imported.nodeObjects[static_cast<std::size_t>(b)];
    });
    int unnumbered = 0;
    for (int index : order) {
        const tinygltf::Node& node = model.nodes[static_cast<std::size_t>(index)];
        const auto ext = node.extensions.find("KHR_lights_punctual");
        if (ext == node.extensions.end()) continue;
        const int lightIndex = static_cast<int>(numberIn(ext->second, "light", -1));
        if (lightIndex < 0 || lightIndex >= static_cast<int>(model.lights.size())) {
            throw DataError(path + ": node \"" + node.name + "\" names light " +
                            std::to_string(lightIndex) + ", which does not exist");
        }
        const tinygltf::Light& light = model.lights[static_cast<std::size_t>(lightIndex)];
        if (light.type != "point" && light.type != "spot") {
            bake.warnings.push_back("light " + node.name + ": " + light.type +
                                    " lights are not baked");
            continue;
        }
        BakePunctualLight p;
        p.name = node.name.empty() ? "light" + std::to_string(lightIndex) : node.name;
        const int number = punctualLightNumber(node.name);
        p.light = number >= 0 ? number : unnumbered++;
        p.kind = light.type == "spot" ? PunctualKind::Spot : PunctualKind::Point;
        const double r = light.color.size() >= 3 ? light.color[0] : 1;
        const double g = light.color.size() >= 3 ? light.color[1] : 1;
        const double b = light.color.size() >= 3 ? light.color[2] : 1;
        // glTF gives a light's intensity in candela; the baker, like Blender's
        // Cycles, weighs lamps and glowing faces in watts: 683 lm/W, as
        // Blender's exporter wrote it.
        const double wattsPerSteradian = light.intensity / kLumensPerWatt;
        p.intensity = BakeColour{static_cast<float>(r * wattsPerSteradian),
                                 static_cast<float>(g * wattsPerSteradian),
                                 static_cast<float>(b * wattsPerSteradian)};
        p.innerConeAngle = static_cast<float>(light.spot.innerConeAngle);
        p.outerConeAngle = static_cast<float>(light.spot.outerConeAngle);
        p.radius = radiusOf(node, light, p.name, bake.warnings);
        // World position and the -z axis the light shines along, in metres,
        // which are the drawing units of the show.
        const std::array<double, 16>& world = imported.nodeWorlds[static_cast<std::size_t>(index)];
        const double wp[3] = {world[12], world[13], world[14]};
        const double wd[3] = {-world[8], -world[9], -world[10]};
        p.object = imported.nodeObjects[static_cast<std::size_t>(index)];
        const float* m = posed->objects[static_cast<std::size_t>(p.object)].worldMatrix;
        // Row vectors: world = local × R + t, so local = (world - t) × Rᵀ.
        for (int i = 0; i < 3; ++i) {
            double position = 0, direction = 0;
            for (int j = 0; j < 3; ++j) {
                position += (wp[j] - m[12 + j]) * m[i * 4 + j];
                direction += wd[j] * m[i * 4 + j];
            }
            p.position[i] = static_cast<float>(position / kSceneUnitScale);
            p.direction[i] = static_cast<float>(direction);
        }
        bake.lights.push_back(p);
    }
}

}  // namespace

int punctualLightNumber(const std::string& name) {
    std::size_t start = name.size();
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    if (start == name.size() || name.size() - start > 3) return -1;
    return std::stoi(name.substr(start));
}

BakeScene readBakeScene(const std::string& path, const GltfImportOptions& import) {
    GltfImportOptions options = import;
    options.vertexColours = true;
    GltfImportResult imported = importGltf(path, options);
    const tinygltf::Model& model = *imported.model;
    // The importer would stand a camera in front of the scene; a bake
    // needs the camera whose eye track times the light animation.
    if (std::none_of(model.nodes.begin(), model.nodes.end(),
                     [](const tinygltf::Node& n) { return n.camera >= 0; })) {
        throw DataError(path + ": the scene has no camera: the light animation follows camera "
                               "0's eye track");
    }
    BakeScene bake;
    bake.scene = std::move(imported.scene);
    bake.warnings = std::move(imported.warnings);
    bake.files = std::move(imported.files);
    readMaterials(model, bake);
    readLights(path, imported, bake);
    const bool coloured =
        std::any_of(imported.vertexColours.begin(), imported.vertexColours.end(),
                    [](const auto& colours) { return !colours.empty(); });
    if (coloured) {
        bake.vertexColours.resize(imported.vertexColours.size());
        for (std::size_t o = 0; o < imported.vertexColours.size(); ++o) {
            for (const std::array<float, 3>& c : imported.vertexColours[o]) {
                bake.vertexColours[o].push_back(BakeColour{c[0], c[1], c[2]});
            }
        }
    }
    return bake;
}

}  // namespace zo3

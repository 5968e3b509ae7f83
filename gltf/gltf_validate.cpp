/*
 * Checks a parsed glTF model and throws a DataError at the first value that is out of bounds or
 * out of range. A run first gathers the accessors that primitives take indices from, since the
 * accessor check consults that set, then goes through accessors, cameras, materials and lights in
 * that order, which decides the fault that gets reported when a file has several. The model is
 * only read. The emissive strength lookup is shared with callers outside, so the number checked
 * here is the one they get.
 */
#include "gltf/gltf_validate.h"

#include "resources/data_error.h"
#include "resources/number_text.h"

#include <tiny_gltf.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace zo3 {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Keeps references to the model and the path, not copies, so both must outlive it; validateGltf()
// uses it as a temporary within one statement.
class Validator {
public:
    Validator(const tinygltf::Model& model, const std::string& path)
        : model_(model), path_(path) {}

    void run() {
        for (const tinygltf::Mesh& mesh : model_.meshes) {
            for (const tinygltf::Primitive& primitive : mesh.primitives) {
                // A negative index marks a primitive without indices. Several primitives may share
                // one accessor, which the set then holds once.
                if (primitive.indices >= 0) indexAccessors_.insert(primitive.indices);
            }
        }
        for (std::size_t i = 0; i < model_.accessors.size(); ++i) accessor(i);
        for (std::size_t i = 0; i < model_.cameras.size(); ++i) camera(i);
        for (std::size_t i = 0; i < model_.materials.size(); ++i) material(i);
        for (std::size_t i = 0; i < model_.lights.size(); ++i) light(i);
    }

private:
    [[noreturn]] void fail(const std::string& what) const { throw DataError(path_ + ": " + what); }

    // Whether values holds `count` numbers from `least` to `most`.
    static bool numbers(const std::vector<double>& values, std::size_t count, double least,
                        double most) {
        // The count must match exactly, so an empty list fails as well; a caller that accepts an
        // absent field tests for that first, as light() does with the colour.
        if (values.size() != count) return false;
        for (double v : values) {
            // Written as a negated "inside" test because comparisons with NaN are false: a NaN
            // fails here, while "v < least || v > most" would let it through. The other range
            // checks below take the same form.
            if (!(v >= least && v <= most)) return false;
        }
        return true;
    }

    void camera(std::size_t i) const {
        const tinygltf::Camera& c = model_.cameras[i];
        if (c.type != "perspective") return;
        const double yfov = c.perspective.yfov;
        // Both ends are excluded: the tangent of half the angle, which sets the height of a
        // perspective view, is 0 at yfov 0 and grows without bound towards pi.
        if (!(yfov > 0 && yfov < kPi)) {
            fail((c.name.empty() ? "camera " + std::to_string(i) : "camera \"" + c.name + "\"") +
                 ": yfov " + numberText(yfov) + " is not an angle above 0 and below pi");
        }
    }

    // The colours and the strength the bake multiplies light by: glTF's
    // range for the base colour, metalness and roughness. The emissive
    // colour may exceed 1, as scenes written without the strength extension
    // carry their strength in it.
    void material(std::size_t i) const {
        const tinygltf::Material& m = model_.materials[i];
        // An unnamed material is labelled by its index in the same quoted form, so the fourth one
        // appears as "material3".
        const std::string label =
            "material \"" + (m.name.empty() ? "material" + std::to_string(i) : m.name) + "\"";
        const tinygltf::PbrMetallicRoughness& pbr = m.pbrMetallicRoughness;
        if (!numbers(pbr.baseColorFactor, 4, 0, 1)) {
            fail(label + ": baseColorFactor must hold four numbers from 0 to 1");
        }
        if (!(pbr.metallicFactor >= 0 && pbr.metallicFactor <= 1)) {
            fail(label + ": metallicFactor " + numberText(pbr.metallicFactor) +
                 " is not a number from 0 to 1");
        }
        if (!(pbr.roughnessFactor >= 0 && pbr.roughnessFactor <= 1)) {
            fail(label + ": roughnessFactor " + numberText(pbr.roughnessFactor) +
                 " is not a number from 0 to 1");
        }
        if (!numbers(m.emissiveFactor, 3, 0, kMaxEmissiveStrength)) {
            fail(label + ": emissiveFactor must hold three numbers from 0 to " +
                 numberText(kMaxEmissiveStrength));
        }
        // emissiveStrength() answers 1 for a value of the wrong kind, which would pass the range
        // check below, so a string or a boolean has to be caught here first. An extension without
        // the field is accepted and counts as 1.
        const auto ext = m.extensions.find("KHR_materials_emissive_strength");
        if (ext != m.extensions.end() && ext->second.IsObject() &&
            ext->second.Has("emissiveStrength") &&
            !ext->second.Get("emissiveStrength").IsNumber()) {
            fail(label + ": emissiveStrength is not a number");
        }
        const double strength = emissiveStrength(m);
        // Colour components and strength both stop at 1e6, so their product is at most 1e12, well
        // within the range of a float.
        if (!(strength >= 0 && strength <= kMaxEmissiveStrength)) {
            fail(label + ": emissiveStrength " + numberText(strength) +
                 " is not a number from 0 to " + numberText(kMaxEmissiveStrength));
        }
    }

    // KHR_lights_punctual: glTF's ranges for the colour and the cone.
    void light(std::size_t i) const {
        const tinygltf::Light& l = model_.lights[i];
        const std::string label =
            l.name.empty() ? "light " + std::to_string(i) : "light \"" + l.name + "\"";
        if (!l.color.empty() && !numbers(l.color, 3, 0, 1)) {
            fail(label + ": color must hold three numbers from 0 to 1");
        }
        if (!(l.intensity >= 0 && l.intensity <= kMaxLightIntensity)) {
            fail(label + ": intensity " + numberText(l.intensity) + " is not a number from 0 to " +
                 numberText(kMaxLightIntensity));
        }
        // Infinity satisfies ">= 0" and needs its own test; a NaN or a negative number already
        // fails the first one. A range of 0 is accepted.
        if (!(l.range >= 0) || std::isinf(l.range)) {
            fail(label + ": range " + numberText(l.range) + " is not a number from 0 up");
        }
        if (l.type != "spot") return;
        const double inner = l.spot.innerConeAngle, outer = l.spot.outerConeAngle;
        // Equal angles are refused, so the band between the inner and the outer cone always has
        // some width: 0.4 and 0.5 pass, 0.5 and 0.5 do not.
        if (!(inner >= 0 && inner < outer && outer <= kPi / 2)) {
            fail(label + ": innerConeAngle " + numberText(inner) + " and outerConeAngle " +
                 numberText(outer) + " are not angles with 0 <= inner < outer <= pi/2");
        }
    }

    void accessor(std::size_t index) const;
    std::size_t stride(const tinygltf::Accessor& a, const std::string& name,
                       std::size_t size, std::size_t element) const;

    const tinygltf::Model& model_;
    const std::string& path_;
    std::set<int> indexAccessors_;  // the accessors primitives take their indices from
};

// All elements lie within the view and the view within its buffer, and a
// view of indices has no byteStride. A sparse accessor is refused where it
// is used.
void Validator::accessor(std::size_t index) const {
    const tinygltf::Accessor& a = model_.accessors[index];
    const std::string name = "accessor " + std::to_string(index);
    if (a.sparse.isSparse) return;
    // A negative index means no buffer view. The limit is 1 << 24, so 16777216 elements still pass
    // and one more is refused.
    if (a.bufferView < 0) {
        // All zeros, which take no room in the file: a count beyond any
        // real mesh is a fault, not a request for memory.
        if (a.count > kMaxViewlessElements) {
            fail(name + " has no buffer view and " + std::to_string(a.count) + " elements");
        }
        return;
    }
    // Negative indices have left above, so after this test the index is valid for the lookup below
    // and for the one in stride(), which does not repeat the check.
    if (a.bufferView >= static_cast<int>(model_.bufferViews.size())) {
        fail(name + " names buffer view " + std::to_string(a.bufferView) +
             ", which does not exist");
    }
    const tinygltf::BufferView& view = model_.bufferViews[static_cast<std::size_t>(a.bufferView)];
    if (view.buffer < 0 || view.buffer >= static_cast<int>(model_.buffers.size())) {
        fail(name + ": buffer view " + std::to_string(a.bufferView) +
             " names a buffer that does not exist");
    }
    if (view.byteStride != 0 && indexAccessors_.count(static_cast<int>(index)) != 0) {
        fail(name + ": buffer view " + std::to_string(a.bufferView) +
             " has a byteStride, which a view of indices may not have");
    }
    const tinygltf::Buffer& buffer = model_.buffers[static_cast<std::size_t>(view.buffer)];
    // The first test must come first: it keeps the subtraction in the second from wrapping below
    // zero, and no sum of offset and length is formed that could overflow. With a buffer of 100
    // bytes and an offset of 60, a length of 40 passes and 41 fails.
    if (view.byteOffset > buffer.data.size() ||
        view.byteLength > buffer.data.size() - view.byteOffset) {
        fail(name + ": buffer view " + std::to_string(a.bufferView) +
             " lies outside its buffer of " + std::to_string(buffer.data.size()) + " bytes");
    }
    // tinygltf reports an unknown type as a negative size, which must be refused before the casts
    // to unsigned below; stride() also divides by this size and relies on it being above 0.
    const int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
    if (size <= 0) fail(name + " has an unknown component type");
    const int components = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
    if (components <= 0) fail(name + " has an unknown type");
    // Three 4-byte floats, for example, make an element of 12 bytes.
    const std::size_t element = static_cast<std::size_t>(size) * static_cast<std::size_t>(components);
    const std::size_t step = stride(a, name, static_cast<std::size_t>(size), element);
    // Without this return, count - 1 below would wrap to the largest size_t and an empty accessor
    // would be refused. The stride has been checked by now even when there are no elements.
    if (a.count == 0) return;
    // The last element ends within the view: counted without a sum that
    // could pass 2^64 and wrap round.
    const bool inside = a.byteOffset <= view.byteLength &&
                        element <= view.byteLength - a.byteOffset &&
                        a.count - 1 <= (view.byteLength - a.byteOffset - element) / step;
    // Ten packed elements of 12 bytes from byte 0 of a 120-byte view give (120 - 0 - 12) / 12 = 9,
    // and 10 - 1 just fits; an eleventh would not. The step is never 0, being either the element's
    // size or a stride of at least 4.
    if (!inside) {
        fail(name + " reaches outside its buffer view (" + std::to_string(a.count) +
             " elements from byte " + std::to_string(a.byteOffset) + " of " +
             std::to_string(view.byteLength) + ")");
    }
}

// The bytes from one element to the next: the view's byteStride when it
// gives one (glTF: 4 to 252, a multiple of the component size, and room for
// the element), else the element's own size.
std::size_t Validator::stride(const tinygltf::Accessor& a, const std::string& name,
                              std::size_t size, std::size_t element) const {
    const tinygltf::BufferView& view = model_.bufferViews[static_cast<std::size_t>(a.bufferView)];
    if (view.byteStride == 0) return element;
    // For three 4-byte floats, strides of 12 and 16 pass, while 14 is no multiple of 4 and 8 would
    // make elements overlap.
    if (view.byteStride < 4 || view.byteStride > 252 || view.byteStride % size != 0 ||
        view.byteStride < element) {
        fail(name + ": buffer view " + std::to_string(a.bufferView) + " has a byteStride of " +
             std::to_string(view.byteStride) + ", which is not from 4 to 252, a multiple of " +
             std::to_string(size) + " and at least the element's " + std::to_string(element) +
             " bytes");
    }
    return view.byteStride;
}

}  // namespace

void validateGltf(const tinygltf::Model& model, const std::string& path) {
    Validator(model, path).run();
}

double emissiveStrength(const tinygltf::Material& m) {
    const auto ext = m.extensions.find("KHR_materials_emissive_strength");
    if (ext == m.extensions.end() || !ext->second.IsObject() ||
        !ext->second.Has("emissiveStrength")) {
        return 1;
    }
    const tinygltf::Value& v = ext->second.Get("emissiveStrength");
    // Whole numbers count as numbers too, so a 2 in the file comes back as 2.0. The fallback to 1
    // cannot hide a wrong value in a validated model, since material() refuses one.
    return v.IsNumber() ? v.GetNumberAsDouble() : 1;
}

}  // namespace zo3

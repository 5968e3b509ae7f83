// Reading a glTF: the file (JSON or GLB), the buffers and pictures it names,
// and its accessors' elements as plain numbers. The first stage of the
// import; gltf/gltf_validate.h checks what is read before anything uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
struct Accessor;
}  // namespace tinygltf

namespace zo3 {

// The glTF at `path` with its buffers (and, with `images`, its pictures
// decoded). `files` gets the glTF's path and then each file it names that was
// read, in the order they were read; `unread`, when given, the files it names
// that could not be read (a picture, which the model goes without). Throws
// DataError naming the file and the fault.
tinygltf::Model loadGltfModel(const std::string& path, bool images,
                              std::vector<std::string>& files,
                              std::vector<std::string>* unread = nullptr);

// Reads accessors of a model that gltf/gltf_validate.h has checked: their
// views, strides and elements lie inside their buffers.
class GltfReader {
public:
    GltfReader(const tinygltf::Model& model, const std::string& path)
        : model_(model), path_(path) {}

    [[noreturn]] void fail(const std::string& what) const;

    const tinygltf::Accessor& accessor(int index, const std::string& use) const;

    // Every element's components as doubles (normalised integers are scaled).
    std::vector<double> floats(int index, int components, const std::string& use) const;

    std::vector<std::uint32_t> indices(int index, const std::string& use) const;

private:
    std::size_t strideOf(const tinygltf::Accessor& a, int components) const;
    const unsigned char* elements(const tinygltf::Accessor& a, const std::string& name) const;
    double component(const unsigned char* p, int type, bool normalized,
                     const std::string& name) const;

    const tinygltf::Model& model_;
    std::string path_;
};

// Little-endian 32-bit unsigned integer.
std::uint32_t le32(const unsigned char* p);

}  // namespace zo3

/*
 * Loads a glTF from disk through tinygltf and then reads its accessors as plain numbers.
 * loadGltfModel checks the container itself, hands the bytes to the loader and gives it file
 * callbacks that log into a shared FileState which files were read and which were not; afterwards
 * it turns that log into the caller's lists or into a DataError. gltfFiles runs the same load for
 * the list of files alone. GltfReader works on the loaded model: floats and indices look the
 * accessor up, ask elements for its first byte and strideOf for the step, then decode element by
 * element. It relies on the model having been validated before.
 */
#include "gltf/gltf_document.h"

#include "gltf/gltf_import.h"

#include "resources/data_error.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace zo3 {
namespace {

// Filled by the callbacks through tinygltf's user pointer. Both lists keep the order of the
// requests, so missing.front() is the first file that could not be had and the one an error names.
struct FileState {
    std::vector<std::string> missing;
    std::vector<std::string> read;  // the buffers and pictures the file names
};

// Only a regular file can be a buffer: a device or a pipe named by a buffer's
// path could be read without end.
bool isReadableFile(const std::string& path) {
    // stat follows links, so a link to a regular file passes and a folder does not. access then
    // asks whether this process may read it.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), R_OK) == 0;
}

// The answer has a side effect: a miss is noted in the FileState, since a missing picture does not
// make tinygltf fail and would otherwise go unnoticed by gltfFiles.
bool fileExists(const std::string& path, void* user) {
    if (isReadableFile(path)) return true;
    static_cast<FileState*>(user)->missing.push_back(path);
    return false;
}

// Paths go back unchanged, so a "~" or "$" in a name is an ordinary character.
std::string expandPath(const std::string& path, void*) { return path; }

// Checks the path again before opening it, so the result does not depend on fileExists having been
// asked first. An empty regular file is a success with no bytes.
bool readWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                   void* user) {
    std::ifstream in;
    if (isReadableFile(path)) in.open(path, std::ios::binary);
    if (!in.is_open() || !in) {
        static_cast<FileState*>(user)->missing.push_back(path);
        if (err != nullptr) *err += "File not found : " + path + "\n";
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    static_cast<FileState*>(user)->read.push_back(path);
    return true;
}

// Fills the writing slot of the callback table. Loading needs no writing, so a call is answered
// with an error and touches nothing on disk.
bool writeWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&,
                    void*) {
    if (err != nullptr) *err += "writing is not supported\n";
    return false;
}

// Textures are not part of a scene file.
bool skipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int,
               const unsigned char*, int, void*) {
    // True tells the loader that the picture is dealt with, so the load goes on and the image
    // entry stays without decoded pixels. A picture's file has been read by then, which is why it
    // still shows up in FileState::read.
    return true;
}

// Cuts a loader message that may run over several lines to its first: "a \r\nb" gives "a". Without
// a line break find returns npos and substr takes the whole text.
std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// "tex/wood.png" gives "wood.png"; a path without a slash is returned as it is.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Extensions a file may require: the importer and the bake read them.
const char* const kDecodedExtensions[] = {"KHR_lights_punctual", "KHR_materials_emissive_strength"};

}  // namespace

// Built with shifts, so neither the machine's byte order nor the alignment of p matters. Each byte
// is widened to unsigned first, because shifting a byte of 0x80 or more by 24 would overflow an
// int. The bytes 01 02 00 00 give 1 + 2 * 256 = 513.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The caller's lists are written after the last check, so they are unchanged when this throws.
// `files` is added to, while `unread` is replaced.
tinygltf::Model loadGltfModel(const std::string& path, bool images,
                              std::vector<std::string>& files, std::vector<std::string>* unread) {
    std::ifstream in;
    // A folder opens, but reading it fails with an exception of the stream's own.
    if (isReadableFile(path)) in.open(path, std::ios::binary);
    if (!in.is_open() || !in) throw DataError(path + ": cannot be opened");
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    if (in.bad()) throw DataError(path + ": cannot be read");

    // The loader holds a bare pointer to this state, so it has to live until loading is over.
    FileState state;
    tinygltf::TinyGLTF loader;
    if (!images) loader.SetImageLoader(skipImage, nullptr);
    loader.SetFsCallbacks({fileExists, expandPath, readWholeFile, writeWholeFile, &state});
    const std::size_t slash = path.find_last_of('/');
    // Names inside the file are resolved against this folder: "models/a.gltf" gives "models", and
    // a bare "a.gltf" gives ".".
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);

    tinygltf::Model model;
    std::string err, warn;
    bool loaded = false;
    // The first four bytes decide between GLB and JSON, so the file's extension plays no part.
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    if (binary) {
        if (bytes.size() < 12) {
            throw DataError(path + ": the GLB file is cut short within its 12-byte header");
        }
        // The 12-byte header is three groups of four bytes: the magic, the version and the total
        // length. The size check above makes these two reads valid.
        const std::uint32_t version = le32(bytes.data() + 4);
        const std::uint32_t total = le32(bytes.data() + 8);
        if (version != 2) {
            throw DataError(path + ": GLB version " + std::to_string(version) +
                            " is not supported (only 2 is)");
        }
        if (total > bytes.size()) {
            throw DataError(path + ": the GLB file is cut short: its header gives " +
                            std::to_string(total) + " bytes, the file has " +
                            std::to_string(bytes.size()));
        }
        // The header's length is passed and not the file's size, so bytes after the GLB's stated
        // end are ignored.
        loaded = loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(),
                                             static_cast<unsigned int>(total), directory);
    } else {
        // Leading white space is allowed, then the text has to open a JSON object. Testing this
        // first gives a clear message for a file of some other kind instead of a parser error.
        std::size_t first = 0;
        while (first < bytes.size() && std::isspace(bytes[first]) != 0) ++first;
        if (first == bytes.size() || bytes[first] != '{') {
            throw DataError(path + ": not a glTF file (neither JSON nor GLB)");
        }
        const std::string text(bytes.begin(), bytes.end());
        loaded = loader.LoadASCIIFromString(&model, &err, &warn, text.c_str(),
                                            static_cast<unsigned int>(text.size()), directory);
    }
    // A required extension that is not decoded (compressed geometry, say)
    // makes the rest unreadable: name it rather than what breaks after it.
    for (const std::string& extension : model.extensionsRequired) {
        // Extensions that the file merely uses are not looked at here; just those it lists as
        // required can stop the import.
        if (std::find(std::begin(kDecodedExtensions), std::end(kDecodedExtensions), extension) ==
            std::end(kDecodedExtensions)) {
            throw DataError(path + ": the file requires the extension \"" + extension +
                            "\", which is not supported");
        }
    }
    if (!loaded) {
        // A file that could not be read is a likelier cause than the loader's own text, so it is
        // named first.
        if (!state.missing.empty()) {
            throw DataError(path + ": the file \"" + baseName(state.missing.front()) +
                            "\" that it refers to cannot be read");
        }
        const std::string reason = firstLine(err);
        throw DataError(path + ": not a valid glTF file" +
                        (reason.empty() ? std::string() : ": " + reason));
    }
    // The dot is part of the test: "2.0" and "2.1" pass, "20.0" does not.
    if (model.asset.version.rfind("2.", 0) != 0) {
        throw DataError(path + ": glTF version \"" + model.asset.version +
                        "\" is not supported (only 2.x is)");
    }
    files.push_back(path);
    files.insert(files.end(), state.read.begin(), state.read.end());
    if (unread != nullptr) *unread = state.missing;
    return model;
}


// Loads without decoding pictures and drops the model. Unlike loadGltfModel, which merely reports
// an unread picture, it throws for one, so a returned list is complete.
std::vector<std::string> gltfFiles(const std::string& path) {
    std::vector<std::string> files, unread;
    loadGltfModel(path, false, files, &unread);
    if (!unread.empty()) {
        throw DataError(path + ": the file \"" + baseName(unread.front()) +
                        "\" that it refers to cannot be read");
    }
    return files;
}

void GltfReader::fail(const std::string& what) const { throw DataError(path_ + ": " + what); }

// The one place where an accessor index is range-checked; floats and indices both come through it.
// A negative index, which glTF loaders use for "not given", is refused as well. `use` says in the
// message what the accessor was wanted for.
const tinygltf::Accessor& GltfReader::accessor(int index, const std::string& use) const {
    if (index < 0 || index >= static_cast<int>(model_.accessors.size())) {
        fail(use + ": accessor " + std::to_string(index) + " does not exist");
    }
    return model_.accessors[static_cast<std::size_t>(index)];
}

// The result is flat: component c of element i is at i * components + c, so with 3 components the
// y of element 2 is at 7.
std::vector<double> GltfReader::floats(int index, int components, const std::string& use) const {
    const tinygltf::Accessor& a = accessor(index, use);
    const std::string name = use + ": accessor " + std::to_string(index);
    if (tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)) != components) {
        fail(name + " has " +
             std::to_string(tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type))) +
             " components per element, " + std::to_string(components) + " are needed");
    }
    const unsigned char* base = elements(a, name);
    std::vector<double> out(a.count * static_cast<std::size_t>(components), 0.0);
    // No view means that the elements are zeros, which `out` already holds. strideOf must not be
    // called then, since it looks the view up.
    if (base == nullptr) return out;
    const std::size_t size = static_cast<std::size_t>(
        tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType)));
    const std::size_t stride = strideOf(a, components);
    for (std::size_t i = 0; i < a.count; ++i) {
        const unsigned char* element = base + i * stride;
        for (int c = 0; c < components; ++c) {
            out[i * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)] =
                component(element + static_cast<std::size_t>(c) * size, a.componentType,
                          a.normalized, name);
        }
    }
    return out;
}

// Reads index elements of 1, 2 or 4 bytes into 32 bits. Signed and float elements are refused
// rather than converted.
std::vector<std::uint32_t> GltfReader::indices(int index, const std::string& use) const {
    const tinygltf::Accessor& a = accessor(index, use);
    const std::string name = use + ": accessor " + std::to_string(index);
    if (a.type != TINYGLTF_TYPE_SCALAR) fail(name + " does not hold scalar indices");
    const unsigned char* base = elements(a, name);
    std::vector<std::uint32_t> out(a.count, 0);
    if (base == nullptr) return out;
    const std::size_t stride = strideOf(a, 1);
    for (std::size_t i = 0; i < a.count; ++i) {
        const unsigned char* p = base + i * stride;
        switch (a.componentType) {
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                out[i] = p[0];
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
                out[i] = static_cast<std::uint32_t>(p[0] | p[1] << 8);
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
                out[i] = le32(p);
                break;
            default:
                fail(name + " does not hold unsigned integer indices");
        }
    }
    return out;
}

// The view's byteStride when it gives one (validated), else the element's size.
std::size_t GltfReader::strideOf(const tinygltf::Accessor& a, int components) const {
    // Needs an accessor with a view. Callers make sure of that by leaving early when elements
    // returned null.
    const tinygltf::BufferView& view = model_.bufferViews[static_cast<std::size_t>(a.bufferView)];
    if (view.byteStride != 0) return view.byteStride;
    return static_cast<std::size_t>(
               tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType))) *
           static_cast<std::size_t>(components);
}

// The first element's bytes; null for an accessor without a view (all
// zeros). Validation has placed every element inside the view and the view
// inside its buffer.
const unsigned char* GltfReader::elements(const tinygltf::Accessor& a,
                                          const std::string& name) const {
    // Tested before the view, because a sparse accessor may have none and would then pass for
    // zeros.
    if (a.sparse.isSparse) fail(name + " is sparse, which is not supported");
    if (a.bufferView < 0) return nullptr;
    const tinygltf::BufferView& view = model_.bufferViews[static_cast<std::size_t>(a.bufferView)];
    const tinygltf::Buffer& buffer = model_.buffers[static_cast<std::size_t>(view.buffer)];
    // With no elements, validation has nothing that ties the accessor's own offset to the view, so
    // the offset is left out. The pointer is not read, as the callers' loops run zero times.
    if (a.count == 0) return buffer.data.data() + view.byteOffset;
    return buffer.data.data() + view.byteOffset + a.byteOffset;
}

// Signed normalised values are divided by the largest positive value and held at -1: for a byte,
// 127 gives 1 and -128 gives -1.008, which becomes -1.
double GltfReader::component(const unsigned char* p, int type, bool normalized,
                             const std::string& name) const {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float f;
            // Copied rather than read through a float pointer, since p need not be aligned for a
            // float.
            std::memcpy(&f, p, sizeof f);
            return f;
        }
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            const double v = static_cast<std::int8_t>(p[0]);
            return normalized ? std::max(v / 127.0, -1.0) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return normalized ? p[0] / 255.0 : p[0];
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            // The bytes are joined as an int and then narrowed to get the sign: FF FF is 65535 and
            // becomes -1.
            const double v = static_cast<std::int16_t>(p[0] | p[1] << 8);
            return normalized ? std::max(v / 32767.0, -1.0) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            const double v = p[0] | p[1] << 8;
            return normalized ? v / 65535.0 : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            // A double holds any 32-bit integer exactly, so nothing is lost here.
            const double v = le32(p);
            return normalized ? v / 4294967295.0 : v;
        }
        default:
            fail(name + " has a component type that numbers cannot be read from");
    }
}


}  // namespace zo3

// Shared by the fuzz targets: a scratch archive for loaders that read from
// one, and a way to count the show's designed endings (a DataError or a
// ScriptError, or the process ending) as outcomes rather than crashes.
#pragma once

#include "resources/archive.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zo3::fuzz {

// Runs one input through body. A DataError, a ScriptError, std::bad_alloc
// or a call to exit() inside body ends the input normally.
void runInput(const std::function<void()>& body);

// The blobs written as an archive file of this process and opened.
using Blob = std::pair<std::string, std::vector<unsigned char>>;
const Archive& scratchArchive(const std::vector<Blob>& blobs);

// The raw bytes written as the scratch archive file itself and opened; false
// when the archive refuses them at open.
bool scratchArchiveFile(const std::uint8_t* data, std::size_t size, Archive& archive);

// A folder of this process for the files an input needs, made at the first
// call and removed with everything in it when the process ends.
std::string scratchFolder(const std::string& name);

// Output of the code under test that would only slow fuzzing down.
void silenceOutput();

}  // namespace zo3::fuzz

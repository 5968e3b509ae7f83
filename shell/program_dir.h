// The show and its tools open their files beside the executable, so that they
// run from any working directory.
#pragma once

#include <string>

namespace zo3 {

// The directory of the running executable, without a trailing slash.
std::string programDirectory();

// programDirectory() + "/" + name.
std::string pathBesideProgram(const std::string& name);

}  // namespace zo3

// How loaders and writers of the show's files report a failure.
//
// The convention for resources/, scene/ and timeline/ and their writers:
//  - Something that is simply absent and that callers are expected to handle
//    (an archive file that does not exist, an entry that is not in the
//    directory) is an ordinary result: false, null or an empty optional.
//  - Anything damaged, inconsistent or unreadable throws DataError. Its
//    message is one line that starts with what is wrong, file first:
//    "zo3.dat: directory entry 3 ...", or for an archive entry
//    "zo3.dat: mriz.bzp: ..." (see entryLabel in resources/archive.h).
//  - The catch sits at the top: the show prints the message and ends, and
//    zo3-tool prints "zo3-tool: " + message and exits with status 1.
// A function that throws leaves its outputs and any shared state untouched.
#pragma once

#include <stdexcept>
#include <string>

namespace zo3 {

class DataError : public std::runtime_error {
public:
    explicit DataError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zo3

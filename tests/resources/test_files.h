// Scratch files for the resource tests: each fixture file gets a unique path
// in the test's temporary directory and is removed when the holder goes.
#pragma once

#include "formats/file_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace zo3::test {

class ScratchFile {
public:
    explicit ScratchFile(const std::string& stem) {
        static int counter = 0;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string test = info != nullptr ? info->name() : "test";
        for (char& c : test) {
            if (c == '/') c = '_';
        }
        path_ = ::testing::TempDir() + "zo3_" + std::to_string(getpid()) + "_" + test + "_" +
                std::to_string(counter++) + "_" + stem;
    }
    ScratchFile(const std::string& stem, const std::vector<unsigned char>& bytes)
        : ScratchFile(stem) {
        writeFileBytes(path_, bytes);
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::vector<unsigned char> bytesOf(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

}  // namespace zo3::test

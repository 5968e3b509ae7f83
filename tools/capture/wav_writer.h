// Writes 16-bit PCM WAV files a block at a time, for music decoded offline.
#pragma once

#include "formats/file_writer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zo3 {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Starts the file (a temporary beside `path`, see OutputFile) with a
    // header whose sizes close() fills in. Throws DataError when the file
    // cannot be created.
    void open(const std::string& path, int sampleRate, int channels);
    // Appends interleaved float samples in [-1, 1], clipped and rounded to
    // 16 bits. Throws DataError when the disk refuses them.
    void write(const float* samples, std::size_t count);
    // Completes the header and puts the file in place of `path`. With
    // `keep` false it stays a temporary (temporaryPath()), for another
    // program to read, removed with the writer. Throws DataError on failure.
    void close(bool keep = true);

    std::string temporaryPath() const { return file_ ? file_->temporaryPath() : std::string(); }

    std::uint64_t samplesWritten() const { return samples_; }

private:
    std::unique_ptr<OutputFile> file_;
    bool open_ = false;
    std::uint64_t samples_ = 0;
};

}  // namespace zo3

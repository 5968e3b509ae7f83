// Writes 16-bit PCM WAV files a block at a time, for music decoded offline.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zo3 {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates the file with a header whose sizes close() fills in. Throws
    // DataError when the file cannot be created.
    void open(const std::string& path, int sampleRate, int channels);
    // Appends interleaved float samples in [-1, 1], clipped and rounded to
    // 16 bits. Throws DataError when the disk refuses them.
    void write(const float* samples, std::size_t count);
    // Completes the header and closes the file. Throws DataError on failure.
    void close();

    std::uint64_t samplesWritten() const { return samples_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::uint64_t samples_ = 0;
};

}  // namespace zo3

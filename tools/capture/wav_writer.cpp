#include "tools/capture/wav_writer.h"

#include "resources/data_error.h"
#include "resources/little_endian.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace zo3 {
namespace {

constexpr int kHeaderBytes = 44;

}  // namespace

WavWriter::~WavWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

void WavWriter::open(const std::string& path, int sampleRate, int channels) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        throw DataError(path + ": cannot create (" + std::strerror(errno) + ")");
    }
    path_ = path;
    samples_ = 0;
    unsigned char header[kHeaderBytes] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putU32(header + 16, 16);
    putU16(header + 20, 1);  // PCM
    putU16(header + 22, static_cast<std::uint32_t>(channels));
    putU32(header + 24, static_cast<std::uint32_t>(sampleRate));
    putU32(header + 28, static_cast<std::uint32_t>(sampleRate * channels * 2));
    putU16(header + 32, static_cast<std::uint32_t>(channels * 2));
    putU16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    if (std::fwrite(header, 1, kHeaderBytes, file_) != kHeaderBytes) {
        throw DataError(path_ + ": cannot write");
    }
}

void WavWriter::write(const float* samples, std::size_t count) {
    std::vector<unsigned char> bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        float s = samples[i];
        if (!(s >= -1.0f)) s = -1.0f;  // also NaN
        if (s > 1.0f) s = 1.0f;
        const long value = std::lround(s * 32767.0f);
        putU16(&bytes[2 * i], static_cast<std::uint32_t>(static_cast<std::uint16_t>(value)));
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        throw DataError(path_ + ": cannot write (disk full?)");
    }
    samples_ += count;
}

void WavWriter::close() {
    if (file_ == nullptr) return;
    const std::uint64_t dataBytes = samples_ * 2;
    unsigned char size[4];
    bool ok = dataBytes + kHeaderBytes - 8 <= 0xFFFFFFFFull;
    putU32(size, static_cast<std::uint32_t>(dataBytes + kHeaderBytes - 8));
    ok = ok && std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    putU32(size, static_cast<std::uint32_t>(dataBytes));
    ok = ok && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) throw DataError(path_ + ": cannot complete the WAV file");
}

}  // namespace zo3

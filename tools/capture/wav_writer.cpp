/*
 * Streams float samples into a 16-bit WAV file whose length is not known until the end. open()
 * writes a header with zeros in its two size fields, write() appends blocks and counts their
 * samples, and close() goes back to fill the sizes in. write() uses the file open() creates
 * without testing for it, so open() must come first.
 */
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

WavWriter::~WavWriter() = default;

void WavWriter::open(const std::string& path, int sampleRate, int channels) {
    file_.reset();
    file_ = std::make_unique<OutputFile>(path, ".wav");
    open_ = true;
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
    file_->write(header, kHeaderBytes);
}

void WavWriter::write(const float* samples, std::size_t count) {
    std::vector<unsigned char> bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        float s = samples[i];
        if (!(s >= -1.0f)) s = -1.0f;  // also NaN
        if (s > 1.0f) s = 1.0f;
        // The scale is the same on both sides of zero: 1.0 becomes 32767 and -1.0 becomes -32767,
        // so -32768 is not produced.
        const long value = std::lround(s * 32767.0f);
        putU16(&bytes[2 * i], static_cast<std::uint32_t>(static_cast<std::uint16_t>(value)));
    }
    file_->write(bytes.data(), bytes.size());
    samples_ += count;
}

void WavWriter::close(bool keep) {
    if (!open_) return;
    open_ = false;
    const std::uint64_t dataBytes = samples_ * 2;
    // The RIFF size leaves out its own first 8 bytes, so it is the data plus 36, and both sizes
    // must fit 32 bits.
    if (dataBytes + kHeaderBytes - 8 > 0xFFFFFFFFull) {
        throw DataError(file_->path() + ": too long for a WAV file");
    }
    unsigned char size[4];
    putU32(size, static_cast<std::uint32_t>(dataBytes + kHeaderBytes - 8));
    file_->writeAt(4, size, 4);
    putU32(size, static_cast<std::uint32_t>(dataBytes));
    file_->writeAt(40, size, 4);
    if (keep) file_->commit();
}

}  // namespace zo3

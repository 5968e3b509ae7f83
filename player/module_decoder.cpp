#include "player/module_decoder.h"

#include <libopenmpt/libopenmpt.h>

namespace zo3 {

std::unique_ptr<ModuleDecoder> ModuleDecoder::load(const void* data, std::size_t size,
                                                   int sampleRate, std::string* error) {
    if (!data || size == 0) {
        if (error) *error = "empty module data";
        return nullptr;
    }
    int code = 0;
    const char* message = nullptr;
    openmpt_module* module = openmpt_module_create_from_memory2(
        data, size, openmpt_log_func_silent, nullptr, openmpt_error_func_store, nullptr, &code,
        &message, nullptr);
    if (!module) {
        if (error) *error = message ? message : "not a module";
        openmpt_free_string(message);
        return nullptr;
    }
    openmpt_free_string(message);
    return std::unique_ptr<ModuleDecoder>(new ModuleDecoder(module, sampleRate));
}

ModuleDecoder::ModuleDecoder(openmpt_module* module, int sampleRate)
    : module_(module), sampleRate_(sampleRate) {
    // The one place the decoding settings live: library defaults, played once.
    openmpt_module_set_repeat_count(module_, 0);
}

ModuleDecoder::~ModuleDecoder() { openmpt_module_destroy(module_); }

void ModuleDecoder::setRepeating(bool repeat) {
    repeating_ = repeat;
    openmpt_module_set_repeat_count(module_, repeat ? -1 : 0);
}

void ModuleDecoder::seekSeconds(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    const double reached = openmpt_module_set_position_seconds(module_, seconds);
    framesDecoded_ = static_cast<std::int64_t>(reached * sampleRate_ + 0.5);
    haveRow_ = false;
    songEnded_ = false;
    visited_.reset();
}

bool ModuleDecoder::comesRoundAgain(int order, int row) {
    if (repeating_ || order < 0 || order > 255 || row < 0 || row > 255) return false;
    const std::size_t cell = static_cast<std::size_t>(order * 256 + row);
    if (visited_.test(cell)) return true;
    visited_.set(cell);
    return false;
}

std::size_t ModuleDecoder::readChunk(float* out, std::size_t frames) {
    return openmpt_module_read_interleaved_float_stereo(module_, sampleRate_, frames, out);
}

void ModuleDecoder::currentPosition(int* order, int* row) const {
    *order = openmpt_module_get_current_order(module_);
    *row = openmpt_module_get_current_row(module_);
}

}  // namespace zo3

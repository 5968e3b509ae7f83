/*
 * Wraps one libopenmpt module: load creates it, the destructor frees it, and the header's render
 * loop pulls audio through readChunk and asks currentPosition for the row after each chunk. For a
 * song played once, each new row goes through comesRoundAgain, which marks it in visited_ and
 * tells a jump back that ends the song from a pattern loop inside it. Repeating, seeking and the
 * visited rows share state, so a seek resets what the loop remembers.
 */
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
    // The message may be set even when loading succeeds, and the library's strings must be
    // returned to it on either path.
    openmpt_free_string(message);
    return std::unique_ptr<ModuleDecoder>(new ModuleDecoder(module, sampleRate));
}

ModuleDecoder::ModuleDecoder(openmpt_module* module, int sampleRate)
    : module_(module), sampleRate_(sampleRate) {
    // The one place the decoding settings live: library defaults, played once.
    openmpt_module_set_repeat_count(module_, 0);
}

ModuleDecoder::~ModuleDecoder() { openmpt_module_destroy(module_); }

// To the library -1 means repeat forever and 0 means play once. The flag also switches off
// comesRoundAgain, so a repeating song keeps reporting its rows.
void ModuleDecoder::setRepeating(bool repeat) {
    repeating_ = repeat;
    openmpt_module_set_repeat_count(module_, repeat ? -1 : 0);
}

void ModuleDecoder::seekSeconds(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.
    if (!(seconds > 0)) seconds = 0;
    // The library may land at a slightly different time than asked, so frames are counted from the
    // time it reports. At 44100 Hz, 1.5 seconds becomes frame 66150; the 0.5 rounds to the
    // nearest.
    const double reached = openmpt_module_set_position_seconds(module_, seconds);
    framesDecoded_ = static_cast<std::int64_t>(reached * sampleRate_ + 0.5);
    haveRow_ = false;
    songEnded_ = false;
    visited_.reset();
}

bool ModuleDecoder::comesRoundAgain(int order, int row, int fromOrder, int fromRow) {
    if (repeating_ || order < 0 || order > 255 || row < 0 || row > 255) return false;
    // Order 2, row 5 is cell 517. The range check above keeps the index within the bitset's 65536
    // cells.
    const std::size_t cell = static_cast<std::size_t>(order * 256 + row);
    if (!visited_.test(cell)) {
        visited_.set(cell);
        return false;
    }
    // Only a step to an earlier row of the same order, from a row holding a loop command, is
    // spared; another return to a visited row ends the song.
    if (order != fromOrder || row > fromRow || !loopsPatternBack(fromOrder, fromRow)) return true;
    // The loop's rows play again: each of them is new once more.
    for (int r = row + 1; r <= fromRow; ++r) visited_.reset(static_cast<std::size_t>(order * 256 + r));
    return false;
}

int ModuleDecoder::patternPlaying(int order, int row) const {
    if (order < 0 || order >= openmpt_module_get_num_orders(module_)) return -1;
    const int pattern = openmpt_module_get_order_pattern(module_, order);
    if (pattern < 0 || pattern >= openmpt_module_get_num_patterns(module_)) return -1;
    if (row < 0 || row >= openmpt_module_get_pattern_num_rows(module_, pattern)) return -1;
    return pattern;
}

bool ModuleDecoder::loopsPatternBack(int order, int row) const {
    const int pattern = patternPlaying(order, row);
    if (pattern < 0) return false;
    const int channels = openmpt_module_get_num_channels(module_);
    for (int channel = 0; channel < channels; ++channel) {
        // The returned string belongs to the library, so it is copied before being freed.
        const char* effect = openmpt_module_format_pattern_row_channel_command(
            module_, pattern, row, channel, OPENMPT_MODULE_COMMAND_EFFECT);
        const std::string letter = effect != nullptr ? effect : "";
        openmpt_free_string(effect);
        const int param = openmpt_module_get_pattern_row_channel_command(
            module_, pattern, row, channel, OPENMPT_MODULE_COMMAND_PARAMETER);
        // The high half of the parameter selects the command and the low half is the repeat count:
        // 0xB3 splits into 0xB and 3. A count of 0 only marks where the loop begins, so it does
        // not jump back.
        const bool loop = (letter == "S" && (param >> 4) == 0xB) || (letter == "E" && (param >> 4) == 0x6);
        if (loop && (param & 0x0F) != 0) return true;
    }
    return false;
}

// The outputs are written only when the result is true.
bool ModuleDecoder::cameRoundAgain(int* order, int* row) const {
    if (!songEnded_) return false;
    *order = lastOrder_;
    *row = lastRow_;
    return true;
}

bool ModuleDecoder::rowStartsNote(int order, int row) const {
    const int pattern = patternPlaying(order, row);
    if (pattern < 0) return false;
    const int channels = openmpt_module_get_num_channels(module_);
    for (int channel = 0; channel < channels; ++channel) {
        // Notes are 1..120; 0 is an empty cell, higher values cut or release.
        const int note = openmpt_module_get_pattern_row_channel_command(
            module_, pattern, row, channel, OPENMPT_MODULE_COMMAND_NOTE);
        if (note >= 1 && note <= 120) return true;
    }
    return false;
}

// The buffer needs room for two floats per frame. A result of 0 is what stops the render loop.
std::size_t ModuleDecoder::readChunk(float* out, std::size_t frames) {
    return openmpt_module_read_interleaved_float_stereo(module_, sampleRate_, frames, out);
}

void ModuleDecoder::currentPosition(int* order, int* row) const {
    *order = openmpt_module_get_current_order(module_);
    *row = openmpt_module_get_current_row(module_);
}

}  // namespace zo3

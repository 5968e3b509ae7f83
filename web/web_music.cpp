/*
 * Plays decoded module music through Web Audio behind a BASS-style C interface, one piece of music
 * at a time. BASS_Init comes first, BASS_MusicLoad installs a decoder and BASS_MusicPlay starts
 * the clock; after that pumpWebMusic must be called regularly, as it moves samples from the
 * decoder to the page. The C++ state sits in one WebMusic object, the JavaScript state in
 * Module.zo3Audio. Positions on both sides count from the start of the song, so row starts noted
 * while decoding can be looked up by the time heard.
 */
#include "web/web_music.h"

#include "player/bass.h"
#include "player/module_decoder.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

// The audio side in the page: one AudioContext (the page creates it on the
// click that starts the show, as browsers allow sound only after one), the
// blocks queued on it, and the context time at which the music's frame 0 is
// (or would have been) heard.
EM_JS(int, zo3_audio_available, (), {
    return (typeof AudioContext !== 'undefined' || typeof webkitAudioContext !== 'undefined') ? 1 : 0;
});

EM_JS(int, zo3_audio_begin, (int rate, double startFrames), {
    let ctx = Module.zo3AudioContext;
    if (!ctx) {
        const Context = typeof AudioContext !== 'undefined' ? AudioContext : webkitAudioContext;
        try {
            ctx = new Context({sampleRate: rate});
        } catch (e) {
            // A browser may refuse the requested rate. The default context still works, because
            // buffers are created with the music's own rate and Web Audio resamples them.
            ctx = new Context();
        }
        Module.zo3AudioContext = ctx;
    }
    if (ctx.state === 'suspended') ctx.resume();
    if (Module.zo3Audio) Module.zo3Audio.sources.forEach(s => { try { s.stop(); } catch (e) {} });
    // A short lead: the first block is queued before it is due.
    Module.zo3Audio = {
        ctx: ctx, rate: rate, t0: ctx.currentTime + 0.1 - startFrames / rate,
        queued: startFrames, sources: [], heard: startFrames / rate
    };
    return 1;
});

// More than a query: when the queue has run dry it also moves t0. With ahead at -1, the shift is
// 1.05 and the next block is due 0.05 seconds from now.
EM_JS(double, zo3_audio_ahead, (), {
    const a = Module.zo3Audio;
    if (!a) return 0;
    let ahead = a.t0 + a.queued / a.rate - a.ctx.currentTime;
    if (ahead < 0.02) {
        // Nothing left to play: what comes next is heard a little later
        // than planned, so the music goes on from where it stopped.
        const shift = 0.05 - ahead;
        a.t0 += shift;
        ahead += shift;
    }
    return ahead;
});

// Each block starts at the song position where the previous one ended, so blocks join without a
// gap as long as `queued` grows by exactly the frames handed over.
EM_JS(void, zo3_audio_queue, (const float* samples, int frames), {
    const a = Module.zo3Audio;
    if (!a) return;
    const buffer = a.ctx.createBuffer(2, frames, a.rate);
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    const base = samples >> 2;
    for (let i = 0; i < frames; i++) {
        // HEAPF32 is indexed by float, hence the byte address divided by four. The interleaved
        // pairs are split into one array per channel, and this copy lets the caller reuse its
        // block at once.
        left[i] = HEAPF32[base + 2 * i];
        right[i] = HEAPF32[base + 2 * i + 1];
    }
    const source = a.ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(a.ctx.destination);
    source.start(a.t0 + a.queued / a.rate);
    a.queued += frames;
    a.sources.push(source);
    source.onended = () => {
        const i = a.sources.indexOf(source);
        if (i >= 0) a.sources.splice(i, 1);
    };
});

// The context time of the sample leaving the output now: the output
// timestamp where the browser gives one (it counts the device's latency),
// else the context's own time.
EM_JS(double, zo3_audio_heard, (), {
    const a = Module.zo3Audio;
    if (!a) return 0;
    let t = a.ctx.currentTime;
    if (a.ctx.getOutputTimestamp) {
        const stamp = a.ctx.getOutputTimestamp();
        if (stamp.contextTime > 0 && stamp.performanceTime > 0) {
            // The stamp pairs a context time with a page time in milliseconds, so the time since
            // then is added: 5.0 stamped at 2000 and read at 2010 gives 5.01.
            t = stamp.contextTime + Math.max(0, (performance.now() - stamp.performanceTime) / 1000);
        }
    }
    // Never past what has been queued, never back.
    const seconds = Math.min(t - a.t0, a.queued / a.rate);
    if (seconds > a.heard) a.heard = seconds;
    return a.heard;
});

// Clearing the state makes the other audio functions do nothing or return 0. The context itself
// stays in Module for the next start.
EM_JS(void, zo3_audio_stop, (), {
    const a = Module.zo3Audio;
    if (!a) return;
    a.sources.forEach(s => { try { s.stop(); } catch (e) {} });
    Module.zo3Audio = null;
});

namespace {

constexpr int kBlockFrames = 4096;
constexpr double kAheadSeconds = 0.5;

// A nonzero handle goes with a loaded decoder, and 0 means no music. Rows hold song frames in
// rising order, which the position lookup relies on.
struct WebMusic {
    bool open = false;
    int sampleRate = 44100;
    std::unique_ptr<zo3::ModuleDecoder> decoder;
    std::uint32_t handle = 0;
    std::uint32_t nextHandle = 1;
    bool playing = false;
    bool decodedAll = false;
    double startSeconds = 0;
    std::vector<zo3::RowStart> rows;
    std::vector<float> block;
};

WebMusic& music() {
    static WebMusic instance;
    return instance;
}

thread_local int lastError = BASS_OK;

// The 0 returned serves both as a false result and as the null handle.
int fail(int code) {
    lastError = code;
    return 0;
}

int succeed() {
    lastError = BASS_OK;
    return 1;
}

// A length of 0 means everything after the offset. For a file of 1000 bytes and offset 200, that
// reads 800 bytes, while a length of 900 is refused rather than cut short.
int readFile(const char* path, std::uint64_t offset, std::uint32_t length,
             std::vector<unsigned char>* bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return BASS_ERROR_FILEOPEN;
    int result = BASS_OK;
    if (std::fseek(file, 0, SEEK_END) != 0) result = BASS_ERROR_FILEOPEN;
    const long size = result == BASS_OK ? std::ftell(file) : -1;
    if (size < 0) result = BASS_ERROR_FILEOPEN;
    // Checked before the subtraction below, which is unsigned and would wrap for an offset past
    // the end.
    if (result == BASS_OK && offset > static_cast<std::uint64_t>(size)) result = BASS_ERROR_ILLPARAM;
    if (result == BASS_OK) {
        const std::uint64_t available = static_cast<std::uint64_t>(size) - offset;
        const std::uint64_t want = length == 0 ? available : length;
        if (want > available) {
            result = BASS_ERROR_ILLPARAM;
        } else if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
            result = BASS_ERROR_FILEOPEN;
        } else {
            bytes->resize(static_cast<std::size_t>(want));
            if (want > 0 && std::fread(bytes->data(), 1, bytes->size(), file) != bytes->size())
                result = BASS_ERROR_FILEOPEN;
        }
    }
    std::fclose(file);
    return result;
}

// Leaves the decoder and handle in place, so callers replace or reset those themselves.
void stopMusic(WebMusic& m) {
    if (m.playing) zo3_audio_stop();
    m.playing = false;
    m.decodedAll = false;
    m.rows.clear();
}

}  // namespace

namespace zo3 {

void pumpWebMusic() {
    WebMusic& m = music();
    if (!m.playing || m.decoder == nullptr) return;
    // At 44100 Hz a block lasts about 0.093 seconds, so a start with 0.1 in hand queues five full
    // blocks and ends near 0.56.
    while (!m.decodedAll && zo3_audio_ahead() < kAheadSeconds) {
        const std::size_t got = m.decoder->render(m.block.data(), kBlockFrames,
                                                  [&](const RowStart& r) { m.rows.push_back(r); });
        if (got > 0) zo3_audio_queue(m.block.data(), static_cast<int>(got));
        // A short block marks the end of the song; it is still queued, unless it is empty, since
        // Web Audio rejects a buffer of no frames.
        if (got < static_cast<std::size_t>(kBlockFrames)) m.decodedAll = true;
    }
}

double webMusicHeardSeconds() {
    WebMusic& m = music();
    if (!m.playing) return 0;
    return std::max(0.0, zo3_audio_heard());
}

// Only stored here, and applied when BASS_MusicPlay next starts the music. The value stays set for
// later starts too.
void seekWebMusic(double seconds) { music().startSeconds = seconds > 0 ? seconds : 0; }

// Both tests are needed: during a stall the listener can catch up with the decoder while there is
// still more to decode.
bool webMusicFinished() {
    WebMusic& m = music();
    return m.playing && m.decodedAll && m.decoder != nullptr &&
           webMusicHeardSeconds() * m.sampleRate >= static_cast<double>(m.decoder->framesDecoded());
}

}  // namespace zo3

extern "C" {

int BASS_ErrorGetCode(void) { return lastError; }

int BASS_Init(int device, uint32_t freq, uint32_t /*flags*/, void* /*window*/) {
    WebMusic& m = music();
    if (m.open) return fail(BASS_ERROR_ALREADY);
    // The upper limit also keeps the later conversion to int in range.
    if (freq == 0 || freq > 384000) return fail(BASS_ERROR_ILLPARAM);
    if (device != -1 && device != 1) return fail(BASS_ERROR_DEVICE);
    if (!zo3_audio_available()) return fail(BASS_ERROR_DRIVER);
    m.open = true;
    m.sampleRate = static_cast<int>(freq);
    // Two floats per frame, for left and right; pumpWebMusic renders into this block without
    // resizing it.
    m.block.assign(static_cast<std::size_t>(kBlockFrames) * 2, 0.0f);
    return succeed();
}

int BASS_Free(void) {
    WebMusic& m = music();
    if (!m.open) return fail(BASS_ERROR_INIT);
    stopMusic(m);
    m.decoder.reset();
    m.handle = 0;
    m.open = false;
    return succeed();
}

int BASS_Start(void) {
    if (!music().open) return fail(BASS_ERROR_INIT);
    return succeed();
}

uint32_t BASS_MusicLoad(int mem, const void* file, uint64_t offset, uint32_t length,
                        uint32_t flags) {
    WebMusic& m = music();
    if (!m.open) return static_cast<uint32_t>(fail(BASS_ERROR_INIT));
    if (!file) return static_cast<uint32_t>(fail(BASS_ERROR_ILLPARAM));
    std::unique_ptr<zo3::ModuleDecoder> decoder;
    try {
        if (mem) {
            // A memory block has no end that could be measured, so here 0 cannot mean "the rest"
            // as it does for a file.
            if (length == 0) return static_cast<uint32_t>(fail(BASS_ERROR_ILLPARAM));
            decoder = zo3::ModuleDecoder::load(static_cast<const unsigned char*>(file) + offset,
                                               length, m.sampleRate, nullptr);
        } else {
            std::vector<unsigned char> bytes;
            const int code = readFile(static_cast<const char*>(file), offset, length, &bytes);
            if (code != BASS_OK) return static_cast<uint32_t>(fail(code));
            decoder = zo3::ModuleDecoder::load(bytes.data(), bytes.size(), m.sampleRate, nullptr);
        }
    } catch (const std::bad_alloc&) {
        return static_cast<uint32_t>(fail(BASS_ERROR_MEM));
    }
    if (!decoder) return static_cast<uint32_t>(fail(BASS_ERROR_FORMAT));
    decoder->setRepeating((flags & BASS_MUSIC_LOOP) != 0);
    // Reached only once the new music has loaded, so a failed load leaves the current music
    // playing and its handle valid.
    stopMusic(m);
    m.decoder = std::move(decoder);
    m.handle = m.nextHandle++;
    succeed();
    return m.handle;
}

int BASS_MusicPlay(uint32_t handle) {
    WebMusic& m = music();
    if (!m.open) return fail(BASS_ERROR_INIT);
    if (handle == 0 || handle != m.handle) return fail(BASS_ERROR_HANDLE);
    if (m.playing) return succeed();
    // The seek precedes zo3_audio_begin because framesDecoded() then gives the song frame at which
    // the clock starts.
    if (m.startSeconds > 0) m.decoder->seekSeconds(m.startSeconds);
    if (!zo3_audio_begin(m.sampleRate, static_cast<double>(m.decoder->framesDecoded())))
        return fail(BASS_ERROR_DRIVER);
    // Set before the pump, which returns at once when nothing is playing.
    m.playing = true;
    m.decodedAll = false;
    zo3::pumpWebMusic();
    return succeed();
}

uint32_t BASS_ChannelGetPosition(uint32_t handle) {
    WebMusic& m = music();
    if (!m.open) {
        fail(BASS_ERROR_INIT);
        return 0xFFFFFFFFu;
    }
    if (handle == 0 || handle != m.handle) {
        fail(BASS_ERROR_HANDLE);
        return 0xFFFFFFFFu;
    }
    succeed();
    // If 66150 frames have been heard and rows start at 60000 and 70000, the search finds 70000
    // and the step back gives the row at 60000.
    const auto heard =
        static_cast<std::int64_t>(std::floor(zo3::webMusicHeardSeconds() * m.sampleRate));
    // The last row that starts at or before the frame heard.
    auto after = std::upper_bound(m.rows.begin(), m.rows.end(), heard,
                                  [](std::int64_t f, const zo3::RowStart& r) { return f < r.frame; });
    if (after == m.rows.begin()) return 0;
    --after;
    // Order in the low 16 bits, row in the high 16: order 3, row 16 gives 0x00100003.
    return static_cast<std::uint32_t>(after->order) | (static_cast<std::uint32_t>(after->row) << 16);
}

}  // extern "C"

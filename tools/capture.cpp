// zo3-tool capture: renders the show offline, frame by frame, through the
// same frame function as the live show, to numbered PNG files or to a video
// with its music. Before each frame the timeline steps through the rows the
// frames would miss, as the live show, running uncapped, sees every row.
#include "resources/file_bytes.h"
#include "tools/capture/png_frames.h"
#include "tools/capture/wav_writer.h"
#include "gl/offscreen.h"
#include "mesh/prepared_draw.h"
#include "resources/data_error.h"
#include "resources/number_text.h"
#include "script/statements.h"
#include "shell/program_dir.h"
#include "show/capture.h"
#include "show/seek.h"
#include "show/show.h"
#include "tools/arguments.h"
#include "tools/command.h"

#include <GL/gl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace zo3::tool {
namespace {

const char* const kUsage =
    "[--dir DIR] [--fps F] [--size W H] [--threshold T] [--from SECONDS] [--to SECONDS] "
    "[--threads N] [--preset P] [--crf Q] (--frames OUTDIR | --video OUT.mp4) [--wav OUT.wav] "
    "[--max-steps N] [--fade-lines]";

// The encoder's speed settings, fastest first.
const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                "medium",    "slow",      "slower",   "veryslow"};

struct CaptureOptions {
    std::string dir;
    double fps = 60;
    int width = 1024;
    int height = 768;
    float threshold = 1024;
    double from = 0;
    double to = std::numeric_limits<double>::infinity();
    std::string framesDir;
    std::string video;
    std::string wav;
    // PNG encoding threads beside the rendering (0: encode between frames).
    int threads = static_cast<int>(std::thread::hardware_concurrency());
    std::string preset = "veryfast";
    int crf = 20;
    // Steps one run of a picture program may take.
    double maxSteps = 100000000;
    bool fadeLines = false;  // the logo's fade value lines on standard output, as the show
};

int usageError(const std::string& message) {
    throw UsageError(message + "\nusage: zo3-tool capture " + kUsage);
}

// Returns an empty string on success, else what is wrong.
std::string parseOptions(const CommandArgs& args, CaptureOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        auto value = [&](std::size_t count) -> bool { return i + count < args.size(); };
        double a = 0, b = 0;
        if (option == "--dir" && value(1)) {
            options.dir = args[++i];
        } else if (option == "--fps" && value(1)) {
            if (!parseDouble(args[++i], a) || a <= 0 || a > 1000) return "--fps needs a rate in (0, 1000]";
            options.fps = a;
        } else if (option == "--size" && value(2)) {
            if (!parseDouble(args[i + 1], a) || !parseDouble(args[i + 2], b) || a < 1 || b < 1 ||
                a > 16384 || b > 16384 || a != std::floor(a) || b != std::floor(b)) {
                return "--size needs two whole numbers from 1 to 16384";
            }
            options.width = static_cast<int>(a);
            options.height = static_cast<int>(b);
            i += 2;
        } else if (option == "--threshold" && value(1)) {
            if (!parseDouble(args[++i], a)) return "--threshold needs a number";
            options.threshold = static_cast<float>(a);
        } else if (option == "--from" && value(1)) {
            if (!parseDouble(args[++i], a) || a < 0) return "--from needs seconds, 0 or more";
            options.from = a;
        } else if (option == "--to" && value(1)) {
            if (!parseDouble(args[++i], a) || a < 0) return "--to needs seconds, 0 or more";
            options.to = a;
        } else if (option == "--max-steps" && value(1)) {
            if (!parseDouble(args[++i], a) || a < 1 || a > 1e15 || a != std::floor(a)) {
                return "--max-steps needs a whole number of steps, 1 or more";
            }
            options.maxSteps = a;
        } else if (option == "--frames" && value(1)) {
            options.framesDir = args[++i];
        } else if (option == "--video" && value(1)) {
            options.video = args[++i];
        } else if (option == "--wav" && value(1)) {
            options.wav = args[++i];
        } else if (option == "--threads" && value(1)) {
            if (!parseDouble(args[++i], a) || a < 0 || a > 64 || a != std::floor(a)) {
                return "--threads needs a whole number from 0 to 64";
            }
            options.threads = static_cast<int>(a);
        } else if (option == "--preset" && value(1)) {
            options.preset = args[++i];
            if (std::find(std::begin(kPresets), std::end(kPresets), options.preset) ==
                std::end(kPresets)) {
                return "--preset needs one of ultrafast, superfast, veryfast, faster, fast, "
                       "medium, slow, slower, veryslow";
            }
        } else if (option == "--crf" && value(1)) {
            if (!parseDouble(args[++i], a) || a < 0 || a > 51 || a != std::floor(a)) {
                return "--crf needs a whole number from 0 (best) to 51";
            }
            options.crf = static_cast<int>(a);
        } else if (option == "--fade-lines") {
            options.fadeLines = true;
        } else if (option.rfind("--", 0) == 0 &&
                   (option == "--dir" || option == "--fps" || option == "--size" ||
                    option == "--threshold" || option == "--from" || option == "--to" ||
                    option == "--frames" || option == "--video" || option == "--wav" ||
                    option == "--threads" || option == "--preset" || option == "--crf" ||
                    option == "--max-steps")) {
            std::string message = option;
            message.append(" is missing its value");
            return message;
        } else {
            std::string message = "unknown argument '";
            message.append(option).append("'");
            return message;
        }
    }
    if (options.framesDir.empty() == options.video.empty()) {
        return "give exactly one of --frames OUTDIR and --video OUT.mp4";
    }
    if (options.to <= options.from) return "--to must be later than --from";
    if (options.dir.empty()) options.dir = programDirectory();
    return "";
}

// The program `name` on PATH, or "" when there is none.
std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string_view paths = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = paths.find(':');
        const std::string_view directory = paths.substr(0, colon);
        std::filesystem::path candidate(directory.empty() ? std::string_view(".") : directory);
        candidate /= name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (colon == std::string_view::npos) return "";
        paths.remove_prefix(colon + 1);
    }
}

// A child process reading our frames on its standard input. The arguments
// go to the program as they are: no shell sees them.
class VideoPipe {
public:
    ~VideoPipe() { finish(); }

    bool start(const std::string& program, const std::vector<std::string>& arguments) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        if (spawned != 0) {
            close(fds[1]);
            pid_ = -1;
            return false;
        }
        out_ = fdopen(fds[1], "wb");
        return out_ != nullptr;
    }

    bool write(const std::uint8_t* bytes, std::size_t size) {
        return std::fwrite(bytes, 1, size, out_) == size;
    }

    // Closes the pipe and waits; true when the program succeeded.
    bool finish() {
        if (out_ != nullptr) {
            std::fclose(out_);
            out_ = nullptr;
        }
        if (pid_ <= 0) return false;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
};

std::string clockText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return "?";
    const long total = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

int runCapture(const CommandArgs& args) {
    CaptureOptions options;
    const std::string problem = parseOptions(args, options);
    if (!problem.empty()) return usageError(problem);

    std::string ffmpeg;
    if (!options.video.empty()) {
        ffmpeg = findProgram("ffmpeg");
        if (ffmpeg.empty()) {
            std::fprintf(stderr, "zo3-tool capture: --video needs the ffmpeg program, which is not "
                                 "installed (apt-get install ffmpeg); --frames works without it\n");
            return 1;
        }
    }
    if (!options.framesDir.empty()) {
        if (mkdir(options.framesDir.c_str(), 0777) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "zo3-tool capture: %s: cannot create the folder (%s)\n",
                         options.framesDir.c_str(), std::strerror(errno));
            return 1;
        }
    }

    try {
        const std::string modulePath = options.dir + "/zo3.it";
        std::ifstream moduleFile(modulePath, std::ios::binary);
        if (!moduleFile) throw DataError(modulePath + ": cannot open the music");
        // Read so that a folder in the music's place is refused, not thrown out of the stream.
        const std::vector<unsigned char> module = readFileBytes(modulePath);

        // The first frame written, and where its audio starts.
        const auto firstFrame = static_cast<std::int64_t>(std::ceil(options.from * options.fps));
        const auto firstSample = static_cast<std::int64_t>(
            std::floor(static_cast<double>(firstFrame) / options.fps * kMusicSampleRate));

        std::string audioPath = options.wav;
        std::string temporaryAudio;
        if (audioPath.empty() && !options.video.empty()) {
            temporaryAudio = options.video + ".audio.wav";
            audioPath = temporaryAudio;
        }
        WavWriter wav;
        std::int64_t audioFrame = 0;
        AudioSink sink;
        if (!audioPath.empty()) {
            wav.open(audioPath, kMusicSampleRate, 2);
            sink = [&](const float* samples, std::size_t frames) {
                std::int64_t skip = firstSample - audioFrame;
                if (skip < 0) skip = 0;
                if (skip < static_cast<std::int64_t>(frames)) {
                    wav.write(samples + 2 * skip, 2 * (frames - static_cast<std::size_t>(skip)));
                }
                audioFrame += static_cast<std::int64_t>(frames);
            };
        }
        const MusicPositions music = decodeMusicPositions(module, modulePath, options.to, sink);
        if (!audioPath.empty()) wav.close();
        if (!music.reachedEndOrder && !std::isfinite(options.to)) {
            std::fprintf(stderr, "zo3-tool capture: the music ends before order %d; the capture "
                                 "stops with it at %s\n",
                         kEndOrder, clockText(music.endSeconds).c_str());
        }

        std::string error;
        auto context = OffscreenContext::create(options.width, options.height, &error);
        if (context == nullptr) throw DataError("cannot create an offscreen GL context: " + error);
        drawSettings().bufferObjects = true;  // one context for the whole capture
        setStepLimit(static_cast<std::uint64_t>(options.maxSteps));
        loadShowContent(options.dir, static_cast<std::uint32_t>(options.width),
                        static_cast<std::uint32_t>(options.height), options.threshold);
        showRun().fadeOutput = options.fadeLines ? stdout : nullptr;

        VideoPipe video;
        if (!options.video.empty()) {
            char size[32], rate[32], crf[16];
            std::snprintf(size, sizeof size, "%dx%d", options.width, options.height);
            std::snprintf(rate, sizeof rate, "%s", numberText(options.fps).c_str());
            std::snprintf(crf, sizeof crf, "%d", options.crf);
            const std::vector<std::string> ffmpegArgs = {
                "-hide_banner", "-loglevel", "error", "-y",
                "-f", "rawvideo", "-pix_fmt", "rgba", "-video_size", size, "-framerate", rate,
                "-i", "-", "-i", audioPath, "-map", "0:v", "-map", "1:a",
                // The frames come as GL reads them: bottom row first.
                "-vf", "vflip,pad=ceil(iw/2)*2:ceil(ih/2)*2",
                "-c:v", "libx264", "-preset", options.preset, "-crf", crf, "-pix_fmt", "yuv420p",
                "-threads", "1", "-c:a", "aac", "-b:a", "192k", "-shortest",
                "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
                "-map_metadata", "-1", options.video};
            if (!video.start(ffmpeg, ffmpegArgs)) throw DataError("cannot start " + ffmpeg);
        }

        // The show runs from t = 0 even when early frames are neither drawn nor written.
        const double endSeconds =
            std::min(options.to, music.reachedEndOrder ? music.endOrderSeconds + 1.0 / options.fps
                                                       : music.endSeconds);
        const std::int64_t frameEstimate =
            static_cast<std::int64_t>(std::ceil(endSeconds * options.fps));
        CaptureClock clock(music, options.fps);
        RowStepper stepper(music);
        // Pixels go from the read-back straight into the encoder's buffers.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::unique_ptr<PngFrameWriter> frames;
        std::vector<std::uint8_t> videoFrame;
        if (!options.framesDir.empty()) {
            frames = std::make_unique<PngFrameWriter>(
                options.framesDir, static_cast<std::uint32_t>(options.width),
                static_cast<std::uint32_t>(options.height), options.threads);
        } else {
            videoFrame.resize(static_cast<std::size_t>(options.width) * options.height * 4);
        }
        const bool terminal = isatty(STDERR_FILENO) != 0;
        const auto started = std::chrono::steady_clock::now();
        auto lastReport = started;
        std::int64_t written = 0;
        std::int64_t n = 0;
        for (;; ++n) {
            clock.setFrame(n);
            if (clock.seconds() >= options.to) break;
            if (!music.reachedEndOrder && clock.seconds() > music.endSeconds) break;
            if (!stepper.stepTo(showRun().timeline, clock.seconds())) break;
            // Frames before --from only bring the timeline along, as a run
            // that drew them would leave it.
            if ((n < firstFrame ? skipFrame(clock) : runFrame(clock)) == 0) break;
            if (n >= firstFrame) {
                if (frames != nullptr) {
                    glReadPixels(0, 0, options.width, options.height, GL_RGB, GL_UNSIGNED_BYTE,
                                 frames->nextBuffer());
                    frames->submit(n);
                } else {
                    glReadPixels(0, 0, options.width, options.height, GL_RGBA, GL_UNSIGNED_BYTE,
                                 videoFrame.data());
                    if (!video.write(videoFrame.data(), videoFrame.size())) {
                        throw DataError(options.video + ": ffmpeg stopped taking frames");
                    }
                }
                ++written;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - lastReport >= std::chrono::milliseconds(terminal ? 250 : 2000)) {
                lastReport = now;
                const double elapsed = std::chrono::duration<double>(now - started).count();
                const double rate = static_cast<double>(written) / elapsed;
                const int position = clock.musicPosition();
                std::fprintf(stderr, "%sframe %lld  %d:%02d  %.1f fps  %s left%s",
                             terminal ? "\r" : "", static_cast<long long>(n), position >> 8,
                             position & 255, rate,
                             clockText(static_cast<double>(frameEstimate - n) / rate).c_str(),
                             terminal ? "   " : "\n");
            }
        }
        if (frames != nullptr) frames->finish();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "%s%lld frames rendered and written in %.1f s (%.1f fps), show time %s\n"
                             "%lld rows stepped without a frame of their own\n",
                     terminal ? "\r" : "", static_cast<long long>(written), elapsed,
                     elapsed > 0 ? static_cast<double>(written) / elapsed : 0.0,
                     clockText(clock.seconds()).c_str(),
                     static_cast<long long>(stepper.rowsWithoutFrame()));
        if (!options.video.empty()) {
            const bool ok = video.finish();
            if (!temporaryAudio.empty()) std::remove(temporaryAudio.c_str());
            if (!ok) throw DataError(options.video + ": ffmpeg failed");
            std::fprintf(stderr, "video: %s\n", options.video.c_str());
        } else {
            std::fprintf(stderr, "frames: %s/frame%%06d.png\n", options.framesDir.c_str());
        }
        if (!options.wav.empty()) std::fprintf(stderr, "music: %s\n", options.wav.c_str());
    } catch (const DataError& error) {
        std::fprintf(stderr, "zo3-tool capture: %s\n", error.what());
        return 1;
    }
    return 0;
}

}  // namespace

ZO3_TOOL_COMMAND(capture, "capture", kUsage,
                 "renders the show offline through its own frame function, to numbered PNG "
                 "frames or to an MP4 video with its music; --from and --to are show times in "
                 "seconds (108.5, not 14:32), and the show is brought to --from without drawing "
                 "the frames before it",
                 runCapture);

}  // namespace zo3::tool

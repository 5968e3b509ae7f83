// zo3-tool capture: renders the show offline, frame by frame, through the
// same frame function as the live show, to numbered PNG files or to a video
// with its music. Before each frame the timeline steps through the rows the
// frames would miss, as the live show, running uncapped, sees every row.
#include "resources/file_bytes.h"
#include "formats/file_writer.h"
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
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <csignal>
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

// posix_spawn takes the environment as an argument; VideoPipe passes this one on, so the encoder
// inherits the capture's own.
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

// What the command line asks for, with the defaults in place. After parseOptions succeeds, exactly
// one of framesDir and video is set and from is earlier than to; runCapture relies on both when it
// picks its output and its range.
struct CaptureOptions {
    std::string dir;
    double fps = 60;
    int width = 1024;
    int height = 768;
    float threshold = 1024;
    double from = 0;
    // Infinity stands for "no end given". It passes the test against --from without a special
    // case, and runCapture uses isfinite to tell whether the user set an end.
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

// Throws, so the int result exists only for the return statement in runCapture. That call stands
// outside the try block there, which catches DataError alone.
int usageError(const std::string& message) {
    throw UsageError(message + "\nusage: zo3-tool capture " + kUsage);
}

// Returns an empty string on success, else what is wrong.
std::string parseOptions(const CommandArgs& args, CaptureOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Tells whether count more arguments follow. When they don't, the option's own branch is
        // passed over and the list of known names further down answers that its value is missing:
        // with --size 640 as the whole line, 0 + 2 is not below 2.
        auto value = [&](std::size_t count) -> bool { return i + count < args.size(); };
        // Whole numbers are read as doubles too and compared with their floor, so 1e3 is taken as
        // 1000 and 2.5 is refused. parseDouble turns away infinity and NaN, so the range tests
        // below deal with finite values alone.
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
            // Two sides that pass one by one can still be too much together: 16384 x 16384 is
            // 268435456 pixels against a limit of 33554432.
            if (const std::string problem = pictureSizeProblem(options.width, options.height);
                !problem.empty()) {
                return problem;
            }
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
            // A double holds each whole number up to 2^53, about 9e15, exactly. The bound of 1e15
            // stays below that, so the later conversion to a 64-bit integer changes nothing.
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
    // Equal emptiness means that both outputs were given or neither was; the rest of the capture
    // has a single destination for its pixels.
    if (options.framesDir.empty() == options.video.empty()) {
        return "give exactly one of --frames OUTDIR and --video OUT.mp4";
    }
    if (options.to <= options.from) return "--to must be later than --from";
    if (options.dir.empty()) options.dir = programDirectory();
    return "";
}

// The program `name` on PATH, or "" when there is none.
std::string findProgram(const char* name) {
    // Goes through the folders from left to right, so the first one with an executable of that
    // name wins. An empty part, as in /bin::/usr/bin, means the current folder. At the last part
    // colon is npos: substr then takes all that is left, and the loop ends after trying it.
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
// go to the program as they are: no shell sees them. Its standard error is
// kept, so that a failure is reported by its last line. It runs in a process
// group of its own: Ctrl-C reaches the capture, which ends it.
class VideoPipe {
public:
    // Covers the ways out by exception, where nobody else waits for the program. After an earlier
    // finish() pid_ is -1, so this call returns at once. Destroying a thread that is still
    // joinable would end the whole process, and finish() joins it.
    ~VideoPipe() { finish(); }

    bool start(const std::string& program, const std::vector<std::string>& arguments) {
        int in[2], err[2];
        // O_CLOEXEC keeps the original pipe ends out of the started program, while the copies that
        // dup2 puts on its standard input and error lose the flag and stay open. Were the write
        // end of its own input to leak into it, the program would wait for an end of input that
        // could not come.
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(err, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int spawned =
            posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // The child has its own copies of these two ends. With err[1] still open here the reader
        // thread would see no end of file and finish() would hang in join(); with in[0] open,
        // writing to a program that has ended would block instead of failing.
        close(in[0]);
        close(err[1]);
        if (spawned != 0) {
            close(in[1]);
            close(err[0]);
            pid_ = -1;
            return false;
        }
        registerChildProcess(pid_);
        in_ = in[1];
        const int errFd = err[0];
        // Drains the messages while frames are being written: a program blocked on a full error
        // pipe would stop reading frames, and both sides would wait for each other. Once started,
        // this thread alone touches messages_ until finish() has joined it. It ends when the last
        // write end of the pipe is closed.
        reader_ = std::thread([this, errFd] {
            char chunk[4096];
            ssize_t got;
            while ((got = read(errFd, chunk, sizeof chunk)) != 0) {
                if (got < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                messages_.append(chunk, static_cast<std::size_t>(got));
                // Only the last line is reported, so the text is cut back to its final 4096 bytes
                // whenever it grows past 65536. This bounds the memory however much the program
                // prints.
                if (messages_.size() > 65536) messages_.erase(0, messages_.size() - 4096);
            }
            close(errFd);
        });
        return true;
    }

    // False when the program no longer takes frames (it ended).
    bool write(const std::uint8_t* bytes, std::size_t size) {
        // A pipe may take only part of a frame, so each round goes on from where the last one
        // stopped. A write interrupted by a signal is tried again. A program that has ended shows
        // as an error here only because runCapture ignores SIGPIPE, which would otherwise end the
        // capture.
        while (size > 0) {
            const ssize_t done = ::write(in_, bytes, size);
            if (done < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            bytes += done;
            size -= static_cast<std::size_t>(done);
        }
        return true;
    }

    // Closes the pipe and waits. Returns "" when the program succeeded, else
    // how it ended and its last line of messages.
    std::string finish() {
        // The order matters. Closing the input tells the program that no more frames come, without
        // which it would go on reading and waitpid would not return.
        if (in_ >= 0) {
            close(in_);
            in_ = -1;
        }
        if (pid_ <= 0) return "it did not start";
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        unregisterChildProcess(pid_);
        pid_ = -1;
        // Joined before messages_ is read, since the reader may still be adding the program's last
        // words after waitpid has returned.
        if (reader_.joinable()) reader_.join();
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
        std::string how = WIFEXITED(status)
                              ? "it exited with " + std::to_string(WEXITSTATUS(status))
                              : "it was ended by signal " + std::to_string(WTERMSIG(status));
        const std::string line = lastLine(messages_);
        if (!line.empty()) how += ": " + line;
        return how;
    }

private:
    static std::string lastLine(const std::string& text) {
        // Trailing blanks and line ends are left out first, so a final newline does not count as
        // an empty last line. In "a\nbad file\n" end is 9 and start is 1, which gives the 8
        // characters from index 2, "bad file". Text without a line break is taken from index 0.
        std::size_t end = text.find_last_not_of(" \t\r\n");
        if (end == std::string::npos) return "";
        const std::size_t start = text.find_last_of("\r\n", end);
        return text.substr(start == std::string::npos ? 0 : start + 1,
                           end - (start == std::string::npos ? 0 : start + 1) + 1);
    }

    pid_t pid_ = -1;
    int in_ = -1;
    std::thread reader_;
    std::string messages_;
};

// The number of files named like capture frames in `directory`.
int countFrames(const std::string& directory) {
    int count = 0;
    std::error_code error;
    // Given an error code, the iterator treats a folder it cannot open as empty instead of
    // throwing, and the count is then 0.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        // Matches "frame", six digits and ".png", 15 characters in all, such as frame000120.png.
        // Searching from index 5, the first character that is not a digit must be the dot at index
        // 11.
        if (name.size() == 15 && name.compare(0, 5, "frame") == 0 &&
            name.compare(11, 4, ".png") == 0 &&
            name.find_first_not_of("0123456789", 5) == 11) {
            ++count;
        }
    }
    return count;
}

std::string clockText(double seconds) {
    // The time left is infinite or NaN while no frame has been written, because the rate it is
    // divided by is then 0; it turns negative once the estimated frame count is passed. A usable
    // value is rounded: 754.6 s becomes 755 and prints as 12:35.
    if (!std::isfinite(seconds) || seconds < 0) return "?";
    const long total = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

// Refuses bad outputs first, then decodes the music, which settles where the show ends, and only
// then creates the GL context, loads the show and starts the encoder. The frame loop follows, and
// the output is completed last. Returns 0 on success, 2 when --from lies at or after the end of
// the show, and 1 for the other failures reported here; usage errors are thrown.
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
    // A folder made here and left empty (the capture refused or failed) is
    // removed again.
    struct MadeFolder {
        std::string path;
        // rmdir removes nothing but an empty folder, so frames written before a failure stay. The
        // path is set only when mkdir has just made the folder, which leaves one that was there
        // before in place. As a destructor it covers each later return and exception.
        ~MadeFolder() {
            if (!path.empty()) rmdir(path.c_str());
        }
    } madeFolder;
    if (!options.framesDir.empty()) {
        if (mkdir(options.framesDir.c_str(), 0777) == 0) {
            madeFolder.path = options.framesDir;
        } else if (errno != EEXIST) {
            std::fprintf(stderr, "zo3-tool capture: %s: cannot create the folder (%s)\n",
                         options.framesDir.c_str(), std::strerror(errno));
            return 1;
        }
        // Frames are written without a look for leftovers each: the
        // temporaries of a killed capture are removed here, once.
        removeDeadTemporaries(options.framesDir);
        // Old frames among new ones would make a different show.
        if (const int old = countFrames(options.framesDir); old > 0) {
            std::fprintf(stderr, "zo3-tool capture: %s: already holds %d frame%s of an earlier "
                                 "capture; remove them or choose another folder\n",
                         options.framesDir.c_str(), old, old == 1 ? "" : "s");
            return 1;
        }
    }
    // An output over one of the show's own files would destroy it.
    for (const char* input : {"zo3.it", "zo3.dat", "zo3.plg"}) {
        // Both possible outputs are compared with each input. The refusal arrives as a DataError
        // and is caught on the spot, because the main try block starts further down.
        const std::string inputPath = options.dir + "/" + input;
        for (const std::string* out : {&options.video, &options.wav}) {
            try {
                if (!out->empty()) refuseOutputOverInput(*out, inputPath, "the show's");
            } catch (const DataError& e) {
                std::fprintf(stderr, "zo3-tool capture: %s\n", e.what());
                return 1;
            }
        }
    }
    if (!options.video.empty()) {
        // A stopped encoder is reported from its exit, not by SIGPIPE ending us.
        std::signal(SIGPIPE, SIG_IGN);
    }

    try {
        const std::string modulePath = options.dir + "/zo3.it";
        std::ifstream moduleFile(modulePath, std::ios::binary);
        if (!moduleFile) throw DataError(modulePath + ": cannot open the music");
        // Read so that a folder in the music's place is refused, not thrown out of the stream.
        const std::vector<unsigned char> module = readFileBytes(modulePath);

        // Frame numbers beyond the music are refused below, after decoding;
        // until then the first frame is bounded so that it cannot overflow.
        const double fromFrame = std::ceil(options.from * options.fps);
        // Rounded up, so no frame from before --from is written: 1.01 s at 60 frames a second is
        // 60.6, and the output starts with frame 61. The music is cut at that frame's time rather
        // than at --from itself, so that picture and sound begin together.
        const auto firstFrame = static_cast<std::int64_t>(std::min(fromFrame, 1e15));
        const auto firstSample = static_cast<std::int64_t>(
            std::floor(static_cast<double>(firstFrame) / options.fps * kMusicSampleRate));

        // The video's music is a temporary beside it, removed however the
        // capture ends.
        WavWriter wav;
        const bool withAudio = !options.wav.empty() || !options.video.empty();
        std::int64_t audioFrame = 0;
        AudioSink sink;
        if (withAudio) {
            // Without --wav the music goes under the video's name with .audio added. The catch
            // block at the end looks for this same name, so the two have to change together.
            wav.open(options.wav.empty() ? options.video + ".audio" : options.wav,
                     kMusicSampleRate, 2);
            sink = [&](const float* samples, std::size_t frames) {
                // audioFrame counts the stereo frames decoded so far, written or not. With
                // firstSample 1000 and 600 already decoded, a block of 512 has its first 400
                // skipped: writing starts at float 800 and covers 224 floats, two for each of the
                // 112 frames left. A block wholly before the start is only counted.
                std::int64_t skip = firstSample - audioFrame;
                if (skip < 0) skip = 0;
                if (skip < static_cast<std::int64_t>(frames)) {
                    wav.write(samples + 2 * skip, 2 * (frames - static_cast<std::size_t>(skip)));
                }
                audioFrame += static_cast<std::int64_t>(frames);
            };
        }
        const MusicPositions music = decodeMusicPositions(module, modulePath, options.to, sink);
        // The show ends with the order that ends it, or with the song.
        const bool showEnded = music.reachedEndOrder || music.endSeconds < options.to;
        const double showEnd = music.reachedEndOrder ? music.endOrderSeconds : music.endSeconds;
        // With no --to the limit is infinite, so any finite end of the music makes showEnded true
        // and this test applies. When --to cut the decoding short the end is unknown, but
        // parseOptions has already made sure that --from is earlier.
        if (showEnded && options.from >= showEnd) {
            std::fprintf(stderr, "zo3-tool capture: --from %s is not before the end of the show "
                                 "at %s (%.2f s)\n", numberText(options.from).c_str(),
                         clockText(showEnd).c_str(), showEnd);
            return 2;
        }
        if (showEnded && std::isfinite(options.to)) {
            std::fprintf(stderr, "zo3-tool capture: the show ends at %s (%.2f s), before --to %s; "
                                 "the capture stops there\n", clockText(showEnd).c_str(), showEnd,
                         numberText(options.to).c_str());
        }
        std::string audioPath = options.wav;
        if (withAudio) {
            // Closed before the encoder starts, as the encoder opens the music as its second
            // input. The flag is true only for a --wav the user named; without one, the encoder is
            // given the temporary's path.
            wav.close(!options.wav.empty());
            if (audioPath.empty()) audioPath = wav.temporaryPath();
        }
        if (!music.reachedEndOrder && !std::isfinite(options.to)) {
            std::fprintf(stderr, "zo3-tool capture: the music ends before order %d; the capture "
                                 "stops with it at %s\n",
                         kEndOrder, clockText(music.endSeconds).c_str());
        }

        std::string error;
        // The GL calls below, from the pixel alignment to the read-back of each frame, need this
        // context, so it is made before them and held until the try block ends.
        auto context = OffscreenContext::create(options.width, options.height, &error);
        if (context == nullptr) throw DataError("cannot create an offscreen GL context: " + error);
        drawSettings().bufferObjects = true;  // one context for the whole capture
        setStepLimit(static_cast<std::uint64_t>(options.maxSteps));
        loadShowContent(options.dir, static_cast<std::uint32_t>(options.width),
                        static_cast<std::uint32_t>(options.height), options.threshold);
        // These lines are notes, not failures: they are printed and the capture goes on.
        for (const std::string& line : unloadedPrograms(options.dir)) {
            std::fprintf(stderr, "zo3-tool capture: %s\n", line.c_str());
        }
        showRun().fadeOutput = options.fadeLines ? stdout : nullptr;

        // The encoder writes a temporary beside the video, which replaces an
        // earlier video only once it is complete. It keeps the video's
        // extension: the encoder chooses the format by it.
        std::unique_ptr<OutputFile> videoFile;
        VideoPipe video;  // ended before its temporary is removed
        if (!options.video.empty()) {
            // Looking for a dot or a slash, whichever comes last, keeps a dot in a folder's name
            // from being taken for an extension: out.mp4 gives .mp4, while clips.v2/out stops at
            // the slash and gives none.
            const std::size_t dot = options.video.find_last_of("./");
            videoFile = std::make_unique<OutputFile>(
                options.video, dot != std::string::npos && options.video[dot] == '.'
                                   ? options.video.substr(dot)
                                   : std::string());
            videoFile->handOver();
            char size[32], rate[32], crf[16];
            std::snprintf(size, sizeof size, "%dx%d", options.width, options.height);
            std::snprintf(rate, sizeof rate, "%s", numberText(options.fps).c_str());
            std::snprintf(crf, sizeof crf, "%d", options.crf);
            // The first input is raw frames on standard input, so their size, rate and pixel
            // layout have to be spelled out and must match what the loop writes: RGBA, 4 bytes a
            // pixel. The second input is the music. yuv420p stores colour at half the width and
            // height, so odd sides are padded to even ones: 1023 becomes ceil(1023 / 2) * 2 =
            // 1024.
            const std::vector<std::string> ffmpegArgs = {
                "-hide_banner", "-loglevel", "error", "-y",
                "-f", "rawvideo", "-pix_fmt", "rgba", "-video_size", size, "-framerate", rate,
                "-i", "-", "-i", audioPath, "-map", "0:v", "-map", "1:a",
                // The frames come as GL reads them: bottom row first.
                "-vf", "vflip,pad=ceil(iw/2)*2:ceil(ih/2)*2",
                "-c:v", "libx264", "-preset", options.preset, "-crf", crf, "-pix_fmt", "yuv420p",
                "-threads", "1", "-c:a", "aac", "-b:a", "192k", "-shortest",
                "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
                "-map_metadata", "-1", videoFile->temporaryPath()};
            if (!video.start(ffmpeg, ffmpegArgs)) throw DataError("cannot start " + ffmpeg);
        }

        // The show runs from t = 0 even when early frames are neither drawn nor written.
        const double endSeconds =
            std::min(options.to, music.reachedEndOrder ? music.endOrderSeconds + 1.0 / options.fps
                                                       : music.endSeconds);
        // Serves only the display of the time left; the loop finds its end by its own tests. An
        // end at 10 s with 60 frames a second gives 600.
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
            // One buffer is reused for each video frame, with 4 bytes a pixel: 1024 x 768 takes
            // 3145728. Its size must agree with the GL_RGBA read-back in the loop.
            videoFrame.resize(static_cast<std::size_t>(options.width) * options.height * 4);
        }
        const bool terminal = isatty(STDERR_FILENO) != 0;
        const auto started = std::chrono::steady_clock::now();
        auto lastReport = started;
        std::int64_t written = 0;
        std::int64_t n = 0;
        // The clock is set first, since the tests, the stepper and the frame function all go by
        // it. The loop ends at --to, after the end of the music, when the stepper returns false or
        // when the frame function returns 0. n starts at 0 even with --from, so that the frames
        // before it still move the show along.
        for (;; ++n) {
            clock.setFrame(n);
            // The end is exclusive: a frame that falls exactly on --to is not drawn, so captures
            // from 0 to 10 and from 10 to 20 do not share a frame.
            if (clock.seconds() >= options.to) break;
            if (!music.reachedEndOrder && clock.seconds() > music.endSeconds) break;
            if (!stepper.stepTo(showRun().timeline, clock.seconds())) break;
            // Frames before --from only bring the timeline along, as a run
            // that drew them would leave it.
            if ((n < firstFrame ? skipFrame(clock) : runFrame(clock)) == 0) break;
            if (n >= firstFrame) {
                if (frames != nullptr) {
                    // With the pack alignment of 1 set above, rows follow one another without
                    // padding. At width 1023 an RGB row is 3069 bytes, which GL's default
                    // alignment of 4 would stretch to 3072.
                    glReadPixels(0, 0, options.width, options.height, GL_RGB, GL_UNSIGNED_BYTE,
                                 frames->nextBuffer());
                    frames->submit(n);
                } else {
                    glReadPixels(0, 0, options.width, options.height, GL_RGBA, GL_UNSIGNED_BYTE,
                                 videoFrame.data());
                    if (!video.write(videoFrame.data(), videoFrame.size())) {
                        // finish() is called here for its text: it waits for the encoder to end
                        // and returns how it ended with its last message. The destructor's later
                        // call then finds nothing left to do.
                        throw DataError(options.video + ": the encoder stopped taking frames (" +
                                        ffmpeg + ": " + video.finish() + ")");
                    }
                }
                ++written;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - lastReport >= std::chrono::milliseconds(terminal ? 250 : 2000)) {
                lastReport = now;
                const double elapsed = std::chrono::duration<double>(now - started).count();
                // Written frames over the whole time since the loop began, including the time
                // spent on skipped ones. Before the first written frame the rate is 0, and
                // clockText shows the time left as a question mark.
                const double rate = static_cast<double>(written) / elapsed;
                // Holds two numbers in one: the low eight bits are the second and the bits above
                // them the first. 3616 is 14 * 256 + 32 and prints as 14:32.
                const int position = clock.musicPosition();
                std::fprintf(stderr, "%sframe %lld  %d:%02d  %.1f fps  %s left%s",
                             terminal ? "\r" : "", static_cast<long long>(n), position >> 8,
                             position & 255, rate,
                             clockText(static_cast<double>(frameEstimate - n) / rate).c_str(),
                             terminal ? "   " : "\n");
            }
        }
        // Comes before the time is taken, so that the totals printed below include the work of
        // finishing the PNG files.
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
            // An encoder can take every frame and still fail at the end, so its exit is checked
            // before commit(). Unless the result is empty, the throw skips commit() and an earlier
            // video under that name is not replaced.
            const std::string failure = video.finish();
            if (!failure.empty()) {
                throw DataError(options.video + ": the encoder failed (" + ffmpeg + ": " + failure +
                                ")");
            }
            videoFile->commit();
            std::fprintf(stderr, "video: %s\n", options.video.c_str());
        } else {
            std::fprintf(stderr, "frames: %s/frame%%06d.png\n", options.framesDir.c_str());
            madeFolder.path.clear();  // the folder asked for stays, whatever it holds
        }
        if (!options.wav.empty()) std::fprintf(stderr, "music: %s\n", options.wav.c_str());
    } catch (const DataError& error) {
        std::string message = error.what();
        // The video's music goes through a file of our own, which the user
        // never named: the fault is the video's.
        const std::string audio = options.video + ".audio";
        // For a video out.mp4, a message "out.mp4.audio: disk full" becomes "out.mp4: its music:
        // disk full". The match must be at the very start of the message, and a named --wav turns
        // the rewriting off, since its own name is then the right one to show.
        if (options.wav.empty() && !options.video.empty() && message.rfind(audio, 0) == 0) {
            message = options.video + ": its music" + message.substr(audio.size());
        }
        std::fprintf(stderr, "zo3-tool capture: %s\n", message.c_str());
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

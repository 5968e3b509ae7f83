// zo3-tool content: makes the show's content from its sources.
#include "content/show_content.h"
#include "resources/data_error.h"
#include "tools/command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zo3::tool {
namespace {

const char* const kUsage = "SOURCES OUTDIR [--soundfont FILE] [--font FILE]";

int runContent(const CommandArgs& args) {
    const std::string usage = std::string("usage: zo3-tool content ") + kUsage;
    if (args.size() < 2 || args.size() % 2 != 0) throw UsageError(usage);
    ShowContentInputs inputs = defaultShowContentInputs(args[0]);
    for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == "--soundfont") {
            inputs.soundFont = args[i + 1];
        } else if (args[i] == "--font") {
            inputs.titleFont = args[i + 1];
        } else {
            throw UsageError("unknown argument '" + args[i] + "'\n" + usage);
        }
    }
    const std::string& directory = args[1];
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        throw DataError(directory + ": cannot create the folder (" + std::strerror(errno) + ")");
    }
    writeShowContent(inputs, directory,
                     [](const std::string& step) { std::fprintf(stderr, "content: %s\n", step.c_str()); });
    return kExitSuccess;
}

}  // namespace

ZO3_TOOL_COMMAND(content, "content", kUsage,
                 "makes the show's content (zo3.it, zo3.plg, zo3.dat) from the sources in SOURCES "
                 "into OUTDIR",
                 runContent);

}  // namespace zo3::tool

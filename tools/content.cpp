// zo3-tool content: makes the show's content from its sources.
#include "content/show_content.h"
#include "tools/command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zo3::tool {
namespace {

const char* const kUsage = "SOURCES OUTDIR [--soundfont FILE] [--font FILE]";

int runContent(const CommandArgs& args) {
    if (args.size() < 2 || args.size() % 2 != 0) {
        std::fprintf(stderr, "usage: zo3-tool content %s\n", kUsage);
        return 2;
    }
    ShowContentInputs inputs = defaultShowContentInputs(args[0]);
    for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == "--soundfont") {
            inputs.soundFont = args[i + 1];
        } else if (args[i] == "--font") {
            inputs.titleFont = args[i + 1];
        } else {
            std::fprintf(stderr, "zo3-tool content: unknown argument '%s'\nusage: zo3-tool content %s\n",
                         args[i].c_str(), kUsage);
            return 2;
        }
    }
    const std::string& directory = args[1];
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "zo3-tool content: %s: cannot create the folder (%s)\n",
                     directory.c_str(), std::strerror(errno));
        return 1;
    }
    return reportingFailures([&] {
        writeShowContent(inputs, directory,
                         [](const std::string& step) { std::fprintf(stderr, "content: %s\n", step.c_str()); });
    });
}

}  // namespace

ZO3_TOOL_COMMAND(content, "content", kUsage,
                 "makes the show's content (zo3.it, zo3.plg, zo3.dat) from the sources in SOURCES "
                 "into OUTDIR",
                 runContent);

}  // namespace zo3::tool

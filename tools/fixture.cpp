// zo3-tool fixture: writes the fixture content set into a folder.
#include "content/fixture/fixture.h"
#include "resources/data_error.h"
#include "tools/command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zo3::tool {
namespace {

int runFixture(const CommandArgs& args) {
    // Only the argument count is checked here; the name itself is tested by creating the folder.
    if (args.size() != 1) throw UsageError("usage: zo3-tool fixture OUTDIR");
    const std::string& directory = args[0];
    // An existing folder is accepted, so the command can be repeated. mkdir makes just the last
    // part of the path, so the parent must already exist.
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        throw DataError(directory + ": cannot create the folder (" + std::strerror(errno) + ")");
    }
    // Progress goes to stderr, one line per step.
    writeFixtureContent(directory, [](const std::string& step) {
        std::fprintf(stderr, "fixture: %s\n", step.c_str());
    });
    std::fprintf(stderr, "fixture: zo3.dat, zo3.plg and zo3.it written to %s\n", directory.c_str());
    return 0;
}

}  // namespace

ZO3_TOOL_COMMAND(fixture, "fixture", "OUTDIR",
                 "writes the fixture content set (zo3.dat, zo3.plg, zo3.it) into OUTDIR", runFixture);

}  // namespace zo3::tool

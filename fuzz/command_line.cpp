// The show's command line, as the joined argument string.
#include "fuzz/fuzz_support.h"
#include "shell/settings.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zo3::fuzz::runInput([&] {
        zo3::parseCommandLine(std::string(reinterpret_cast<const char*>(data), size));
    });
    return 0;
}

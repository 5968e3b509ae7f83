// A picture program: parsed, run once at load and invoked a few times (with
// no GL context the drawing calls go nowhere, but every picture is walked).
#include "fuzz/fuzz_support.h"
#include "script/program.h"
#include "script/statements.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zo3::fuzz::silenceOutput();
    // Enough for the seeds; endless loops and pictures growing without end
    // stop as in the tools, and every input stays quick.
    zo3::setStepLimit(20000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zo3::fuzz::runInput([&] {
        const std::string text(reinterpret_cast<const char*>(data), size);
        const std::unique_ptr<zo3::ScriptProgram> program = zo3::loadScriptProgramText(text, "qz0");
        for (int run = 0; run < 2; ++run) {
            zo3::runScriptProgram(*program, 640, 480, 1.0f, static_cast<float>(run) * 0.5f);
        }
    });
    return 0;
}

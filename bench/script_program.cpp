// One invocation of a picture-language program that builds and draws about
// 1000 picture elements, on an offscreen 1024 x 768 frame.
#include "gl/offscreen.h"
#include "script/pictures.h"
#include "script/program.h"
#include "script/statements.h"
#include "script/variables.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// 125 rounds of a triangle, a line and an ellipse, each moved into place and
// joined to the picture so far: 8 elements a round, 1000 in all.
// Reading out copies it (a picture variable hands out copies), so the
// growing picture is copied once per round, as such programs in the show do.
const char* const kAccumulatingInOut =
    "{ float i;\n"
    "  i = 0;\n"
    "  while (i < 125) {\n"
    "    out = out + (([[0,0],[8,0],[0,8]] + [[0,0],[8,8]]) + [i % 20 * 50, i / 20 * 70]);\n"
    "    out = out + ([[6, 3]] + [i % 20 * 50 + 20, i / 20 * 70 + 30]);\n"
    "    i = i + 1;\n"
    "  }\n"
    "}\n";

// The same picture built on a one-slot picture stack: popping hands the
// picture over without a copy.
const char* const kAccumulatingOnStack =
    "{ float i; picture acc[1];\n"
    "  i = 0; acc = out;\n"
    "  while (i < 125) {\n"
    "    acc = acc + (([[0,0],[8,0],[0,8]] + [[0,0],[8,8]]) + [i % 20 * 50, i / 20 * 70]);\n"
    "    acc = acc + ([[6, 3]] + [i % 20 * 50 + 20, i / 20 * 70 + 30]);\n"
    "    i = i + 1;\n"
    "  }\n"
    "  out = acc;\n"
    "}\n";

void invoke(benchmark::State& state, const char* text) {
    std::string error;
    const std::unique_ptr<zo3::OffscreenContext> context =
        zo3::OffscreenContext::create(1024, 768, &error);
    if (!context) {
        state.SkipWithError(error.c_str());
        return;
    }
    const long before = zo3::Picture::liveCount();
    const std::unique_ptr<zo3::ScriptProgram> program = zo3::loadScriptProgramText(text);
    for (auto _ : state) {
        zo3::runScriptProgram(*program, 1024, 768, 0.2f, 0);
        glFinish();
    }
    // What out holds after a run: the elements drawn per invocation.
    state.counters["elements"] = static_cast<double>(zo3::Picture::liveCount() - before);
}

// The language alone: the run without the GL calls and the drawing.
void evaluate(benchmark::State& state, const char* text) {
    const std::unique_ptr<zo3::ScriptProgram> program = zo3::loadScriptProgramText(text);
    for (auto _ : state) {
        program->out->setPicture(nullptr);
        program->root->exec();
    }
}

void BM_EvaluateAccumulatingInOut(benchmark::State& state) {
    evaluate(state, kAccumulatingInOut);
}
void BM_EvaluateAccumulatingOnStack(benchmark::State& state) {
    evaluate(state, kAccumulatingOnStack);
}

void BM_InvokeAccumulatingInOut(benchmark::State& state) { invoke(state, kAccumulatingInOut); }
void BM_InvokeAccumulatingOnStack(benchmark::State& state) {
    invoke(state, kAccumulatingOnStack);
}

BENCHMARK(BM_InvokeAccumulatingInOut)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InvokeAccumulatingOnStack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateAccumulatingInOut)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateAccumulatingOnStack)->Unit(benchmark::kMicrosecond);

}  // namespace

// Parsing the show's command line: a baseline that keeps bench/ building.
#include "shell/settings.h"

#include <benchmark/benchmark.h>

static void BM_ParseCommandLine(benchmark::State& state) {
    const std::string arguments = "1280 720 32 0 200";
    for (auto _ : state) {
        benchmark::DoNotOptimize(zo3::parseCommandLine(arguments));
    }
}
BENCHMARK(BM_ParseCommandLine);

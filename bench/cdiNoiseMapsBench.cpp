// The cost of the noise maps: whole pipeline runs in this process on a 256 x 256 x 16
// phantom with noise, without and with sigmaBx.dat, sigmaBy.dat and sigmaJz.dat, on every
// core. The maps' share is the ratio of the two medians: of the pipeline alone
// (BM_RunWithNoiseMaps), and of the run as 'cdi process' does it, with its record
// run.json and the digests of its inputs (BM_RecordedRunWithNoiseMaps).
//
// Run: build/cdiNoiseMapsBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "cdiBenchPhantom.h"
#include "cdiPhantom.h"
#include "cdiProcessor.h"
#include "cdiRecordedRun.h"
#include "cdiRunControl.h"

namespace {

// One phantom for both benchmarks.
const std::filesystem::path& PhantomFolder()
{
    static const cdiBenchPhantom phantom("noise-", 256, 16);
    return phantom.path;
}

// Argument: 1 with the noise maps, 0 without.
void BM_RunWithNoiseMaps(benchmark::State& state)
{
    const bool maps = state.range(0) != 0;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(PhantomFolder());
    bool completed = true;
    for (auto _ : state) {
        std::ostringstream log;
        cdiProcessor processor;
        processor.SetNoiseMaps(maps);
        processor.SetNoiseReport(nullptr);
        completed = processor.Run(cdiPhantom::ParameterFile, log) && completed;
    }
    std::filesystem::current_path(previous);
    if (!completed)
        state.SkipWithError("the run stopped");
    state.SetLabel(maps ? "with noise maps" : "without noise maps");
}

// Argument: 1 with the noise maps, 0 without.
void BM_RecordedRunWithNoiseMaps(benchmark::State& state)
{
    cdiRecordedRunOptions options;
    options.noiseMaps = state.range(0) != 0;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(PhantomFolder());
    bool completed = true;
    for (auto _ : state) {
        std::ostringstream log;
        cdiRunControl control;
        const cdiRecordedRunResult result =
            cdiRunRecorded(cdiPhantom::ParameterFile, options, log, control);
        completed = result.completed && result.recorded && completed;
    }
    std::filesystem::current_path(previous);
    if (!completed)
        state.SkipWithError("the run stopped or left no record");
    state.SetLabel(options.noiseMaps ? "with noise maps, recorded"
                                     : "without noise maps, recorded");
}

} // namespace

BENCHMARK(BM_RecordedRunWithNoiseMaps)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(BM_RunWithNoiseMaps)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

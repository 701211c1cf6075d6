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

#include "cdiPhantom.h"
#include "cdiProcessor.h"
#include "cdiRecordedRun.h"
#include "cdiRunControl.h"

namespace {

// The phantom in a temporary folder, written once for all runs and removed at exit.
struct PhantomDataset {
    std::filesystem::path path;
    PhantomDataset()
        : path(std::filesystem::temp_directory_path() /
               ("cdi-bench-noise-" + std::to_string(::getpid())))
    {
        cdiPhantom::Options options;
        options.nx = options.ny = 256;
        options.nz = 16;
        options.noise = 0.01;
        options.messageLevel = 'a';
        std::string error;
        if (!cdiPhantom(options).Write(path.string(), error))
            std::cerr << "phantom: " << error << std::endl;
    }
    ~PhantomDataset()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Argument: 1 with the noise maps, 0 without.
void BM_RunWithNoiseMaps(benchmark::State& state)
{
    static const PhantomDataset phantom;
    const bool maps = state.range(0) != 0;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(phantom.path);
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
    static const PhantomDataset phantom;
    cdiRecordedRunOptions options;
    options.noiseMaps = state.range(0) != 0;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(phantom.path);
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

// The cost of ISMRMRD raw data: whole pipeline runs in this process on a 256 x 256 x 16
// phantom with noise, from raw files and from ISMRMRD files of 1, 4 and 8 coils (read,
// prewhitened, combined). The acquisition stage's own seconds are the counter
// "acquisition"; the rest of the run is the same work for every input.
//
// Run: build/cdiIsmrmrdBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//        --benchmark_enable_random_interleaving=true
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "cdiPhantom.h"
#include "cdiProcessor.h"

namespace {

constexpr int Side = 256;
constexpr int Slices = 16;

// One phantom folder per input: coils 0 is the raw files.
struct Phantoms {
    std::map<int, std::filesystem::path> folders;
    Phantoms()
    {
        for (int coils : {0, 1, 4, 8}) {
            const auto path =
                std::filesystem::temp_directory_path() /
                ("cdi-bench-ismrmrd-" + std::to_string(::getpid()) + "-" + std::to_string(coils));
            cdiPhantom::Options options;
            options.nx = options.ny = Side;
            options.nz = Slices;
            options.noise = 0.01;
            options.messageLevel = 'n';
            if (coils > 0) {
                options.format = cdiPhantom::Options::Format::Ismrmrd;
                options.coils = coils;
            }
            std::string error;
            if (!cdiPhantom(options).Write(path.string(), error))
                std::cerr << "phantom: " << error << std::endl;
            folders[coils] = path;
        }
    }
    ~Phantoms()
    {
        std::error_code ignored;
        for (const auto& folder : folders)
            std::filesystem::remove_all(folder.second, ignored);
    }
};

const Phantoms& AllPhantoms()
{
    static const Phantoms phantoms;
    return phantoms;
}

// Argument: 0 for the raw files, else the coils of the ISMRMRD file.
void BM_RunFromRawData(benchmark::State& state)
{
    const int coils = static_cast<int>(state.range(0));
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(AllPhantoms().folders.at(coils));
    bool completed = true;
    double acquisition = 0.0;
    for (auto _ : state) {
        std::ostringstream log;
        cdiProcessor processor;
        processor.SetNoiseReport(nullptr);
        completed = processor.Run(cdiPhantom::ParameterFile, log) && completed;
        acquisition += processor.GetStageTimes().acquisition;
    }
    std::filesystem::current_path(previous);
    if (!completed)
        state.SkipWithError("the run stopped");
    state.counters["acquisition"] =
        benchmark::Counter(acquisition, benchmark::Counter::kAvgIterations);
    state.SetLabel(coils == 0
                       ? "raw files"
                       : "ISMRMRD, " + std::to_string(coils) + (coils == 1 ? " coil" : " coils"));
}

} // namespace

BENCHMARK(BM_RunFromRawData)
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Benchmark of a whole pipeline run on a 256 x 256 x 16 phantom: time per stage and peak memory.
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "cdiPhantom.h"
#include "cdiProcessor.h"

namespace {

// A phantom dataset in a temporary folder, written once for all iterations and
// removed at exit.
struct PhantomDataset {
    std::filesystem::path path;
    PhantomDataset()
        : path(std::filesystem::temp_directory_path() / ("cdi-bench-" + std::to_string(::getpid())))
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

const std::filesystem::path& PhantomFolder()
{
    static const PhantomDataset dataset;
    return dataset.path;
}

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // ru_maxrss is in KiB on Linux
}

void BM_PipelineRun(benchmark::State& state)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(PhantomFolder());
    const double baseMegabytes = PeakMegabytes();
    double acquisition = 0.0, reconstruction = 0.0, currentDensity = 0.0;
    bool completed = true;
    for (auto _ : state) {
        std::ostringstream log;
        std::streambuf* old = std::cout.rdbuf(log.rdbuf());
        cdiProcessor processor;
        completed = processor.Run(cdiPhantom::ParameterFile) && completed;
        std::cout.rdbuf(old);
        acquisition += processor.GetStageTimes().acquisition;
        reconstruction += processor.GetStageTimes().reconstruction;
        currentDensity += processor.GetStageTimes().currentDensity;
    }
    std::filesystem::current_path(previous);
    if (!completed)
        state.SkipWithError("the run stopped");
    const double runs = static_cast<double>(state.iterations());
    state.counters["acquisition_s"] = acquisition / runs;
    state.counters["reconstruction_s"] = reconstruction / runs;
    state.counters["current_density_s"] = currentDensity / runs;
    state.counters["peak_rss_MB"] = PeakMegabytes();
    state.counters["rss_before_MB"] = baseMegabytes;
    // One volume of the run, for comparison with the peak.
    state.counters["volume_MB"] = 256.0 * 256 * 16 * 8 / (1024.0 * 1024.0);
}

} // namespace

BENCHMARK(BM_PipelineRun)->Unit(benchmark::kMillisecond)->Iterations(3);

// Benchmark of a whole pipeline run in this process, on phantoms of 256 x 256 x 16 and
// 512 x 512 x 32, with one thread and with every core: time per stage. The peak memory of a
// run on its own, and the run beside the peer script, are in cdiRunBench.
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "cdiBenchPhantom.h"
#include "cdiPhantom.h"
#include "cdiProcessor.h"
#include "cdiThreads.h"

namespace {

const std::filesystem::path& PhantomFolder(int n)
{
    if (n == 512) {
        static const cdiBenchPhantom large("", 512, 32);
        return large.path;
    }
    static const cdiBenchPhantom small("", 256, 16);
    return small.path;
}

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // ru_maxrss is in KiB on Linux
}

// Arguments: slice size (256 for 256 x 256 x 16, 512 for 512 x 512 x 32), threads (0:
// every core).
void BM_PipelineRun(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int threads =
        state.range(1) > 0 ? static_cast<int>(state.range(1)) : cdiThreads::Available();
    cdiThreads::Set(threads);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(PhantomFolder(n));
    const double baseMegabytes = PeakMegabytes();
    double acquisition = 0.0, reconstruction = 0.0, currentDensity = 0.0;
    bool completed = true;
    for (auto _ : state) {
        std::ostringstream log;
        std::streambuf* old = std::cout.rdbuf(log.rdbuf());
        cdiProcessor processor;
        processor.SetNoiseReport(nullptr);
        completed = processor.Run(cdiPhantom::ParameterFile) && completed;
        std::cout.rdbuf(old);
        acquisition += processor.GetStageTimes().acquisition;
        reconstruction += processor.GetStageTimes().reconstruction;
        currentDensity += processor.GetStageTimes().currentDensity;
    }
    std::filesystem::current_path(previous);
    cdiThreads::Set(0);
    if (!completed)
        state.SkipWithError("the run stopped");
    const double runs = static_cast<double>(state.iterations());
    state.counters["acquisition_s"] = acquisition / runs;
    state.counters["reconstruction_s"] = reconstruction / runs;
    state.counters["current_density_s"] = currentDensity / runs;
    state.counters["peak_rss_MB"] = PeakMegabytes();
    state.counters["rss_before_MB"] = baseMegabytes;
    // One volume of the run, for comparison with the peak.
    state.counters["volume_MB"] = static_cast<double>(n) * n * (n == 512 ? 32 : 16) * 8 / 1048576.0;
    state.counters["threads"] = threads;
}

} // namespace

BENCHMARK(BM_PipelineRun)
    ->ArgsProduct({{256, 512}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

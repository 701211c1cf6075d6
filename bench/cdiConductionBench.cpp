// The forward model of a 128 x 128 x 16 cylinder with two electrodes on its side, solved by
// cdiSolveConduction beside SciPy's sparse solvers on the same system: the matrix and
// right-hand side are written once to a temporary folder, and bench/cdi_scipy_solve.py times
// scipy.sparse.linalg.cg there (plain and with the diagonal as preconditioner), the solve
// alone (not Python's start nor the reading). spsolve (SuperLU) is left out: on this system
// it had not finished after 400 s (77 s of CPU); the script still runs it by hand. Our times
// include the assembly and the current density; the tolerance is the same (relative residual
// 1e-10).
//
// Run: build/cdiConductionBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// The "cpu" column of our solver is the process's CPU time (all threads); SciPy's CPU
// seconds are the counter cpu_s.
#include "cdiConduction.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kN = 128, kSlices = 16;
constexpr double kInPlane = 1.5e-3, kThickness = 5e-3, kRadius = 60.0, kSigma = 0.5,
                 kCurrent = 1e-3;
constexpr double kTolerance = 1e-10;

// The cylinder, its conductivity and the electrodes: in the middle slice, the mask's first
// and last voxels of the middle row.
struct Phantom {
    cdiScalarDataset sigma{kN, kN, kSlices, kInPlane, kInPlane, kThickness};
    cdiScalarDataset mask{kN, kN, kSlices, kInPlane, kInPlane, kThickness};
    std::vector<cdiElectrode> electrodes;
    Phantom()
    {
        const double centre = (kN - 1) / 2.0;
        for (int z = 0; z < kSlices; ++z)
            for (int y = 0; y < kN; ++y)
                for (int x = 0; x < kN; ++x) {
                    const bool inside = (x - centre) * (x - centre) + (y - centre) * (y - centre) <=
                                        kRadius * kRadius;
                    mask.SetValue(x, y, z, inside ? 1.0 : 0.0);
                    sigma.SetValue(x, y, z, kSigma);
                }
        const int row = kN / 2, slice = kSlices / 2;
        int first = 0, last = kN - 1;
        while (mask.GetValue(first, row, slice) == 0.0)
            ++first;
        while (mask.GetValue(last, row, slice) == 0.0)
            --last;
        electrodes = {{first, row, slice, kCurrent}, {last, row, slice, -kCurrent}};
    }
};

const Phantom& ThePhantom()
{
    static const Phantom phantom;
    return phantom;
}

// The system written once for SciPy, the folder removed at exit.
class SystemFolder {
  public:
    SystemFolder()
        : folder(std::filesystem::temp_directory_path() /
                 ("cdiConductionBench-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder);
        const Phantom& p = ThePhantom();
        const cdiConductionSystem s = cdiConductionSystemOf(p.sigma, p.mask, p.electrodes);
        if (!s.error.empty()) {
            error = s.error;
            return;
        }
        Write("indptr.bin", s.rowStart.data(), s.rowStart.size() * sizeof(int));
        Write("indices.bin", s.column.data(), s.column.size() * sizeof(int));
        Write("data.bin", s.value.data(), s.value.size() * sizeof(double));
        Write("rhs.bin", s.rhs.data(), s.rhs.size() * sizeof(double));
        unknowns = s.unknowns;
    }
    ~SystemFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    SystemFolder(const SystemFolder&) = delete;
    SystemFolder& operator=(const SystemFolder&) = delete;

    std::filesystem::path folder;
    std::string error;
    int unknowns = 0;

  private:
    void Write(const char* name, const void* data, std::size_t bytes)
    {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
        if (!out)
            error = std::string("cannot write ") + name;
    }
};

SystemFolder& TheSystem()
{
    static SystemFolder system;
    return system;
}

// Arguments: preconditioner (0 diagonal, 1 incomplete Cholesky), threads.
void BM_cdiSolveConduction(benchmark::State& state)
{
    const Phantom& p = ThePhantom();
    cdiConductionOptions options;
    options.tolerance = kTolerance;
    options.preconditioner = state.range(0) == 0 ? cdiConductionPreconditioner::Diagonal
                                                 : cdiConductionPreconditioner::IncompleteCholesky;
    options.threads = static_cast<int>(state.range(1));
    int iterations = 0;
    for (auto _ : state) {
        const cdiConductionResult r = cdiSolveConduction(p.sigma, p.mask, p.electrodes, options);
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            break;
        }
        iterations = r.iterations;
        benchmark::DoNotOptimize(r.potential.Data());
    }
    state.counters["iterations"] = iterations;
    state.counters["threads"] = options.threads;
}
BENCHMARK(BM_cdiSolveConduction)
    ->ArgNames({"ichol", "threads"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Argument: 0 cg, 1 cg with the diagonal (2, spsolve, is not run: see above).
void BM_SciPy(benchmark::State& state)
{
    static const char* const methods[] = {"cg", "cg-jacobi", "spsolve"};
    const char* method = methods[state.range(0)];
    SystemFolder& system = TheSystem();
    if (!system.error.empty()) {
        state.SkipWithError(system.error.c_str());
        return;
    }
    char tolerance[32];
    std::snprintf(tolerance, sizeof tolerance, "%.17g", kTolerance);
    // One thread for NumPy's BLAS, as for our solver: its sums then do not change from run
    // to run either.
    const std::string command = std::string("OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 ") +
                                CDI_PYTHON + " " + CDI_SOURCE_DIR + "/bench/cdi_scipy_solve.py " +
                                system.folder.string() + " " + method + " " + tolerance;
    double cpu = 0.0, residual = 0.0;
    int iterations = 0;
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double wall = 0.0;
        const int read =
            pipe ? std::fscanf(pipe, "%lf %lf %d %lf", &wall, &cpu, &iterations, &residual) : 0;
        const int status = pipe ? pclose(pipe) : -1;
        if (read != 4 || status != 0) {
            state.SkipWithError(("the SciPy script failed: " + command).c_str());
            break;
        }
        state.SetIterationTime(wall);
    }
    state.counters["cpu_s"] = cpu;
    state.counters["iterations"] = iterations;
    state.counters["residual"] = residual;
    state.counters["unknowns"] = system.unknowns;
}
BENCHMARK(BM_SciPy)
    ->ArgNames({"method"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

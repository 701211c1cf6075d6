// Benchmarks of the numerical kernels: the slice-wise FFT beside FFTW (an FFTW_MEASURE
// plan), the 2-D unwrapper beside the plain list walk, and every slice-wise kernel with
// one thread and with every core ("/threads:0" in a name means every core).
//
// Run: build/cdiKernelsBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Times are wall times per call on 16 slices; divide by 16 for one slice.
#include "cdiDerivative.h"
#include "cdiFFT.h"
#include "cdiThreads.h"
#include "cdiUnwrap.h"
#include "cdiUnwrapOracle.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

void FillRandom(cdiScalarDataset& v, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (std::size_t i = 0; i < v.Size(); ++i)
        v.Data()[i] = dist(gen);
}

// Sets the kernels' thread count for one benchmark: the argument, or every core for 0.
class BenchThreads {
  public:
    explicit BenchThreads(benchmark::State& state, std::int64_t arg)
    {
        const int n = arg > 0 ? static_cast<int>(arg) : cdiThreads::Available();
        cdiThreads::Set(n);
        state.counters["threads"] = n;
    }
    ~BenchThreads() { cdiThreads::Set(0); }
};

// Forward fft2d of an n x n x 16 volume; the input is restored outside the timing.
// Arguments: n, threads.
void BM_fft2d(benchmark::State& state)
{
    const BenchThreads threads(state, state.range(1));
    const int n = static_cast<int>(state.range(0)), nz = 16;
    cdiScalarDataset re0(n, n, nz), im0(n, n, nz);
    FillRandom(re0, 1);
    FillRandom(im0, 2);
    cdiScalarDataset re = re0, im = im0;
    cdiFFT fft;
    fft.SetSize(n, n, nz);
    for (auto _ : state) {
        state.PauseTiming();
        re = re0;
        im = im0;
        state.ResumeTiming();
        fft.fft2d(re, im, 'f');
        benchmark::DoNotOptimize(re.Data());
        benchmark::DoNotOptimize(im.Data());
    }
}
BENCHMARK(BM_fft2d)
    ->ArgsProduct({{256, 512}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// FFTW's in-place 2-D complex transform of the same slices, one FFTW_MEASURE plan (made
// before the timing, on a scratch array) executed on each slice, on one thread.
void BM_fftw(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0)), nz = 16;
    const std::size_t slice = static_cast<std::size_t>(n) * n;
    cdiScalarDataset re0(n, n, nz), im0(n, n, nz);
    FillRandom(re0, 1);
    FillRandom(im0, 2);
    fftw_complex* data = fftw_alloc_complex(slice * nz);
    fftw_complex* pristine = fftw_alloc_complex(slice * nz);
    for (std::size_t i = 0; i < slice * nz; ++i) {
        pristine[i][0] = re0.Data()[i];
        pristine[i][1] = im0.Data()[i];
    }
    // Planning with FFTW_MEASURE overwrites the array it is given.
    fftw_plan plan = fftw_plan_dft_2d(n, n, data, data, FFTW_FORWARD, FFTW_MEASURE);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(data, pristine, sizeof(fftw_complex) * slice * nz);
        state.ResumeTiming();
        for (int z = 0; z < nz; ++z)
            fftw_execute_dft(plan, data + slice * z, data + slice * z);
        benchmark::DoNotOptimize(data);
    }
    fftw_destroy_plan(plan);
    fftw_free(data);
    fftw_free(pristine);
}
BENCHMARK(BM_fftw)->Arg(256)->Arg(512)->UseRealTime()->Unit(benchmark::kMillisecond);

// A smoothly varying phase wrapped into -pi..pi with a disk mask over about half of
// each slice, optionally with Gaussian noise of the given standard deviation (radians).
void MakePhase(int n, int nz, cdiScalarDataset& phase, cdiScalarDataset& mask,
               double noiseSigma = 0.0)
{
    phase.SetSize(n, n, nz);
    mask.SetSize(n, n, nz);
    std::mt19937 gen(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double c = n / 2.0, r = n * 0.4; // pi * 0.4^2 = 0.50 of the slice
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double dx = (x - c) / n, dy = (y - c) / n;
                const double p =
                    40.0 * (dx * dx + 0.7 * dy * dy) + 6.0 * dx + 0.5 * z + noiseSigma * noise(gen);
                phase.SetValue(x, y, z, std::atan2(std::sin(p), std::cos(p)));
                const double ex = x - c, ey = y - c;
                mask.SetValue(x, y, z, ex * ex + ey * ey <= r * r ? 1.0 : 0.0);
            }
}

// Arguments: slices, noise in hundredths of a radian, threads.
void BM_unwrap2d(benchmark::State& state)
{
    const BenchThreads threads(state, state.range(2));
    const int n = 256, nz = static_cast<int>(state.range(0));
    cdiScalarDataset phase0, mask;
    MakePhase(n, nz, phase0, mask, state.range(1) / 100.0);
    cdiScalarDataset phase = phase0;
    cdiUnwrap unwrap;
    unwrap.SetSize(n, n, nz);
    for (auto _ : state) {
        state.PauseTiming();
        phase = phase0;
        state.ResumeTiming();
        unwrap.unwrap2d(phase, mask);
        benchmark::DoNotOptimize(phase.Data());
    }
}
BENCHMARK(BM_unwrap2d)
    ->ArgsProduct({{16}, {0, 10}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_unwrap2dListWalk(benchmark::State& state)
{
    const int n = 256, nz = static_cast<int>(state.range(0));
    cdiScalarDataset phase0, mask;
    MakePhase(n, nz, phase0, mask, state.range(1) / 100.0);
    cdiScalarDataset phase = phase0;
    for (auto _ : state) {
        state.PauseTiming();
        phase = phase0;
        state.ResumeTiming();
        oracle::Unwrap2d(n, n, nz, phase, mask);
        benchmark::DoNotOptimize(phase.Data());
    }
}
BENCHMARK(BM_unwrap2dListWalk)
    ->Args({16, 0})
    ->Args({16, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Arguments: direction (0 x, 1 y), threads.
void BM_derivative(benchmark::State& state)
{
    const BenchThreads threads(state, state.range(1));
    const int n = 256, nz = 16;
    cdiScalarDataset v0(n, n, nz, 0.5, 0.5, 1.0);
    FillRandom(v0, 4);
    cdiScalarDataset v = v0;
    cdiDerivative d;
    d.SetSize(n, n, nz);
    const char direction = state.range(0) == 0 ? 'x' : 'y';
    for (auto _ : state) {
        state.PauseTiming();
        v = v0;
        state.ResumeTiming();
        d.derivative(v, direction, 2, false);
        benchmark::DoNotOptimize(v.Data());
    }
}
BENCHMARK(BM_derivative)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Argument: threads.
void BM_erode2d8(benchmark::State& state)
{
    const BenchThreads threads(state, state.range(0));
    const int n = 256, nz = 16;
    cdiScalarDataset phase, mask0;
    MakePhase(n, nz, phase, mask0);
    cdiScalarDataset mask = mask0;
    cdiFFT fft;
    fft.SetSize(n, n, nz);
    for (auto _ : state) {
        state.PauseTiming();
        mask = mask0;
        state.ResumeTiming();
        fft.erode2d8(mask);
        benchmark::DoNotOptimize(mask.Data());
    }
}
BENCHMARK(BM_erode2d8)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// Magnitude and phase of a 256 x 256 x 16 transform. Argument: threads.
void BM_magPhase(benchmark::State& state)
{
    const BenchThreads threads(state, state.range(0));
    const int n = 256, nz = 16;
    cdiScalarDataset re(n, n, nz), im(n, n, nz), magnitude(n, n, nz), phase(n, n, nz);
    FillRandom(re, 5);
    FillRandom(im, 6);
    cdiFFT fft;
    fft.SetSize(n, n, nz);
    for (auto _ : state) {
        fft.mag(re, im, magnitude);
        fft.phase(re, im, phase);
        benchmark::DoNotOptimize(magnitude.Data());
        benchmark::DoNotOptimize(phase.Data());
    }
}
BENCHMARK(BM_magPhase)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// The mask of a 256 x 256 x 16 magnitude volume. Argument: threads.
void BM_create_mask(benchmark::State& state)
{
    const BenchThreads threads(state, state.range(0));
    const int n = 256, nz = 16;
    cdiScalarDataset magnitude(n, n, nz), mask(n, n, nz);
    FillRandom(magnitude, 7);
    cdiFFT fft;
    fft.SetSize(n, n, nz);
    for (auto _ : state) {
        fft.create_mask(magnitude, mask, 0.1f, 5, 5, 3, 35, 35, 3);
        benchmark::DoNotOptimize(mask.Data());
    }
}
BENCHMARK(BM_create_mask)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// One-dimensional unwrapping along x or y (0, 1) and the quality map (2) of a 256 x 256 x 16
// phase. Arguments: which, threads.
void BM_unwrap1dQuality(benchmark::State& state)
{
    const BenchThreads threads(state, state.range(1));
    const int n = 256, nz = 16;
    cdiScalarDataset phase0, mask;
    MakePhase(n, nz, phase0, mask);
    cdiScalarDataset phase = phase0, quality(n, n, nz);
    cdiUnwrap unwrap;
    unwrap.SetSize(n, n, nz);
    for (auto _ : state) {
        if (state.range(0) == 2) {
            unwrap.QualityMap(phase0, quality);
            benchmark::DoNotOptimize(quality.Data());
            continue;
        }
        state.PauseTiming();
        phase = phase0;
        state.ResumeTiming();
        unwrap.unwrap1d(phase, state.range(0) == 0 ? 'x' : 'y');
        benchmark::DoNotOptimize(phase.Data());
    }
}
BENCHMARK(BM_unwrap1dQuality)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

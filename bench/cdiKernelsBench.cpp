// Benchmarks of the numerical kernels: the slice-wise FFT beside FFTW, the 2-D unwrapper
// beside the plain list walk, the derivative and the erosion.
//
// Run: build/cdiKernelsBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "cdiDerivative.h"
#include "cdiFFT.h"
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

// Forward fft2d of an n x n x 16 volume; the input is restored outside the timing.
void BM_fft2d(benchmark::State& state)
{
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
BENCHMARK(BM_fft2d)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

// FFTW's in-place 2-D complex transform of the same slices, one FFTW_ESTIMATE plan
// executed on each slice.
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
    fftw_plan plan = fftw_plan_dft_2d(n, n, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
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
BENCHMARK(BM_fftw)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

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

// Arguments: slices, noise in hundredths of a radian.
void BM_unwrap2d(benchmark::State& state)
{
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
BENCHMARK(BM_unwrap2d)->Args({16, 0})->Args({16, 10})->Unit(benchmark::kMillisecond);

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

void BM_derivative(benchmark::State& state)
{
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
BENCHMARK(BM_derivative)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_erode2d8(benchmark::State& state)
{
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
BENCHMARK(BM_erode2d8)->Unit(benchmark::kMillisecond);

} // namespace

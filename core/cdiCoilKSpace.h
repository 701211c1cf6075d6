// The k-space of both phase cycles of one dataset, coil by coil, with the noise lines.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

// Samples are kept as single-precision complex numbers, as the raw files hold them.
// The k-space is in this program's convention: the forward transform (cdiFFT) of a
// coil's slice is that coil's image. Sample (x, y) of slice z, coil c and cycle k
// (0 or 1) is at Index(k, c, x, y, z): x fastest, then y, z, coil, cycle.
struct cdiCoilKSpace {
    int nx = 0;
    int ny = 0;
    int nz = 0;
    int coils = 0;
    std::vector<std::complex<float>> samples;
    // The samples of the noise-measurement lines, coil by coil: noiseSamples of coil 0,
    // then of coil 1, and so on. Empty when the dataset has none.
    std::vector<std::complex<float>> noise;
    long long noiseSamples = 0; // per coil
    int noiseLines = 0;

    // Sizes the samples for nx x ny x nz, coils coils and both cycles, all zero.
    void Resize(int nx_, int ny_, int nz_, int coils_)
    {
        nx = nx_;
        ny = ny_;
        nz = nz_;
        coils = coils_;
        samples.assign(2 * static_cast<std::size_t>(coils) * SliceSize() * nz, {});
    }
    std::size_t SliceSize() const { return static_cast<std::size_t>(nx) * ny; }
    std::size_t Index(int cycle, int coil, int x, int y, int z) const
    {
        return x + static_cast<std::size_t>(nx) *
                       (y + static_cast<std::size_t>(ny) *
                                (z + static_cast<std::size_t>(nz) *
                                         (coil + static_cast<std::size_t>(coils) * cycle)));
    }
    // The first sample of slice z of a coil and cycle; the slice's samples follow in
    // storage order.
    const std::complex<float>* Slice(int cycle, int coil, int z) const
    {
        return samples.data() + Index(cycle, coil, 0, 0, z);
    }
    std::complex<float>* Slice(int cycle, int coil, int z)
    {
        return samples.data() + Index(cycle, coil, 0, 0, z);
    }
    // The noise samples of one coil.
    const std::complex<float>* Noise(int coil) const
    {
        return noise.data() + static_cast<std::size_t>(coil) * noiseSamples;
    }
};

// Coil combination: prewhitening, per-coil images, local sensitivities, SNR-unit weights.
#include "cdiCoilCombine.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "cdiFFT.h"
#include "cdiThreads.h"

namespace {

using Complex = cdiCoilCombine::Complex;

// Row-major offset of (row, column) in a layout with n columns. It is used both for the coils x
// coils matrices (n = coils) and for a slice's pixels (row y, column x, n = nx). For example,
// At(2, 1, 4) = 9.
std::size_t At(int row, int column, int n)
{
    return static_cast<std::size_t>(row) * n + column;
}

// (-1)^(x + y): the sign pattern that moves the zero frequency to the centre sample.
double Checker(int x, int y)
{
    // x and y are never negative here, so % 2 yields only 0 or 1. For example, (1, 2) gives -1 and
    // (2, 2) gives 1.
    return (x + y) % 2 == 0 ? 1.0 : -1.0;
}

} // namespace

// Divides by the sample count, not by count - 1. With samples <= 0 it returns the all-zero matrix.
// Only the lower triangle is summed, and the upper one is its conjugate mirror, so psi is
// Hermitian by construction.
std::vector<Complex> cdiCoilCombine::NoiseCovariance(const std::complex<float>* noise, int n,
                                                     long long samples)
{
    std::vector<Complex> psi(static_cast<std::size_t>(n) * n);
    if (samples <= 0)
        return psi;
    for (int c = 0; c < n; ++c)
        for (int d = 0; d <= c; ++d) {
            // The noise is stored coil-major, so coil c's samples start at c * samples.
            const std::complex<float>* a = noise + static_cast<std::size_t>(c) * samples;
            const std::complex<float>* b = noise + static_cast<std::size_t>(d) * samples;
            Complex sum = 0.0;
            for (long long i = 0; i < samples; ++i)
                sum += Complex(a[i]) * std::conj(Complex(b[i]));
            sum /= static_cast<double>(samples);
            psi[At(c, d, n)] = sum;
            psi[At(d, c, n)] = std::conj(sum);
        }
    return psi;
}

bool cdiCoilCombine::WhiteningMatrix(const std::vector<Complex>& psi, int n,
                                     std::vector<Complex>& w)
{
    // Cholesky: psi = L L^H, L lower triangular with a real positive diagonal.
    std::vector<Complex> l(static_cast<std::size_t>(n) * n);
    for (int j = 0; j < n; ++j) {
        double diagonal = psi[At(j, j, n)].real();
        for (int k = 0; k < j; ++k)
            diagonal -= std::norm(l[At(j, k, n)]);
        // Not positive definite, or so near it that the whitening would blow up noise-free
        // directions: relative to the largest noise power of the coils.
        double largest = 0.0;
        for (int c = 0; c < n; ++c)
            largest = std::max(largest, psi[At(c, c, n)].real());
        constexpr double SmallestPivot = 1e-12;
        // The negated comparison also rejects NaN. When every coil's noise power is 0, largest is
        // 0 and a zero pivot fails too. For example, with largest = 4 each pivot must exceed
        // 4e-12.
        if (!(diagonal > SmallestPivot * largest) || !std::isfinite(diagonal))
            return false;
        const double pivot = std::sqrt(diagonal);
        l[At(j, j, n)] = pivot;
        for (int i = j + 1; i < n; ++i) {
            Complex sum = psi[At(i, j, n)];
            for (int k = 0; k < j; ++k)
                sum -= l[At(i, k, n)] * std::conj(l[At(j, k, n)]);
            // Column j below the diagonal: l(i, j) = (psi(i, j) - sum over k < j of l(i, k)
            // conj(l(j, k))) / l(j, j). This uses only columns already finished.
            l[At(i, j, n)] = sum / pivot;
        }
    }
    // W = L^-1 by forward substitution, column by column.
    w.assign(static_cast<std::size_t>(n) * n, 0.0);
    for (int col = 0; col < n; ++col)
        for (int i = col; i < n; ++i) {
            Complex sum = i == col ? 1.0 : 0.0;
            for (int k = col; k < i; ++k)
                sum -= l[At(i, k, n)] * w[At(k, col, n)];
            w[At(i, col, n)] = sum / l[At(i, i, n)];
        }
    return true;
}

// Power iteration with a fixed count and no convergence test; the vector is renormalised at every
// step. Ties among the diagonal entries keep the lowest axis. If a product's norm is zero or not
// finite, the loop stops and the last unit vector is kept.
std::vector<Complex> cdiCoilCombine::DominantVector(const std::vector<Complex>& matrix, int n)
{
    std::vector<Complex> v(static_cast<std::size_t>(n), 0.0), next(v.size());
    int start = 0;
    for (int i = 1; i < n; ++i)
        if (matrix[At(i, i, n)].real() > matrix[At(start, start, n)].real())
            start = i;
    v[static_cast<std::size_t>(start)] = 1.0;
    for (int iteration = 0; iteration < PowerIterations; ++iteration) {
        double norm = 0.0;
        for (int i = 0; i < n; ++i) {
            Complex sum = 0.0;
            for (int j = 0; j < n; ++j)
                sum += matrix[At(i, j, n)] * v[static_cast<std::size_t>(j)];
            next[static_cast<std::size_t>(i)] = sum;
            norm += std::norm(sum);
        }
        norm = std::sqrt(norm);
        if (!(norm > 0.0) || !std::isfinite(norm))
            break; // a zero matrix keeps the axis
        for (int i = 0; i < n; ++i)
            v[static_cast<std::size_t>(i)] = next[static_cast<std::size_t>(i)] / norm;
    }
    // The eigenvector's phase is free: its largest entry is made real and positive.
    std::size_t largest = 0;
    for (std::size_t i = 1; i < v.size(); ++i)
        if (std::abs(v[i]) > std::abs(v[largest]))
            largest = i;
    if (std::abs(v[largest]) > 0.0) {
        const Complex turn = std::conj(v[largest]) / std::abs(v[largest]);
        for (Complex& entry : v)
            entry *= turn;
    }
    return v;
}

// Works in three steps: the per-pixel product summed over both cycles, a row box sum into rows,
// then a column box sum into out. Both buffers are reused for every coil. Near an edge the window
// shrinks: at x = 0 with radius 3 the row sum covers x = 0..3, which is 4 voxels instead of 7.
void cdiCoilCombine::LocalSensitivities(const Complex* images, const Complex* reference, int n,
                                        int nx, int ny, int radius, Complex* out)
{
    const std::size_t slice = static_cast<std::size_t>(nx) * ny;
    std::vector<Complex> product(slice), rows(slice);
    for (int c = 0; c < n; ++c) {
        for (std::size_t i = 0; i < slice; ++i) {
            Complex sum = 0.0;
            for (int k = 0; k < 2; ++k)
                sum += images[(static_cast<std::size_t>(k) * n + c) * slice + i] *
                       std::conj(reference[static_cast<std::size_t>(k) * slice + i]);
            product[i] = sum;
        }
        // The box sum, rows then columns, each a plain sum over the window (no running
        // sums, whose rounding would depend on far voxels); then the voxel itself out.
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                Complex sum = 0.0;
                for (int dx = std::max(0, x - radius); dx <= std::min(nx - 1, x + radius); ++dx)
                    sum += product[At(y, dx, nx)];
                rows[At(y, x, nx)] = sum;
            }
        Complex* s = out + static_cast<std::size_t>(c) * slice;
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                Complex sum = 0.0;
                for (int dy = std::max(0, y - radius); dy <= std::min(ny - 1, y + radius); ++dy)
                    sum += rows[At(dy, x, nx)];
                // Subtracting the centre product leaves the voxel out of its own sensitivity, as
                // step 4 requires.
                s[At(y, x, nx)] = sum - product[At(y, x, nx)];
            }
    }
}

// Both cycles are weighted by the same s(x). Dividing by |s|, and not |s|^2, keeps the whitened
// noise in unit variance before the factor is applied. Where |s| is zero or not finite, both
// cycles get 0 instead of a division.
void cdiCoilCombine::CombineImages(const Complex* images, const Complex* s, int n, int nx, int ny,
                                   double factor, Complex* out)
{
    const std::size_t slice = static_cast<std::size_t>(nx) * ny;
    for (std::size_t i = 0; i < slice; ++i) {
        double norm = 0.0;
        for (int c = 0; c < n; ++c)
            norm += std::norm(s[static_cast<std::size_t>(c) * slice + i]);
        norm = std::sqrt(norm);
        for (int k = 0; k < 2; ++k) {
            Complex sum = 0.0;
            if (norm > 0.0 && std::isfinite(norm)) {
                for (int c = 0; c < n; ++c)
                    sum += std::conj(s[static_cast<std::size_t>(c) * slice + i]) *
                           images[(static_cast<std::size_t>(k) * n + c) * slice + i];
                sum *= factor / norm;
            }
            out[static_cast<std::size_t>(k) * slice + i] = sum;
        }
    }
}

bool cdiCoilCombine::SetNoise(const cdiCoilKSpace& kspace)
{
    coils = kspace.coils;
    error.clear();
    if (kspace.noiseSamples <= 0 || kspace.noise.empty()) {
        whitening.assign(static_cast<std::size_t>(coils) * coils, 0.0);
        for (int c = 0; c < coils; ++c)
            whitening[At(c, c, coils)] = 1.0;
        scale = 1.0;
        return true;
    }
    const std::vector<Complex> psi =
        NoiseCovariance(kspace.noise.data(), coils, kspace.noiseSamples);
    if (!WhiteningMatrix(psi, coils, whitening)) {
        error = "the noise covariance of its " + std::to_string(coils) + " coils (from " +
                std::to_string(kspace.noiseLines) +
                " noise lines) is singular: a coil without noise, or two coils that are one";
        return false;
    }
    double power = 0.0;
    for (int c = 0; c < coils; ++c)
        power += psi[At(c, c, coils)].real();
    // The root of the mean noise power of the coils. For example, coil powers of 1 and 3 give
    // scale = sqrt(2).
    scale = std::sqrt(power / coils);
    return true;
}

// Copies one coil and cycle without whitening into real and imag, sized to the k-space, then
// applies the forward transform. Returns false when either sizing or the transform fails.
bool cdiCoilCombine::CoilImage(const cdiCoilKSpace& kspace, int cycle, int coil,
                               cdiScalarDataset& real, cdiScalarDataset& imag)
{
    if (!real.SetSize(kspace.nx, kspace.ny, kspace.nz) ||
        !imag.SetSize(kspace.nx, kspace.ny, kspace.nz))
        return false;
    for (int z = 0; z < kspace.nz; ++z) {
        const std::complex<float>* in = kspace.Slice(cycle, coil, z);
        double* re = real.Data() + real.Index(0, 0, z);
        double* im = imag.Data() + imag.Index(0, 0, z);
        for (std::size_t i = 0; i < kspace.SliceSize(); ++i) {
            re[i] = in[i].real();
            im[i] = in[i].imag();
        }
    }
    cdiFFT fft;
    fft.SetSize(static_cast<unsigned>(kspace.nx), static_cast<unsigned>(kspace.ny),
                static_cast<unsigned>(kspace.nz));
    return fft.fft2d(real, imag, 'f');
}

bool cdiCoilCombine::Combine(const cdiCoilKSpace& kspace, cdiScalarDataset& real1,
                             cdiScalarDataset& imag1, cdiScalarDataset& real2,
                             cdiScalarDataset& imag2)
{
    // n is both the coil count and the side of whitening; W must already be n x n.
    const int nx = kspace.nx, ny = kspace.ny, nz = kspace.nz, n = kspace.coils;
    if (n != coils || whitening.size() != static_cast<std::size_t>(n) * n) {
        error = "the noise of the coils was not set";
        return false;
    }
    cdiScalarDataset* reals[2] = {&real1, &real2};
    cdiScalarDataset* imags[2] = {&imag1, &imag2};
    for (int k = 0; k < 2; ++k)
        if (!reals[k]->IsAtLeast(nx, ny, nz) || !imags[k]->IsAtLeast(nx, ny, nz)) {
            error = "the combined volumes are smaller than the k-space";
            return false;
        }
    const std::size_t slice = kspace.SliceSize();
    // Atomic because any worker block may clear it. A failing block stops at once and leaves its
    // later slices unwritten, while the other blocks carry on.
    std::atomic<bool> transformed{true};
    // Each block has its own FFT and buffers, and writes only its own slices z. Blocks therefore
    // share nothing they modify, and the result does not depend on how the slices are split.
    cdiThreads::ForBlocks(nz, [&](int zFirst, int zLast) {
        cdiFFT fft;
        fft.SetSize(static_cast<unsigned>(nx), static_cast<unsigned>(ny), 1);
        cdiScalarDataset re(nx, ny, 1), im(nx, ny, 1);
        std::vector<Complex> images(2 * static_cast<std::size_t>(n) * slice);
        std::vector<Complex> reference(2 * slice),
            sensitivities(static_cast<std::size_t>(n) * slice);
        std::vector<Complex> combined(2 * slice), vector(static_cast<std::size_t>(n));
        std::vector<Complex> covariance(static_cast<std::size_t>(n) * n);
        for (int z = zFirst; z < zLast; ++z) {
            // 1. Prewhitening, sample by sample, in k-space.
            for (int k = 0; k < 2; ++k)
                for (std::size_t i = 0; i < slice; ++i) {
                    for (int c = 0; c < n; ++c)
                        vector[static_cast<std::size_t>(c)] = Complex(kspace.Slice(k, c, z)[i]);
                    for (int c = 0; c < n; ++c) {
                        Complex sum = 0.0;
                        // W is lower triangular, so only the coils d <= c contribute.
                        for (int d = 0; d <= c; ++d)
                            sum += whitening[At(c, d, n)] * vector[static_cast<std::size_t>(d)];
                        images[(static_cast<std::size_t>(k) * n + c) * slice + i] = sum;
                    }
                }
            // 2. Each coil's image.
            for (int kc = 0; kc < 2 * n; ++kc) {
                Complex* coil = images.data() + static_cast<std::size_t>(kc) * slice;
                for (std::size_t i = 0; i < slice; ++i) {
                    re.Data()[i] = coil[i].real();
                    im.Data()[i] = coil[i].imag();
                }
                if (!fft.fft2d(re, im, 'f')) {
                    transformed = false;
                    return;
                }
                for (std::size_t i = 0; i < slice; ++i)
                    coil[i] = Complex(re.Data()[i], im.Data()[i]);
            }
            // 3. The virtual reference coil of this slice.
            std::fill(covariance.begin(), covariance.end(), Complex(0.0));
            for (int k = 0; k < 2; ++k)
                for (std::size_t i = 0; i < slice; ++i)
                    for (int c = 0; c < n; ++c) {
                        const Complex a = images[(static_cast<std::size_t>(k) * n + c) * slice + i];
                        for (int d = 0; d <= c; ++d)
                            covariance[At(c, d, n)] +=
                                a * std::conj(
                                        images[(static_cast<std::size_t>(k) * n + d) * slice + i]);
                    }
            for (int c = 0; c < n; ++c)
                for (int d = 0; d < c; ++d)
                    covariance[At(d, c, n)] = std::conj(covariance[At(c, d, n)]);
            // r_k = u^H rho_k. This one u serves both cycles, so the reference phase is common to
            // them.
            const std::vector<Complex> u = DominantVector(covariance, n);
            for (int k = 0; k < 2; ++k)
                for (std::size_t i = 0; i < slice; ++i) {
                    Complex sum = 0.0;
                    for (int c = 0; c < n; ++c)
                        sum += std::conj(u[static_cast<std::size_t>(c)]) *
                               images[(static_cast<std::size_t>(k) * n + c) * slice + i];
                    reference[static_cast<std::size_t>(k) * slice + i] = sum;
                }
            // 4. and 5.
            LocalSensitivities(images.data(), reference.data(), n, nx, ny, SensitivityRadius,
                               sensitivities.data());
            // scale is the factor of step 5, so the combined noise matches that of one coil of
            // mean noise power.
            CombineImages(images.data(), sensitivities.data(), n, nx, ny, scale, combined.data());
            // Back to k-space: the k-space whose forward transform is the combined image
            // (the inverse transform undoes the forward one up to nx ny and the sign pattern).
            for (int k = 0; k < 2; ++k) {
                for (int y = 0; y < ny; ++y)
                    for (int x = 0; x < nx; ++x) {
                        const Complex v =
                            combined[static_cast<std::size_t>(k) * slice + At(y, x, nx)] *
                            Checker(x, y);
                        re.Data()[At(y, x, nx)] = v.real();
                        im.Data()[At(y, x, nx)] = v.imag();
                    }
                if (!fft.fft2d(re, im, 'i')) {
                    transformed = false;
                    return;
                }
                double* outRe = reals[k]->Data() + reals[k]->Index(0, 0, z);
                double* outIm = imags[k]->Data() + imags[k]->Index(0, 0, z);
                for (std::size_t i = 0; i < slice; ++i) {
                    // Dividing by nx * ny, the slice size, undoes the inverse transform's gain, so
                    // the forward transform of the written slice returns the combined image.
                    outRe[i] = re.Data()[i] / static_cast<double>(slice);
                    outIm[i] = im.Data()[i] / static_cast<double>(slice);
                }
            }
        }
    });
    // A single failed transform in any block fails the whole call. Some output slices may already
    // have been written by then.
    if (!transformed) {
        error = "the coils' images cannot be transformed";
        return false;
    }
    return true;
}

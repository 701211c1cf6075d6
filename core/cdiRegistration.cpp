// The translation between two volumes of the same object, by phase correlation.
#include "cdiRegistration.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace {

using Complex = std::complex<double>;
constexpr double Pi = 3.14159265358979323846;
// A neighbour of the peak counts towards a fraction of a voxel only above this many
// standard deviations of a chance correlation.
constexpr double NeighbourSigmas = 3.0;

bool PowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// One line of n values spaced stride apart, transformed in place: the plain DFT with
// exp(-2 pi i k x / n), or with exp(+2 pi i k x / n) when inverse (unnormalised).
// Powers of two take the radix-2 FFT, other lengths the direct sum.
void TransformLine(Complex* first, std::size_t stride, int n, bool inverse,
                   std::vector<Complex>& line, std::vector<Complex>& scratch)
{
    if (n < 2)
        return;
    line.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        line[static_cast<std::size_t>(i)] = first[static_cast<std::size_t>(i) * stride];
    const double sign = inverse ? 1.0 : -1.0;
    if (PowerOfTwo(n)) {
        // Bit reversal, then butterflies of growing length.
        for (int i = 1, j = 0; i < n; ++i) {
            int bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap(line[static_cast<std::size_t>(i)], line[static_cast<std::size_t>(j)]);
        }
        for (int length = 2; length <= n; length <<= 1) {
            const double angle = sign * 2.0 * Pi / length;
            for (int start = 0; start < n; start += length)
                for (int k = 0; k < length / 2; ++k) {
                    const Complex w(std::cos(angle * k), std::sin(angle * k));
                    Complex& a = line[static_cast<std::size_t>(start + k)];
                    Complex& b = line[static_cast<std::size_t>(start + k + length / 2)];
                    const Complex t = w * b;
                    b = a - t;
                    a = a + t;
                }
        }
    } else {
        scratch.assign(static_cast<std::size_t>(n), Complex());
        for (int k = 0; k < n; ++k) {
            Complex sum;
            for (int x = 0; x < n; ++x) {
                // k x reduced modulo n keeps the angle exact for long lines.
                const double angle = sign * 2.0 * Pi * static_cast<double>((1LL * k * x) % n) / n;
                sum +=
                    line[static_cast<std::size_t>(x)] * Complex(std::cos(angle), std::sin(angle));
            }
            scratch[static_cast<std::size_t>(k)] = sum;
        }
        line.swap(scratch);
    }
    for (int i = 0; i < n; ++i)
        first[static_cast<std::size_t>(i) * stride] = line[static_cast<std::size_t>(i)];
}

// The three-dimensional DFT of values stored x fastest, then y, then z.
void Transform3d(std::vector<Complex>& values, int nx, int ny, int nz, bool inverse)
{
    std::vector<Complex> line, scratch;
    const std::size_t sx = static_cast<std::size_t>(nx);
    const std::size_t sxy = sx * static_cast<std::size_t>(ny);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            TransformLine(&values[z * sxy + y * sx], 1, nx, inverse, line, scratch);
    for (int z = 0; z < nz; ++z)
        for (int x = 0; x < nx; ++x)
            TransformLine(&values[z * sxy + x], sx, ny, inverse, line, scratch);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            TransformLine(&values[y * sx + x], sxy, nz, inverse, line, scratch);
}

// The signed frequency (or shift) of index i of a cyclic axis of length n.
int Signed(int i, int n)
{
    return i <= n / 2 ? i : i - n;
}

} // namespace

void cdiRegistration::SetSize(int nx_, int ny_, int nz_)
{
    nx = nx_;
    ny = ny_;
    nz = nz_;
}

cdiRegistrationResult cdiRegistration::translation(const cdiScalarDataset& reference,
                                                   const cdiScalarDataset& moving) const
{
    cdiRegistrationResult result;
    if (nx < 1 || ny < 1 || nz < 1) {
        result.problem = "the sizes " + std::to_string(nx) + " x " + std::to_string(ny) + " x " +
                         std::to_string(nz) + " hold no voxel";
        return result;
    }
    if (!reference.IsAtLeast(nx, ny, nz) || !moving.IsAtLeast(nx, ny, nz) || !reference.HasData() ||
        !moving.HasData()) {
        result.problem = "a volume is smaller than " + std::to_string(nx) + " x " +
                         std::to_string(ny) + " x " + std::to_string(nz);
        return result;
    }
    const int n[3] = {nx, ny, nz};
    const std::size_t voxels = static_cast<std::size_t>(nx) * ny * nz;
    std::vector<Complex> ref(voxels), mov(voxels);
    std::size_t i = 0;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x, ++i) {
                const double r = reference.GetValue(x, y, z), m = moving.GetValue(x, y, z);
                if (!std::isfinite(r) || !std::isfinite(m)) {
                    result.problem = "a volume holds values that are not finite numbers";
                    return result;
                }
                ref[i] = r;
                mov[i] = m;
            }
    Transform3d(ref, nx, ny, nz, false);
    Transform3d(mov, nx, ny, nz, false);

    // The energy of each volume off the zero frequency, and the reference's off the
    // zero frequency of each axis: a volume that does not change has nothing to match.
    double refEnergy = 0.0, movEnergy = 0.0, axisEnergy[3] = {0.0, 0.0, 0.0};
    i = 0;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x, ++i) {
                if (i == 0)
                    continue;
                const double e = std::norm(ref[i]);
                refEnergy += e;
                movEnergy += std::norm(mov[i]);
                const int k[3] = {x, y, z};
                for (int a = 0; a < 3; ++a)
                    if (k[a] != 0)
                        axisEnergy[a] += e;
            }
    if (!(refEnergy > 0.0)) {
        result.problem = "the reference is empty or the same everywhere";
        return result;
    }
    if (!(movEnergy > 0.0)) {
        result.problem = "the volume to align is empty or the same everywhere";
        return result;
    }
    for (int a = 0; a < 3; ++a)
        result.axisFound[a] = n[a] > 1 && axisEnergy[a] >= MinAxisEnergy * refEnergy;
    if (!result.axisFound[0] && !result.axisFound[1] && !result.axisFound[2]) {
        result.problem = "the reference does not change along any axis";
        return result;
    }

    // The normalised cross-power spectrum; along an axis the reference does not change,
    // only its zero frequency is kept, which leaves the correlation the same along it.
    i = 0;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x, ++i) {
                const int k[3] = {x, y, z};
                bool kept = true;
                for (int a = 0; a < 3; ++a)
                    kept = kept && (result.axisFound[a] || k[a] == 0);
                const Complex product = mov[i] * std::conj(ref[i]);
                const double size = std::abs(product);
                mov[i] = kept && size > 0.0 && std::isfinite(size) ? product / size : Complex();
            }
    Transform3d(mov, nx, ny, nz, true);

    // The peak over the axes' found part (index 0 along the others).
    long long kept = 1;
    for (int a = 0; a < 3; ++a)
        if (result.axisFound[a])
            kept *= n[a];
    const auto at = [&](int x, int y, int z) {
        x = ((x % nx) + nx) % nx;
        y = ((y % ny) + ny) % ny;
        z = ((z % nz) + nz) % nz;
        return mov[static_cast<std::size_t>(x) + static_cast<std::size_t>(nx) * (y + ny * z)]
                   .real() /
               static_cast<double>(kept);
    };
    int peak[3] = {0, 0, 0};
    double best = -1.0;
    for (int z = 0; z < (result.axisFound[2] ? nz : 1); ++z)
        for (int y = 0; y < (result.axisFound[1] ? ny : 1); ++y)
            for (int x = 0; x < (result.axisFound[0] ? nx : 1); ++x) {
                const double c = at(x, y, z);
                if (c > best) {
                    best = c;
                    peak[0] = x;
                    peak[1] = y;
                    peak[2] = z;
                }
            }
    result.confidence = best;
    // Unrelated volumes give a correlation of mean 0 and variance 1 / kept.
    result.peakSigmas = best * std::sqrt(static_cast<double>(kept));
    if (!(result.peakSigmas >= MinPeakSigmas)) {
        result.problem = "no clear match: the best correlation is " +
                         std::to_string(result.peakSigmas).substr(0, 4) +
                         " times the spread of a chance one";
        return result;
    }
    for (int a = 0; a < 3; ++a) {
        if (!result.axisFound[a])
            continue;
        int minus[3] = {peak[0], peak[1], peak[2]}, plus[3] = {peak[0], peak[1], peak[2]};
        --minus[a];
        ++plus[a];
        const double cMinus = n[a] > 2 ? at(minus[0], minus[1], minus[2]) : 0.0;
        const double cPlus = n[a] > 2 ? at(plus[0], plus[1], plus[2]) : 0.0;
        // A shift d between voxels spreads the peak as a Dirichlet kernel: the larger
        // neighbour over it and the neighbour is d (or 1 - d).
        // A neighbour within the spread of a chance correlation is noise, not a part of
        // the peak.
        const double chance = NeighbourSigmas / std::sqrt(static_cast<double>(kept));
        double fraction = 0.0;
        if (cPlus >= cMinus && cPlus > chance)
            fraction = cPlus / (cPlus + best);
        else if (cMinus > cPlus && cMinus > chance)
            fraction = -cMinus / (cMinus + best);
        result.shift[a] = Signed(peak[a], n[a]) + fraction;
    }
    result.found = true;
    return result;
}

// Tests of the coil combination: whitening, reference, sensitivities, phase and noise kept true.
#include "cdiCoilCombine.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cdiFFT.h"
#include "cdiTestUtil.h"

namespace {

using Complex = std::complex<double>;
const double Pi = std::acos(-1.0);

std::vector<Complex> Multiply(const std::vector<Complex>& a, const std::vector<Complex>& b, int n,
                              bool adjointB)
{
    std::vector<Complex> out(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            Complex sum = 0.0;
            for (int k = 0; k < n; ++k)
                sum += a[static_cast<std::size_t>(i) * n + k] *
                       (adjointB ? std::conj(b[static_cast<std::size_t>(j) * n + k])
                                 : b[static_cast<std::size_t>(k) * n + j]);
            out[static_cast<std::size_t>(i) * n + j] = sum;
        }
    return out;
}

// A covariance with unequal noise powers and complex correlations between every pair
// of coils.
std::vector<Complex> Covariance(int n)
{
    std::vector<Complex> a(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[static_cast<std::size_t>(i) * n + j] =
                i == j ? Complex(1.0 + 0.5 * i, 0.0)
                       : Complex(0.3, i > j ? 0.2 : -0.2) / std::pow(1.0 + std::abs(i - j), 2);
    // Hermitian, and positive definite: each row's other entries sum to less than its
    // diagonal.
    return a;
}

// The object of both cycles and the coils' sensitivities, as smooth complex maps.
struct Scene {
    int nx = 32, ny = 32, nz = 2, coils = 4;
    double Magnitude(int x, int y) const
    {
        const double dx = x - 16.3, dy = y - 15.8;
        return dx * dx + dy * dy < 121.0 ? 100.0 : 0.0;
    }
    // The phase difference of the cycles grows past pi at the edge of the object.
    double Phase(int x, int y, int z, int cycle) const
    {
        const double dx = x - 16.3, dy = y - 15.8;
        const double difference = 3.6 * (1.0 - (dx * dx + dy * dy) / 121.0) + 0.3 * z;
        return 0.05 * x - 0.08 * y + (cycle == 0 ? -0.5 : 0.5) * difference;
    }
    Complex Sensitivity(int c, int x, int y) const
    {
        const double angle = 2.0 * Pi * c / coils;
        const double px = 16.0 + 24.0 * std::cos(angle), py = 16.0 + 24.0 * std::sin(angle);
        const double d2 = (x - px) * (x - px) + (y - py) * (y - py);
        return std::polar(std::exp(-d2 / (2.0 * 30.0 * 30.0)), 0.7 * c + 0.02 * (x - y) * c);
    }
};

// Coil k-space of the scene: each coil image made k-space by the inverse of the
// forward transform, plus complex Gaussian noise of covariance psi in k-space.
cdiCoilKSpace KSpaceOf(const Scene& scene, const std::vector<Complex>& psi, double noise,
                       unsigned seed, long long noiseSamples)
{
    const int n = scene.coils;
    cdiCoilKSpace kspace;
    kspace.Resize(scene.nx, scene.ny, scene.nz, n);
    std::vector<Complex> factor(static_cast<std::size_t>(n) * n);
    // Noise n = L z with psi = L L^H: L from the whitening matrix's inverse is not
    // needed; a Cholesky of psi done here keeps the test independent of the class.
    for (int j = 0; j < n; ++j) {
        double d = psi[static_cast<std::size_t>(j) * n + j].real();
        for (int k = 0; k < j; ++k)
            d -= std::norm(factor[static_cast<std::size_t>(j) * n + k]);
        factor[static_cast<std::size_t>(j) * n + j] = std::sqrt(d);
        for (int i = j + 1; i < n; ++i) {
            Complex s = psi[static_cast<std::size_t>(i) * n + j];
            for (int k = 0; k < j; ++k)
                s -= factor[static_cast<std::size_t>(i) * n + k] *
                     std::conj(factor[static_cast<std::size_t>(j) * n + k]);
            factor[static_cast<std::size_t>(i) * n + j] = s / std::sqrt(d);
        }
    }
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
    auto draw = [&](std::vector<Complex>& out) {
        std::vector<Complex> z(static_cast<std::size_t>(n));
        for (auto& v : z)
            v = {gauss(random), gauss(random)};
        for (int i = 0; i < n; ++i) {
            Complex s = 0.0;
            for (int k = 0; k <= i; ++k)
                s += factor[static_cast<std::size_t>(i) * n + k] * z[static_cast<std::size_t>(k)];
            out[static_cast<std::size_t>(i)] = s;
        }
    };
    cdiFFT fft;
    fft.SetSize(static_cast<unsigned>(scene.nx), static_cast<unsigned>(scene.ny), 1);
    const double samples = static_cast<double>(scene.nx) * scene.ny;
    std::vector<Complex> noiseVector(static_cast<std::size_t>(n));
    for (int k = 0; k < 2; ++k)
        for (int z = 0; z < scene.nz; ++z)
            for (int c = 0; c < n; ++c) {
                cdiScalarDataset re(scene.nx, scene.ny, 1), im(scene.nx, scene.ny, 1);
                for (int y = 0; y < scene.ny; ++y)
                    for (int x = 0; x < scene.nx; ++x) {
                        const Complex v =
                            scene.Sensitivity(c, x, y) *
                            std::polar(scene.Magnitude(x, y), scene.Phase(x, y, z, k)) *
                            ((x + y) % 2 == 0 ? 1.0 : -1.0);
                        re.SetValue(x, y, 0, v.real());
                        im.SetValue(x, y, 0, v.imag());
                    }
                fft.fft2d(re, im, 'i');
                for (int y = 0; y < scene.ny; ++y)
                    for (int x = 0; x < scene.nx; ++x)
                        kspace.samples[kspace.Index(k, c, x, y, z)] = std::complex<float>(
                            Complex(re.GetValue(x, y, 0), im.GetValue(x, y, 0)) / samples);
            }
    if (noise > 0.0)
        for (std::size_t i = 0; i < kspace.SliceSize() * 2 * scene.nz; ++i) {
            draw(noiseVector);
            const std::size_t k = i / (kspace.SliceSize() * scene.nz);
            const std::size_t rest = i % (kspace.SliceSize() * scene.nz);
            for (int c = 0; c < n; ++c)
                kspace.samples[kspace.Index(static_cast<int>(k), c, 0, 0, 0) + rest] +=
                    std::complex<float>(noise * noiseVector[static_cast<std::size_t>(c)]);
        }
    kspace.noiseSamples = noiseSamples;
    kspace.noiseLines = noiseSamples > 0 ? 1 : 0;
    kspace.noise.assign(static_cast<std::size_t>(n) * noiseSamples, {});
    for (long long s = 0; s < noiseSamples; ++s) {
        draw(noiseVector);
        for (int c = 0; c < n; ++c)
            kspace.noise[static_cast<std::size_t>(c) * noiseSamples + s] =
                std::complex<float>(noise * noiseVector[static_cast<std::size_t>(c)]);
    }
    return kspace;
}

struct Combined {
    cdiScalarDataset re[2], im[2];
};

// Combines and transforms back to the combined images.
Combined CombineToImages(const cdiCoilKSpace& kspace)
{
    Combined out;
    for (int k = 0; k < 2; ++k) {
        out.re[k].SetSize(kspace.nx, kspace.ny, kspace.nz);
        out.im[k].SetSize(kspace.nx, kspace.ny, kspace.nz);
    }
    cdiCoilCombine combine;
    EXPECT_TRUE(combine.SetNoise(kspace)) << combine.LastError();
    EXPECT_TRUE(combine.Combine(kspace, out.re[0], out.im[0], out.re[1], out.im[1]))
        << combine.LastError();
    cdiFFT fft;
    fft.SetSize(static_cast<unsigned>(kspace.nx), static_cast<unsigned>(kspace.ny),
                static_cast<unsigned>(kspace.nz));
    for (int k = 0; k < 2; ++k)
        fft.fft2d(out.re[k], out.im[k], 'f');
    return out;
}

double WrappedDifference(double a, double b)
{
    return std::remainder(a - b, 2.0 * Pi);
}

} // namespace

TEST(cdiCoilCombine, NoiseCovarianceIsTheMeanOuterProduct)
{
    // Two coils, three samples each.
    const std::complex<float> noise[] = {{1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, -1}, {0, 0}};
    const auto psi = cdiCoilCombine::NoiseCovariance(noise, 2, 3);
    EXPECT_EQ(psi[0], Complex(2.0, 0.0)); // (1 + 1 + 4) / 3
    EXPECT_EQ(psi[3], Complex(1.0, 0.0)); // (2 + 1 + 0) / 3
    // psi(1, 0) = ((1 + i) 1 + (-i) conj(i) + 0 conj(2)) / 3 = i / 3
    EXPECT_NEAR(psi[2].real(), 0.0, 1e-15);
    EXPECT_NEAR(psi[2].imag(), 1.0 / 3.0, 1e-15);
    EXPECT_EQ(psi[1], std::conj(psi[2]));
    EXPECT_EQ(cdiCoilCombine::NoiseCovariance(noise, 2, 0)[0], Complex(0.0));
}

TEST(cdiCoilCombine, WhiteningMatrixWhitensEveryCovariance)
{
    for (int n : {1, 2, 4, 7}) {
        SCOPED_TRACE(n);
        const auto psi = Covariance(n);
        std::vector<Complex> w;
        ASSERT_TRUE(cdiCoilCombine::WhiteningMatrix(psi, n, w));
        const auto identity = Multiply(Multiply(w, psi, n, false), w, n, true);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                EXPECT_LT(
                    std::abs(identity[static_cast<std::size_t>(i) * n + j] - (i == j ? 1.0 : 0.0)),
                    1e-12)
                    << i << ", " << j;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                EXPECT_EQ(w[static_cast<std::size_t>(i) * n + j], Complex(0.0)); // lower triangular
    }
}

TEST(cdiCoilCombine, SingularNoiseCannotWhiten)
{
    const struct {
        const char* name;
        std::vector<Complex> psi;
    } cases[] = {
        {"a coil without noise", {{1, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"two coils that are one", {{1, 0}, {1, 0}, {1, 0}, {1, 0}}},
        {"all zero", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"not a number", {{NAN, 0}, {0, 0}, {0, 0}, {1, 0}}},
    };
    for (const auto& c : cases) {
        std::vector<Complex> w;
        EXPECT_FALSE(cdiCoilCombine::WhiteningMatrix(c.psi, 2, w)) << c.name;
    }
}

TEST(cdiCoilCombine, DominantVectorIsTheLargestEigenvectorWithARealLargestEntry)
{
    // v v^H * 5 + 1 I: the largest eigenvector is v.
    const std::vector<Complex> v = {{0.6, 0.0}, {0.0, 0.8}};
    std::vector<Complex> m(4);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            m[static_cast<std::size_t>(i) * 2 + j] =
                5.0 * v[static_cast<std::size_t>(i)] * std::conj(v[static_cast<std::size_t>(j)]) +
                (i == j ? 1.0 : 0.0);
    const auto u = cdiCoilCombine::DominantVector(m, 2);
    // v up to its phase, with the largest entry (0.8i) turned real: (-0.6i, 0.8).
    EXPECT_NEAR(u[1].real(), 0.8, 1e-12);
    EXPECT_NEAR(u[1].imag(), 0.0, 1e-12);
    EXPECT_NEAR(u[0].real(), 0.0, 1e-12);
    EXPECT_NEAR(u[0].imag(), -0.6, 1e-12);
    const auto zero = cdiCoilCombine::DominantVector(std::vector<Complex>(9), 3);
    EXPECT_EQ(zero[0], Complex(1.0));
    EXPECT_EQ(zero[1], Complex(0.0));
}

TEST(cdiCoilCombine, SensitivitiesLeaveTheVoxelItselfOutAndStopAtTheEdges)
{
    // One coil, reference 1: the sensitivity is the box sum of both cycles' images
    // without the voxel itself.
    const int nx = 6, ny = 5, r = 1;
    std::vector<Complex> images(2 * nx * ny), reference(2 * nx * ny, 1.0), s(nx * ny);
    for (int i = 0; i < nx * ny; ++i) {
        images[static_cast<std::size_t>(i)] = {static_cast<double>(i), 1.0};
        images[static_cast<std::size_t>(nx * ny + i)] = {0.5, static_cast<double>(-i)};
    }
    cdiCoilCombine::LocalSensitivities(images.data(), reference.data(), 1, nx, ny, r, s.data());
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            Complex expected = 0.0;
            for (int j = y - r; j <= y + r; ++j)
                for (int i = x - r; i <= x + r; ++i)
                    if (i >= 0 && j >= 0 && i < nx && j < ny && !(i == x && j == y))
                        expected += images[static_cast<std::size_t>(j * nx + i)] +
                                    images[static_cast<std::size_t>(nx * ny + j * nx + i)];
            EXPECT_EQ(s[static_cast<std::size_t>(y * nx + x)], expected) << x << ", " << y;
        }
    // A reference with a phase turns the product: conj(reference) multiplies.
    std::fill(reference.begin(), reference.end(), Complex(0.0, 1.0));
    std::vector<Complex> turned(nx * ny);
    cdiCoilCombine::LocalSensitivities(images.data(), reference.data(), 1, nx, ny, r,
                                       turned.data());
    EXPECT_EQ(turned[7], s[7] * Complex(0.0, -1.0));
}

TEST(cdiCoilCombine, KeepsThePhaseDifferenceOfTheCyclesExactly)
{
    // Without noise the combined images carry the cycles' phase difference (past pi at
    // the object's edge) wherever there is signal, for any coil covariance: exactly, up
    // to the single precision of the coils' k-space.
    const Scene scene;
    const auto psi = Covariance(scene.coils);
    cdiCoilKSpace kspace = KSpaceOf(scene, psi, 0.0, 1, 0);
    // Noise lines with the covariance, but no noise in the data: the whitening is exact.
    kspace.noiseSamples = 4096;
    kspace.noise.assign(static_cast<std::size_t>(scene.coils) * 4096, {});
    std::mt19937 random(9);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (auto& v : kspace.noise)
        v = {gauss(random), gauss(random)};
    const Combined out = CombineToImages(kspace);
    int inside = 0;
    for (int z = 0; z < scene.nz; ++z)
        for (int y = 0; y < scene.ny; ++y)
            for (int x = 0; x < scene.nx; ++x) {
                if (scene.Magnitude(x, y) == 0.0)
                    continue;
                ++inside;
                const Complex i1(out.re[0].GetValue(x, y, z), out.im[0].GetValue(x, y, z));
                const Complex i2(out.re[1].GetValue(x, y, z), out.im[1].GetValue(x, y, z));
                const double expected = scene.Phase(x, y, z, 1) - scene.Phase(x, y, z, 0);
                EXPECT_LT(std::abs(WrappedDifference(std::arg(i2 * std::conj(i1)), expected)), 1e-6)
                    << x << ", " << y << ", " << z;
                // Same magnitude in both cycles: the weights are the same.
                EXPECT_NEAR(std::abs(i1), std::abs(i2), 1e-6 * std::abs(i1));
            }
    EXPECT_GT(inside, 600);
}

TEST(cdiCoilCombine, EachCyclesPhaseIsTheObjectsPlusASmoothCoilPhase)
{
    // The phase of each combined image differs from the object's by the virtual
    // coil's phase, which is smooth: no jump of pi where the cycles differ by pi.
    const Scene scene;
    const Combined out = CombineToImages(KSpaceOf(scene, Covariance(scene.coils), 0.0, 1, 0));
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < scene.ny; ++y)
            for (int x = 1; x < scene.nx; ++x) {
                if (scene.Magnitude(x, y) == 0.0 || scene.Magnitude(x - 1, y) == 0.0)
                    continue;
                auto offset = [&](int i) {
                    const Complex v(out.re[k].GetValue(i, y, 0), out.im[k].GetValue(i, y, 0));
                    return WrappedDifference(std::arg(v), scene.Phase(i, y, 0, k));
                };
                EXPECT_LT(std::abs(WrappedDifference(offset(x), offset(x - 1))), 0.2)
                    << "cycle " << k << " at " << x << ", " << y;
            }
}

TEST(cdiCoilCombine, NoiseIsTheSameEverywhereAndThatOfOneMeanCoil)
{
    // Pure noise of a correlated covariance: the combined images' noise is that of a
    // coil with the mean noise power, inside the object and in the background alike.
    Scene scene;
    scene.nz = 4;
    const auto psi = Covariance(scene.coils);
    const double noise = 0.01;
    const cdiCoilKSpace kspace = KSpaceOf(scene, psi, noise, 3, 20000);
    const Combined out = CombineToImages(kspace);
    double meanPower = 0.0;
    for (int c = 0; c < scene.coils; ++c)
        meanPower += psi[static_cast<std::size_t>(c) * scene.coils + c].real();
    meanPower /= scene.coils;
    // Image noise per part: the k-space variance per part times nx ny.
    const double expected = noise * std::sqrt(meanPower / 2.0 * scene.nx * scene.ny);
    // Noise alone: the same scene without it, whitened with the same noise lines, gives
    // the signal to subtract.
    cdiCoilKSpace noiseFree = KSpaceOf(scene, psi, 0.0, 3, 0);
    noiseFree.noise = kspace.noise;
    noiseFree.noiseSamples = kspace.noiseSamples;
    const Combined clean = CombineToImages(noiseFree);
    double sum[2] = {0.0, 0.0};
    long long count[2] = {0, 0};
    for (int z = 0; z < scene.nz; ++z)
        for (int y = 0; y < scene.ny; ++y)
            for (int x = 0; x < scene.nx; ++x) {
                const int region = scene.Magnitude(x, y) > 0.0 ? 0 : 1;
                for (int k = 0; k < 2; ++k) {
                    const double dr = out.re[k].GetValue(x, y, z) - clean.re[k].GetValue(x, y, z);
                    const double di = out.im[k].GetValue(x, y, z) - clean.im[k].GetValue(x, y, z);
                    // In the background the clean image is 0 and the noise is all there is.
                    if (region == 1) {
                        sum[1] += 0.5 * (std::pow(out.re[k].GetValue(x, y, z), 2) +
                                         std::pow(out.im[k].GetValue(x, y, z), 2));
                    } else {
                        sum[0] += 0.5 * (dr * dr + di * di);
                    }
                    ++count[region];
                }
            }
    const double inside = std::sqrt(sum[0] / count[0]), outside = std::sqrt(sum[1] / count[1]);
    EXPECT_NEAR(inside / expected, 1.0, 0.05);
    EXPECT_NEAR(outside / expected, 1.0, 0.05);
}

TEST(cdiCoilCombine, ResultDoesNotDependOnTheThreadCount)
{
    Scene scene;
    scene.nz = 5;
    const cdiCoilKSpace kspace = KSpaceOf(scene, Covariance(scene.coils), 0.02, 4, 512);
    std::vector<double> first;
    for (int threads : TestedThreadCounts) {
        const ThreadCount count(threads);
        cdiScalarDataset v[4];
        for (auto& volume : v)
            volume.SetSize(scene.nx, scene.ny, scene.nz);
        cdiCoilCombine combine;
        ASSERT_TRUE(combine.SetNoise(kspace));
        ASSERT_TRUE(combine.Combine(kspace, v[0], v[1], v[2], v[3]));
        std::vector<double> all;
        for (const auto& volume : v)
            all.insert(all.end(), volume.Data(), volume.Data() + volume.Size());
        if (first.empty())
            first = all;
        else
            EXPECT_TRUE(all == first) << threads << " threads";
    }
}

TEST(cdiCoilCombine, RefusesWhatItCannotCombine)
{
    Scene scene;
    cdiCoilKSpace kspace = KSpaceOf(scene, Covariance(scene.coils), 0.0, 1, 16);
    // Noise lines of a dead coil.
    for (long long s = 0; s < kspace.noiseSamples; ++s)
        kspace.noise[static_cast<std::size_t>(2 * kspace.noiseSamples + s)] = 0.0f;
    cdiCoilCombine combine;
    EXPECT_FALSE(combine.SetNoise(kspace));
    EXPECT_NE(combine.LastError().find("singular"), std::string::npos) << combine.LastError();
    // Combining before the noise is set, or into volumes too small.
    cdiScalarDataset v[4];
    for (auto& volume : v)
        volume.SetSize(8, 8, 1);
    cdiCoilCombine unset;
    EXPECT_FALSE(unset.Combine(kspace, v[0], v[1], v[2], v[3]));
    kspace.noiseSamples = 0;
    kspace.noise.clear();
    ASSERT_TRUE(unset.SetNoise(kspace));
    EXPECT_FALSE(unset.Combine(kspace, v[0], v[1], v[2], v[3]));
}

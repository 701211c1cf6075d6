// Tests of the slice-wise FFT, magnitude and phase, masks and erosion.
#include "cdiFFT.h"

#include "cdiTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks the slice-wise 2D transform of cdiFFT against a direct long-double sum, against its own
// per-slice and general paths (bit for bit or within rounding), and across thread counts, then
// checks magnitude, phase, shifts, masks and erosion on small literal inputs. Each test builds
// random or hand-set cdiScalarDataset volumes, calls SetSize on a fresh cdiFFT before any
// operation, and compares voxel by voxel. The wide-instruction choice is set through a static
// call, so the test that changes it sets it back to true before moving on. Each ThreadCount object
// lives only for one run.
constexpr double kPi = 3.14159265358979323846;

// Fills every voxel with a value drawn uniformly from [-1, 1) by a Mersenne Twister seeded with
// seed. The same seed gives the same volume on each run of one build. Separate seeds keep the real
// and imaginary parts unrelated.
cdiScalarDataset RandomVolume(int nx, int ny, int nz, unsigned seed)
{
    cdiScalarDataset v(nx, ny, nz);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (std::size_t i = 0; i < v.Size(); ++i)
        v.Data()[i] = dist(gen);
    return v;
}

// The transform as written in the conventions, summed directly in long double.
void NaiveDft(const cdiScalarDataset& re, const cdiScalarDataset& im, char direction,
              cdiScalarDataset& outRe, cdiScalarDataset& outIm)
{
    // Each output voxel sums over every input voxel of its own slice, which is O((nx ny)^2) per
    // slice, so only small sizes use it. Forward reads input index kx as frequency kx - nx/2, the
    // centring shift. Inverse uses kx directly. Neither direction divides by nx ny.
    const int nx = re.GetNx(), ny = re.GetNy();
    // Pi and the sum are kept in long double, so the reference does not share the truncated 2*pi
    // of the transform under test.
    const long double pi = 3.141592653589793238462643383279L;
    for (int z = 0; z < re.GetNz(); ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                std::complex<long double> sum = 0;
                for (int ky = 0; ky < ny; ++ky)
                    for (int kx = 0; kx < nx; ++kx) {
                        long double angle;
                        // Example forward with nx = 4, ny = 1, kx = 0, x = 1: the angle is -2 pi
                        // (-2)(1)/4 = pi, so that input is weighted by -1.
                        if (direction == 'f')
                            angle = -2 * pi *
                                    (static_cast<long double>(kx - nx / 2) * x / nx +
                                     static_cast<long double>(ky - ny / 2) * y / ny);
                        else
                            angle = 2 * pi *
                                    (static_cast<long double>(kx) * x / nx +
                                     static_cast<long double>(ky) * y / ny);
                        sum += std::complex<long double>(re.GetValue(kx, ky, z),
                                                         im.GetValue(kx, ky, z)) *
                               std::polar(1.0L, angle);
                    }
                // Results are narrowed to double only after the whole sum is formed.
                outRe.SetValue(x, y, z, static_cast<double>(sum.real()));
                outIm.SetValue(x, y, z, static_cast<double>(sum.imag()));
            }
}

bool SameBits(const cdiScalarDataset& a, const cdiScalarDataset& b)
{
    // Compares raw bytes, which is stricter than ==: -0.0 differs from 0.0, and NaNs with equal
    // bits match. Datasets of different sizes are unequal before memcmp reads anything.
    return a.Size() == b.Size() && std::memcmp(a.Data(), b.Data(), a.Size() * sizeof(double)) == 0;
}

struct Size2 {
    int nx, ny;
};

} // namespace

TEST(cdiFFT, AgreesWithDirectSumInBothDirections)
{
    // Powers of two (radix 2) and other lengths (FFTW): odd, even, mixed, rectangular.
    const Size2 sizes[] = {{2, 2}, {4, 4},  {8, 4}, {4, 8}, {16, 8}, {2, 16}, {32, 2},  {1, 4},
                           {6, 4}, {4, 12}, {3, 5}, {7, 7}, {9, 16}, {16, 9}, {12, 10}, {15, 6}};
    // Every size runs in both directions on two slices, so a wrong slice offset would show in
    // slice 1.
    for (const Size2 s : sizes)
        for (char direction : {'f', 'i'}) {
            SCOPED_TRACE(std::to_string(s.nx) + " x " + std::to_string(s.ny) + " " + direction);
            // Seeds 1 and 2 give independent real and imaginary parts, and they are reused for
            // each size.
            cdiScalarDataset re = RandomVolume(s.nx, s.ny, 2, 1),
                             im = RandomVolume(s.nx, s.ny, 2, 2);
            cdiScalarDataset expRe(s.nx, s.ny, 2), expIm(s.nx, s.ny, 2);
            // The reference is taken before fft2d, because fft2d overwrites re and im in place.
            NaiveDft(re, im, direction, expRe, expIm);
            cdiFFT fft;
            fft.SetSize(s.nx, s.ny, 2);
            ASSERT_TRUE(fft.fft2d(re, im, direction));
            // The twiddles take 2*pi as 6.283185308, a relative error of 5e-11.
            const double tolerance = 1e-9 * s.nx * s.ny;
            // The tolerance grows with the number of terms in each sum: for 16 x 8 it is 1e-9 *
            // 128 = 1.28e-7.
            for (std::size_t i = 0; i < re.Size(); ++i) {
                EXPECT_NEAR(re.Data()[i], expRe.Data()[i], tolerance) << "index " << i;
                EXPECT_NEAR(im.Data()[i], expIm.Data()[i], tolerance) << "index " << i;
            }
        }
}

// The whole-volume transform builds its tables once and works in batches; it must give
// exactly the values of the plain per-slice transform.
TEST(cdiFFT, VolumeTransformEqualsPlainSliceTransformBitForBit)
{
    // Lines of 2 to 512 values, an odd and an even number of stages, 2 to 16 lanes.
    const Size2 sizes[] = {{2, 2},   {4, 8},     {8, 4},     {32, 2},   {2, 64},
                           {64, 64}, {256, 128}, {128, 256}, {512, 16}, {8, 512}};
    // Lines run up to 512 values over 3 slices, so the batched volume path crosses slices at
    // several lane widths.
    for (const bool wide : {true, false})
        for (const Size2 s : sizes)
            for (char direction : {'f', 'i'}) {
                // The AVX2 and the baseline instructions; both where the processor has AVX2.
                const bool usingWide = cdiFFT::AllowWideInstructions(wide);
                if (wide != usingWide)
                    continue;
                SCOPED_TRACE(std::to_string(s.nx) + " x " + std::to_string(s.ny) + " " + direction +
                             (wide ? " AVX2" : " baseline"));
                // With three slices, the volume transform must place each slice's result at the
                // right offset.
                const int nz = 3;
                const cdiScalarDataset re0 = RandomVolume(s.nx, s.ny, nz, 7);
                const cdiScalarDataset im0 = RandomVolume(s.nx, s.ny, nz, 8);
                cdiFFT fft;
                fft.SetSize(s.nx, s.ny, nz);
                cdiScalarDataset plainRe(s.nx, s.ny, nz), plainIm(s.nx, s.ny, nz);
                std::vector<double> sliceRe(static_cast<std::size_t>(s.nx) * s.ny);
                std::vector<double> sliceIm(sliceRe.size());
                // The reference is built one slice at a time. MakeSlice fills a slice buffer from
                // slice z, and FFT2D writes its result into slice z of plainRe and plainIm, with
                // sign -1 for 'f' and +1 for 'i'.
                for (int z = 0; z < nz; ++z) {
                    fft.MakeSlice(re0, z, s.nx, s.ny, sliceRe.data());
                    fft.MakeSlice(im0, z, s.nx, s.ny, sliceIm.data());
                    fft.FFT2D(sliceRe.data(), sliceIm.data(), s.nx, s.ny, z,
                              direction == 'f' ? -1 : 1, plainRe, plainIm);
                }
                // Each thread count starts again from copies of the original volume, since fft2d
                // works in place.
                for (int threads : TestedThreadCounts) {
                    SCOPED_TRACE(std::to_string(threads) + " threads");
                    const ThreadCount count(threads);
                    cdiScalarDataset re = re0, im = im0;
                    ASSERT_TRUE(fft.fft2d(re, im, direction));
                    // Equal bytes rather than a tolerance, so any change in the order of
                    // arithmetic between the batched and plain paths fails here.
                    EXPECT_TRUE(SameBits(re, plainRe));
                    EXPECT_TRUE(SameBits(im, plainIm));
                }
                // Restores the request for wide instructions so later tests are not left on the
                // baseline path.
                cdiFFT::AllowWideInstructions(true);
            }
}

// Every slice-wise operation gives the same bytes on one thread as on several, with more
// slices than threads and slice counts that do not divide evenly.
TEST(cdiFFT, SliceOperationsGiveTheSameBytesOnAnyThreadCount)
{
    // 17 x 13 and 30 x 18 are not powers of two, so the general transform path is covered by the
    // thread check as well.
    const struct {
        int nx, ny, nz;
    } cases[] = {{32, 16, 1}, {32, 16, 2}, {32, 16, 5}, {30, 18, 5}, {17, 13, 4}};
    for (const auto& c : cases) {
        const int nx = c.nx, ny = c.ny, nz = c.nz;
        SCOPED_TRACE(std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nz));
        const cdiScalarDataset re0 = RandomVolume(nx, ny, nz, 11);
        const cdiScalarDataset im0 = RandomVolume(nx, ny, nz, 12);
        cdiFFT fft;
        fft.SetSize(nx, ny, nz);
        // The outputs of one pass: transform, magnitude, phase, mask, eroded mask.
        auto run = [&](int threads) {
            const ThreadCount count(threads);
            // After the lambda, out holds six datasets: re and im transformed in place, the
            // magnitude, the phase, the mask and, pushed last, the eroded copy. Each call starts
            // from fresh copies of re0 and im0.
            std::vector<cdiScalarDataset> out{re0, im0, cdiScalarDataset(nx, ny, nz),
                                              cdiScalarDataset(nx, ny, nz),
                                              cdiScalarDataset(nx, ny, nz)};
            fft.fft2d(out[0], out[1], 'f');
            fft.mag(out[0], out[1], out[2]);
            fft.phase(out[0], out[1], out[3]);
            // Uses factor 0.3 over the box x 2..10, y 2..10 of slice 0. The same fft object serves
            // every run, so equal results also show that no run leaves state behind that changes
            // the next one.
            fft.create_mask(out[2], out[4], 0.3f, 2, 2, 0, 10, 10, 0);
            cdiScalarDataset eroded = out[4];
            fft.erode2d8(eroded);
            out.push_back(eroded);
            return out;
        };
        // The one-thread run is the reference for every other count.
        const std::vector<cdiScalarDataset> single = run(1);
        for (int threads : TestedThreadCounts) {
            const std::vector<cdiScalarDataset> several = run(threads);
            for (std::size_t i = 0; i < single.size(); ++i)
                EXPECT_TRUE(SameBits(several[i], single[i]))
                    << "output " << i << " with " << threads << " threads";
        }
        // The mask is neither all ones nor all zeros, so the erosion had work to do.
        double ones = 0.0;
        // Adds up the mask values, each 0 or 1, to count the set voxels.
        for (std::size_t i = 0; i < single[4].Size(); ++i)
            ones += single[4].Data()[i];
        EXPECT_GT(ones, 0.0);
        EXPECT_LT(ones, static_cast<double>(single[4].Size()));
    }
}

// The two paths of the transform: radix 2 for powers of two, FFTW for other lengths. On
// a power of two FFTW must give the radix-2 values within rounding (the radix-2 twiddles
// take 2 pi as 6.283185308, a relative error of 5e-11, which grows over the stages to
// about 2e-9 of the largest value at 256 x 256).
TEST(cdiFFT, GeneralPathEqualsRadix2OnPowersOfTwo)
{
    // Sizes go up to 256 x 256, where the accumulated twiddle error is largest.
    const Size2 sizes[] = {{2, 2}, {8, 8}, {64, 32}, {16, 128}, {256, 256}};
    for (const Size2 s : sizes)
        for (char direction : {'f', 'i'}) {
            SCOPED_TRACE(std::to_string(s.nx) + " x " + std::to_string(s.ny) + " " + direction);
            const int nz = 2;
            cdiScalarDataset re = RandomVolume(s.nx, s.ny, nz, 21),
                             im = RandomVolume(s.nx, s.ny, nz, 22);
            cdiScalarDataset generalRe = re, generalIm = im;
            cdiFFT fft;
            fft.SetSize(s.nx, s.ny, nz);
            // Both transforms start from the same input. Every size here is a power of two, so
            // fft2d takes the radix-2 path while fft2dGeneral takes the other one.
            ASSERT_TRUE(fft.fft2d(re, im, direction));
            ASSERT_TRUE(fft.fft2dGeneral(generalRe, generalIm, direction));
            double largest = 0.0, worst = 0.0;
            for (std::size_t i = 0; i < re.Size(); ++i) {
                largest = std::max({largest, std::fabs(re.Data()[i]), std::fabs(im.Data()[i])});
                worst = std::max({worst, std::fabs(re.Data()[i] - generalRe.Data()[i]),
                                  std::fabs(im.Data()[i] - generalIm.Data()[i])});
            }
            EXPECT_LE(worst, 1e-8 * largest) << "largest " << largest;
            // A largest value above 0 keeps the relative bound from passing trivially on an
            // all-zero output.
            EXPECT_GT(largest, 0.0);
        }
}

// For even lengths the centre factors are exactly +1 and -1 in turn; for odd ones they
// are exp(2 pi i (n/2) x / n) with n/2 rounded down.
TEST(cdiFFT, CentreFactorsAreTheShiftOfTheZeroFrequency)
{
    // Includes n = 1, whose only factor is exp(0) = 1.
    for (unsigned n : {1u, 2u, 3u, 6u, 7u, 10u, 96u, 101u}) {
        SCOPED_TRACE(n);
        const std::vector<std::complex<double>> f = cdiFFT::CentreFactors(n);
        ASSERT_EQ(f.size(), n);
        for (unsigned x = 0; x < n; ++x) {
            // Even lengths get an exact check first, and the tolerance check below runs for every
            // length. Example n = 6: angle = 2 pi * 3 * x / 6 = pi x, so the factors alternate 1,
            // -1.
            if (n % 2 == 0) {
                EXPECT_EQ(f[x].real(), x % 2 ? -1.0 : 1.0) << x;
                EXPECT_EQ(f[x].imag(), 0.0) << x;
            }
            // n / 2 is integer division, so n = 7 gives the angle 2 pi * 3 x / 7.
            const double angle = 2.0 * kPi * (n / 2) * x / n;
            EXPECT_NEAR(f[x].real(), std::cos(angle), 1e-12) << x;
            EXPECT_NEAR(f[x].imag(), std::sin(angle), 1e-12) << x;
        }
    }
}

// The conjugate centre factors, the inverse transform and a division by nx ny undo the
// forward transform for every size: how k-space is made from an image.
TEST(cdiFFT, ConjugateFactorsAndInverseUndoTheForwardTransform)
{
    // The odd sizes 9 x 7 and 5 x 16 need the full complex centre factors, not just a sign
    // pattern.
    for (const Size2 s : {Size2{8, 8}, Size2{12, 10}, Size2{9, 7}, Size2{5, 16}}) {
        SCOPED_TRACE(std::to_string(s.nx) + " x " + std::to_string(s.ny));
        const cdiScalarDataset re0 = RandomVolume(s.nx, s.ny, 2, 31);
        const cdiScalarDataset im0 = RandomVolume(s.nx, s.ny, 2, 32);
        const std::vector<std::complex<double>> fx = cdiFFT::CentreFactors(s.nx),
                                                fy = cdiFFT::CentreFactors(s.ny);
        cdiScalarDataset re = re0, im = im0;
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < s.ny; ++y)
                for (int x = 0; x < s.nx; ++x) {
                    // Multiplying by conj(fx[x] fy[y]) / (nx ny) cancels both the factor nx ny and
                    // the centre factors that inverse-then-forward applies, so the result should
                    // be the original volume.
                    const std::complex<double> v =
                        std::complex<double>(re.GetValue(x, y, z), im.GetValue(x, y, z)) *
                        std::conj(fx[x] * fy[y]) / static_cast<double>(s.nx * s.ny);
                    re.SetValue(x, y, z, v.real());
                    im.SetValue(x, y, z, v.imag());
                }
        cdiFFT fft;
        fft.SetSize(s.nx, s.ny, 2);
        ASSERT_TRUE(fft.fft2d(re, im, 'i'));
        ASSERT_TRUE(fft.fft2d(re, im, 'f'));
        for (std::size_t i = 0; i < re.Size(); ++i) {
            EXPECT_NEAR(re.Data()[i], re0.Data()[i], 1e-12) << i;
            EXPECT_NEAR(im.Data()[i], im0.Data()[i], 1e-12) << i;
        }
    }
}

// Inverse then forward multiplies by nx*ny and applies the (-1)^(x+y) pattern; forward
// then inverse multiplies by nx*ny and moves the sample at (nx/2, ny/2) to (0, 0).
TEST(cdiFFT, RoundTripsScaleByNumberOfSamples)
{
    // All sizes are even, so the centre factors reduce to signs and the half shift is a whole
    // number of samples.
    for (const Size2 s : {Size2{8, 4}, Size2{4, 8}, Size2{16, 16}, Size2{12, 6}, Size2{10, 24}}) {
        const cdiScalarDataset re0 = RandomVolume(s.nx, s.ny, 2, 3);
        const cdiScalarDataset im0 = RandomVolume(s.nx, s.ny, 2, 4);
        const double n = s.nx * s.ny;
        cdiFFT fft;
        fft.SetSize(s.nx, s.ny, 2);

        cdiScalarDataset re = re0, im = im0;
        // Inverse then forward: the forward transform reads index j as frequency j - n/2. For even
        // n this multiplies output u by (-1)^u on top of the factor n.
        fft.fft2d(re, im, 'i');
        fft.fft2d(re, im, 'f');
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < s.ny; ++y)
                for (int x = 0; x < s.nx; ++x) {
                    // Example: at (1, 2) the sign is -1, so the expected real part is -n times the
                    // original.
                    const double sign = (x + y) % 2 ? -1.0 : 1.0;
                    EXPECT_NEAR(re.GetValue(x, y, z), sign * n * re0.GetValue(x, y, z), 1e-10);
                    EXPECT_NEAR(im.GetValue(x, y, z), sign * n * im0.GetValue(x, y, z), 1e-10);
                }

        re = re0;
        im = im0;
        fft.fft2d(re, im, 'f');
        fft.fft2d(re, im, 'i');
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < s.ny; ++y)
                for (int x = 0; x < s.nx; ++x) {
                    // Forward then inverse: the (-1)^u weights become a shift of n/2, so output x
                    // holds n times the input at (x + nx/2) mod nx. For nx = 8 and x = 5, that is
                    // input x = 1.
                    const int sx = (x + s.nx / 2) % s.nx, sy = (y + s.ny / 2) % s.ny;
                    EXPECT_NEAR(re.GetValue(x, y, z), n * re0.GetValue(sx, sy, z), 1e-10);
                    EXPECT_NEAR(im.GetValue(x, y, z), n * im0.GetValue(sx, sy, z), 1e-10);
                }
    }
}

TEST(cdiFFT, ImpulsesAndConstantsGiveTheirKnownSpectra)
{
    struct Case {
        const char* name;
        char direction;
        int impulseX, impulseY; // -1: constant 1.0 everywhere
        // Expected real part at (x, y); imaginary parts are 0.
        double (*expected)(int x, int y, int nx, int ny);
    };
    // impulseX -2 puts the impulse at (nx/2, ny/2), which forward reads as frequency zero, so its
    // spectrum is 1 everywhere. An origin impulse gives (-1)^(x+y) for even sizes. A constant sums
    // to nx ny at the origin only. Inverse has no shift, so an origin impulse gives all ones.
    const Case cases[] = {
        {"centre impulse forward", 'f', -2, -2, [](int, int, int, int) { return 1.0; }},
        {"origin impulse forward", 'f', 0, 0,
         [](int x, int y, int, int) { return (x + y) % 2 ? -1.0 : 1.0; }},
        {"constant forward", 'f', -1, -1,
         [](int x, int y, int nx, int ny) { return x == 0 && y == 0 ? 1.0 * nx * ny : 0.0; }},
        {"origin impulse inverse", 'i', 0, 0, [](int, int, int, int) { return 1.0; }},
    };
    // Every size is even, which the (-1)^(x+y) expectation needs.
    for (const Size2 s :
         {Size2{16, 8}, Size2{8, 16}, Size2{256, 128}, Size2{12, 10}, Size2{96, 30}})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(s.nx) + " x " +
                         std::to_string(s.ny));
            // The test relies on new datasets starting at zero, so every input voxel apart from
            // the impulse is 0.
            cdiScalarDataset re(s.nx, s.ny, 1), im(s.nx, s.ny, 1);
            if (c.impulseX == -1)
                for (std::size_t i = 0; i < re.Size(); ++i)
                    re.Data()[i] = 1.0;
            else if (c.impulseX == -2)
                re.SetValue(s.nx / 2, s.ny / 2, 0, 1.0);
            else
                re.SetValue(c.impulseX, c.impulseY, 0, 1.0);
            cdiFFT fft;
            fft.SetSize(s.nx, s.ny, 1);
            fft.fft2d(re, im, c.direction);
            for (int y = 0; y < s.ny; ++y)
                for (int x = 0; x < s.nx; ++x) {
                    // ASSERT stops the whole test at the first wrong voxel, which keeps the output
                    // short for 256 x 128.
                    ASSERT_NEAR(re.GetValue(x, y, 0), c.expected(x, y, s.nx, s.ny), 1e-9)
                        << x << ", " << y;
                    ASSERT_NEAR(im.GetValue(x, y, 0), 0.0, 1e-9) << x << ", " << y;
                }
        }
}

TEST(cdiFFT, TablesAndTransposeFollowTheirDefinitions)
{
    unsigned rev[8];
    // Three bits over eight entries, with each index mirrored: 1 = 001 becomes 100 = 4, and 3 =
    // 011 becomes 110 = 6.
    cdiFFT::BitReversal(rev, 3, 8);
    const unsigned expectedRev[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rev[i], expectedRev[i]);
    unsigned high[2];
    // One bit over two entries, so reversal maps 1 to itself.
    cdiFFT::BitReversal(high, 1, 2);
    EXPECT_EQ(high[1], 1u);

    // Twiddles use 2*pi = 6.283185308, not the exact value; the forward sign negates sines.
    double cosT[3], sinT[3];
    // Entries k = 0..2 hold the angles (k+1) 2 pi / 8. EXPECT_EQ is used, so the table must be
    // built from the truncated constant exactly.
    cdiFFT::WTS(cosT, sinT, 8, -1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cosT[k], std::cos((k + 1) * 6.283185308 / 8));
        EXPECT_EQ(sinT[k], -std::sin((k + 1) * 6.283185308 / 8));
    }
    // At k = 1 the exact angle is pi/2. The truncated 2 pi makes the table's cosine differ from
    // the cosine of the exact angle, and this line confirms it.
    EXPECT_NE(cosT[1], std::cos(2 * 2 * kPi / 8));
    // Sign +1 leaves the sines positive.
    cdiFFT::WTS(cosT, sinT, 8, 1);
    EXPECT_EQ(sinT[0], std::sin(6.283185308 / 8));

    // Two rows of three become three rows of two.
    double a[6] = {1, 2, 3, 4, 5, 6};
    // Reads a as 2 rows of 3. Element (row r, column c) at r*3 + c moves to c*2 + r, so 4 at index
    // 3 goes to index 1 and 2 at index 1 goes to index 2.
    cdiFFT::Transpose(a, 3, 2);
    const double expected[6] = {1, 4, 2, 5, 3, 6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(a[i], expected[i]);
}

TEST(cdiFFT, MagnitudeAndPhaseOfKnownValues)
{
    struct Case {
        double re, im, mag, phase;
    };
    // Covers a 3-4-5 triangle, the negative imaginary axis, the negative real axis where the phase
    // is +pi rather than -pi, and the origin, where both results are 0.
    const Case cases[] = {
        {3, 4, 5, std::atan2(4.0, 3.0)}, {0, -1, 1, -kPi / 2}, {-1, 0, 1, kPi}, {0, 0, 0, 0}};
    cdiScalarDataset re(4, 1, 1), im(4, 1, 1), m(4, 1, 1), p(4, 1, 1);
    for (int i = 0; i < 4; ++i) {
        re.SetValue(i, 0, 0, cases[i].re);
        im.SetValue(i, 0, 0, cases[i].im);
    }
    cdiFFT fft;
    // The 4 x 1 x 1 volume holds one case per voxel of a single row.
    fft.SetSize(4, 1, 1);
    fft.mag(re, im, m);
    fft.phase(re, im, p);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(m.GetValue(i, 0, 0), cases[i].mag);
        EXPECT_DOUBLE_EQ(p.GetValue(i, 0, 0), cases[i].phase);
    }
}

TEST(cdiFFT, ShiftsMoveHalvesOfRowsAndNegateOddRows)
{
    cdiScalarDataset re(8, 4, 1), im(8, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // Each value encodes its own position as x + 10 y, so a moved voxel shows where it
            // came from. im holds the negation to check that both parts move together.
            re.SetValue(x, y, 0, x + 10 * y);
            im.SetValue(x, y, 0, -(x + 10 * y));
        }
    cdiFFT fft;
    fft.SetSize(8, 4, 1);
    // fftshift swaps the two halves of each row: with nx = 8, output x holds the input at (x + 4)
    // mod 8, and the rows themselves stay in place.
    fft.fftshift(re, im);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(re.GetValue(x, y, 0), (x + 4) % 8 + 10 * y);
            EXPECT_EQ(im.GetValue(x, y, 0), -((x + 4) % 8 + 10 * y));
        }
    // Because nx is even, a second fftshift restores each row. fftshiftk then negates every odd
    // row without moving any voxel.
    fft.fftshift(re, im);
    fft.fftshiftk(re, im);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const double sign = y % 2 ? -1.0 : 1.0;
            EXPECT_EQ(re.GetValue(x, y, 0), sign * (x + 10 * y));
            EXPECT_EQ(im.GetValue(x, y, 0), -sign * (x + 10 * y));
        }
}

TEST(cdiFFT, RejectsBadSizesAndShortDatasetsLeavingDataUnchanged)
{
    struct Case {
        unsigned nx, ny, nz; // sizes set on the transform
        int dx, dy, dz;      // sizes of the datasets
        char direction;
    };
    // Sizes of 0, datasets smaller than the sizes set and unknown directions, on both
    // paths of the transform (powers of two and other lengths).
    const Case cases[] = {
        {0, 4, 1, 4, 4, 1, 'f'},     {4, 0, 1, 4, 4, 1, 'i'}, {8, 8, 2, 8, 8, 1, 'f'},
        {8, 8, 1, 4, 8, 1, 'f'},     {8, 8, 1, 8, 4, 1, 'i'}, {8, 8, 1, 8, 8, 1, 'q'},
        {12, 10, 2, 12, 10, 1, 'f'}, {9, 7, 1, 8, 7, 1, 'i'}, {6, 5, 1, 6, 4, 1, 'f'},
        {6, 4, 1, 6, 4, 1, 'q'},
    };
    // Each case has one reason to be refused: a zero size, a dataset smaller than the size set in
    // x, y or z, or the direction 'q'. The 12 x 10, 9 x 7 and 6 x n cases reach the
    // non-power-of-two path.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.ny) + " x " +
                     std::to_string(c.nz) + " " + c.direction);
        // Dataset sizes come from dx, dy and dz, independent of the sizes set, so a dataset can be
        // shorter than the transform expects.
        cdiScalarDataset re = RandomVolume(c.dx, c.dy, c.dz, 5);
        cdiScalarDataset im = RandomVolume(c.dx, c.dy, c.dz, 6);
        const cdiScalarDataset re0 = re, im0 = im;
        cdiFFT fft;
        fft.SetSize(c.nx, c.ny, c.nz);
        CoutCapture capture;
        EXPECT_FALSE(fft.fft2d(re, im, c.direction));
        const std::string text = capture.Text();
        // rfind at position 0 is a starts-with test. The output must begin with "ERROR: " and be
        // exactly one line.
        EXPECT_EQ(text.rfind("ERROR: ", 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
        // Refusal must come before any slice is touched, so every byte of both parts is compared.
        EXPECT_TRUE(SameBits(re, re0));
        EXPECT_TRUE(SameBits(im, im0));
    }
}

TEST(cdiFFT, LargerDatasetsAreTransformedWithinTheSizeSet)
{
    // Only the 8 x 4 x 1 corner is transformed; the rest is left alone.
    cdiScalarDataset re(10, 5, 2), im(10, 5, 2);
    // (4, 2) is the centre (nx/2, ny/2) of the 8 x 4 size set, so its forward spectrum is 1 over
    // the whole corner.
    re.SetValue(4, 2, 0, 1.0);
    // A marker in slice 1, beyond the single slice set, must survive unchanged.
    re.SetValue(9, 4, 1, 7.0);
    cdiFFT fft;
    fft.SetSize(8, 4, 1);
    ASSERT_TRUE(fft.fft2d(re, im, 'f'));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_NEAR(re.GetValue(x, y, 0), 1.0, 1e-12);
    // x = 8 lies past the 8 columns set, so it keeps its 0 even in the transformed slice.
    EXPECT_EQ(re.GetValue(8, 0, 0), 0.0);
    EXPECT_EQ(re.GetValue(9, 4, 1), 7.0);
}

// ---- masks and erosion ----

namespace {

cdiScalarDataset FromRows(const std::vector<std::string>& rows)
{
    // The width comes from the first row, and any character other than '1' gives 0.
    cdiScalarDataset v(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 1);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            v.SetValue(static_cast<int>(x), static_cast<int>(y), 0, rows[y][x] == '1' ? 1.0 : 0.0);
    return v;
}

std::vector<std::string> ToRows(const cdiScalarDataset& v, int z = 0)
{
    std::vector<std::string> rows;
    for (int y = 0; y < v.GetNy(); ++y) {
        std::string row;
        for (int x = 0; x < v.GetNx(); ++x)
            row += v.GetValue(x, y, z) == 1.0 ? '1' : (v.GetValue(x, y, z) == 0.0 ? '0' : '?');
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(cdiFFT, MaskThresholdIsFiveTimesScaledBoxMeanInSinglePrecision)
{
    // Box x 5..35, y 5..35 of slice 3 holds 2.0; the rest of slice 3 holds the test values.
    cdiScalarDataset magnitude(40, 40, 4), mask(40, 40, 4);
    // The 2.0 block covers 31 x 31 voxels, exactly the box later passed to create_mask, so the box
    // mean is 2.0.
    for (int y = 5; y <= 35; ++y)
        for (int x = 5; x <= 35; ++x)
            magnitude.SetValue(x, y, 3, 2.0);
    // The threshold is factor * 2/sqrt(pi) * box mean, rounded to float: 5 * 1.1284 * 2 = 11.2838.
    const float threshold = static_cast<float>(5.0f * 1.1283791670218446 * 2.0f);
    EXPECT_NEAR(threshold, 11.2838, 1e-4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The probes sit in slice 1, outside the box, so they leave the mean alone. 12 is above the
    // threshold and 11 below. The float threshold itself is kept (>=), while the next double below
    // it is dropped, which shows the comparison uses the exact float value. NaN is never kept.
    const double probes[] = {12.0, 11.0, threshold,
                             std::nextafter(static_cast<double>(threshold), 0.0), nan};
    const double expected[] = {1.0, 0.0, 1.0, 0.0, 0.0};
    for (int i = 0; i < 5; ++i)
        magnitude.SetValue(i, 0, 1, probes[i]);

    cdiFFT fft;
    fft.SetSize(40, 40, 4);
    CoutCapture capture;
    fft.create_mask(magnitude, mask, 5.0f, 5, 5, 3, 35, 35, 3);
    // A valid box prints nothing.
    EXPECT_EQ(capture.Text(), "");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(mask.GetValue(i, 0, 1), expected[i]) << "probe " << i;
    // Inside the box the magnitude is 2.0, below the threshold, so the box itself is masked out.
    EXPECT_EQ(mask.GetValue(10, 10, 3), 0.0);
}

TEST(cdiFFT, MaskBoxIsClampedToTheVolume)
{
    // A box reaching past every upper edge keeps the part inside: x 4..7, y 6..7, z 1.
    cdiScalarDataset magnitude(8, 8, 2), mask(8, 8, 2);
    for (int y = 6; y < 8; ++y)
        for (int x = 4; x < 8; ++x)
            magnitude.SetValue(x, y, 1, 1.0);
    magnitude.SetValue(0, 0, 0, 5.64); // just below 5 * 2/sqrt(pi) * 1.0 = 5.642
    magnitude.SetValue(1, 0, 0, 5.65);
    cdiFFT fft;
    fft.SetSize(8, 8, 2);
    // The upper corner (100, 100, 100) lies past every edge. Only x 4..7, y 6..7, z 1 remain, all
    // 1.0, so the mean is 1 and the threshold is about 5.642; the slice-0 probes straddle it.
    fft.create_mask(magnitude, mask, 5.0f, 4, 6, 1, 100, 100, 100);
    EXPECT_EQ(mask.GetValue(0, 0, 0), 0.0);
    EXPECT_EQ(mask.GetValue(1, 0, 0), 1.0);
}

TEST(cdiFFT, EmptyMaskBoxGivesThresholdZero)
{
    // Each box is empty after clamping to 8 x 8 x 1: x from 9 starts past the last column, x 3..2
    // runs backwards, and z from 5 starts past the only slice.
    const unsigned boxes[][6] = {{9, 0, 0, 20, 3, 0}, {3, 3, 0, 2, 5, 0}, {0, 0, 5, 3, 3, 9}};
    for (const auto& b : boxes) {
        cdiScalarDataset magnitude(8, 8, 1), mask(8, 8, 1);
        magnitude.SetValue(2, 2, 0, -1.0);
        magnitude.SetValue(3, 3, 0, std::numeric_limits<double>::quiet_NaN());
        cdiFFT fft;
        fft.SetSize(8, 8, 1);
        CoutCapture capture;
        fft.create_mask(magnitude, mask, 5.0f, b[0], b[1], b[2], b[3], b[4], b[5]);
        // An empty box prints an error, but create_mask still writes a mask, using threshold 0.
        EXPECT_EQ(capture.Text().rfind("ERROR: ", 0), 0u);
        EXPECT_EQ(mask.GetValue(0, 0, 0), 1.0); // 0 >= 0
        // -1 is below 0 and NaN fails the comparison, so both are dropped, while the unset voxels
        // at 0 are kept.
        EXPECT_EQ(mask.GetValue(2, 2, 0), 0.0);
        EXPECT_EQ(mask.GetValue(3, 3, 0), 0.0);
    }
}

TEST(cdiFFT, ApplyMaskMultipliesVoxelByVoxel)
{
    // The mask flattens row by row to 1 0 1 0 1 0, so only even indices keep their value.
    cdiScalarDataset data(3, 2, 1), mask = FromRows({"101", "010"});
    for (int i = 0; i < 6; ++i)
        data.Data()[i] = i + 1.5;
    cdiFFT fft;
    fft.SetSize(3, 2, 1);
    fft.apply_mask(data, mask);
    const double expected[] = {1.5, 0, 3.5, 0, 5.5, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(data.Data()[i], expected[i]);
}

TEST(cdiFFT, ErosionOfLiteralMasks)
{
    struct Case {
        std::vector<std::string> in, out;
    };
    // Together the cases pin the rule. A voxel off the slice border becomes 1 only when all eight
    // neighbours are 1, whatever its own value, and the border rows and columns keep their input.
    // The hole case also shows results are read from the input, not from voxels already updated:
    // otherwise the centre would see its neighbours cleared and stay 0.
    const Case cases[] = {
        // A 3 x 3 block keeps its centre only.
        {{"000000", "011100", "011100", "011100", "000000"},
         {"000000", "000000", "001000", "000000", "000000"}},
        // A single hole closes while its eight neighbours open.
        {{"11111", "11111", "11011", "11111", "11111"},
         {"11111", "10001", "10101", "10001", "11111"}},
        // A ring on the border: the border stays, the interior empties.
        {{"11111", "10001", "10001", "11111"}, {"11111", "10001", "10001", "11111"}},
        // All ones stay all ones; the border is never changed.
        {{"1111", "1111", "1111"}, {"1111", "1111", "1111"}},
        // The rim of a region goes, including at the slice border; the interior
        // decides alone.
        {{"0111110", "1111111", "1111111", "1111100", "0111100", "0000000"},
         {"0111110", "1011101", "1111001", "1011000", "0000000", "0000000"}},
    };
    for (const Case& c : cases) {
        cdiScalarDataset mask = FromRows(c.in);
        cdiFFT fft;
        fft.SetSize(static_cast<unsigned>(mask.GetNx()), static_cast<unsigned>(mask.GetNy()), 1);
        // SetSize takes the sizes from the literal mask, so the whole slice is eroded. erode2d8
        // writes back into mask, and ToRows then reads the result.
        fft.erode2d8(mask);
        EXPECT_EQ(ToRows(mask), c.out);
    }
}

TEST(cdiFFT, ErosionTreatsSlicesIndependently)
{
    // Slice 0 is all zeros and slice 1 all ones. If erosion looked across z, slice 1's interior
    // would be cleared by the zero slice next to it.
    cdiScalarDataset mask(5, 5, 2);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            mask.SetValue(x, y, 1, 1.0);
    cdiFFT fft;
    fft.SetSize(5, 5, 2);
    fft.erode2d8(mask);
    EXPECT_EQ(ToRows(mask, 0), std::vector<std::string>(5, "00000"));
    EXPECT_EQ(ToRows(mask, 1), std::vector<std::string>(5, "11111"));
}

TEST(cdiFFT, NarrowSlicesAndShortDatasetsAreNotEroded)
{
    struct Case {
        unsigned nx, ny, nz;
        int dx, dy, dz;
    };
    // 2 x 5 and 5 x 2 have no interior voxels. 5 x 5 x 2 and 6 x 5 x 1 ask for more slices or
    // columns than the dataset has. Each case must print an error and leave the mask byte for byte
    // as it was.
    const Case cases[] = {
        {2, 5, 1, 2, 5, 1}, {5, 2, 1, 5, 2, 1}, {5, 5, 2, 5, 5, 1}, {6, 5, 1, 5, 5, 1}};
    for (const Case& c : cases) {
        cdiScalarDataset mask(c.dx, c.dy, c.dz);
        mask.SetValue(1, 1, 0, 1.0);
        const cdiScalarDataset before = mask;
        cdiFFT fft;
        fft.SetSize(c.nx, c.ny, c.nz);
        CoutCapture capture;
        fft.erode2d8(mask);
        EXPECT_EQ(capture.Text().rfind("ERROR: ", 0), 0u);
        EXPECT_TRUE(SameBits(mask, before));
    }
}

TEST(cdiFFT, FourNeighbourErosionLeavesTheMaskAlone)
{
    cdiScalarDataset mask = FromRows({"0110", "1111", "0100"});
    cdiFFT fft;
    fft.SetSize(4, 3, 1);
    // The test expects erode2d4 to give back exactly the rows it was given.
    fft.erode2d4(mask);
    EXPECT_EQ(ToRows(mask), (std::vector<std::string>{"0110", "1111", "0100"}));
}

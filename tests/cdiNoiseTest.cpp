// Tests of the noise measurement and its propagation formulas, on hand-made volumes.
#include "cdiNoise.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdiConstants.h"

namespace {

cdiScalarDataset Filled(int nx, int ny, int nz, double value)
{
    cdiScalarDataset volume(nx, ny, nz);
    for (std::size_t i = 0; i < volume.Size(); ++i)
        volume.Data()[i] = value;
    return volume;
}

} // namespace

TEST(cdiNoise, BoxIsTheMasksNoiseBoxClampedToTheVolume)
{
    const struct {
        int nx, ny, nz;
        int x1, y1, z;
        long long voxels;
    } cases[] = {{64, 64, 4, 35, 35, 3, 961},
                 {256, 128, 16, 35, 35, 3, 961},
                 {16, 32, 2, 15, 31, 1, 11 * 27},
                 {5, 8, 1, 4, 7, 0, 0}};
    for (const auto& c : cases) {
        // The expectations show the box starting at x and y 5 and ending at 35, or at the last
        // column, row or slice if that is smaller. In 64 x 64 that is 31 * 31 = 961 voxels; in 16
        // x 32, x runs 5..15 and y 5..31, giving 11 * 27. In 5 x 8, x1 = 4 lies before x0 = 5,
        // leaving no voxels.
        const cdiNoiseBox box = cdiNoiseBox::Of(c.nx, c.ny, c.nz);
        EXPECT_EQ(box.x0, 5);
        EXPECT_EQ(box.y0, 5);
        EXPECT_EQ(box.x1, c.x1);
        EXPECT_EQ(box.y1, c.y1);
        EXPECT_EQ(box.z, c.z);
        EXPECT_EQ(box.Voxels(), c.voxels) << c.nx << "x" << c.ny << "x" << c.nz;
    }
}

// Gaussian noise of known sigma in the real and imaginary parts of the box, on top of
// a constant background offset; huge values outside the box and on other slices must
// not count.
TEST(cdiNoise, SigmaIsTheStandardDeviationOfTheComplexPartsInTheBox)
{
    const int nx = 64, ny = 64, nz = 4;
    const cdiNoiseBox box = cdiNoiseBox::Of(nx, ny, nz);
    for (const double sigma : {0.5, 3.0, 250.0}) {
        for (const double offset : {0.0, 40.0 * sigma}) {
            // The huge magnitude outside the box would spoil the estimate if any voxel outside it
            // were counted.
            cdiScalarDataset magnitude = Filled(nx, ny, nz, 1e6), phase(nx, ny, nz);
            std::mt19937 random(17);
            std::normal_distribution<double> gauss(0.0, sigma);
            for (int y = box.y0; y <= box.y1; ++y)
                for (int x = box.x0; x <= box.x1; ++x) {
                    // The offset in the real and imaginary parts moves their means by 40 sigma.
                    // Only a spread about the mean, not the size of the values, can still give
                    // sigma.
                    const double re = offset + gauss(random), im = -0.5 * offset + gauss(random);
                    // Noise is stored as magnitude and phase, so the estimate must rebuild the
                    // real and imaginary parts from them.
                    magnitude.SetValue(x, y, box.z, std::hypot(re, im));
                    phase.SetValue(x, y, box.z, std::atan2(im, re));
                }
            // 2 x 961 values: the estimate's relative standard error is about 1.6 %.
            EXPECT_NEAR(cdiNoiseSigma(magnitude, phase, box), sigma, 0.06 * sigma)
                << "sigma " << sigma << ", offset " << offset;
        }
    }
    // No noise, and a box too small to tell.
    EXPECT_NEAR(cdiNoiseSigma(Filled(nx, ny, nz, 7.0), Filled(nx, ny, nz, 1.0), box), 0.0, 1e-12);
    // A box with no voxels gives 0 rather than dividing by zero.
    EXPECT_EQ(
        cdiNoiseSigma(Filled(5, 8, 1, 7.0), cdiScalarDataset(5, 8, 1), cdiNoiseBox::Of(5, 8, 1)),
        0.0);
}

TEST(cdiNoise, MeanAndMedianTakeOnlyVoxelsInsideTheMasks)
{
    cdiScalarDataset values(3, 2, 1), mask(3, 2, 1), mask2(3, 2, 1);
    const double v[6] = {5.0, 1.0, 9.0, 4.0, 100.0, 2.0};
    const double m[6] = {1.0, 1.0, 1.0, 1.0, 0.0, 0.5};
    const double m2[6] = {1.0, 0.0, 1.0, 1.0, 1.0, 1.0};
    for (int i = 0; i < 6; ++i) {
        values.Data()[i] = v[i];
        mask.Data()[i] = m[i];
        mask2.Data()[i] = m2[i];
    }
    // Inside mask: 5 1 9 4 (0.5 is not inside); inside both: 5 9 4.
    EXPECT_DOUBLE_EQ(cdiMeanInside(values, mask), 19.0 / 4.0);
    // Among 1, 4, 5 and 9 the median is the mean of the middle two, 4.5. With mask2, voxel 1 drops
    // out, leaving 4, 5 and 9, whose median is 5.
    EXPECT_DOUBLE_EQ(cdiMedianInside(values, mask), 4.5);
    EXPECT_DOUBLE_EQ(cdiMedianInside(values, mask, &mask2), 5.0);
    const cdiScalarDataset empty(3, 2, 1);
    // An empty mask gives 0 for the mean and the median.
    EXPECT_EQ(cdiMeanInside(values, empty), 0.0);
    EXPECT_EQ(cdiMedianInside(values, empty), 0.0);
    EXPECT_EQ(cdiMedianInside(values, cdiScalarDataset(2, 2, 1)), 0.0) << "sizes differ";
}

// sigma_B = sqrt((sigma1 / M1)^2 + (sigma2 / M2)^2) / |k| where the run keeps the phase.
TEST(cdiNoise, FieldSigmaFollowsThePhaseNoiseOfBothCycles)
{
    // The second case gives 3/300 = 4/400 = 0.01 in both cycles, then a division by 2. The third
    // gives 5/50 = 0.1 over |-4| = 4: the sign of k does not matter.
    const struct {
        double m1, m2, sigma1, sigma2, k, expected;
    } cases[] = {
        {100.0, 100.0, 1.0, 1.0, 1.0, std::sqrt(2.0) / 100.0},
        {300.0, 400.0, 3.0, 4.0, 2.0, std::sqrt(0.01 * 0.01 + 0.01 * 0.01) / 2.0},
        {50.0, 200.0, 5.0, 0.0, -4.0, 0.1 / 4.0}, // a negative k, a noise-free cycle
        {8.0, 6.0, 0.0, 0.0, 1.0, 0.0},
        {1000.0, 1000.0, 20.0, 20.0, 42.576e6 * cdiConstants::TwoPi * 0.02,
         std::sqrt(2.0) * 0.02 / (42.576e6 * cdiConstants::TwoPi * 0.02)},
    };
    for (const auto& c : cases) {
        const int nx = 4, ny = 4, nz = 2;
        cdiScalarDataset mask = Filled(nx, ny, nz, 1.0);
        // One voxel inside the volume is outside the mask and must get 0.
        mask.SetValue(2, 1, 1, 0.0);
        for (const bool borderCleared : {false, true}) {
            cdiScalarDataset sigmaB;
            cdiFieldSigma(Filled(nx, ny, nz, c.m1), Filled(nx, ny, nz, c.m2), c.sigma1, c.sigma2,
                          c.k, mask, borderCleared, sigmaB);
            ASSERT_EQ(sigmaB.Size(), mask.Size());
            EXPECT_NEAR(sigmaB.GetValue(1, 2, 0), c.expected, 1e-12 * c.expected);
            EXPECT_NEAR(sigmaB.GetValue(2, 2, 1), c.expected, 1e-12 * c.expected);
            EXPECT_EQ(sigmaB.GetValue(2, 1, 1), 0.0) << "outside the mask";
            // x = 0 and the corner (3, 3) lie on a slice's border, while (1, 2) and (2, 2) are
            // interior. Only border voxels depend on borderCleared.
            EXPECT_NEAR(sigmaB.GetValue(0, 1, 0), borderCleared ? 0.0 : c.expected,
                        1e-12 * c.expected)
                << "the slice border, cleared by the two-dimensional unwrapping";
            EXPECT_NEAR(sigmaB.GetValue(3, 3, 1), borderCleared ? 0.0 : c.expected,
                        1e-12 * c.expected);
        }
    }
}

TEST(cdiNoise, FieldSigmaUsesEachVoxelsOwnMagnitudes)
{
    cdiScalarDataset m1(3, 1, 1), m2(3, 1, 1);
    const double a[3] = {10.0, 20.0, 40.0}, b[3] = {40.0, 20.0, 10.0};
    for (int x = 0; x < 3; ++x) {
        m1.SetValue(x, 0, 0, a[x]);
        m2.SetValue(x, 0, 0, b[x]);
    }
    cdiScalarDataset sigmaB;
    // With sigma1 2, sigma2 1 and k 0.5, voxel 0 gives sqrt((2/10)^2 + (1/40)^2) / 0.5 =
    // sqrt(0.040625) / 0.5, about 0.403. Each voxel uses its own magnitudes.
    cdiFieldSigma(m1, m2, 2.0, 1.0, 0.5, Filled(3, 1, 1, 1.0), false, sigmaB);
    for (int x = 0; x < 3; ++x) {
        const double expected = std::sqrt(std::pow(2.0 / a[x], 2) + std::pow(1.0 / b[x], 2)) / 0.5;
        EXPECT_NEAR(sigmaB.GetValue(x, 0, 0), expected, 1e-12 * expected) << x;
    }
}

// sigma_Jz = sqrt(s1^2 var(dBx/dy) + s2^2 var(dBy/dx)) / mu0 inside both masks.
TEST(cdiNoise, JzSigmaAddsTheDerivativesVariancesInsideBothMasks)
{
    // The signs enter squared: sign 2 with 4 and sign -1 with 9 give 4 * 4 + 9 = 25, and sign 0
    // leaves only 9, so 3.
    const struct {
        double varBx, varBy;
        int signBx, signBy;
        double expected; // times mu0
    } cases[] = {{4.0, 9.0, 1, 1, std::sqrt(13.0)},
                 {4.0, 9.0, -1, 1, std::sqrt(13.0)},
                 {4.0, 9.0, 2, -1, std::sqrt(25.0)},
                 {4.0, 9.0, 0, 1, 3.0},
                 {0.0, 0.0, 1, 1, 0.0}};
    for (const auto& c : cases) {
        cdiScalarDataset varBx = Filled(3, 3, 1, c.varBx), maskBx = Filled(3, 3, 1, 1.0),
                         maskBy = Filled(3, 3, 1, 1.0);
        maskBx.SetValue(0, 0, 0, 0.0);
        maskBy.SetValue(2, 2, 0, 0.0);
        // The result is written over varBx in place, which is why varBx is read back below.
        cdiJzSigma(varBx, Filled(3, 3, 1, c.varBy), c.signBx, c.signBy, maskBx, maskBy);
        const double expected = c.expected / cdiConstants::Mu0;
        EXPECT_NEAR(varBx.GetValue(1, 1, 0), expected, 1e-12 * expected);
        // (0, 0) is outside maskBx and (2, 2) outside maskBy; either mask alone sets 0.
        EXPECT_EQ(varBx.GetValue(0, 0, 0), 0.0);
        EXPECT_EQ(varBx.GetValue(2, 2, 0), 0.0);
    }
}

TEST(cdiNoise, ImageNoiseHasTheSnrOfItsMaskAndLinesForAStudy)
{
    const int nx = 64, ny = 64, nz = 4;
    const cdiNoiseBox box = cdiNoiseBox::Of(nx, ny, nz);
    cdiScalarDataset magnitude(nx, ny, nz), phase(nx, ny, nz), mask(nx, ny, nz);
    std::mt19937 random(5);
    std::normal_distribution<double> gauss(0.0, 2.0);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // The object is x 40..63 and y 10..49, 24 * 40 voxels a slice, so the noise box at
                // x and y 5..35 holds only background noise.
                const bool object = x >= 40 && y >= 10 && y < 50;
                const double re = (object ? 500.0 : 0.0) + gauss(random), im = gauss(random);
                magnitude.SetValue(x, y, z, std::hypot(re, im));
                phase.SetValue(x, y, z, std::atan2(im, re));
                mask.SetValue(x, y, z, object ? 1.0 : 0.0);
            }
    const cdiImageNoise image = cdiMeasureImageNoise("By", 2, magnitude, phase, mask, box);
    EXPECT_EQ(image.dataset, "By");
    EXPECT_EQ(image.cycle, 2);
    EXPECT_EQ(image.maskVoxels, 24LL * 40 * nz);
    EXPECT_NEAR(image.sigma, 2.0, 0.12);
    EXPECT_NEAR(image.meanMagnitude, 500.0, 0.5);
    // The SNR is the mean magnitude in the mask over sigma: 500 / 2 = 250.
    EXPECT_NEAR(image.Snr(), 250.0, 15.0);
    cdiImageNoise silent;
    // An image with sigma 0 has an infinite SNR rather than a division error.
    EXPECT_TRUE(std::isinf(silent.Snr()));

    cdiNoiseSummary summary;
    summary.images = {image, silent};
    summary.images[1].dataset = "Bx";
    // Without the maps there is one line per image and no median lines.
    EXPECT_EQ(cdiNoiseLines(summary).size(), 2u) << "no median lines without the maps";
    summary.images[0].sigma = 2.0;
    summary.images[0].meanMagnitude = 500.0;
    summary.maps = true;
    // Field medians in tesla are shown in nT, 5.25e-9 as 5.25 and 1.5e-8 as 15; the Jz line uses
    // the unit passed in.
    summary.fieldMedianBx = 5.25e-9;
    summary.fieldMedianBy = 1.5e-8;
    summary.jzMedian = 0.0123;
    const std::vector<std::string> expected = {
        "By cycle 2: sigma 2, mean magnitude 500 in its mask, SNR 250",
        "Bx cycle 1: sigma 0, mean magnitude 0 in its mask, SNR infinite",
        "field noise (median inside the masks): Bx 5.25 nT, By 15 nT",
        "Jz noise (median inside the eroded masks): 0.0123 A/(m*mm)"};
    EXPECT_EQ(cdiNoiseLines(summary, "A/(m*mm)"), expected);
}

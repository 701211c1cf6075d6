// Tests of the phantom generator: k-space convention, field signs, geometry, raw layout.
#include "cdiPhantom.h"
#include "cdiTruthError.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdiFFT.h"
#include "cdiPFileReader.h"
#include "cdiTestUtil.h"

TEST(cdiPhantom, ForwardTransformOfTheKSpaceGivesTheImageBack)
{
    const int nx = 16, ny = 8, nz = 2;
    cdiScalarDataset re(nx, ny, nz), im(nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // Every voxel gets a different, non-symmetric complex value, so a mirrored or
                // shifted result could not match.
                re.SetValue(x, y, z, std::sin(0.3 * x + 1.1 * y + z) + 0.1 * x);
                im.SetValue(x, y, z, std::cos(0.7 * x - 0.2 * y) - 0.05 * y * z);
            }
    // These copies are taken before ImageToKSpace overwrites re and im in place.
    const cdiScalarDataset imageRe(re), imageIm(im);
    cdiPhantom::ImageToKSpace(re, im);
    cdiFFT fft;
    fft.SetSize(nx, ny, nz);
    // cdiFFT's forward transform 'f' must undo ImageToKSpace to within 1e-12 in every voxel, so
    // both follow one sign and scaling convention.
    ASSERT_TRUE(fft.fft2d(re, im, 'f'));
    for (std::size_t v = 0; v < re.Size(); ++v) {
        EXPECT_NEAR(re.Data()[v], imageRe.Data()[v], 1e-12);
        EXPECT_NEAR(im.Data()[v], imageIm.Data()[v], 1e-12);
    }
}

TEST(cdiPhantom, TemplateBaselineAgreesWithTheTrueCurrent)
{
    // The field maps' signs and the derivative's minus-side convention must give +J.
    cdiPhantom::Options options;
    options.nx = options.ny = 64;
    options.nz = 2;
    const cdiPhantom phantom(options);
    const cdiScalarDataset truth = phantom.Truth();
    const cdiScalarDataset baseline = phantom.Baseline();
    cdiScalarDataset inside(64, 64, 2);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                inside.SetValue(x, y, z, phantom.InsideObject(x, y) ? 1.0 : 0.0);
    // The object mask serves as both masks of the evaluation region.
    const cdiScalarDataset region = cdiPhantom::EvaluationRegion(inside, inside);
    // The baseline must match the true current to under 2 % relative RMS, over more than 300
    // voxels, that is more than 150 per slice.
    const cdiTruthFigures templateError = cdiTruthError::Of(baseline, truth, region).all;
    ASSERT_TRUE(templateError.relativeRms);
    EXPECT_LT(*templateError.relativeRms, 0.02);
    EXPECT_GT(templateError.voxels, 2 * 150);
    // The current grows with the slice, so that a wrong slice order shows.
    const int cx = static_cast<int>(phantom.CentreX()), cy = static_cast<int>(phantom.CentreY());
    // At the centre, slice 1 must carry at least 5 % more current than slice 0, and slice 0 must
    // carry a positive current.
    EXPECT_GT(truth.GetValue(cx, cy, 1), 1.05 * truth.GetValue(cx, cy, 0));
    EXPECT_GT(truth.GetValue(cx, cy, 0), 0.0);
}

TEST(cdiPhantom, ObjectStaysClearOfTheMaskNoiseBox)
{
    // For each size, the object must avoid the box of voxels 5 to 35 in x and y and every voxel of
    // the outer border.
    for (int n : {64, 128, 256}) {
        cdiPhantom::Options options;
        options.nx = options.ny = n;
        const cdiPhantom phantom(options);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                if (x <= 35 && y <= 35 && x >= 5 && y >= 5) {
                    EXPECT_FALSE(phantom.InsideObject(x, y)) << n << ": " << x << ", " << y;
                }
                if (x == 0 || y == 0 || x == n - 1 || y == n - 1) {
                    EXPECT_FALSE(phantom.InsideObject(x, y)) << n << ": border";
                }
            }
        EXPECT_GT(phantom.Radius(), 0.0);
    }
}

TEST(cdiPhantom, RawFileLayoutsReadBackToTheSameKSpace)
{
    cdiPhantom::Options plain;
    plain.nx = 16;
    plain.ny = 8;
    plain.nz = 3;
    plain.noise = 0.05;
    cdiPhantom::Options variant = plain;
    variant.byteSwap = true;
    variant.sortSlices = true;
    variant.alternateSlices = true;
    variant.platformVersion = "12.x";

    // Writes a phantom into a fresh folder, checks the raw file's length, and reads it back into
    // four volumes with the reader set to the layout the options chose.
    auto read = [](const cdiPhantom::Options& options, cdiScalarDataset volumes[4]) {
        TempDir folder;
        std::string error;
        ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
        const std::string raw = folder.File("phantomBx.raw");
        // Only platform version 12.x is used here, and the test takes its header as 66072 bytes;
        // with no platform version there is no header.
        const long long header = options.platformVersion.empty() ? 0 : 66072;
        // There are 2 x nz frames of ny + 1 views, each of nx samples of 4 bytes: for 16 x 8 x 3
        // that is 2 x 3 x 9 x 16 x 4 = 3456 bytes after the header.
        EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(raw)),
                  header + 2LL * options.nz * (options.ny + 1) * options.nx * 4);
        cdiPFileReader reader;
        reader.SetSize(options.nx, options.ny, options.nz);
        reader.SetHeaderSize(static_cast<int>(header));
        reader.SetByteSwap(options.byteSwap);
        reader.SetSortSlices(options.sortSlices);
        reader.SetAlternateSlices(options.alternateSlices);
        reader.SetPFilename(raw.c_str());
        for (int i = 0; i < 4; ++i)
            volumes[i].SetSize(options.nx, options.ny, options.nz);
        // ReadData must fill all four volumes: 4 x 16 x 8 x 3 = 1536 values.
        EXPECT_EQ(reader.ReadData(volumes[0], volumes[1], volumes[2], volumes[3]),
                  4 * options.nx * options.ny * options.nz);
    };
    cdiScalarDataset expected[4], actual[4];
    read(plain, expected);
    // The variant swaps bytes, sorts and alternates slices and adds a header; the reader, given
    // the same settings, must return exactly the plain file's values.
    read(variant, actual);
    double largest = 0.0;
    for (int i = 0; i < 4; ++i)
        for (std::size_t v = 0; v < expected[i].Size(); ++v) {
            ASSERT_EQ(actual[i].Data()[v], expected[i].Data()[v]) << "volume " << i << ", " << v;
            largest = std::max(largest, std::fabs(expected[i].Data()[v]));
        }
    // Most of the 16-bit range is used.
    EXPECT_GT(largest, 30000.0);
    // No value may exceed 32767, the largest signed 16-bit value.
    EXPECT_LE(largest, 32767.0);
}

// The seed changes the noise and nothing else: the noise-free images (background
// phase, field) are the same for every seed, the noise of two seeds, of the two
// cycles and of the two datasets is independent, and one seed gives the same noise
// again.
TEST(cdiPhantom, SeedsChangeOnlyTheNoise)
{
    cdiPhantom::Options options;
    options.nx = options.ny = 64;
    options.nz = 2;
    // Noise of every image: Images with noise minus Images without, real then imaginary.
    auto noiseOf = [&](double noise, unsigned seed, char dataset, int cycle) {
        // The two phantoms differ only in their noise level, so with the same seed their
        // difference is the noise alone.
        cdiPhantom::Options o = options;
        o.noise = noise;
        o.seed = seed;
        cdiScalarDataset re, im, cleanRe, cleanIm;
        cdiPhantom(o).Images(dataset, cycle, re, im);
        o.noise = 0.0;
        cdiPhantom(o).Images(dataset, cycle, cleanRe, cleanIm);
        std::vector<double> values;
        for (std::size_t v = 0; v < re.Size(); ++v)
            values.push_back(re.Data()[v] - cleanRe.Data()[v]);
        for (std::size_t v = 0; v < im.Size(); ++v)
            values.push_back(im.Data()[v] - cleanIm.Data()[v]);
        return values;
    };
    // This is a normalised dot product without subtracting the means, which suffices for noise of
    // mean zero: it is near 0 for independent noise and 1 for identical noise.
    auto correlation = [](const std::vector<double>& a, const std::vector<double>& b) {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            ab += a[i] * b[i];
            aa += a[i] * a[i];
            bb += b[i] * b[i];
        }
        return ab / std::sqrt(aa * bb);
    };

    // Both datasets 'x' and 'y' are checked, each in cycles 1 and 2.
    for (const char dataset : {'x', 'y'})
        for (int cycle = 1; cycle <= 2; ++cycle) {
            SCOPED_TRACE(std::string(1, dataset) + std::to_string(cycle));
            // The object: the noise-free images of seeds 1 and 2 are the same.
            cdiPhantom::Options one = options, two = options;
            // One keeps the default seed and the other takes seed 2; with the default noise of 0,
            // their images must be identical bit for bit.
            two.seed = 2;
            cdiScalarDataset re1, im1, re2, im2;
            cdiPhantom(one).Images(dataset, cycle, re1, im1);
            cdiPhantom(two).Images(dataset, cycle, re2, im2);
            for (std::size_t v = 0; v < re1.Size(); ++v) {
                ASSERT_EQ(re1.Data()[v], re2.Data()[v]);
                ASSERT_EQ(im1.Data()[v], im2.Data()[v]);
            }
            // 2 x 8192 values each: a correlation of independent noise is within a few
            // times 0.008 of 0.
            const std::vector<double> seed0 = noiseOf(0.02, 0, dataset, cycle);
            const std::vector<double> seed1 = noiseOf(0.02, 1, dataset, cycle);
            const std::vector<double> seed2 = noiseOf(0.02, 2, dataset, cycle);
            // The same seed must give bit-identical noise.
            EXPECT_EQ(noiseOf(0.02, 1, dataset, cycle), seed1) << "the same seed again";
            EXPECT_LT(std::fabs(correlation(seed1, seed2)), 0.04);
            EXPECT_LT(std::fabs(correlation(seed0, seed1)), 0.04);
            // 3 - cycle turns cycle 1 into 2 and cycle 2 into 1.
            const std::vector<double> otherCycle = noiseOf(0.02, 1, dataset, 3 - cycle);
            EXPECT_LT(std::fabs(correlation(seed1, otherCycle)), 0.04);
            const std::vector<double> otherDataset =
                noiseOf(0.02, 1, dataset == 'x' ? 'y' : 'x', cycle);
            EXPECT_LT(std::fabs(correlation(seed1, otherDataset)), 0.04);
            // Standard deviation noise x Magnitude per component.
            double squares = 0.0;
            for (double v : seed2)
                squares += v * v;
            // The RMS of the noise must lie within 3 % of 0.02 x Magnitude.
            EXPECT_NEAR(std::sqrt(squares / seed2.size()), 0.02 * cdiPhantom::Magnitude,
                        0.03 * 0.02 * cdiPhantom::Magnitude);
        }
}

TEST(cdiPhantom, WriteRejectsUnusableOptions)
{
    // Each case makes a valid 16 x 16 x 1 phantom unusable by changing one option, or two options
    // that fail only together.
    const struct {
        const char* name;
        void (*apply)(cdiPhantom::Options&);
    } cases[] = {
        {"size below 8", [](cdiPhantom::Options& o) { o.ny = 4; }},
        {"width below 8", [](cdiPhantom::Options& o) { o.nx = 7; }},
        {"ISMRMRD of an odd size",
         [](cdiPhantom::Options& o) {
             // ISMRMRD output is refused for ny = 75.
             o.format = cdiPhantom::Options::Format::Ismrmrd;
             o.ny = 75;
         }},
        {"negative field of view along y", [](cdiPhantom::Options& o) { o.fovY = -0.1; }},
        {"quarter turn of a non-square field of view",
         [](cdiPhantom::Options& o) {
             // A field of view of 0.08 along y differs from the default along x, which a quarter
             // turn cannot accept.
             o.rotateBy = true;
             o.fovY = 0.08;
         }},
        {"no slices", [](cdiPhantom::Options& o) { o.nz = 0; }},
        {"more than 512 samples", [](cdiPhantom::Options& o) { o.nx = 1024; }},
        {"quarter turn of non-square slices",
         [](cdiPhantom::Options& o) {
             o.rotateBy = true;
             o.nx = 32;
         }},
        {"unknown platform", [](cdiPhantom::Options& o) { o.platformVersion = "9.x"; }},
        {"negative noise", [](cdiPhantom::Options& o) { o.noise = -1.0; }},
        {"no coils",
         [](cdiPhantom::Options& o) {
             o.format = cdiPhantom::Options::Format::Ismrmrd;
             o.coils = 0;
         }},
        {"too many coils",
         [](cdiPhantom::Options& o) {
             o.format = cdiPhantom::Options::Format::Ismrmrd;
             o.coils = cdiPhantom::MaxCoils + 1;
         }},
        {"coils of raw files", [](cdiPhantom::Options& o) { o.coils = 2; }},
    };
    for (const auto& c : cases) {
        TempDir folder;
        cdiPhantom::Options options;
        options.nx = options.ny = 16;
        options.nz = 1;
        c.apply(options);
        std::string error;
        // A refused write must give an error message and must leave no parameter file behind.
        EXPECT_FALSE(cdiPhantom(options).Write(folder.Path().string(), error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(folder.File(cdiPhantom::ParameterFile))) << c.name;
    }
}

TEST(cdiPhantom, CoilsSeeTheObjectSmoothlyAndTheirCombinationGainsAsRoemerSays)
{
    cdiPhantom::Options options;
    options.nx = options.ny = 64;
    options.format = cdiPhantom::Options::Format::Ismrmrd;
    // One coil: sensitivity 1, gain 1.
    EXPECT_EQ(cdiPhantom(options).Sensitivity(0, 10, 20), std::complex<double>(1.0));
    EXPECT_DOUBLE_EQ(cdiPhantom(options).CombinationGain(10, 20), 1.0);
    for (int coils : {2, 4, 8}) {
        SCOPED_TRACE(coils);
        options.coils = coils;
        const cdiPhantom phantom(options);
        for (int c = 0; c < coils; ++c) {
            // The noise correlation matrix has a unit diagonal and is symmetric.
            EXPECT_EQ(phantom.NoiseCorrelation(c, c), 1.0);
            for (int d = 0; d < coils; ++d)
                EXPECT_EQ(phantom.NoiseCorrelation(c, d), phantom.NoiseCorrelation(d, c));
            // Smooth: neighbouring voxels differ little, in magnitude and phase; and every
            // coil sees the whole field, if less far from it.
            for (int y = 0; y < 64; y += 7)
                for (int x = 1; x < 64; x += 5) {
                    // Steps of 5 in x and 7 in y sample the slice: neighbouring voxels differ by
                    // less than 0.05, and each magnitude lies in (0.3, 1].
                    const std::complex<double> a = phantom.Sensitivity(c, x - 1, y);
                    const std::complex<double> b = phantom.Sensitivity(c, x, y);
                    EXPECT_LT(std::abs(a - b), 0.05);
                    EXPECT_GT(std::abs(b), 0.3);
                    EXPECT_LE(std::abs(b), 1.0);
                }
        }
        // The optimal combination does at least as well as the best coil alone.
        for (int y = 0; y < 64; y += 9)
            for (int x = 0; x < 64; x += 9) {
                double best = 0.0;
                for (int c = 0; c < coils; ++c)
                    best = std::max(best, std::abs(phantom.Sensitivity(c, x, y)));
                // The gain must be strictly greater than the best single coil at every sampled
                // voxel.
                EXPECT_GT(phantom.CombinationGain(x, y), best);
            }
    }
    // Two coils with correlation rho and sensitivities a, b (real parts of the formula):
    // s^H R^-1 s = (|a|^2 + |b|^2 - 2 rho Re(a conj b)) / (1 - rho^2).
    options.coils = 2;
    const cdiPhantom two(options);
    const std::complex<double> a = two.Sensitivity(0, 30, 12), b = two.Sensitivity(1, 30, 12);
    const double rho = two.NoiseCorrelation(0, 1);
    // With R = [[1, rho], [rho, 1]], R^-1 = [[1, -rho], [-rho, 1]] / (1 - rho^2), and
    // CombinationGain is the square root of s^H R^-1 s; for rho = 0 this reduces to sqrt(|a|^2 +
    // |b|^2).
    EXPECT_NEAR(two.CombinationGain(30, 12),
                std::sqrt((std::norm(a) + std::norm(b) - 2.0 * rho * std::real(a * std::conj(b))) /
                          (1.0 - rho * rho)),
                1e-12);
}

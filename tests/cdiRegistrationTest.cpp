// Tests of the translation found by phase correlation: whole and fractional shifts, axes
// without change, and volumes that cannot be matched.
#include "cdiRegistration.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace {

// A few Gaussian blobs of different sizes, moved by (sx, sy, sz) voxels and wrapped
// cyclically, with Gaussian noise of the given deviation; sharp: balls of uniform value
// instead, edged as a magnitude image is.
cdiScalarDataset Blobs(int nx, int ny, int nz, double sx, double sy, double sz, double noise,
                       unsigned seed, bool sharp = false)
{
    // Three blobs sit at fractional centres with different widths and heights, so no shift maps
    // the picture onto itself.
    const struct {
        double x, y, z, width, height;
    } blobs[] = {
        {9.3, 11.7, 6.2, 2.5, 100.0}, {20.1, 7.4, 9.8, 1.8, 70.0}, {14.6, 22.2, 3.1, 3.2, 50.0}};
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, noise);
    cdiScalarDataset volume(nx, ny, nz);
    // Gives the signed distance to the nearest copy in a volume of length n, in [-n/2, n/2]; for
    // example d = 30, n = 32 gives 30 - 32 = -2. This makes each shift exactly cyclic, as phase
    // correlation assumes.
    const auto wrapped = [](double d, int n) { return d - n * std::round(d / n); };
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                double v = 0.0;
                for (const auto& b : blobs) {
                    const double dx = wrapped(x - sx - b.x, nx), dy = wrapped(y - sy - b.y, ny);
                    // With a single slice the z distance is dropped, so a one-slice volume is a
                    // plain 2-D picture.
                    const double dz = nz > 1 ? wrapped(z - sz - b.z, nz) : 0.0;
                    const double r2 = (dx * dx + dy * dy + dz * dz) / (b.width * b.width);
                    // Sharp blobs are balls of full height out to two widths (r2 < 4), which gives
                    // the hard edges of a magnitude image; smooth blobs fall off as a Gaussian.
                    v += sharp ? (r2 < 4.0 ? b.height : 0.0) : b.height * std::exp(-r2 / 2.0);
                }
                // Noise is drawn only when its deviation is positive. Reference and moving use
                // different seeds, so their noise is independent.
                volume.SetValue(x, y, z, v + (noise > 0.0 ? gauss(random) : 0.0));
            }
    return volume;
}

} // namespace

// Each case is matched to within 0.1 voxel on every axis, and its confidence must lie in (0, 1].
// One registration, sized once, serves every case.
TEST(cdiRegistration, FindsWholeAndFractionalShiftsAlongEveryAxis)
{
    // Lengths that are no power of two too; shifts of 8 stay short of half of each.
    const int nx = 32, ny = 28, nz = 20;
    // Noisy volumes have the sharp edges of magnitude images; the smooth blobs, whose
    // spectrum noise would swamp early, show the fractions of a voxel.
    const struct {
        double shift[3];
        double noise;
    } cases[] = {
        {{0.0, 0.0, 0.0}, 0.0},  {{8.0, -8.0, 8.0}, 0.0},  {{-8.0, 8.0, -8.0}, 0.0},
        {{3.0, -5.0, 2.0}, 5.0}, {{0.4, 0.0, 0.0}, 0.0},   {{-2.3, 1.6, 0.0}, 0.0},
        {{0.0, 0.0, -3.7}, 0.0}, {{5.5, -0.5, 1.25}, 0.0}, {{-6.0, 7.0, -1.0}, 2.0},
    };
    cdiRegistration registration;
    registration.SetSize(nx, ny, nz);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.shift[0] << ", " << c.shift[1] << ", "
                                        << c.shift[2] << ", noise " << c.noise);
        // Only the noisy cases use sharp balls; the fractional shifts use smooth blobs, which
        // carry their sub-voxel position in the spectrum.
        const bool sharp = c.noise > 0.0;
        const cdiScalarDataset reference = Blobs(nx, ny, nz, 0.0, 0.0, 0.0, c.noise, 1, sharp);
        const cdiScalarDataset moving =
            Blobs(nx, ny, nz, c.shift[0], c.shift[1], c.shift[2], c.noise, 2, sharp);
        const cdiRegistrationResult result = registration.translation(reference, moving);
        ASSERT_TRUE(result.found) << result.problem;
        for (int a = 0; a < 3; ++a) {
            EXPECT_TRUE(result.axisFound[a]);
            EXPECT_NEAR(result.shift[a], c.shift[a], 0.1) << "axis " << a;
        }
        EXPECT_GT(result.confidence, 0.0);
        EXPECT_LE(result.confidence, 1.0 + 1e-9);
    }
}

// Same seed and no noise, so the moving volume is an exact cyclic shift of the reference (4, -3,
// 2) and the peak should hold all the correlation.
TEST(cdiRegistration, ExactCopiesMatchWithConfidenceOne)
{
    cdiRegistration registration;
    registration.SetSize(32, 28, 16);
    const cdiRegistrationResult result = registration.translation(
        Blobs(32, 28, 16, 0, 0, 0, 0.0, 1), Blobs(32, 28, 16, 4, -3, 2, 0.0, 1));
    ASSERT_TRUE(result.found);
    EXPECT_NEAR(result.confidence, 1.0, 1e-5);
}

// Copying one plane into every slice leaves nothing along z. The z axis must then be reported as
// not found, with its shift exactly zero, while x and y are still found.
TEST(cdiRegistration, AnAxisWithoutChangeKeepsItsShiftAtZero)
{
    // The same picture on every slice: no shift along z can be told.
    const int nx = 32, ny = 32, nz = 4;
    cdiScalarDataset reference(nx, ny, nz), moving(nx, ny, nz);
    const cdiScalarDataset plane = Blobs(nx, ny, 1, 0, 0, 0, 0.0, 1);
    const cdiScalarDataset shifted = Blobs(nx, ny, 1, -3, 6, 0, 0.0, 1);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                reference.SetValue(x, y, z, plane.GetValue(x, y, 0));
                moving.SetValue(x, y, z, shifted.GetValue(x, y, 0));
            }
    cdiRegistration registration;
    registration.SetSize(nx, ny, nz);
    const cdiRegistrationResult result = registration.translation(reference, moving);
    ASSERT_TRUE(result.found) << result.problem;
    EXPECT_TRUE(result.axisFound[0]);
    EXPECT_TRUE(result.axisFound[1]);
    EXPECT_FALSE(result.axisFound[2]);
    EXPECT_NEAR(result.shift[0], -3.0, 0.1);
    EXPECT_NEAR(result.shift[1], 6.0, 0.1);
    EXPECT_EQ(result.shift[2], 0.0);
}

// Each case must fail, and its problem must contain the expected phrase and stay on one line. The
// 8 x 8 x 2 volume falls below the 16 x 16 x 4 the registration was sized to. The NaN variant
// copies the blobs and spoils one voxel. The two noise volumes draw alternately from one
// generator, so they are unrelated.
TEST(cdiRegistration, VolumesThatCannotBeMatchedSayWhy)
{
    const int nx = 16, ny = 16, nz = 4;
    const cdiScalarDataset blobs = Blobs(nx, ny, nz, 0, 0, 0, 0.0, 1);
    cdiScalarDataset empty(nx, ny, nz), constant(nx, ny, nz), small(8, 8, 2), notFinite(blobs);
    for (std::size_t i = 0; i < constant.Size(); ++i)
        constant.Data()[i] = 7.0;
    notFinite.SetValue(3, 3, 1, std::nan(""));
    std::mt19937 random(5);
    std::normal_distribution<double> gauss(0.0, 1.0);
    cdiScalarDataset noiseA(nx, ny, nz), noiseB(nx, ny, nz);
    for (std::size_t i = 0; i < noiseA.Size(); ++i) {
        noiseA.Data()[i] = gauss(random);
        noiseB.Data()[i] = gauss(random);
    }
    // The cases hold references to the datasets above, which outlive the loop.
    const struct {
        const char* what;
        const cdiScalarDataset& reference;
        const cdiScalarDataset& moving;
        const char* problem;
    } cases[] = {
        {"empty volume to align", blobs, empty, "the volume to align is empty"},
        {"constant reference", constant, blobs, "the reference is empty or the same everywhere"},
        {"too small", blobs, small, "smaller than 16 x 16 x 4"},
        {"not finite", blobs, notFinite, "not finite"},
        {"unrelated noise", noiseA, noiseB, "no clear match"},
    };
    cdiRegistration registration;
    registration.SetSize(nx, ny, nz);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const cdiRegistrationResult result = registration.translation(c.reference, c.moving);
        EXPECT_FALSE(result.found);
        EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
        EXPECT_EQ(result.problem.find('\n'), std::string::npos);
    }
}

// Tests of the whole current from three field maps: the components of a known current,
// its divergence, the noise propagated through them, and field maps matched across slices.
#include "cdiVectorCurrent.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "cdiConstants.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// B = (mu0 / 2) J x r for the uniform current J (A/m^2), r from the volume's corner, on a
// grid of spacings (dx, dy, dz).
void FieldOfUniformCurrent(const double j[3], int n, const double spacing[3], cdiScalarDataset b[3])
{
    for (int c = 0; c < 3; ++c)
        b[c].SetSize(n, n, n, spacing[0], spacing[1], spacing[2]);
    const double f = cdiConstants::Mu0 / 2.0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double r[3] = {x * spacing[0], y * spacing[1], z * spacing[2]};
                b[0].SetValue(x, y, z, f * (j[1] * r[2] - j[2] * r[1]));
                b[1].SetValue(x, y, z, f * (j[2] * r[0] - j[0] * r[2]));
                b[2].SetValue(x, y, z, f * (j[0] * r[1] - j[1] * r[0]));
            }
}

} // namespace

TEST(cdiVectorCurrent, UniformCurrentIsRecoveredWithZeroDivergence)
{
    const struct {
        double j[3];
        double spacing[3];
    } cases[] = {
        {{0.0, 0.0, 100.0}, {1e-3, 1e-3, 1e-3}},
        {{50.0, -20.0, 80.0}, {1e-3, 1e-3, 1e-3}},
        // Slices further apart than the in-plane voxels: the z spacing must be used.
        {{30.0, 40.0, -10.0}, {0.5e-3, 0.8e-3, 5e-3}},
    };
    const int n = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "J " << c.j[0] << ", " << c.j[1] << ", " << c.j[2]
                                        << ", dz " << c.spacing[2]);
        cdiScalarDataset b[3];
        FieldOfUniformCurrent(c.j, n, c.spacing, b);
        cdiScalarDataset jx, jy, jz, magnitude, divergence;
        cdiVectorCurrent::Components(b[0], b[1], b[2], jx, jy);
        cdiVectorCurrent::InPlaneJz(b[0], b[1], jz);
        cdiVectorCurrent::Magnitude(jx, jy, jz, magnitude);
        cdiVectorCurrent::Divergence(jx, jy, jz, divergence);
        const double size = std::sqrt(c.j[0] * c.j[0] + c.j[1] * c.j[1] + c.j[2] * c.j[2]);
        const double tolerance = 1e-9 * size;
        for (int z = 1; z < n - 1; ++z)
            for (int y = 1; y < n - 1; ++y)
                for (int x = 1; x < n - 1; ++x) {
                    EXPECT_NEAR(jx.GetValue(x, y, z), c.j[0], tolerance);
                    EXPECT_NEAR(jy.GetValue(x, y, z), c.j[1], tolerance);
                    EXPECT_NEAR(jz.GetValue(x, y, z), c.j[2], tolerance);
                    EXPECT_NEAR(magnitude.GetValue(x, y, z), size, tolerance);
                }
        // The divergence needs J's neighbours: two voxels from every border.
        for (int z = 2; z < n - 2; ++z)
            for (int y = 2; y < n - 2; ++y)
                for (int x = 2; x < n - 2; ++x)
                    EXPECT_NEAR(divergence.GetValue(x, y, z), 0.0, tolerance / c.spacing[0]);
        // Border slices, rows and columns are 0.
        EXPECT_EQ(jx.GetValue(3, 3, 0), 0.0);
        EXPECT_EQ(jy.GetValue(0, 3, 3), 0.0);
        EXPECT_EQ(divergence.GetValue(3, 3, 0), 0.0);
    }
}

TEST(cdiVectorCurrent, PropagatedVariancesMatchThoseOfNoisyFieldMaps)
{
    // Many realisations of independent noise in the three maps (each its own sigma):
    // the measured variance of each result, over the interior, against the propagated one.
    const int n = 10, realisations = 600;
    const double spacing = 1e-3, sigma[3] = {1e-9, 2e-9, 1.5e-9};
    cdiScalarDataset var[3];
    for (int c = 0; c < 3; ++c) {
        var[c].SetSize(n, n, n, spacing, spacing, spacing);
        for (std::size_t i = 0; i < var[c].Size(); ++i)
            var[c].Data()[i] = sigma[c] * sigma[c];
    }
    cdiScalarDataset varJx, varJy, varDivergence;
    cdiVectorCurrent::ComponentVariances(var[0], var[1], var[2], varJx, varJy);
    cdiVectorCurrent::DivergenceVariance(var[0], var[1], var[2], varDivergence);

    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0.0, 1.0);
    double sumSq[3] = {0.0, 0.0, 0.0};
    long long samples = 0;
    for (int r = 0; r < realisations; ++r) {
        cdiScalarDataset b[3];
        for (int c = 0; c < 3; ++c) {
            b[c].SetSize(n, n, n, spacing, spacing, spacing);
            for (std::size_t i = 0; i < b[c].Size(); ++i)
                b[c].Data()[i] = sigma[c] * gauss(random);
        }
        cdiScalarDataset jx, jy, jz, divergence;
        cdiVectorCurrent::Components(b[0], b[1], b[2], jx, jy);
        cdiVectorCurrent::InPlaneJz(b[0], b[1], jz);
        cdiVectorCurrent::Divergence(jx, jy, jz, divergence);
        // One voxel well inside per realisation keeps the samples independent enough.
        const int x = 4 + r % 2, y = 4 + (r / 2) % 2, z = 4 + (r / 4) % 2;
        sumSq[0] += jx.GetValue(x, y, z) * jx.GetValue(x, y, z);
        sumSq[1] += jy.GetValue(x, y, z) * jy.GetValue(x, y, z);
        sumSq[2] += divergence.GetValue(x, y, z) * divergence.GetValue(x, y, z);
        ++samples;
    }
    const double predicted[3] = {varJx.GetValue(4, 4, 4), varJy.GetValue(4, 4, 4),
                                 varDivergence.GetValue(4, 4, 4)};
    const char* names[3] = {"Jx", "Jy", "div J"};
    for (int q = 0; q < 3; ++q) {
        SCOPED_TRACE(names[q]);
        ASSERT_GT(predicted[q], 0.0);
        // 600 samples: the ratio's standard error is sqrt(2 / 600) = 0.058.
        EXPECT_NEAR(sumSq[q] / samples / predicted[q], 1.0, 0.2);
    }
    // The divergence's weights reach two voxels: the outer two are 0 as it is.
    EXPECT_EQ(varDivergence.GetValue(1, 4, 4), 0.0);
    EXPECT_GT(varDivergence.GetValue(2, 4, 4), 0.0);
}

TEST(cdiVectorCurrent, SlicesUnwrappedToOtherPeriodsAreMatched)
{
    const int nx = 6, ny = 5, nz = 5;
    const double period = 2.0 * Pi;
    const struct {
        int periods[nz]; // added to each slice
    } cases[] = {{{0, 0, 0, 0, 0}}, {{0, 1, 1, 1, 1}}, {{0, -1, 2, 2, -3}}, {{3, 3, 3, 3, 3}}};
    for (const auto& c : cases) {
        cdiScalarDataset field(nx, ny, nz), mask(nx, ny, nz), expected(nx, ny, nz);
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    // A field that changes by less than half a period between slices.
                    const double value = 0.4 * x - 0.3 * y + 1.1 * z;
                    const bool inside = x > 0 && y > 0 && x < nx - 1;
                    mask.SetValue(x, y, z, inside ? 1.0 : 0.0);
                    field.SetValue(x, y, z, inside ? value + c.periods[z] * period : 0.0);
                    expected.SetValue(x, y, z, inside ? value + c.periods[0] * period : 0.0);
                }
        cdiVectorCurrent::MatchSlicePeriods(field, mask, period);
        for (std::size_t i = 0; i < field.Size(); ++i)
            ASSERT_NEAR(field.Data()[i], expected.Data()[i], 1e-12) << "voxel " << i;
    }
}

TEST(cdiVectorCurrent, ErodingAcrossSlicesKeepsVoxelsInsideOnBothNeighbours)
{
    // One column of 1 x 1 voxels through five slices, with a hole in slice 3.
    cdiScalarDataset mask(1, 1, 6);
    const double in[6] = {1, 1, 1, 0, 1, 1};
    const double out[6] = {0, 1, 0, 0, 0, 0};
    for (int z = 0; z < 6; ++z)
        mask.SetValue(0, 0, z, in[z]);
    cdiVectorCurrent::ErodeAcrossSlices(mask);
    for (int z = 0; z < 6; ++z)
        EXPECT_EQ(mask.GetValue(0, 0, z), out[z]) << "slice " << z;
}

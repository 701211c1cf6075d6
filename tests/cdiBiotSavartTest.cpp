// Tests of the Biot-Savart field of a current density on the voxel grid and of wires.
#include "cdiBiotSavart.h"

#include "cdiConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct RingCase {
    const char* name;
    int nz;
    double dx, dy, dz;
};

} // namespace

// A ring of azimuthal current density J(rho) = J0 exp(-(rho - R)^2/(2 w^2)), counter-clockwise
// seen from +z, in every slice. At the centre of the middle slice each slice at height z_k adds
// mu0 t/2 * integral of J rho^2/(rho^2 + z_k^2)^(3/2) d rho; for one slice that is mu0 I/(2R)
// for a thin ring (I = t * integral of J), here 1.1 % more for the ring's width (w = 0.11 R).
// The grid's sum of the smooth ring agrees with the integral to better than 0.1 %.
TEST(cdiBiotSavart, RingGivesTheLoopFieldAtItsCentre)
{
    const RingCase cases[] = {
        {"one slice", 1, 1e-3, 1e-3, 3e-3},
        {"three slices", 3, 1e-3, 1e-3, 2e-3},
        {"rectangular voxels", 1, 1e-3, 1.25e-3, 3e-3},
    };
    const double radius = 14e-3, width = 1.5e-3, j0 = 100.0;
    for (const RingCase& c : cases) {
        const int nx = 49, ny = static_cast<int>(std::lround(49 * c.dx / c.dy)) | 1;
        const int cx = nx / 2, cy = ny / 2, cz = c.nz / 2;
        cdiScalarDataset jx(nx, ny, c.nz, c.dx, c.dy, c.dz), jy(nx, ny, c.nz, c.dx, c.dy, c.dz);
        for (int z = 0; z < c.nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    const double px = (x - cx) * c.dx, py = (y - cy) * c.dy,
                                 rho = std::hypot(px, py);
                    if (rho == 0.0)
                        continue;
                    const double j =
                        j0 * std::exp(-(rho - radius) * (rho - radius) / (2.0 * width * width));
                    jx.SetValue(x, y, z, -j * py / rho);
                    jy.SetValue(x, y, z, j * px / rho);
                }
        // The continuous ring, by the midpoint rule on a fine radial grid.
        const int steps = 20000;
        const double rhoMax = 2.0 * radius, step = rhoMax / steps;
        double expected = 0.0, current = 0.0;
        for (int i = 0; i < steps; ++i) {
            const double rho = (i + 0.5) * step;
            const double j =
                j0 * std::exp(-(rho - radius) * (rho - radius) / (2.0 * width * width));
            current += j * step * c.dz;
            for (int z = 0; z < c.nz; ++z) {
                const double h = (z - cz) * c.dz;
                expected += cdiConstants::Mu0 * c.dz / 2.0 * j * rho * rho /
                            std::pow(rho * rho + h * h, 1.5) * step;
            }
        }
        const cdiScalarDataset bz = cdiBiotSavartBz(jx, jy);
        const double atCentre = bz.GetValue(cx, cy, cz);
        const double thinLoop = cdiConstants::Mu0 * current / (2.0 * radius);
        std::printf("%s: Bz %.6g T, continuous ring %.6g T, mu0 I/(2R) of one slice %.6g T\n",
                    c.name, atCentre, expected, thinLoop);
        EXPECT_GT(atCentre, 0.0) << c.name;
        EXPECT_NEAR(atCentre, expected, 1e-3 * expected) << c.name;
        if (c.nz == 1) {
            EXPECT_NEAR(atCentre, thinLoop, 0.02 * thinLoop) << c.name;
        }
    }
}

// A straight wire 2 m long along +y, a few millimetres from the voxels: the infinite wire's
// mu0 I/(2 pi rho), turning counter-clockwise about +y, so Bz < 0 at larger x. The finite
// length lowers the field by about rho^2/(2 L^2), at most 1.2e-5 here (L = 1 m).
TEST(cdiBiotSavart, LongWireGivesTheInfiniteWireField)
{
    const double current = 1.5, x0 = 4.5e-3, z0 = 1e-3;
    const cdiScalarDataset grid(10, 3, 3, 1e-3, 1e-3, 1e-3);
    const cdiScalarDataset bz = cdiWireBz({{x0, -1.0, z0}, {x0, 1.0, z0}}, current, grid);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 10; ++x) {
                const double rx = x * 1e-3 - x0, rz = z * 1e-3 - z0;
                const double expected =
                    -cdiConstants::Mu0 * current / (2.0 * kPi) * rx / (rx * rx + rz * rz);
                EXPECT_NEAR(bz.GetValue(x, y, z), expected, 2e-5 * std::fabs(expected))
                    << x << ", " << y << ", " << z;
                EXPECT_EQ(bz.GetValue(x, y, z) < 0.0, x * 1e-3 > x0);
            }
    // The same wire backwards, or with the current reversed, turns the field.
    const cdiScalarDataset back = cdiWireBz({{x0, 1.0, z0}, {x0, -1.0, z0}}, current, grid);
    const cdiScalarDataset reversed = cdiWireBz({{x0, -1.0, z0}, {x0, 1.0, z0}}, -current, grid);
    for (std::size_t i = 0; i < grid.Size(); ++i) {
        EXPECT_EQ(back.Data()[i], -bz.Data()[i]);
        EXPECT_EQ(reversed.Data()[i], -bz.Data()[i]);
    }
}

// A square loop of side a, counter-clockwise about its centre voxel: 2 sqrt(2) mu0 I/(pi a)
// along +z inside, a field of the other sign outside, and voxels on the wire itself (its
// corners and sides pass through voxel centres) stay finite.
TEST(cdiBiotSavart, SquareLoopGivesItsCentreField)
{
    const double h = 1e-3, a = 6e-3, current = 0.2;
    const cdiScalarDataset grid(11, 11, 1, h, h, h);
    const double c = 5 * h;
    const std::vector<std::array<double, 3>> loop = {{c - a / 2, c - a / 2, 0.0},
                                                     {c + a / 2, c - a / 2, 0.0},
                                                     {c + a / 2, c + a / 2, 0.0},
                                                     {c - a / 2, c + a / 2, 0.0},
                                                     {c - a / 2, c - a / 2, 0.0}};
    const cdiScalarDataset bz = cdiWireBz(loop, current, grid);
    const double expected = 2.0 * std::sqrt(2.0) * cdiConstants::Mu0 * current / (kPi * a);
    EXPECT_NEAR(bz.GetValue(5, 5, 0), expected, 1e-12 * expected);
    // Voxel (2, 2) is the loop's corner, (2, 5) lies on its left side.
    for (std::size_t i = 0; i < grid.Size(); ++i)
        EXPECT_TRUE(std::isfinite(bz.Data()[i]));
    EXPECT_LT(bz.GetValue(0, 5, 0), 0.0);
}

// The wire's closed form against the convolution of the same wire as a current density in
// one column of voxels (I/(dx dz) along +y, from the first voxel's edge to the last's). The
// wire runs near the grid's edge: wrapping around the grid would put an image of it 28
// voxels from the far side and change the field there by a third. Measured: at least 3
// voxels from the wire the two differ by at most 0.28 %.
TEST(cdiBiotSavart, RasterisedWireMatchesTheClosedForm)
{
    const int nx = 24, ny = 20, nz = 3, wx = 3, wz = 1;
    const double dx = 1e-3, dy = 1e-3, dz = 2e-3, current = 0.01;
    cdiScalarDataset jx(nx, ny, nz, dx, dy, dz), jy(nx, ny, nz, dx, dy, dz);
    for (int y = 0; y < ny; ++y)
        jy.SetValue(wx, y, wz, current / (dx * dz));
    const cdiScalarDataset convolved = cdiBiotSavartBz(jx, jy);
    const cdiScalarDataset wire = cdiWireBz(
        {{wx * dx, -0.5 * dy, wz * dz}, {wx * dx, (ny - 0.5) * dy, wz * dz}}, current, jx);
    double worst = 0.0;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = wx + 3; x < nx; ++x) {
                const double w = wire.GetValue(x, y, z), b = convolved.GetValue(x, y, z);
                worst = std::max(worst, std::fabs(b - w) / std::fabs(w));
            }
    std::printf("rasterised wire against the closed form: at most %.3g %%\n", 100.0 * worst);
    EXPECT_LT(worst, 0.01);
    EXPECT_LT(convolved.GetValue(nx - 1, ny / 2, wz), 0.0);
}

// Jx and Jy of different sizes give a zero field of Jx's shape, not a crash.
TEST(cdiBiotSavart, MismatchedComponentsGiveZero)
{
    cdiScalarDataset jx(6, 5, 2, 1e-3, 1e-3, 1e-3), jy(6, 4, 2, 1e-3, 1e-3, 1e-3);
    jx.SetValue(2, 2, 1, 1.0);
    const cdiScalarDataset bz = cdiBiotSavartBz(jx, jy);
    ASSERT_EQ(bz.GetNx(), 6);
    ASSERT_EQ(bz.GetNy(), 5);
    ASSERT_EQ(bz.GetNz(), 2);
    for (std::size_t i = 0; i < bz.Size(); ++i)
        EXPECT_EQ(bz.Data()[i], 0.0);
}

// Tests of the harmonic Bz conductivity: its steps on fields with known answers, the bad
// inputs, and the reconstruction of the conductivity phantom.
#include "cdiHarmonicBz.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "cdiConductivityPhantom.h"
#include "cdiConductivityPhantoms.h"

namespace {

using namespace cdiHarmonicBzSteps;

// Voxel spacing in metres, 2 mm, as the smoothing test divides millimetres times 1e-3 by it.
constexpr double Spacing = 2e-3;

// A square of side `side` voxels in the middle of an n x n slice.
cdiScalarDataset SquareMask(int n, int side)
{
    cdiScalarDataset mask(n, n, 1, Spacing, Spacing, 5e-3);
    // The square starts at (n - side) / 2: n = 12 and side = 8 give voxels 2 to 9, n = 20 and side
    // = 14 give 3 to 16.
    const int first = (n - side) / 2;
    for (int y = first; y < first + side; ++y)
        for (int x = first; x < first + side; ++x)
            mask.SetValue(x, y, 0, 1.0);
    return mask;
}

cdiScalarDataset DiskMask(int n)
{
    cdiScalarDataset mask(n, n, 1, Spacing, Spacing, 5e-3);
    // Voxels within 0.45 n of the centre (n - 1) / 2 are inside: for n = 32 a radius of 14.4 about
    // 15.5, so (2, 16) lies inside and (0, 0) outside.
    const double c = 0.5 * (n - 1);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (std::hypot(x - c, y - c) <= 0.45 * n)
                mask.SetValue(x, y, 0, 1.0);
    return mask;
}

const cdiConductivityPhantom& Phantom(bool inclusions)
{
    return cdiSolvedConductivityPhantom(inclusions);
}

// The reconstruction's settings of the README's table, scaled by the phantom's reference
// disk of known conductivity.
cdiHarmonicBzOptions PhantomOptions(const cdiConductivityPhantom& phantom)
{
    // Smoothing of 2.5 mm, a total variation weight of 0.1 and slices solved one by one; the scale
    // comes from the phantom's reference region set to the background conductivity.
    cdiHarmonicBzOptions options;
    options.smoothingMm = 2.5;
    options.totalVariation = 0.1;
    options.solver.slicesAlone = true;
    options.reference = cdiHarmonicBzOptions::Reference::Region;
    cdiScalarDataset region = phantom.ReferenceRegion();
    options.referenceMask.Swap(region);
    options.referenceConductivity = cdiConductivityPhantom::Background;
    return options;
}

} // namespace

TEST(cdiHarmonicBz, LaplacianOfAQuadraticIsConstantWhereItsNeighboursAreInside)
{
    const cdiScalarDataset mask = SquareMask(12, 8);
    // The y spacing is twice the x spacing, so the stencil must use each axis's own spacing; f =
    // 3x² - 5y² has a Laplacian of 2·3 + 2·(-5) = -4 everywhere.
    cdiScalarDataset f(12, 12, 1, Spacing, Spacing * 2, 5e-3);
    const double a = 3.0, b = -5.0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const double px = x * Spacing, py = y * Spacing * 2;
            f.SetValue(x, y, 0, a * px * px + b * py * py);
        }
    const cdiScalarDataset lap = PlaneLaplacian(f, mask);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            // The mask holds voxels 2 to 9, but only 3 to 8 have all four neighbours in it; every
            // other voxel, the mask's border included, must read 0.
            const bool inner = x >= 3 && x <= 8 && y >= 3 && y <= 8;
            EXPECT_NEAR(lap.GetValue(x, y, 0), inner ? 2 * a + 2 * b : 0.0, 1e-6) << x << ", " << y;
        }
}

TEST(cdiHarmonicBz, SmoothingInsideKeepsConstantsAndRampsAndZeroOutside)
{
    const cdiScalarDataset mask = SquareMask(20, 14);
    const struct {
        double constant, slope; // f = constant + slope * x (per voxel)
        double sdMm;
    } cases[] = {{7.0, 0.0, 3.0}, {1.0, 0.5, 2.0}, {-2.0, 0.25, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << ", sd " << c.sdMm);
        cdiScalarDataset f(20, 20, 1, Spacing, Spacing, 5e-3);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                f.SetValue(x, y, 0, c.constant + c.slope * x);
        const cdiScalarDataset smooth = SmoothInside(f, mask, c.sdMm);
        // The kernel reaches three standard deviations in voxels: sd 3 mm gives ceil(4.5) = 5, sd
        // 2 mm gives 3 and sd 0 gives 0, so with sd 0 every inside voxel is clear and must be
        // unchanged.
        const int reach = static_cast<int>(std::ceil(3.0 * c.sdMm * 1e-3 / Spacing));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                if (mask.GetValue(x, y, 0) == 0.0) {
                    EXPECT_EQ(smooth.GetValue(x, y, 0), 0.0);
                    continue;
                }
                // A ramp keeps its values where the kernel lies inside the mask; a
                // constant everywhere, the kernel's share inside being normalised.
                const bool clear = x - reach >= 3 && x + reach <= 16;
                if (c.slope == 0.0 || clear) {
                    EXPECT_NEAR(smooth.GetValue(x, y, 0), f.GetValue(x, y, 0), 1e-9)
                        << x << ", " << y;
                }
            }
    }
}

TEST(cdiHarmonicBz, InteriorPeelsTheBandAndFaceDivergenceSeesOnlyInnerFaces)
{
    const cdiScalarDataset mask = SquareMask(10, 8); // voxels 1..8
    // Peeling two voxels off the 1..8 square leaves 3..6.
    const cdiScalarDataset inner = Interior(mask, 2);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(inner.GetValue(x, y, 0), (x >= 3 && x <= 6 && y >= 3 && y <= 6) ? 1.0 : 0.0);

    // A constant gradient along x: no divergence inside, and at the two edges along x
    // the one face's flux, + on the low side and - on the high side.
    const double g = 4.0;
    // gy is copied from gx before the loop fills gx, so it keeps its freshly constructed values
    // and carries no flux along y.
    cdiScalarDataset gx(10, 10, 1, Spacing, Spacing, 5e-3), gy(gx);
    for (std::size_t i = 0; i < gx.Size(); ++i)
        gx.Data()[i] = mask.Data()[i] * g;
    const cdiScalarDataset div = FaceDivergence(gx, gy, mask);
    for (int y = 1; y <= 8; ++y)
        for (int x = 1; x <= 8; ++x) {
            // With g = 4 and 2 mm spacing, the edge flux is 4 / 0.002 = 2000 at x = 1 and -2000 at
            // x = 8.
            const double expected = x == 1 ? g / Spacing : x == 8 ? -g / Spacing : 0.0;
            EXPECT_NEAR(div.GetValue(x, y, 0), expected, 1e-9) << x << ", " << y;
        }
}

TEST(cdiHarmonicBz, NeumannIntegralOfTheFaceDivergenceGivesBackARamp)
{
    // The integration step on its own: the gradient of v = 3x - 2y + 0.5xy (metres) is
    // integrated back up to its mean, within the error of the face values' mean.
    const cdiScalarDataset mask = DiskMask(24);
    // v's gradient is written out exactly, 3 + 0.5 y along x and -2 + 0.5 x along y, and is set
    // only inside the disk.
    cdiScalarDataset v(24, 24, 1, Spacing, Spacing, 5e-3), gx(v), gy(v);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            if (mask.GetValue(x, y, 0) == 0.0)
                continue;
            const double px = x * Spacing, py = y * Spacing;
            v.SetValue(x, y, 0, 3 * px - 2 * py + 0.5 * px * py);
            gx.SetValue(x, y, 0, 3 + 0.5 * py);
            gy.SetValue(x, y, 0, -2 + 0.5 * px);
        }
    cdiConductionOptions options;
    options.slicesAlone = true;
    // A Neumann solution is fixed only up to a constant, so it is compared below with v less its
    // mean over the mask.
    const cdiPoissonResult integral =
        cdiSolvePoisson(FaceDivergence(gx, gy, mask), mask, cdiPoissonBoundary::Neumann, options);
    ASSERT_TRUE(integral.ok) << integral.error;
    double mean = 0.0, count = 0.0;
    for (std::size_t i = 0; i < mask.Size(); ++i)
        if (mask.Data()[i] != 0.0) {
            mean += v.Data()[i];
            ++count;
        }
    mean /= count;
    for (std::size_t i = 0; i < mask.Size(); ++i)
        if (mask.Data()[i] != 0.0) {
            EXPECT_NEAR(integral.value.Data()[i], v.Data()[i] - mean, 1e-7);
        }
}

TEST(cdiHarmonicBz, CrossingIsOneForPerpendicularAndZeroForParallelCurrents)
{
    const cdiScalarDataset inside = SquareMask(6, 4);
    // ay is copied from ax before ax is filled and keeps its constructed values, so a points along
    // x; b starts pointing the opposite way, which counts as parallel and gives 0.
    cdiScalarDataset ax(6, 6, 1), ay(ax), bx(ax), by(ax);
    for (std::size_t i = 0; i < ax.Size(); ++i) {
        ax.Data()[i] = 2.0;
        bx.Data()[i] = -1.0;
        by.Data()[i] = 0.0;
    }
    EXPECT_NEAR(MedianCrossing(ax, ay, bx, by, inside), 0.0, 1e-12);
    for (std::size_t i = 0; i < ax.Size(); ++i) {
        // b now points along y, across a; with one value at every voxel the median is that value,
        // 1, whatever the magnitudes 2 and 3.
        bx.Data()[i] = 0.0;
        by.Data()[i] = 3.0;
    }
    EXPECT_NEAR(MedianCrossing(ax, ay, bx, by, inside), 1.0, 1e-12);
}

TEST(cdiHarmonicBz, TotalVariationRemovesSmallWigglesAndKeepsAStep)
{
    // A step of 1 along x with a checkerboard of +-0.05 over it.
    const cdiScalarDataset mask = SquareMask(16, 16);
    cdiScalarDataset f(16, 16, 1, Spacing, Spacing, 5e-3);
    // The checkerboard adds +0.05 where x + y is even and -0.05 where it is odd, on a level of 1
    // left of x = 8 and 2 from there on.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            f.SetValue(x, y, 0, (x < 8 ? 1.0 : 2.0) + ((x + y) % 2 == 0 ? 0.05 : -0.05));
    const cdiScalarDataset denoised = DenoiseTotalVariation(f, mask, 0.1);
    // Rows within two of the grid's edge and the columns 7 and 8 that meet at the step are not
    // checked; elsewhere the wiggle must fall to within 0.02.
    for (int y = 2; y < 14; ++y)
        for (int x = 0; x < 16; ++x) {
            if (x == 7 || x == 8)
                continue;
            EXPECT_NEAR(denoised.GetValue(x, y, 0), x < 8 ? 1.0 : 2.0, 0.02) << x << ", " << y;
        }
    // The step's two sides move towards each other by the weight over their width at most.
    EXPECT_GT(denoised.GetValue(9, 8, 0) - denoised.GetValue(6, 8, 0), 0.95);
    // A weight of 0 must give back the input exactly, not merely close to it.
    EXPECT_EQ(DenoiseTotalVariation(f, mask, 0.0).GetValue(3, 3, 0), f.GetValue(3, 3, 0));
}

TEST(cdiHarmonicBz, BadInputsGiveOneReason)
{
    const cdiScalarDataset mask = DiskMask(32);
    // Builds one injection of 1 mA in and 1 mA out between two electrodes, with a Bz field sized
    // to the 32 by 32 mask at the same spacing.
    auto injection = [&](cdiElectrode in, cdiElectrode out) {
        cdiHarmonicBzInjection i;
        i.fieldBz.SetSize(32, 32, 1, Spacing, Spacing, 5e-3);
        in.current = 1e-3;
        out.current = -1e-3;
        i.electrodes = {in, out};
        return i;
    };
    // Left to right and top to bottom cross at right angles, as the good pair needs; each
    // electrode lies within the disk's radius of 14.4 voxels.
    const cdiElectrode left{2, 16, 0}, right{29, 16, 0}, top{16, 2, 0}, bottom{16, 29, 0};
    const std::vector<cdiHarmonicBzInjection> good = {injection(left, right),
                                                      injection(top, bottom)};
    struct Case {
        const char* what;
        std::vector<cdiHarmonicBzInjection> injections;
        cdiHarmonicBzOptions options;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"one injection", {good[0]}, {}, "needs two injections"});
    // (0, 0, 0) is on the grid but 21.9 voxels from the centre, outside the disk.
    cases.push_back({"an electrode outside the object",
                     {good[0], injection(top, cdiElectrode{0, 0, 0})},
                     {},
                     "electrode (0, 0, 0) of injection 2 lies outside the object"});
    // x = 40 is past the 32-voxel grid and is reported like an electrode outside the object.
    cases.push_back({"an electrode off the grid",
                     {injection(left, cdiElectrode{40, 16, 0}), good[1]},
                     {},
                     "lies outside the object"});
    cases.push_back({"parallel currents", {good[0], injection(left, right)}, {}, "run parallel"});
    // Swapping the electrodes reverses the current, yet the pair is still refused as parallel, so
    // the check ignores direction.
    cases.push_back(
        {"reversed, still parallel", {good[0], injection(right, left)}, {}, "run parallel"});
    {
        Case c{"currents that do not sum to 0", good, {}, "do not sum to 0"};
        // The second injection now carries +1 mA and -2 mA, which sum to -1 mA.
        c.injections[1].electrodes[1].current = -2e-3;
        cases.push_back(c);
    }
    {
        Case c{"Bz on another grid", good, {}, "not on the mask's voxel grid"};
        // A 16 by 32 field against the mask's 32 by 32.
        c.injections[0].fieldBz.SetSize(16, 32, 1);
        cases.push_back(c);
    }
    {
        Case c{"Bz not a number inside", good, {}, "not a number inside the object"};
        // NaN at the disk's centre, inside the object.
        c.injections[1].fieldBz.SetValue(16, 16, 0, std::nan(""));
        cases.push_back(c);
    }
    {
        Case c{"negative smoothing", good, {}, "smoothing"};
        c.options.smoothingMm = -1.0;
        cases.push_back(c);
    }
    {
        Case c{
            "a reference region outside the object", good, {}, "reference region holds no voxel"};
        c.options.reference = cdiHarmonicBzOptions::Reference::Region;
        // The reference mask's only voxel, (0, 0, 0), lies outside the disk.
        c.options.referenceMask.SetSize(32, 32, 1);
        c.options.referenceMask.SetValue(0, 0, 0, 1.0);
        c.options.referenceConductivity = 1.0;
        cases.push_back(c);
    }
    {
        Case c{"a reference voltage of 0", good, {}, "reference voltage"};
        // A voltage reference with the options' default voltage, left unset.
        c.options.reference = cdiHarmonicBzOptions::Reference::Voltage;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cdiHarmonicBzOptions options = c.options;
        // Every case solves slices one by one, as the phantom options do, and must fail with a
        // single line that holds its reason.
        options.solver.slicesAlone = true;
        const cdiHarmonicBzResult result = cdiHarmonicBz(c.injections, mask, options);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
    }
    // The good pair itself runs: no field, a uniform map.
    cdiHarmonicBzOptions options;
    options.solver.slicesAlone = true;
    // Bz of zero everywhere with default options gives a map of 1 at the centre, and absolute
    // stays false.
    const cdiHarmonicBzResult result = cdiHarmonicBz(good, mask, options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.absolute);
    EXPECT_NEAR(result.conductivity.GetValue(16, 16, 0), 1.0, 1e-12);
}

TEST(cdiHarmonicBz, UniformCylinderReconstructsAsUniform)
{
    // Bz of a uniform disk is harmonic: its Laplacian vanishes up to the stencil's error
    // near the electrodes.
    const cdiConductivityPhantom& phantom = Phantom(false);
    // The region reference makes the map absolute; its relative error to the phantom's truth must
    // stay under 1%.
    const cdiHarmonicBzResult result =
        cdiHarmonicBz(phantom.Injections(), phantom.Mask(), PhantomOptions(phantom));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.absolute);
    EXPECT_TRUE(result.converged);
    EXPECT_LT(phantom.RelativeError(result.conductivity), 0.01);
}

namespace {

// The relative error of the inclusions' phantom with noise at this SNR (seed 1).
double InclusionsError(double snr)
{
    // On a failed run the error is taken as 1.0, so the 10% bound fails, and 1.0 < 1.0 keeps the
    // comparison test from passing when both runs fail.
    const cdiConductivityPhantom& phantom = Phantom(true);
    const cdiHarmonicBzResult result =
        cdiHarmonicBz(phantom.Noisy(snr, 1), phantom.Mask(), PhantomOptions(phantom));
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.converged);
    return result.ok ? phantom.RelativeError(result.conductivity) : 1.0;
}

} // namespace

TEST(cdiHarmonicBz, InclusionsBelowTenPercentAtSnr30)
{
    EXPECT_LT(InclusionsError(30.0), 0.10);
}

TEST(cdiHarmonicBz, InclusionsErrorFallsFromSnr30ToSnr120)
{
    EXPECT_LT(InclusionsError(120.0), InclusionsError(30.0));
}

TEST(cdiHarmonicBz, MeasuredVoltageSetsTheScale)
{
    // The voltage of a cylinder twice as conductive as the phantom's (half the phantom's
    // voltage, on the same grid) must give a map of twice its conductivity: a voltage
    // ratio taken the wrong way round gives half.
    const cdiConductivityPhantom& phantom = Phantom(false);
    cdiHarmonicBzOptions options = PhantomOptions(phantom);
    const cdiScalarDataset doubled = phantom.Truth() * 2.0;
    const cdiHarmonicBzInjection& first = phantom.Injections()[0];
    // The potential of the doubled map under the first injection gives the voltage between its two
    // electrodes, first minus second.
    const cdiConductionResult measured =
        cdiSolveConduction(doubled, phantom.Mask(), first.electrodes, options.solver);
    ASSERT_TRUE(measured.ok) << measured.error;
    const cdiElectrode& a = first.electrodes[0];
    const cdiElectrode& b = first.electrodes[1];
    options.reference = cdiHarmonicBzOptions::Reference::Voltage;
    options.referenceInjection = 0;
    options.referenceVoltage =
        measured.potential.GetValue(a.x, a.y, a.z) - measured.potential.GetValue(b.x, b.y, b.z);
    const cdiHarmonicBzResult result = cdiHarmonicBz(phantom.Injections(), phantom.Mask(), options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.absolute);
    // Relative L2 error over every voxel of the grid, which must stay under 1%.
    double error = 0.0, norm = 0.0;
    for (std::size_t i = 0; i < doubled.Size(); ++i) {
        const double d = result.conductivity.Data()[i] - doubled.Data()[i];
        error += d * d;
        norm += doubled.Data()[i] * doubled.Data()[i];
    }
    EXPECT_LT(std::sqrt(error / norm), 0.01);

    // A voltage of the other sign cannot come from this injection.
    options.referenceVoltage = -options.referenceVoltage;
    const cdiHarmonicBzResult wrong = cdiHarmonicBz(phantom.Injections(), phantom.Mask(), options);
    EXPECT_FALSE(wrong.ok);
    EXPECT_NE(wrong.error.find("sign"), std::string::npos) << wrong.error;
}

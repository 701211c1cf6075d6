// Tests of the forward model's solver and the Poisson solve.
#include "cdiConduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

cdiScalarDataset Filled(int nx, int ny, int nz, double dx, double dy, double dz,
                        const std::function<double(int, int, int)>& value)
{
    cdiScalarDataset volume(nx, ny, nz, dx, dy, dz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                volume.SetValue(x, y, z, value(x, y, z));
    return volume;
}

// The current through the cross-section at column x: the sum of Jx over the column's voxels
// times their cross-section.
double CurrentThroughColumn(const cdiConductionResult& r, int x)
{
    double sum = 0.0;
    for (int z = 0; z < r.jx.GetNz(); ++z)
        for (int y = 0; y < r.jx.GetNy(); ++y)
            sum += r.jx.GetValue(x, y, z);
    return sum * r.jx.Getdely() * r.jx.Getdelz();
}

double MeanOverMask(const cdiScalarDataset& v, const cdiScalarDataset& mask, int zOnly = -1)
{
    double sum = 0.0, count = 0.0;
    for (int z = 0; z < v.GetNz(); ++z)
        for (int y = 0; y < v.GetNy(); ++y)
            for (int x = 0; x < v.GetNx(); ++x)
                if (mask.GetValue(x, y, z) != 0.0 && (zOnly < 0 || z == zOnly)) {
                    sum += v.GetValue(x, y, z);
                    count += 1.0;
                }
    return sum / count;
}

} // namespace

namespace {

// A uniform box of anisotropic voxels, fed at one end and drained at the other. Just large
// enough (21 000 matrix entries, over Eigen's 20 000) for Eigen to share its products among
// threads.
struct Box {
    static constexpr int nx = 20, ny = 16, nz = 10;
    static constexpr double current = 2e-3;
    // The box fills the grid but for a margin in y, outside of which everything must be 0.
    cdiScalarDataset mask = Filled(nx, ny + 2, nz, 1e-3, 2e-3, 3e-3,
                                   [](int, int y, int) { return y >= 1 && y <= ny ? 1.0 : 0.0; });
    cdiScalarDataset sigma =
        Filled(nx, ny + 2, nz, 1e-3, 2e-3, 3e-3, [](int, int, int) { return 0.4; });
    std::vector<cdiElectrode> electrodes = {{0, 2, 1, current}, {nx - 1, 4, 2, -current}};
};

} // namespace

// Whatever the spreading near the electrodes, every cross-section of the box between them
// carries the whole current, and the potential falls from the source to the sink, with
// either preconditioner.
TEST(cdiConduction, EveryCrossSectionOfABoxCarriesTheCurrent)
{
    const Box box;
    const int nx = Box::nx, ny = Box::ny, nz = Box::nz;
    const double current = Box::current;
    const cdiScalarDataset& mask = box.mask;
    const cdiScalarDataset& sigma = box.sigma;
    const std::vector<cdiElectrode>& electrodes = box.electrodes;
    struct Run {
        int threads;
        cdiConductionPreconditioner preconditioner;
    };
    const Run runs[] = {{1, cdiConductionPreconditioner::IncompleteCholesky},
                        {1, cdiConductionPreconditioner::Diagonal}};
    std::vector<cdiConductionResult> results;
    for (const Run& run : runs) {
        cdiConductionOptions options;
        options.threads = run.threads;
        options.preconditioner = run.preconditioner;
        results.push_back(cdiSolveConduction(sigma, mask, electrodes, options));
        const cdiConductionResult& r = results.back();
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_LE(r.relativeResidual, 1e-10);
        EXPECT_GT(r.iterations, 0);
        for (int x = 1; x < nx - 1; ++x)
            EXPECT_NEAR(CurrentThroughColumn(r, x), current, 1e-8 * current) << "column " << x;
        EXPECT_NEAR(MeanOverMask(r.potential, mask), 0.0, 1e-12);
        EXPECT_GT(r.potential.GetValue(0, 2, 1), r.potential.GetValue(nx - 1, 4, 2));
        double jzSquares = 0.0;
        for (int z = 0; z < nz; ++z)
            for (int x = 0; x < nx; ++x) {
                for (int y : {0, ny + 1}) {
                    EXPECT_EQ(r.potential.GetValue(x, y, z), 0.0);
                    EXPECT_EQ(r.jx.GetValue(x, y, z), 0.0);
                    EXPECT_EQ(r.jy.GetValue(x, y, z), 0.0);
                    EXPECT_EQ(r.jz.GetValue(x, y, z), 0.0);
                }
                jzSquares += r.jz.GetValue(x, 3, z) * r.jz.GetValue(x, 3, z);
            }
        // The electrodes sit at different heights: the current also flows along z.
        EXPECT_GT(jzSquares, 0.0);
    }
    // Both preconditioners solve the same system.
    for (std::size_t i = 0; i < mask.Size(); ++i)
        ASSERT_NEAR(results[0].potential.Data()[i], results[1].potential.Data()[i], 1e-7);
}

// Threads only share the matrix products' rows: the bytes stay the same. The threads meet at
// every iteration, which is slow on a loaded machine, so this solve stops early (1e-6).
TEST(cdiConduction, ThreadsGiveTheSameBytes)
{
    const Box box;
    std::vector<cdiConductionResult> results;
    for (const int threads : {1, 2}) {
        cdiConductionOptions options;
        options.tolerance = 1e-6;
        options.threads = threads;
        options.preconditioner = cdiConductionPreconditioner::IncompleteCholesky;
        results.push_back(cdiSolveConduction(box.sigma, box.mask, box.electrodes, options));
        ASSERT_TRUE(results.back().ok) << results.back().error;
    }
    EXPECT_EQ(results[0].iterations, results[1].iterations);
    const std::size_t bytes = box.mask.Size() * sizeof(double);
    EXPECT_EQ(std::memcmp(results[0].potential.Data(), results[1].potential.Data(), bytes), 0);
    EXPECT_EQ(std::memcmp(results[0].jz.Data(), results[1].jz.Data(), bytes), 0);
}

// Two conductivities in series, fed over whole end faces so that the flow is one-
// dimensional: the voltage between the end voxels' centres is the series resistance
// (L1/sigma1 + L2/sigma2)/A exactly, which needs the harmonic mean at the interface.
TEST(cdiConduction, ConductivitiesInSeriesGiveTheSeriesResistance)
{
    const int nx = 20, ny = 3, nz = 2;
    const double dx = 2e-3, dy = 1e-3, dz = 4e-3, current = 1e-3;
    struct Case {
        double sigma1, sigma2;
    };
    const Case cases[] = {{1.0, 1.0}, {0.2, 2.0}, {5.0, 0.1}, {0.01, 100.0}};
    const cdiScalarDataset mask = Filled(nx, ny, nz, dx, dy, dz, [](int, int, int) { return 1.0; });
    std::vector<cdiElectrode> electrodes;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y) {
            electrodes.push_back({0, y, z, current / (ny * nz)});
            electrodes.push_back({nx - 1, y, z, -current / (ny * nz)});
        }
    for (const Case& c : cases) {
        const cdiScalarDataset sigma = Filled(nx, ny, nz, dx, dy, dz, [&](int x, int, int) {
            return x < nx / 2 ? c.sigma1 : c.sigma2;
        });
        const cdiConductionResult r = cdiSolveConduction(sigma, mask, electrodes);
        ASSERT_TRUE(r.ok) << r.error;
        // Centre of voxel 0 to the interface at x = 9.5 dx, and from there to voxel 19.
        const double area = ny * dy * nz * dz, half = (nx / 2 - 0.5) * dx;
        const double resistance = (half / c.sigma1 + half / c.sigma2) / area;
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y) {
                const double voltage =
                    r.potential.GetValue(0, y, z) - r.potential.GetValue(nx - 1, y, z);
                EXPECT_NEAR(voltage / current, resistance, 1e-8 * resistance)
                    << "sigma " << c.sigma1 << " and " << c.sigma2;
            }
        for (int x = 1; x < nx - 1; ++x)
            EXPECT_NEAR(CurrentThroughColumn(r, x), current, 1e-8 * current) << "column " << x;
    }
}

namespace {

struct DiskError {
    double relativeRms;
    int iterations;
};

// A disk of radius R (n voxels across, slices of thickness t, each its own 2-D problem) with
// the current entering at (R, 0) and leaving at (-R, 0): the potential of two line sources on
// a circle, u = I/(pi sigma t) ln(|r - r_b|/|r - r_a|), whose mean over the disk is 0. The
// relative RMS error is taken over the voxels within 0.8 R of the centre, away from the
// electrodes' singularities, on both slices.
DiskError DiskAgainstLineSources(int n, int nz)
{
    const double radius = 0.02, sigma = 0.5, current = 1e-3, t = 5e-3;
    const double h = 2.0 * radius / n;
    const double centre = (n - 1) / 2.0;
    auto r2 = [&](int x, int y) {
        return ((x - centre) * (x - centre) + (y - centre) * (y - centre)) * h * h;
    };
    const cdiScalarDataset mask = Filled(n, n, nz, h, h, t, [&](int x, int y, int) {
        return r2(x, y) <= radius * radius ? 1.0 : 0.0;
    });
    const cdiScalarDataset sigmaVolume =
        Filled(n, n, nz, h, h, t, [&](int, int, int) { return sigma; });
    // The electrodes: the mask's voxels nearest to the two points on the circle.
    const int row = static_cast<int>(std::floor(centre));
    int first = 0, last = n - 1;
    while (mask.GetValue(first, row, 0) == 0.0)
        ++first;
    while (mask.GetValue(last, row, 0) == 0.0)
        --last;
    std::vector<cdiElectrode> electrodes;
    for (int z = 0; z < nz; ++z) {
        electrodes.push_back({last, row, z, current});
        electrodes.push_back({first, row, z, -current});
    }
    cdiConductionOptions options;
    options.slicesAlone = true;
    const cdiConductionResult r = cdiSolveConduction(sigmaVolume, mask, electrodes, options);
    EXPECT_TRUE(r.ok) << r.error;
    if (!r.ok)
        return {1.0, 0};
    const double ax = radius, ay = (row - centre) * h, bx = -radius, by = ay;
    double error2 = 0.0, truth2 = 0.0, meanOfDifference = 0.0, count = 0.0;
    std::vector<double> difference, truth;
    for (int z = 0; z < nz; ++z) {
        EXPECT_NEAR(MeanOverMask(r.potential, mask, z), 0.0, 1e-12);
        EXPECT_EQ(r.jz.GetValue(row, row, z), 0.0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                if (r2(x, y) > 0.64 * radius * radius)
                    continue;
                const double px = (x - centre) * h, py = (y - centre) * h;
                const double da = std::hypot(px - ax, py - ay), db = std::hypot(px - bx, py - by);
                const double u = current / (kPi * sigma * t) * std::log(db / da);
                difference.push_back(r.potential.GetValue(x, y, z) - u);
                truth.push_back(u);
                meanOfDifference += difference.back();
                count += 1.0;
            }
    }
    // The constants of the two may differ by the staircase edge's share of the mean.
    meanOfDifference /= count;
    for (std::size_t i = 0; i < difference.size(); ++i) {
        error2 += (difference[i] - meanOfDifference) * (difference[i] - meanOfDifference);
        truth2 += truth[i] * truth[i];
    }
    return {std::sqrt(error2 / truth2), r.iterations};
}

} // namespace

// Measured: 20 voxels across 3.4 %, 40 voxels 1.35 %, 80 voxels 0.81 % (32, 64 and 128: 1.51,
// 0.81 and 0.37 %): about first order, as the staircase edge and the electrodes' voxels on it
// set the error. Larger disks cost too much under the sanitizers.
TEST(cdiConduction, DiskMatchesTwoLineSourcesAndConvergesWithTheGrid)
{
    // Two slices where it is cheap, to see that each slice is solved alone.
    const int sizes[] = {20, 40, 80}, slices[] = {2, 2, 1};
    const double bounds[] = {0.05, 0.02, 0.011};
    double previous = 1.0;
    for (int i = 0; i < 3; ++i) {
        const DiskError e = DiskAgainstLineSources(sizes[i], slices[i]);
        std::printf("disk of %d voxels across: relative RMS error %.3g %%, %d iterations\n",
                    sizes[i], 100.0 * e.relativeRms, e.iterations);
        EXPECT_LT(e.relativeRms, bounds[i]) << sizes[i] << " voxels across";
        EXPECT_LT(e.relativeRms, 0.7 * previous) << sizes[i] << " voxels across";
        previous = e.relativeRms;
    }
}

// A mask of two separate blocks: the one with the electrodes is solved, the other keeps 0
// potential and no current.
TEST(cdiConduction, PartWithoutElectrodesCarriesNothing)
{
    const cdiScalarDataset mask =
        Filled(12, 5, 2, 1e-3, 1e-3, 1e-3, [](int x, int, int) { return x != 6; });
    const cdiScalarDataset sigma =
        Filled(12, 5, 2, 1e-3, 1e-3, 1e-3, [](int, int, int) { return 1.0; });
    const cdiConductionResult r =
        cdiSolveConduction(sigma, mask, {{0, 0, 0, 1e-3}, {5, 4, 1, -1e-3}});
    ASSERT_TRUE(r.ok) << r.error;
    double leftSquares = 0.0;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 12; ++x) {
                if (x < 6) {
                    leftSquares += r.potential.GetValue(x, y, z) * r.potential.GetValue(x, y, z);
                    continue;
                }
                EXPECT_EQ(r.potential.GetValue(x, y, z), 0.0);
                EXPECT_EQ(r.jx.GetValue(x, y, z), 0.0);
                EXPECT_EQ(r.jy.GetValue(x, y, z), 0.0);
                EXPECT_EQ(r.jz.GetValue(x, y, z), 0.0);
            }
    EXPECT_GT(leftSquares, 0.0);
    EXPECT_NEAR(MeanOverMask(r.potential, mask), 0.0, 1e-12);
}

TEST(cdiConduction, BadInputsGiveOneReason)
{
    const cdiScalarDataset box =
        Filled(8, 6, 2, 1e-3, 1e-3, 1e-3, [](int, int, int) { return 1.0; });
    // Two blocks that do not touch, columns 0-2 and 4-7.
    const cdiScalarDataset blocks =
        Filled(8, 6, 2, 1e-3, 1e-3, 1e-3, [](int x, int, int) { return x != 3; });
    const cdiScalarDataset empty =
        Filled(8, 6, 2, 1e-3, 1e-3, 1e-3, [](int, int, int) { return 0.0; });
    const cdiScalarDataset small =
        Filled(8, 5, 2, 1e-3, 1e-3, 1e-3, [](int, int, int) { return 1.0; });
    const cdiScalarDataset flat =
        Filled(8, 6, 2, 1e-3, 0.0, 1e-3, [](int, int, int) { return 1.0; });
    cdiScalarDataset negative = box, nan = box;
    negative.SetValue(3, 3, 1, -0.5);
    nan.SetValue(2, 1, 0, std::nan(""));
    const std::vector<cdiElectrode> pair = {{0, 0, 0, 1e-3}, {7, 5, 1, -1e-3}};
    cdiConductionOptions fewIterations, noTolerance, noThreads, slices;
    fewIterations.maxIterations = 1;
    fewIterations.preconditioner = cdiConductionPreconditioner::Diagonal;
    noTolerance.tolerance = 0.0;
    noThreads.threads = 0;
    slices.slicesAlone = true;
    struct Case {
        const char* name;
        const cdiScalarDataset& sigma;
        const cdiScalarDataset& mask;
        std::vector<cdiElectrode> electrodes;
        cdiConductionOptions options;
        const char* reason;
    };
    const Case cases[] = {
        {"mask of another size", box, small, pair, {}, "the mask's size 8 x 5 x 2 differs"},
        {"empty mask", box, empty, pair, {}, "the mask holds no voxel"},
        {"zero spacing", flat, flat, pair, {}, "voxel spacings"},
        {"no electrode", box, box, {}, {}, "no electrode given"},
        {"electrode outside the grid",
         box,
         box,
         {{0, 0, 0, 1e-3}, {8, 0, 0, -1e-3}},
         {},
         "outside the 8 x 6 x 2 grid"},
        {"electrode outside the mask",
         box,
         blocks,
         {{0, 0, 0, 1e-3}, {3, 0, 0, -1e-3}},
         {},
         "outside the mask"},
        {"currents not summing to 0",
         box,
         box,
         {{0, 0, 0, 1e-3}, {7, 5, 1, -2e-3}},
         {},
         "sum to -0.001 A, not 0"},
        {"no finite current",
         box,
         box,
         {{0, 0, 0, std::nan("")}, {7, 5, 1, 0.0}},
         {},
         "no finite current"},
        {"currents into separate parts",
         box,
         blocks,
         pair,
         {},
         "one connected part of the mask sum to 0.001 A"},
        {"slices alone with electrodes in two slices", box, box, pair, slices,
         "(each slice stands alone)"},
        {"negative conductivity", negative, box, pair, {}, "-0.5 S/m at voxel (3, 3, 1)"},
        {"conductivity not a number", nan, box, pair, {}, "at voxel (2, 1, 0) inside the mask"},
        {"no convergence", box, box, pair, fewIterations, "did not converge"},
        {"no tolerance", box, box, pair, noTolerance, "tolerance 0 must be positive"},
        {"no threads", box, box, pair, noThreads, "thread count 0"},
    };
    for (const Case& c : cases) {
        const cdiConductionResult r = cdiSolveConduction(c.sigma, c.mask, c.electrodes, c.options);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << c.name;
    }
    // The system for other solvers is refused for the same reasons.
    EXPECT_NE(cdiConductionSystemOf(box, blocks, pair).error.find("one connected part"),
              std::string::npos);
}

// The system handed to other solvers is the one solved: symmetric, with the sources as its
// right-hand side, and solving it by hand gives back the potential's differences.
TEST(cdiConduction, SystemForOtherSolversIsSymmetric)
{
    const cdiScalarDataset box =
        Filled(5, 4, 3, 1e-3, 2e-3, 1e-3, [](int, int, int) { return 1.0; });
    const cdiScalarDataset sigma =
        Filled(5, 4, 3, 1e-3, 2e-3, 1e-3, [](int x, int, int) { return 1.0 + x; });
    const cdiConductionSystem s =
        cdiConductionSystemOf(sigma, box, {{0, 1, 1, 1e-3}, {4, 2, 2, -1e-3}});
    ASSERT_TRUE(s.error.empty()) << s.error;
    ASSERT_EQ(s.unknowns, 5 * 4 * 3 - 1);
    ASSERT_EQ(s.rowStart.size(), static_cast<std::size_t>(s.unknowns) + 1);
    auto entry = [&](int row, int column) {
        for (int k = s.rowStart[row]; k < s.rowStart[row + 1]; ++k)
            if (s.column[k] == column)
                return s.value[k];
        return 0.0;
    };
    double rhsSum = 0.0;
    for (int row = 0; row < s.unknowns; ++row) {
        rhsSum += s.rhs[row];
        double offDiagonal = 0.0;
        for (int k = s.rowStart[row]; k < s.rowStart[row + 1]; ++k) {
            EXPECT_EQ(s.value[k], entry(s.column[k], row));
            if (s.column[k] != row)
                offDiagonal += s.value[k];
        }
        // Rows sum to 0 but where the row's voxel touches the pinned one.
        EXPECT_GE(entry(row, row), -offDiagonal * (1.0 - 1e-12));
    }
    EXPECT_NEAR(rhsSum, 0.0, 1e-15);
}

namespace {

struct PoissonCase {
    const char* name;
    cdiPoissonBoundary boundary;
    bool slicesAlone;
    int nx, ny, nz;
    double dx, dy, dz;
};

// Eigenfunctions of the discrete Laplacian on the whole grid: sin(pi (i + 1)/(n + 1)) vanishes
// on the voxels just outside (Dirichlet), cos(pi (i + 1/2)/n) has no flux through the edge
// (Neumann); each axis adds (2 cos(pi/m) - 2)/h^2 to the eigenvalue (m = n + 1 or n). With the
// slices alone each slice has its own amplitude and z adds nothing.
double Mode(const PoissonCase& c, int i, int n)
{
    return c.boundary == cdiPoissonBoundary::Dirichlet ? std::sin(kPi * (i + 1) / (n + 1))
                                                       : std::cos(kPi * (i + 0.5) / n);
}

double Eigenvalue(const PoissonCase& c, int n, double h)
{
    const int m = c.boundary == cdiPoissonBoundary::Dirichlet ? n + 1 : n;
    return (2.0 * std::cos(kPi / m) - 2.0) / (h * h);
}

} // namespace

TEST(cdiConduction, PoissonSolvesEigenfunctionsForBothBoundaries)
{
    const PoissonCase cases[] = {
        {"Dirichlet, 3-D", cdiPoissonBoundary::Dirichlet, false, 12, 9, 6, 1e-3, 2e-3, 1.5e-3},
        {"Neumann, 3-D", cdiPoissonBoundary::Neumann, false, 12, 9, 6, 1e-3, 2e-3, 1.5e-3},
        {"Dirichlet, slices alone", cdiPoissonBoundary::Dirichlet, true, 16, 12, 2, 1e-3, 1e-3,
         5e-3},
        {"Neumann, slices alone", cdiPoissonBoundary::Neumann, true, 16, 12, 2, 1e-3, 1e-3, 5e-3},
    };
    for (const PoissonCase& c : cases) {
        const auto truth = [&](int x, int y, int z) {
            if (c.slicesAlone)
                return (1.0 + z) * Mode(c, x, c.nx) * Mode(c, y, c.ny);
            return Mode(c, x, c.nx) * Mode(c, y, c.ny) * Mode(c, z, c.nz);
        };
        double lambda = Eigenvalue(c, c.nx, c.dx) + Eigenvalue(c, c.ny, c.dy);
        if (!c.slicesAlone)
            lambda += Eigenvalue(c, c.nz, c.dz);
        // A constant added to the right-hand side: Neumann removes it, Dirichlet solves it.
        const double offset = c.boundary == cdiPoissonBoundary::Neumann ? 7.0 : 0.0;
        const cdiScalarDataset rhs =
            Filled(c.nx, c.ny, c.nz, c.dx, c.dy, c.dz,
                   [&](int x, int y, int z) { return lambda * truth(x, y, z) + offset; });
        const cdiScalarDataset mask =
            Filled(c.nx, c.ny, c.nz, c.dx, c.dy, c.dz, [](int, int, int) { return 1.0; });
        cdiConductionOptions options;
        options.slicesAlone = c.slicesAlone;
        const cdiPoissonResult r = cdiSolvePoisson(rhs, mask, c.boundary, options);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
        double worst = 0.0;
        for (int z = 0; z < c.nz; ++z)
            for (int y = 0; y < c.ny; ++y)
                for (int x = 0; x < c.nx; ++x)
                    worst = std::max(worst, std::fabs(r.value.GetValue(x, y, z) - truth(x, y, z)));
        EXPECT_LT(worst, 1e-7) << c.name;
    }
}

// The same on a disk inside the grid with the continuous solution v = 1 - r^2/R^2 of lap v =
// -4/R^2 (Dirichlet at the staircase edge): second-order close inside, 0 outside the mask.
TEST(cdiConduction, PoissonOnADiskApproachesTheContinuousSolution)
{
    const int n = 40;
    const double h = 1e-3, radius = 15.5 * h, centre = (n - 1) / 2.0;
    auto r2 = [&](int x, int y) {
        return ((x - centre) * (x - centre) + (y - centre) * (y - centre)) * h * h;
    };
    const cdiScalarDataset mask = Filled(n, n, 1, h, h, h, [&](int x, int y, int) {
        return r2(x, y) < radius * radius ? 1.0 : 0.0;
    });
    const cdiScalarDataset rhs =
        Filled(n, n, 1, h, h, h, [&](int, int, int) { return -4.0 / (radius * radius); });
    cdiConductionOptions options;
    options.slicesAlone = true;
    const cdiPoissonResult r = cdiSolvePoisson(rhs, mask, cdiPoissonBoundary::Dirichlet, options);
    ASSERT_TRUE(r.ok) << r.error;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            if (mask.GetValue(x, y, 0) == 0.0) {
                EXPECT_EQ(r.value.GetValue(x, y, 0), 0.0);
                continue;
            }
            // The staircase moves the edge by up to a voxel: an error of about 2 h/R.
            EXPECT_NEAR(r.value.GetValue(x, y, 0), 1.0 - r2(x, y) / (radius * radius), 0.12)
                << x << ", " << y;
        }
}

TEST(cdiConduction, PoissonBadInputsGiveOneReason)
{
    const cdiScalarDataset box =
        Filled(6, 6, 1, 1e-3, 1e-3, 1e-3, [](int, int, int) { return 1.0; });
    const cdiScalarDataset other =
        Filled(6, 7, 1, 1e-3, 1e-3, 1e-3, [](int, int, int) { return 1.0; });
    cdiScalarDataset infinite = box;
    infinite.SetValue(1, 2, 0, INFINITY);
    cdiConductionOptions noIterations;
    noIterations.maxIterations = 0;
    struct Case {
        const char* name;
        const cdiScalarDataset& rhs;
        const cdiScalarDataset& mask;
        cdiConductionOptions options;
        const char* reason;
    };
    const Case cases[] = {
        {"mask of another size",
         box,
         other,
         {},
         "differs from the right-hand side volume's 6 x 6 x 1"},
        {"right-hand side not finite", infinite, box, {}, "not finite at voxel (1, 2, 0)"},
        {"no iterations", box, box, noIterations, "iteration limit 0"},
    };
    for (const Case& c : cases)
        for (const cdiPoissonBoundary boundary :
             {cdiPoissonBoundary::Dirichlet, cdiPoissonBoundary::Neumann}) {
            const cdiPoissonResult r = cdiSolvePoisson(c.rhs, c.mask, boundary, c.options);
            EXPECT_FALSE(r.ok) << c.name;
            EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
        }
}

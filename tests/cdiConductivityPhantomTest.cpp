// Tests of the conductivity phantom: its truth, and fields that agree with the current
// that its conductivity carries on the coarse grid.
#include "cdiConductivityPhantom.h"
#include "cdiConductivityPhantoms.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdiConduction.h"
#include "cdiConstants.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

const cdiConductivityPhantom& Phantom(bool inclusions)
{
    return cdiSolvedConductivityPhantom(inclusions);
}

// (1/mu0)(dBz/dy, -dBz/dx) against the coarse grid's own forward solve with the true
// conductivity, where the conductivity is uniform around the voxel, away from the edge and
// from the electrodes (whose point sources the two grids place differently): the fine
// grid's field, the closed form and the inclusions' share must agree with it in size and
// sign. The relative RMS difference of each injection.
std::vector<double> CurlAgainstCurrent(const cdiConductivityPhantom& phantom)
{
    const cdiScalarDataset& mask = phantom.Mask();
    const cdiScalarDataset& truth = phantom.Truth();
    const int nx = mask.GetNx(), ny = mask.GetNy();
    const int reach = 2;
    const double electrodeClearance = 8.0; // voxels
    std::vector<double> differences;
    for (const cdiHarmonicBzInjection& injection : phantom.Injections()) {
        cdiConductionOptions solve;
        solve.slicesAlone = true;
        const cdiConductionResult current =
            cdiSolveConduction(truth, mask, injection.electrodes, solve);
        EXPECT_TRUE(current.ok) << current.error;
        if (!current.ok)
            return {};
        const cdiScalarDataset& bz = injection.fieldBz;
        const double dx = bz.Getdelx(), dy = bz.Getdely();
        double difference = 0.0, norm = 0.0;
        for (int y = reach; y < ny - reach; ++y)
            for (int x = reach; x < nx - reach; ++x) {
                bool clear = true;
                for (const cdiElectrode& e : injection.electrodes)
                    clear = clear && std::hypot(x - e.x, y - e.y) > electrodeClearance;
                for (int v = -reach; v <= reach && clear; ++v)
                    for (int u = -reach; u <= reach && clear; ++u)
                        clear = mask.GetValue(x + u, y + v, 0) != 0.0 &&
                                truth.GetValue(x + u, y + v, 0) == truth.GetValue(x, y, 0);
                if (!clear)
                    continue;
                const double jx = (bz.GetValue(x, y + 1, 0) - bz.GetValue(x, y - 1, 0)) /
                                  (2 * dy * cdiConstants::Mu0);
                const double jy = -(bz.GetValue(x + 1, y, 0) - bz.GetValue(x - 1, y, 0)) /
                                  (2 * dx * cdiConstants::Mu0);
                const double ex = current.jx.GetValue(x, y, 0);
                const double ey = current.jy.GetValue(x, y, 0);
                difference += (jx - ex) * (jx - ex) + (jy - ey) * (jy - ey);
                norm += ex * ex + ey * ey;
            }
        EXPECT_GT(norm, 0.0);
        differences.push_back(norm > 0.0 ? std::sqrt(difference / norm) : 1.0);
    }
    return differences;
}

} // namespace

TEST(cdiConductivityPhantom, TruthHoldsTheInclusionsInADiskWithElectrodesOnItsEdge)
{
    const cdiConductivityPhantom::Options options;
    const cdiConductivityPhantom& phantom = Phantom(true);
    const cdiScalarDataset& mask = phantom.Mask();
    const cdiScalarDataset& truth = phantom.Truth();
    const double radius = cdiConductivityPhantom::Radius * options.nx; // voxels
    const double centre = 0.5 * (options.nx - 1);

    double inside = 0.0;
    for (std::size_t i = 0; i < mask.Size(); ++i) {
        inside += mask.Data()[i];
        if (mask.Data()[i] == 0.0) {
            EXPECT_EQ(truth.Data()[i], 0.0);
        }
    }
    EXPECT_NEAR(inside / options.nz, Pi * radius * radius, 0.02 * Pi * radius * radius);
    for (const cdiConductivityPhantom::Inclusion& inclusion :
         cdiConductivityPhantom::Inclusions()) {
        const int x = static_cast<int>(std::lround(centre + inclusion.x * radius));
        const int y = static_cast<int>(std::lround(centre + inclusion.y * radius));
        for (int z = 0; z < options.nz; ++z)
            EXPECT_DOUBLE_EQ(truth.GetValue(x, y, z), inclusion.conductivity);
    }
    const cdiScalarDataset region = phantom.ReferenceRegion();
    for (std::size_t i = 0; i < region.Size(); ++i)
        if (region.Data()[i] != 0.0) {
            EXPECT_DOUBLE_EQ(truth.Data()[i], cdiConductivityPhantom::Background);
        }

    // Each slice's electrodes sit on the edge, their currents the slice's share.
    const double share =
        options.current * options.sliceThickness / cdiConductivityPhantom::ElectrodeLength;
    ASSERT_EQ(phantom.Injections().size(), 2u);
    for (const cdiHarmonicBzInjection& injection : phantom.Injections()) {
        ASSERT_EQ(injection.electrodes.size(), 2u * options.nz);
        for (std::size_t e = 0; e < injection.electrodes.size(); ++e) {
            const cdiElectrode& el = injection.electrodes[e];
            EXPECT_EQ(mask.GetValue(el.x, el.y, el.z), 1.0);
            EXPECT_NEAR(std::hypot(el.x - centre, el.y - centre), radius, 1.0);
            EXPECT_DOUBLE_EQ(el.current, e % 2 == 0 ? share : -share);
        }
    }
}

TEST(cdiConductivityPhantom, CurlOfBzIsTheCurrentOfTheUniformDisk)
{
    const std::vector<double> differences = CurlAgainstCurrent(Phantom(false));
    ASSERT_EQ(differences.size(), 2u);
    for (double d : differences)
        EXPECT_LT(d, 0.03);
}

TEST(cdiConductivityPhantom, CurlOfBzIsTheCurrentAroundTheInclusions)
{
    const std::vector<double> differences = CurlAgainstCurrent(Phantom(true));
    ASSERT_EQ(differences.size(), 2u);
    for (double d : differences)
        EXPECT_LT(d, 0.03);
}

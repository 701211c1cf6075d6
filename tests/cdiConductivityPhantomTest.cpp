// Tests of the conductivity phantom: its truth, and fields that agree with the current
// that its conductivity carries on the coarse grid.
#include "cdiConductivityPhantom.h"
#include "cdiConductivityPhantoms.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdiConduction.h"
#include "cdiConstants.h"
#include "cdiFFT.h"
#include "cdiPFileReader.h"
#include "cdiPhantom.h"
#include "cdiTestUtil.h"
#include "cdiVTKReader.h"
#include "cdiVariables.h"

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

namespace {

cdiScalarDataset ReadVolume(const std::string& path, const cdiScalarDataset& like)
{
    cdiScalarDataset volume(like.GetNx(), like.GetNy(), like.GetNz());
    cdiVTKReader reader;
    reader.SetSize(like.GetNx(), like.GetNy(), like.GetNz());
    reader.SetFilename(path.c_str());
    EXPECT_EQ(reader.ReadRawBinary(volume), static_cast<long long>(volume.Size())) << path;
    return volume;
}

} // namespace

TEST(cdiConductivityPhantom, WrittenFilesHoldBothInjectionsFieldsAndKeys)
{
    // Each raw file, read and transformed as a run reads it, holds its injection's Bz in
    // the phase of cycle 2 minus cycle 1 (2 pi gamma Tc Bz, up to the 16-bit values'
    // rounding); the keys name the second injection; the truth files are the phantom's.
    const cdiConductivityPhantom& phantom = Phantom(true);
    TempDir folder(true);
    std::string error;
    ASSERT_TRUE(phantom.Write(".", 0.0, 1, error)) << error;

    cdiVariables keys;
    ASSERT_TRUE(keys.Read(cdiPhantom::ParameterFile));
    EXPECT_TRUE(keys.unknownKeys.empty());
    EXPECT_TRUE(keys.bz_only);
    EXPECT_STREQ(keys.Bz1_filename, cdiConductivityPhantom::RawFiles[0]);
    EXPECT_STREQ(keys.injection2_filename, cdiConductivityPhantom::RawFiles[1]);
    EXPECT_GT(keys.injection2_current, 0.0);
    EXPECT_DOUBLE_EQ(keys.injection2_current, keys.injected_current);
    const cdiElectrode& top = phantom.Injections()[1].electrodes[0];
    std::istringstream topMm(keys.injection2_electrode_a);
    double mm[3] = {-1.0, -1.0, -1.0};
    topMm >> mm[0] >> mm[1] >> mm[2];
    EXPECT_NEAR(mm[0], top.x * phantom.Mask().Getdelx() * 1000.0, 1e-9);
    EXPECT_NEAR(mm[1], top.y * phantom.Mask().Getdely() * 1000.0, 1e-9);
    EXPECT_EQ(mm[2], 0.0);

    const cdiScalarDataset& mask = phantom.Mask();
    const int nx = mask.GetNx(), ny = mask.GetNy(), nz = mask.GetNz();
    const cdiScalarDataset truth = ReadVolume(cdiConductivityPhantom::TruthFile, mask);
    for (std::size_t i = 0; i < truth.Size(); ++i)
        ASSERT_EQ(truth.Data()[i], phantom.Truth().Data()[i]);

    const double k = keys.gamma * cdiConstants::TwoPi * keys.Tc;
    for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE(cdiConductivityPhantom::RawFiles[j]);
        const cdiScalarDataset bz = ReadVolume(cdiConductivityPhantom::FieldTruthFiles[j], mask);
        cdiPFileReader reader;
        ASSERT_TRUE(reader.SetSize(nx, ny, nz));
        reader.SetPFilename(cdiConductivityPhantom::RawFiles[j]);
        reader.SetCDIType(keys.cdi_type);
        reader.SetRFChopping(keys.rf_chopping);
        reader.SetHeaderSize(keys.raw_header_size);
        cdiScalarDataset re1(nx, ny, nz), im1(nx, ny, nz), re2(nx, ny, nz), im2(nx, ny, nz);
        ASSERT_EQ(reader.ReadData(re1, im1, re2, im2), 4 * nx * ny * nz);
        cdiFFT fft;
        fft.SetSize(nx, ny, nz);
        ASSERT_TRUE(fft.fft2d(re1, im1, 'f'));
        ASSERT_TRUE(fft.fft2d(re2, im2, 'f'));
        double largest = 0.0;
        for (std::size_t i = 0; i < mask.Size(); ++i) {
            if (mask.Data()[i] == 0.0)
                continue;
            ASSERT_EQ(bz.Data()[i], phantom.Injections()[j].fieldBz.Data()[i]);
            const std::complex<double> s1(re1.Data()[i], im1.Data()[i]);
            const std::complex<double> s2(re2.Data()[i], im2.Data()[i]);
            const std::complex<double> expected = std::polar(1.0, k * bz.Data()[i]);
            largest =
                std::max(largest, std::abs(s2 * std::conj(s1) / std::abs(s2 * s1) - expected));
        }
        EXPECT_LT(largest, 5e-3); // 16-bit k-space: about 1e-3 at the edge
    }
}

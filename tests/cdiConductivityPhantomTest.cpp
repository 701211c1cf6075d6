// Tests of the conductivity phantom: its truth, and fields that agree with the current
// that its conductivity carries on the coarse grid.
#include "cdiConductivityPhantom.h"
#include "cdiConductivityPhantoms.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdiConduction.h"
#include "cdiConstants.h"
#include "cdiFFT.h"
#include "cdiPFileReader.h"
#include "cdiPhantom.h"
#include "cdiProcessor.h"
#include "cdiTestUtil.h"
#include "cdiVTKReader.h"
#include "cdiVariables.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// Returns the reference that cdiSolvedConductivityPhantom gives, so each test reads that phantom
// rather than a copy; the flag picks the phantom with inclusions or the uniform disk, as the curl
// tests below use it.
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
    // The half-width of the square window checked around each voxel: the loops keep x and y at
    // least this far from the grid's edge, so both the 5 x 5 window and the central differences
    // one voxel away stay inside the grid.
    const int reach = 2;
    // Measured in voxels in x and y only: each electrode's z is ignored by the hypot below.
    const double electrodeClearance = 8.0; // voxels
    std::vector<double> differences;
    for (const cdiHarmonicBzInjection& injection : phantom.Injections()) {
        // The reference current comes from the coarse grid itself, solved slice by slice with the
        // true conductivity and this injection's own electrodes.
        cdiConductionOptions solve;
        solve.slicesAlone = true;
        const cdiConductionResult current =
            cdiSolveConduction(truth, mask, injection.electrodes, solve);
        EXPECT_TRUE(current.ok) << current.error;
        // An empty result makes the callers' check for two differences fail, after the solver's
        // error has been reported.
        if (!current.ok)
            return {};
        const cdiScalarDataset& bz = injection.fieldBz;
        const double dx = bz.Getdelx(), dy = bz.Getdely();
        double difference = 0.0, norm = 0.0;
        // Only slice z = 0 is compared, both for the field and for the solved current.
        for (int y = reach; y < ny - reach; ++y)
            for (int x = reach; x < nx - reach; ++x) {
                bool clear = true;
                for (const cdiElectrode& e : injection.electrodes)
                    clear = clear && std::hypot(x - e.x, y - e.y) > electrodeClearance;
                // The window loops stop as soon as one voxel fails, so a voxel counts only if all
                // 25 voxels around it are inside the mask and have exactly its conductivity.
                for (int v = -reach; v <= reach && clear; ++v)
                    for (int u = -reach; u <= reach && clear; ++u)
                        clear = mask.GetValue(x + u, y + v, 0) != 0.0 &&
                                truth.GetValue(x + u, y + v, 0) == truth.GetValue(x, y, 0);
                if (!clear)
                    continue;
                // Jx = (1/mu0) dBz/dy by a central difference over two voxels: for example, Bz
                // that rises by 2 mu0 nT between y - 1 and y + 1 with dy of 1 mm gives Jx = 1e-6
                // A/m^2.
                const double jx = (bz.GetValue(x, y + 1, 0) - bz.GetValue(x, y - 1, 0)) /
                                  (2 * dy * cdiConstants::Mu0);
                // Jy = -(1/mu0) dBz/dx, the other component of the curl, with the minus sign from
                // the curl's orientation.
                const double jy = -(bz.GetValue(x + 1, y, 0) - bz.GetValue(x - 1, y, 0)) /
                                  (2 * dx * cdiConstants::Mu0);
                const double ex = current.jx.GetValue(x, y, 0);
                const double ey = current.jy.GetValue(x, y, 0);
                // The squared differences and the squared reference are summed over all clear
                // voxels, so the ratio taken below is a relative RMS over the whole slice, not an
                // average of per-voxel ratios.
                difference += (jx - ex) * (jx - ex) + (jy - ey) * (jy - ey);
                norm += ex * ex + ey * ey;
            }
        EXPECT_GT(norm, 0.0);
        // With no clear voxel, or no current through them, the difference counts as 1.0, which
        // fails the callers' bound of 0.03.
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
    // The phantom's radius is a fraction of the grid's width, turned into voxels; the centre lies
    // between voxels when nx is even, for example 31.5 for 64.
    const double radius = cdiConductivityPhantom::Radius * options.nx; // voxels
    const double centre = 0.5 * (options.nx - 1);

    double inside = 0.0;
    for (std::size_t i = 0; i < mask.Size(); ++i) {
        inside += mask.Data()[i];
        // Outside the mask the truth must be exactly 0, not just small.
        if (mask.Data()[i] == 0.0) {
            EXPECT_EQ(truth.Data()[i], 0.0);
        }
    }
    // The masked voxels per slice must match the disk's area pi r^2 within 2 %, which leaves room
    // for the staircase edge.
    EXPECT_NEAR(inside / options.nz, Pi * radius * radius, 0.02 * Pi * radius * radius);
    for (const cdiConductivityPhantom::Inclusion& inclusion :
         cdiConductivityPhantom::Inclusions()) {
        // Each inclusion's centre is given in units of the radius from the disk's centre and
        // rounded to the nearest voxel; every slice must hold the inclusion's conductivity there.
        const int x = static_cast<int>(std::lround(centre + inclusion.x * radius));
        const int y = static_cast<int>(std::lround(centre + inclusion.y * radius));
        for (int z = 0; z < options.nz; ++z)
            EXPECT_DOUBLE_EQ(truth.GetValue(x, y, z), inclusion.conductivity);
    }
    // The reference region must lie wholly in background conductivity, since the run's relative
    // map is scaled by it below.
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
        // One source and one sink per slice, so twice the slice count.
        ASSERT_EQ(injection.electrodes.size(), 2u * options.nz);
        for (std::size_t e = 0; e < injection.electrodes.size(); ++e) {
            const cdiElectrode& el = injection.electrodes[e];
            EXPECT_EQ(mask.GetValue(el.x, el.y, el.z), 1.0);
            // Electrodes are voxels of the staircase edge, so they lie within one voxel of the
            // circle.
            EXPECT_NEAR(std::hypot(el.x - centre, el.y - centre), radius, 1.0);
            // Even positions feed the slice's share and odd positions drain it, so each slice's
            // pair sums to 0.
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

// The volume gets the given size and the dataset's default spacing; a short read is only reported
// by EXPECT, so the test goes on with whatever values were read.
cdiScalarDataset ReadVolume(const std::string& path, int nx, int ny, int nz)
{
    cdiScalarDataset volume(nx, ny, nz);
    cdiVTKReader reader;
    reader.SetSize(nx, ny, nz);
    reader.SetFilename(path.c_str());
    EXPECT_EQ(reader.ReadRawBinary(volume), static_cast<long long>(volume.Size())) << path;
    return volume;
}

// The index on the files' grid of the model's voxel (x, y, z).
std::size_t FileIndex(const cdiScalarDataset& file, int x, int y, int z)
{
    // The files' grid is the model's grid widened by FileMargin in x and y, and the model sits
    // after that margin: model voxel (0, 0, z) is file voxel (FileMargin, FileMargin, z), while z
    // is not shifted.
    return file.Index(x + cdiConductivityPhantom::FileMargin,
                      y + cdiConductivityPhantom::FileMargin, z);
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
    // Every key the phantom writes must be one the reader knows.
    EXPECT_TRUE(keys.unknownKeys.empty());
    EXPECT_TRUE(keys.bz_only);
    EXPECT_STREQ(keys.Bz1_filename, cdiConductivityPhantom::RawFiles[0]);
    EXPECT_STREQ(keys.injection2_filename, cdiConductivityPhantom::RawFiles[1]);
    EXPECT_GT(keys.injection2_current, 0.0);
    EXPECT_DOUBLE_EQ(keys.injection2_current, keys.injected_current);
    // The first electrode of the second injection must appear in the keys in millimetres on the
    // files' grid, so it is shifted by the margin and scaled by the spacing times 1000.
    const cdiElectrode& top = phantom.Injections()[1].electrodes[0];
    std::istringstream topMm(keys.injection2_electrode_a);
    double mm[3] = {-1.0, -1.0, -1.0};
    topMm >> mm[0] >> mm[1] >> mm[2];
    const int margin = cdiConductivityPhantom::FileMargin;
    EXPECT_NEAR(mm[0], (top.x + margin) * phantom.Mask().Getdelx() * 1000.0, 1e-9);
    EXPECT_NEAR(mm[1], (top.y + margin) * phantom.Mask().Getdely() * 1000.0, 1e-9);
    EXPECT_EQ(mm[2], 0.0);

    const cdiScalarDataset& mask = phantom.Mask();
    const int nx = keys.B_Nx, ny = keys.B_Ny, nz = keys.B_Nz;
    // The margin is added once per axis, matching the shift in FileIndex, so the model ends at the
    // files' far edge.
    ASSERT_EQ(nx, mask.GetNx() + margin);
    ASSERT_EQ(ny, mask.GetNy() + margin);
    const cdiScalarDataset truth = ReadVolume(cdiConductivityPhantom::TruthFile, nx, ny, nz);
    for (int y = 0; y < mask.GetNy(); ++y)
        for (int x = 0; x < mask.GetNx(); ++x)
            ASSERT_EQ(truth.Data()[FileIndex(truth, x, y, 0)], phantom.Truth().GetValue(x, y, 0));

    // k turns Bz into phase: the phase of cycle 2 minus cycle 1 is k Bz.
    const double k = keys.gamma * cdiConstants::TwoPi * keys.Tc;
    for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE(cdiConductivityPhantom::RawFiles[j]);
        const cdiScalarDataset bz =
            ReadVolume(cdiConductivityPhantom::FieldTruthFiles[j], nx, ny, nz);
        cdiPFileReader reader;
        ASSERT_TRUE(reader.SetSize(nx, ny, nz));
        reader.SetPFilename(cdiConductivityPhantom::RawFiles[j]);
        reader.SetCDIType(keys.cdi_type);
        reader.SetRFChopping(keys.rf_chopping);
        reader.SetHeaderSize(keys.raw_header_size);
        cdiScalarDataset re1(nx, ny, nz), im1(nx, ny, nz), re2(nx, ny, nz), im2(nx, ny, nz);
        // Four volumes are read, the real and imaginary parts of each cycle, hence four times the
        // voxel count.
        ASSERT_EQ(reader.ReadData(re1, im1, re2, im2), 4 * nx * ny * nz);
        cdiFFT fft;
        fft.SetSize(nx, ny, nz);
        // The forward 2-D transform turns each cycle's k-space into an image, whose phase is then
        // compared voxel by voxel.
        ASSERT_TRUE(fft.fft2d(re1, im1, 'f'));
        ASSERT_TRUE(fft.fft2d(re2, im2, 'f'));
        double largest = 0.0;
        for (std::size_t m = 0; m < mask.Size(); ++m) {
            if (mask.Data()[m] == 0.0)
                continue;
            const int x = static_cast<int>(m % mask.GetNx());
            const int y = static_cast<int>(m / mask.GetNx());
            const std::size_t i = FileIndex(bz, x, y, 0);
            ASSERT_EQ(bz.Data()[i], phantom.Injections()[j].fieldBz.Data()[m]);
            const std::complex<double> s1(re1.Data()[i], im1.Data()[i]);
            const std::complex<double> s2(re2.Data()[i], im2.Data()[i]);
            const std::complex<double> expected = std::polar(1.0, k * bz.Data()[i]);
            // s2 conj(s1) carries the phase difference, and dividing by |s2 s1| leaves a unit
            // phasor, so the magnitudes of the images drop out and only the distance from the
            // expected unit phasor counts.
            largest =
                std::max(largest, std::abs(s2 * std::conj(s1) / std::abs(s2 * s1) - expected));
        }
        EXPECT_LT(largest, 5e-3); // 16-bit k-space: about 1e-3 at the edge
    }
}

TEST(cdiConductivityPhantom, FirstInjectionRunsAsABzOnlyRunThatGivesItsField)
{
    // The object clear of the masks' noise box, the Bz-only run reads the first injection:
    // its field map is the phantom's Bz (up to whole periods, and the noise of 0.01).
    const cdiConductivityPhantom& phantom = Phantom(true);
    TempDir folder(true);
    std::string error;
    ASSERT_TRUE(phantom.Write(".", 0.01, 1, error)) << error;
    cdiProcessor processor;
    std::ostringstream log;
    // The log is kept so that a failed run shows its own messages.
    ASSERT_TRUE(processor.Run(cdiPhantom::ParameterFile, log)) << log.str();
    const cdiScalarDataset& mask = phantom.Mask();
    const int margin = cdiConductivityPhantom::FileMargin;
    const int nx = mask.GetNx() + margin, ny = mask.GetNy() + margin;
    const cdiScalarDataset field = ReadVolume("fieldBz.dat", nx, ny, mask.GetNz());
    const cdiScalarDataset& bz = phantom.Injections()[0].fieldBz;
    // The comparison uses only the voxels that Interior keeps of the mask.
    const cdiScalarDataset inner = cdiHarmonicBzSteps::Interior(mask, 3);
    double meanField = 0.0, meanBz = 0.0, count = 0.0;
    for (std::size_t m = 0; m < inner.Size(); ++m)
        if (inner.Data()[m] != 0.0) {
            const int x = static_cast<int>(m % mask.GetNx());
            const int y = static_cast<int>(m / mask.GetNx());
            meanField += field.Data()[FileIndex(field, x, y, 0)];
            meanBz += bz.Data()[m];
            ++count;
        }
    // Both maps are compared about their own means over those voxels, so a constant offset between
    // the run's field map and the phantom's Bz does not count as error.
    meanField /= count;
    meanBz /= count;
    double difference = 0.0, norm = 0.0;
    for (std::size_t m = 0; m < inner.Size(); ++m)
        if (inner.Data()[m] != 0.0) {
            const int x = static_cast<int>(m % mask.GetNx());
            const int y = static_cast<int>(m / mask.GetNx());
            const double d =
                (field.Data()[FileIndex(field, x, y, 0)] - meanField) - (bz.Data()[m] - meanBz);
            difference += d * d;
            norm += (bz.Data()[m] - meanBz) * (bz.Data()[m] - meanBz);
        }
    // The relative RMS of the centred difference must stay below 2 %.
    EXPECT_LT(std::sqrt(difference / norm), 0.02);
}

TEST(cdiConductivityPhantom, RawFilesOfBothInjectionsGiveTheConductivity)
{
    // From raw data to conductivity in one run: the parameter file names both injections,
    // the run reads both datasets and writes conductivity.dat, relative (no reference
    // given) and its iterations in the log. Scaled by the reference disk's known value,
    // at the files' noise of 0.01 (SNR 100) the error stays below 10 %, as with the
    // phantom's own Bz.
    const cdiConductivityPhantom& phantom = Phantom(true);
    TempDir folder(true);
    std::string error;
    ASSERT_TRUE(phantom.Write(".", 0.01, 1, error)) << error;
    cdiProcessor processor;
    std::ostringstream log;
    ASSERT_TRUE(processor.Run(cdiPhantom::ParameterFile, log)) << log.str();
    // The log must state the run's stopping rule.
    EXPECT_NE(log.str().find("the iteration stops when the relative change of the conductivity "
                             "falls below"),
              std::string::npos);
    const cdiConductivitySummary& summary = processor.GetConductivity();
    EXPECT_TRUE(summary.formed);
    EXPECT_TRUE(summary.converged);
    EXPECT_GT(summary.iterations, 0);
    // The last change must have fallen below the tolerance, consistent with the converged flag.
    EXPECT_LT(summary.finalChange, summary.tolerance);
    // Without a given reference the map is relative, so its unit is "1".
    EXPECT_EQ(summary.unit, "1");
    const cdiScalarDataset& mask = phantom.Mask();
    const int margin = cdiConductivityPhantom::FileMargin;
    const cdiScalarDataset map =
        ReadVolume("conductivity.dat", mask.GetNx() + margin, mask.GetNy() + margin, mask.GetNz());
    const cdiScalarDataset region = phantom.ReferenceRegion();
    double inRegion = 0.0, count = 0.0;
    for (int z = 0; z < mask.GetNz(); ++z)
        for (int y = 0; y < mask.GetNy(); ++y)
            for (int x = 0; x < mask.GetNx(); ++x)
                if (region.GetValue(x, y, z) != 0.0) {
                    inRegion += map.Data()[FileIndex(map, x, y, z)];
                    ++count;
                }
    // A positive sum is needed because it divides the scale below.
    ASSERT_GT(inRegion, 0.0);
    // The scale maps the run's mean over the reference region onto the known background: for
    // example, a region mean of 2 with a background of 0.2 gives a scale of 0.1.
    const double scale = cdiConductivityPhantom::Background * count / inRegion;
    // The scaled map takes the mask's grid, so it can be compared with the phantom's truth voxel
    // by voxel.
    cdiScalarDataset conductivity(mask);
    for (int z = 0; z < mask.GetNz(); ++z)
        for (int y = 0; y < mask.GetNy(); ++y)
            for (int x = 0; x < mask.GetNx(); ++x)
                conductivity.SetValue(x, y, z, scale * map.Data()[FileIndex(map, x, y, z)]);
    // After scaling, the relative error against the phantom's truth must stay below 10 %.
    EXPECT_LT(phantom.RelativeError(conductivity), 0.10);
}

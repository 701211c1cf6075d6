// Tests of the tilted cylinder of uniform current: its field is that of its current, and a
// run recovers Jx, Jy, Jz and a divergence of 0 within the noise its maps predict.
#include "cdiTiltedCylinder.h"

#include <cmath>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cdiConstants.h"
#include "cdiPhantom.h"
#include "cdiProcessor.h"
#include "cdiTestUtil.h"
#include "cdiVTKReader.h"

namespace {

cdiScalarDataset ReadVolume(const std::string& path, int nx, int ny, int nz)
{
    // Reads nx * ny * nz raw binary values into a new dataset of that size; the count is formed in
    // long long, and any other count returned by ReadRawBinary (262144 for 128 x 128 x 16) fails
    // the test but still returns the volume.
    cdiScalarDataset volume(nx, ny, nz);
    cdiVTKReader reader;
    reader.SetSize(nx, ny, nz);
    reader.SetFilename(path.c_str());
    EXPECT_EQ(reader.ReadRawBinary(volume), static_cast<long long>(nx) * ny * nz) << path;
    return volume;
}

// sqrt(mean of the squares) over the voxels where region is 1.
double RmsInside(const cdiScalarDataset& values, const cdiScalarDataset& region)
{
    // Only voxels whose region value is exactly 1.0 count.
    double sum = 0.0;
    long long count = 0;
    for (std::size_t i = 0; i < region.Size(); ++i)
        if (region.Data()[i] == 1.0) {
            sum += values.Data()[i] * values.Data()[i];
            ++count;
        }
    // An empty region gives 0 rather than a division by zero.
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}

} // namespace

TEST(cdiTiltedCylinder, FieldIsThatOfTheUniformCurrent)
{
    // curl B = mu0 J by central differences of the closed form, and J along the tilted axis.
    for (double tilt : {0.0, 30.0, 60.0}) {
        SCOPED_TRACE(tilt);
        const cdiTiltedCylinder cylinder(128, 128, 16, 0.1, tilt);
        // An empty Problem() means the cylinder was accepted; the field and truth below are only
        // meaningful then.
        ASSERT_EQ(cylinder.Problem(), "");
        const double h = cylinder.Spacing();
        const int x = 80, y = 64, z = 8;
        // For each axis a the field is sampled one voxel below and above (x, y, z), giving six
        // samples.
        double b[3][2][3]; // [axis][minus, plus][component]
        const int step[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int a = 0; a < 3; ++a) {
            cylinder.Field(x - step[a][0], y - step[a][1], z - step[a][2], b[a][0]);
            cylinder.Field(x + step[a][0], y + step[a][1], z + step[a][2], b[a][1]);
        }
        // d(component, axis) is the central difference (B plus - B minus) / (2 h); curl x is then
        // dBz/dy - dBy/dz, and likewise for y and z.
        const auto d = [&](int component, int axis) {
            return (b[axis][1][component] - b[axis][0][component]) / (2.0 * h);
        };
        const double curl[3] = {d(2, 1) - d(1, 2), d(0, 2) - d(2, 0), d(1, 0) - d(0, 1)};
        cdiScalarDataset truth[3] = {cylinder.Truth(0), cylinder.Truth(1), cylinder.Truth(2)};
        ASSERT_TRUE(cylinder.Inside(x, y, z));
        // The tolerance is 1e-9 of |Jz| plus 1e-6, so components that are 0 in the truth (Jx and
        // Jy at a tilt of 0) are held to the small absolute bound.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(curl[c] / cdiConstants::Mu0, truth[c].GetValue(x, y, z),
                        1e-9 * std::fabs(truth[2].GetValue(x, y, z)) + 1e-6);
        const double degrees = 3.14159265358979323846 / 180.0;
        const double size = std::hypot(truth[0].GetValue(x, y, z), truth[1].GetValue(x, y, z),
                                       truth[2].GetValue(x, y, z));
        // The unit current's z component equals the cosine of the tilt: at 60 degrees Jz is half
        // the magnitude.
        EXPECT_NEAR(truth[2].GetValue(x, y, z) / size, std::cos(tilt * degrees), 1e-12);
    }
}

TEST(cdiTiltedCylinder, TooMuchTiltForTheVolumeIsRefused)
{
    // The first cylinder is refused for leaving a 64 x 64 x 32 volume at 60 degrees, the second
    // for a tilt of 95 degrees.
    EXPECT_NE(cdiTiltedCylinder(64, 64, 32, 0.1, 60.0).Problem().find("leaves the volume"),
              std::string::npos);
    EXPECT_NE(cdiTiltedCylinder(128, 128, 16, 0.1, 95.0).Problem().find("less than 90"),
              std::string::npos);
}

TEST(cdiTiltedCylinder, RunRecoversTheWholeCurrentWithinItsNoise)
{
    const int nx = 128, ny = 128, nz = 16;
    for (double tilt : {30.0, 60.0}) {
        SCOPED_TRACE(testing::Message() << "tilt " << tilt);
        TempDir folder(true);
        cdiPhantom::Options options;
        options.nx = nx;
        options.ny = ny;
        options.nz = nz;
        options.noise = 0.01;
        options.tiltDegrees = tilt;
        std::string error;
        // The phantom is written to "." and every output below is read by a bare name, so the run
        // and the checks share the current directory.
        ASSERT_TRUE(cdiPhantom(options).Write(".", error)) << error;
        cdiProcessor processor;
        // Noise maps make the run write the sigma files read below.
        processor.SetNoiseMaps(true);
        processor.SetNoiseReport(nullptr);
        std::ostringstream log;
        ASSERT_TRUE(processor.Run(cdiPhantom::ParameterFile, log)) << log.str();

        // The evaluation region is built from the three field masks written by the run.
        const cdiScalarDataset region = cdiPhantom::EvaluationRegion3d(
            ReadVolume("bmaskBx.dat", nx, ny, nz), ReadVolume("bmaskBy.dat", nx, ny, nz),
            ReadVolume("bmaskBz.dat", nx, ny, nz));
        const char* names[3] = {"Jx", "Jy", "Jz"};
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(names[c]);
            // difference is result minus truth; discretisation is the baseline minus truth, the
            // error present without noise.
            cdiScalarDataset difference = ReadVolume(std::string(names[c]) + ".dat", nx, ny, nz);
            difference -= ReadVolume(cdiPhantom::TruthFiles[c], nx, ny, nz);
            cdiScalarDataset discretisation = ReadVolume(cdiPhantom::BaselineFiles[c], nx, ny, nz);
            discretisation -= ReadVolume(cdiPhantom::TruthFiles[c], nx, ny, nz);
            const cdiScalarDataset sigma =
                ReadVolume("sigma" + std::string(names[c]) + ".dat", nx, ny, nz);
            const double predicted = RmsInside(sigma, region);
            ASSERT_GT(predicted, 0.0);
            // The allowed error is 1.5 times the predicted noise plus the discretisation error,
            // e.g. a predicted 2 and a discretisation of 1 allow an RMS of 4.
            EXPECT_LE(RmsInside(difference, region),
                      1.5 * predicted + RmsInside(discretisation, region));
            // Not far below either: the noise maps would then overstate the noise.
            EXPECT_GE(RmsInside(difference, region), 0.8 * predicted);
        }
        // A real current has no divergence: what is left is noise of the predicted size.
        const cdiScalarDataset divergence = ReadVolume("divJ.dat", nx, ny, nz);
        const cdiScalarDataset sigmaDivergence = ReadVolume("sigmadivJ.dat", nx, ny, nz);
        // Voxels whose predicted divergence noise is exactly 0 are left out, so the comparison
        // covers only voxels with a prediction.
        cdiScalarDataset inside(region);
        for (std::size_t i = 0; i < inside.Size(); ++i)
            if (sigmaDivergence.Data()[i] == 0.0)
                inside.Data()[i] = 0.0;
        const double predicted = RmsInside(sigmaDivergence, inside);
        ASSERT_GT(predicted, 0.0);
        EXPECT_LE(RmsInside(divergence, inside), 1.1 * predicted);
    }
}

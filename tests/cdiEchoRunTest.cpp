// Runs of datasets of many echoes: a multi-echo ISMRMRD phantom through the command line,
// its combined field and standard deviation, and the echoes a run refuses.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cdiIsmrmrdFile.h"
#include "cdiPhantom.h"
#include "cdiTestUtil.h"
#include "cdiVTKReader.h"

namespace fs = std::filesystem;

namespace {

// A 64 x 64 phantom of one slice.
constexpr int N = 64, Nz = 1;

// Phantom options for an ISMRMRD dataset with the given echo count and noise 0.01.
cdiPhantom::Options EchoPhantom(int echoes)
{
    cdiPhantom::Options options;
    options.nx = N;
    options.ny = N;
    options.nz = Nz;
    options.noise = 0.01;
    options.format = cdiPhantom::Options::Format::Ismrmrd;
    options.echoes.count = echoes;
    return options;
}

// Reads a raw binary volume of the phantom's sizes. The reader must return the voxel count, N x N
// x Nz, or the check fails for that path.
cdiScalarDataset ReadVolume(const std::string& path)
{
    cdiScalarDataset volume(N, N, Nz);
    cdiVTKReader reader;
    reader.SetSize(N, N, Nz);
    reader.SetFilename(path.c_str());
    EXPECT_EQ(reader.ReadRawBinary(volume), static_cast<long long>(N) * N * Nz) << path;
    return volume;
}

// CDI_EXE names the program to run; the arguments follow it after a space.
std::string Cdi(const std::string& arguments)
{
    return std::string(CDI_EXE) + " " + arguments;
}

} // namespace

TEST(cdiEchoRun, ThreeEchoesGiveTheFieldWithItsStandardDeviation)
{
    const TempDir folder;
    const cdiPhantom::Options options = EchoPhantom(3);
    const cdiPhantom phantom(options);
    std::string error;
    // Writes the phantom's parameter and data files into the temporary folder.
    ASSERT_TRUE(phantom.Write(folder.Path().string(), error)) << error;
    const std::string cdi = folder.File(cdiPhantom::ParameterFile);
    // check must succeed and report the three echoes with their current times of 10, 20 and 30 ms.
    const CommandResult check = RunCaptured(Cdi("check " + cdi), folder);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("3 echoes in 'contrast' (Tc 10 20 30 ms"), std::string::npos)
        << check.out;
    // --noise-maps asks for the standard deviation maps. sigma_fieldBz.dat must not appear among
    // them.
    const CommandResult run = RunCaptured(Cdi("process --noise-maps " + cdi), folder);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Combining the 3 echoes of the Bx dataset"), std::string::npos);
    for (const char* name : {"sigma_fieldBx.dat", "sigma_fieldBy.dat", "fieldBx.dat", "Jz.dat"})
        EXPECT_TRUE(fs::exists(folder.Path() / name)) << name;
    EXPECT_FALSE(fs::exists(folder.Path() / "sigma_fieldBz.dat"));

    // The combined field against the phantom's exact field, inside the disk away from its
    // edge; its error is of the size its standard deviation says.
    const cdiScalarDataset field = ReadVolume(folder.File("fieldBx.dat"));
    const cdiScalarDataset sigma = ReadVolume(folder.File("sigma_fieldBx.dat"));
    const cdiScalarDataset noiseMap = ReadVolume(folder.File("sigmaBx.dat"));
    double squaredError = 0.0, squaredSigma = 0.0;
    long long voxels = 0;
    for (int z = 0; z < Nz; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                bool inside = true;
                // A voxel counts only if the disk holds every point up to two voxels away along x
                // and along y, so it sits away from the disk's edge.
                for (int d = -2; d <= 2 && inside; ++d)
                    inside = phantom.InsideObject(x + d, y) && phantom.InsideObject(x, y + d);
                if (!inside)
                    continue;
                double bx, by;
                // bx is the phantom's exact field at the voxel.
                phantom.Field(x, y, z, bx, by);
                const double e = field.GetValue(x, y, z) - bx;
                squaredError += e * e;
                squaredSigma += sigma.GetValue(x, y, z) * sigma.GetValue(x, y, z);
                // The noise maps take the combination's standard deviation.
                EXPECT_EQ(noiseMap.GetValue(x, y, z), sigma.GetValue(x, y, z));
                ++voxels;
            }
    ASSERT_GT(voxels, 100);
    const double rmsError = std::sqrt(squaredError / voxels);
    const double rmsSigma = std::sqrt(squaredSigma / voxels);
    EXPECT_GT(rmsSigma, 0.0);
    // The rms error must lie within 20 percent of the rms standard deviation the run wrote.
    EXPECT_NEAR(rmsError / rmsSigma, 1.0, 0.2) << rmsError << " T against " << rmsSigma << " T";
}

TEST(cdiEchoRun, EchoesThatCannotBeUsedStopTheRunAndCheckSaysWhy)
{
    // A current that starts after the first echo leaves it no current time; a header
    // with fewer echo times than its lines have echoes leaves an echo without one.
    const struct {
        const char* name;
        bool lateCurrent;
        const char* why;
    } cases[] = {
        {"late current", true,
         "the current time Tc of echo 1, 2 x (echo time 5 ms - current start 6 ms), is not "
         "above 0."},
        {"echo times", false,
         "its lines hold 2 echoes (contrast 0 to 1), but its header gives 1 echo time "
         "(sequenceParameters TE)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir folder;
        // Every case starts from a two-echo phantom.
        const cdiPhantom phantom(EchoPhantom(2));
        std::string error;
        ASSERT_TRUE(phantom.Write(folder.Path().string(), error)) << error;
        const std::string cdi = folder.File(cdiPhantom::ParameterFile);
        // Rewrites the parameter file so the current starts at 6 ms, after the 5 ms first echo. 16
        // is the length of "current_start 0\n".
        if (c.lateCurrent) {
            std::string text = ReadFileText(cdi);
            const std::size_t at = text.find("current_start 0\n");
            ASSERT_NE(at, std::string::npos) << text;
            text.replace(at, 16, "current_start 0.006\n");
            // The temporary stream truncates the file and writes the edited text back.
            std::ofstream(cdi, std::ios::trunc) << text;
        } else {
            // The file written anew: two echoes of blank k-space, one echo time.
            const std::string h5 = folder.File(cdiPhantom::IsmrmrdFile);
            // The old data file is removed, so the groups below go into a new one.
            fs::remove(h5);
            cdiCoilKSpace kspace;
            kspace.Resize(N, N, Nz, 1);
            cdiIsmrmrdHeader header;
            header.encodedNx = header.reconNx = N;
            header.encodedNy = header.reconNy = N;
            for (double* fov : {header.encodedFovMm, header.reconFovMm}) {
                fov[0] = fov[1] = cdiPhantom::FOV * 1000.0;
                fov[2] = cdiPhantom::SliceThickness * 1000.0;
            }
            header.sliceLimit = Nz;
            header.cycleLimit = 2;
            // Only one echo time is given for the two echoes written below.
            header.echoTimesMs = {5.0};
            // The Bx and the By groups both get the same blank k-space.
            for (const char* group : {"Bx", "By"}) {
                cdiIsmrmrdFile file;
                // Create, WriteEchoes and Close run in turn and stop at the first failure, whose
                // text LastError gives.
                ASSERT_TRUE(file.Create(h5, group) &&
                            file.WriteEchoes(header, {&kspace, &kspace}, {}) && file.Close())
                    << file.LastError();
            }
        }
        // check must fail, printing "problem: " and the reason.
        const CommandResult check = RunCaptured(Cdi("check " + cdi), folder);
        EXPECT_NE(check.status, 0);
        EXPECT_NE(check.out.find("problem: "), std::string::npos) << check.out;
        EXPECT_NE(check.out.find(c.why), std::string::npos) << check.out;
        // process must exit with 1 and log ERROR with the same reason, and no Jz.dat may be
        // written.
        const CommandResult run = RunCaptured(Cdi("process " + cdi), folder);
        EXPECT_EQ(run.status, 1);
        const std::string log = run.out + run.err;
        EXPECT_NE(log.find(std::string("ERROR: ")), std::string::npos) << log;
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(folder.Path() / "Jz.dat"));
    }
}

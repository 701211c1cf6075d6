// Tests of the pipeline driver: whole logs at each message level and the stop cases.
#include "pipeline/cdiProcessor.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cdiVTKReader.h"
#include "pipeline/cdiPhantom.h"
#include "tests/cdiTestUtil.h"

namespace {

struct RunResult {
    bool completed;
    std::string log;
};

RunResult RunPipeline(const char* name = cdiPhantom::ParameterFile)
{
    CoutCapture capture;
    cdiProcessor processor;
    const bool completed = processor.Run(name);
    return {completed, capture.Text()};
}

// A small phantom in the current folder: 16 x 16 x 1, no noise.
cdiPhantom::Options Small(char level)
{
    cdiPhantom::Options options;
    options.nx = 16;
    options.ny = 16;
    options.nz = 1;
    options.messageLevel = level;
    return options;
}

void WritePhantom(const cdiPhantom::Options& options)
{
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(".", error)) << error;
}

// Later occurrences of a key overwrite earlier ones.
void AppendKeys(const std::string& keys)
{
    std::ofstream cdi(cdiPhantom::ParameterFile, std::ios::app);
    cdi << keys << "\n";
}

bool Exists(const char* name)
{
    return std::filesystem::exists(name);
}

std::vector<double> ReadValues(const char* name, int nx, int ny, int nz)
{
    cdiScalarDataset volume(nx, ny, nz);
    cdiVTKReader reader;
    reader.SetSize(nx, ny, nz);
    reader.SetFilename(name);
    EXPECT_EQ(reader.ReadRawBinary(volume), nx * ny * nz) << name;
    return std::vector<double>(volume.Data(), volume.Data() + volume.Size());
}

const char* const Banner = "CDI Processor Version 0.2\n"
                           "\n"
                           "Running CDI Process...\n"
                           "Reading System Variables from phantom.cdi...";

const char* const LevelAStart = "CDI Processor Version 0.2\n"
                                "\n"
                                "Running CDI Process...\n"
                                "Reading System Variables from phantom.cdi...Done.\n"
                                "\n"
                                "  Phantom 16x16x1, noise 0, seed 1\n"
                                "\n";

} // namespace

TEST(cdiProcessor, LevelAWritesEveryLine)
{
    TempDir folder(true);
    cdiPhantom::Options options = Small('a');
    options.rotateBy = true;
    options.translateBx[0] = 1.5;
    options.translateBx[2] = -2.0;
    options.translateBy[1] = 0.25;
    WritePhantom(options);
    const RunResult run = RunPipeline();
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.log,
              std::string(LevelAStart) +
                  "Reading in data for Bx dataset...Done reading 1024 data elements.\n"
                  "Writing external files: kspcBxr1.dat kspcBxi1.dat kspcBxr2.dat kspcBxi2.dat\n"
                  "Reading in data for By dataset...Done reading 1024 data elements.\n"
                  "Writing external files: kspcByr1.dat kspcByi1.dat kspcByr2.dat kspcByi2.dat\n"
                  "\n"
                  "Performing FFT, magnitude and phase on Bx dataset (phase cycle 1)...Done.\n"
                  "No Rotation.\n"
                  "Translate x: 1.5  y: 0  z: -2\n"
                  "Computing binary mask from Bx magnitude (phase cycle 1)...Done.\n"
                  "Performing FFT, magnitude and phase on Bx dataset (phase cycle 2)...Done.\n"
                  "No Rotation.\n"
                  "Translate x: 1.5  y: 0  z: -2\n"
                  "Computing binary mask from Bx magnitude (phase cycle 2)...Done.\n"
                  "Writing output data files (Bx)...magBxc1.dat magBxc2.dat phasBxc1.dat "
                  "phasBxc2.dat bmaskBx.dat \n"
                  "\n"
                  "Performing FFT, magnitude and phase for By (phase cycle 1)...Done.\n"
                  "Rotate 90 degrees.\n"
                  "Translate x: 0  y: 0.25  z: 0\n"
                  "Computing binary mask from By magnitude (phase cycle 1)...Done.\n"
                  "Performing FFT, magnitude and phase for By (phase cycle 2)...Done.\n"
                  "Rotate 90 degrees.\n"
                  "Translate x: 0  y: 0.25  z: 0\n"
                  "Computing binary mask from By magnitude (phase cycle 2)...Done.\n"
                  "Writing output data files (By)...magByc1.dat magByc2.dat phasByc1.dat "
                  "phasByc2.dat bmaskBy.dat \n"
                  "\n"
                  "Unwrapping phase for Bx dataset (phase cycle 1)...Done.\n"
                  "Unwrapping phase for Bx dataset (phase cycle 2)...Done.\n"
                  "Computing phase difference for Bx...Done.\n"
                  "Computing dBx/dy derivative...Done.\n"
                  "\n"
                  "Unwrapping phase for By dataset (phase cycle 1)...Done.\n"
                  "Unwrapping phase for By dataset (phase cycle 2)...Done.\n"
                  "Computing phase difference for By...Done.\n"
                  "Computing dBy/dx derivative...Done.\n"
                  "\n"
                  "Computing Jz...Done.\n"
                  "\n"
                  "Writing current density output files...Jz.dat file written.\n"
                  "\n"
                  "Process completed.\n");
    for (const char* name :
         {"kspcBxr1.dat", "kspcByi2.dat", "magBxc1.dat", "magBxc1.vtk", "magByc2.dat",
          "phasBxc1.dat", "phasByc2.dat", "bmaskBx.dat", "bmaskBy.dat", "Jz.dat"})
        EXPECT_TRUE(Exists(name)) << name;
    EXPECT_FALSE(Exists("magByc1.vtk"));
}

TEST(cdiProcessor, LevelMWritesProgressLinesWithBz)
{
    TempDir folder(true);
    cdiPhantom::Options options = Small('m');
    options.dimensions = 3;
    WritePhantom(options);
    const RunResult run = RunPipeline();
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.log,
              std::string(Banner) +
                  "Done.\n"
                  "\n"
                  "Reading in data for Bx dataset...Done reading 1024 data elements.\n"
                  "Reading in data for By dataset...Done reading 1024 data elements.\n"
                  "Reading in data for Bz dataset...Done read 1024 data elements.\n"
                  "\n"
                  "Performing FFT, magnitude and phase on Bx dataset (phase cycle 1)...Done.\n"
                  "Computing binary mask from Bx magnitude (phase cycle 1)...Done.\n"
                  "Performing FFT, magnitude and phase on Bx dataset (phase cycle 2)...Done.\n"
                  "Computing binary mask from Bx magnitude (phase cycle 2)...Done.\n"
                  "\n"
                  "Performing FFT, magnitude and phase for By (phase cycle 1)...Done.\n"
                  "Computing binary mask from By magnitude (phase cycle 1)...Done.\n"
                  "Performing FFT, magnitude and phase for By (phase cycle 2)...Done.\n"
                  "Computing binary mask from By magnitude (phase cycle 2)...Done.\n"
                  "\n"
                  "Performing FFT, magnitude and phase on Bz dataset (phase cycle 1)...Done.\n"
                  "Computing binary mask from Bz magnitude (phase cycle 1)...Done.\n"
                  "Performing FFT, magnitude and phase on Bz dataset (phase cycle 2)...Done.\n"
                  "Computing binary mask from Bz magnitude (phase cycle 2)...Done.\n"
                  "\n"
                  "Unwrapping phase for Bx dataset (phase cycle 1)...Done.\n"
                  "Unwrapping phase for Bx dataset (phase cycle 2)...Done.\n"
                  "Computing phase difference for Bx...Done.\n"
                  "Computing dBx/dy derivative...Done.\n"
                  "\n"
                  "Unwrapping phase for By dataset (phase cycle 1)...Done.\n"
                  "Unwrapping phase for By dataset (phase cycle 2)...Done.\n"
                  "Computing phase difference for By...Done.\n"
                  "Computing dBy/dx derivative...Done.\n"
                  "\n"
                  "Computing Jz...Done.\n"
                  "Process completed.\n");
    EXPECT_TRUE(Exists("kspcBzi2.dat"));
    EXPECT_FALSE(Exists("magBzc1.dat"));
    EXPECT_FALSE(Exists("bmaskBz.dat"));
}

TEST(cdiProcessor, OtherLevelWritesOnlyTheAlwaysLines)
{
    TempDir folder(true);
    cdiPhantom::Options options = Small('n');
    WritePhantom(options);
    RunResult run = RunPipeline();
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.log, std::string(Banner) + "Process completed.\n");

    // Without a Bz raw file the run stops; the error starts a line of its own.
    AppendKeys("dimensions 3");
    run = RunPipeline();
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.log, std::string(Banner) +
                           "\n"
                           "ERROR: The raw file 'phantomBz.raw' of the Bz dataset is missing or "
                           "short: 0 of 1024 values read.\n"
                           "Process stopped.\n");

    options.dimensions = 3;
    WritePhantom(options);
    run = RunPipeline();
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.log, std::string(Banner) +
                           "Computing binary mask from Bz magnitude (phase cycle 2)...Done.\n"
                           "Process completed.\n");
}

TEST(cdiProcessor, UnknownPlatformVersionUsesTheDefaultHeaderSize)
{
    TempDir folder(true);
    cdiPhantom::Options options = Small('n');
    options.headerSize = 39984;
    WritePhantom(options);
    AppendKeys("raw_header_size -1\nmri_platform_version 9.x");
    const RunResult run = RunPipeline();
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.log,
              std::string(Banner) + "ERROR: Header size is unknown.\nProcess completed.\n");
}

TEST(cdiProcessor, SecondRunWithoutAcquisitionReusesTheKSpaceFiles)
{
    TempDir folder(true);
    WritePhantom(Small('m'));
    ASSERT_TRUE(RunPipeline().completed);
    const std::vector<double> first = ReadValues("Jz.dat", 16, 16, 1);
    std::filesystem::remove("phantomBx.raw");
    std::filesystem::remove("phantomBy.raw");
    std::filesystem::remove("Jz.dat");
    AppendKeys("process01 0");
    const RunResult run = RunPipeline();
    EXPECT_TRUE(run.completed);
    const std::string start =
        std::string(Banner) +
        "Done.\n"
        "\n"
        "Performing FFT, magnitude and phase on Bx dataset (phase cycle 1)...";
    EXPECT_EQ(run.log.substr(0, start.size()), start);
    EXPECT_EQ(run.log.find("Reading in data"), std::string::npos);
    EXPECT_EQ(ReadValues("Jz.dat", 16, 16, 1), first);
}

TEST(cdiProcessor, MissingParameterFileStopsTheRun)
{
    TempDir folder(true);
    const RunResult run = RunPipeline("missing.cdi");
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.log, "CDI Processor Version 0.2\n"
                       "\n"
                       "Running CDI Process...\n"
                       "Reading System Variables from missing.cdi..."
                       "File I/O Error: Error opening .cdi file\n"
                       "ERROR: Cannot open the parameter file 'missing.cdi'.\n"
                       "Process stopped.\n");
}

TEST(cdiProcessor, UnusableParametersStopBeforeAnyStage)
{
    const struct {
        const char* keys;
        const char* errors;
    } cases[] = {
        {"B_Nx 12", "ERROR: B_Nx is 12; it must be a power of two of at least 8.\n"},
        {"B_Ny 4", "ERROR: B_Ny is 4; it must be a power of two of at least 8.\n"},
        {"B_Nz 0", "ERROR: B_Nz is 0; it must be at least 1.\n"},
        {"gamma 0", "ERROR: gamma is 0; it must be finite and not zero.\n"},
        {"Tc 0.0", "ERROR: Tc is 0; it must be finite and not zero.\n"},
        {"B_Nx 65536\nB_Ny 65536\nB_Nz 1024",
         "ERROR: B_Nx x B_Ny x B_Nz (65536 x 65536 x 1024) is too large.\n"},
        {"B_FOV -0.1", "ERROR: B_FOV is -0.1; it must be positive.\n"},
        {"B_slice_thickness 0", "ERROR: B_slice_thickness is 0; it must be positive.\n"},
        {"B_Nx 32\nBy1_slice_plane coronal\nBy1_freq_direction si",
         "ERROR: The By images are turned a quarter turn (By1_slice_plane coronal, "
         "By1_freq_direction si), which needs B_Nx equal to B_Ny (they are 32 and 16).\n"},
        {"B_Nx 0\nTc 0", "ERROR: B_Nx is 0; it must be a power of two of at least 8.\n"
                         "ERROR: Tc is 0; it must be finite and not zero.\n"},
    };
    for (const auto& c : cases) {
        TempDir folder(true);
        WritePhantom(Small('a'));
        AppendKeys(c.keys);
        const RunResult run = RunPipeline();
        EXPECT_FALSE(run.completed) << c.keys;
        EXPECT_EQ(run.log, std::string(LevelAStart) + c.errors + "Process stopped.\n") << c.keys;
        EXPECT_FALSE(Exists("kspcBxr1.dat")) << c.keys;
        EXPECT_FALSE(Exists("Jz.dat")) << c.keys;
    }
}

TEST(cdiProcessor, MissingOrShortRawFileStopsBeforeItsKSpaceFiles)
{
    TempDir folder(true);
    WritePhantom(Small('m'));
    // One frame of the two: cycle 1 only.
    std::filesystem::resize_file("phantomBy.raw", (16 + 1) * 16 * 4);
    RunResult run = RunPipeline();
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.log, std::string(Banner) +
                           "Done.\n"
                           "\n"
                           "Reading in data for Bx dataset...Done reading 1024 data elements.\n"
                           "Reading in data for By dataset...Done reading 512 data elements.\n"
                           "ERROR: The raw file 'phantomBy.raw' of the By dataset is missing or "
                           "short: 512 of 1024 values read.\n"
                           "Process stopped.\n");
    EXPECT_TRUE(Exists("kspcBxi2.dat"));
    EXPECT_FALSE(Exists("kspcByr1.dat"));

    std::filesystem::remove("phantomBx.raw");
    std::filesystem::remove("kspcBxr1.dat");
    run = RunPipeline();
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.log, std::string(Banner) +
                           "Done.\n"
                           "\n"
                           "Reading in data for Bx dataset...Done reading 0 data elements.\n"
                           "ERROR: The raw file 'phantomBx.raw' of the Bx dataset is missing or "
                           "short: 0 of 1024 values read.\n"
                           "Process stopped.\n");
    EXPECT_FALSE(Exists("kspcBxr1.dat"));
}

TEST(cdiProcessor, MissingKSpaceFileStopsTheReconstruction)
{
    TempDir folder(true);
    WritePhantom(Small('m'));
    AppendKeys("process01 0");
    const RunResult run = RunPipeline();
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.log, std::string(Banner) +
                           "Done.\n"
                           "\n"
                           "Performing FFT, magnitude and phase on Bx dataset (phase cycle 1)...\n"
                           "ERROR: The k-space file kspcBxr1.dat is missing or short: 0 of 256 "
                           "values read.\n"
                           "Process stopped.\n");
    EXPECT_FALSE(Exists("magBxc1.dat"));
}

TEST(cdiProcessor, OutputFileThatCannotBeWrittenStopsTheRun)
{
    const struct {
        const char* blocked;
        const char* logEnd;
    } cases[] = {
        {"kspcBxi1.dat", "Writing external files: kspcBxr1.dat \n"
                         "ERROR: Cannot write the file kspcBxi1.dat.\n"
                         "Process stopped.\n"},
        {"magBxc1.vtk", "Writing output data files (Bx)...\n"
                        "ERROR: Cannot write the file magBxc1.vtk.\n"
                        "Process stopped.\n"},
        {"phasByc1.dat", "Writing output data files (By)...magByc1.dat magByc2.dat \n"
                         "ERROR: Cannot write the file phasByc1.dat.\n"
                         "Process stopped.\n"},
        {"Jz.dat", "Writing current density output files...\n"
                   "ERROR: Cannot write the file Jz.dat.\n"
                   "Process stopped.\n"},
    };
    for (const auto& c : cases) {
        TempDir folder(true);
        WritePhantom(Small('a'));
        // A folder of that name cannot be opened as a file.
        std::filesystem::create_directory(c.blocked);
        const RunResult run = RunPipeline();
        EXPECT_FALSE(run.completed) << c.blocked;
        const std::string end = c.logEnd;
        ASSERT_GE(run.log.size(), end.size()) << c.blocked;
        EXPECT_EQ(run.log.substr(run.log.size() - end.size()), end) << c.blocked;
        if (std::string(c.blocked) != "Jz.dat") {
            EXPECT_FALSE(Exists("Jz.dat")) << c.blocked;
        }
    }
}

// Tests of the pipeline driver: whole logs at each message level and the stop cases.
#include "cdiProcessor.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cdiFolderLock.h"
#include "cdiPhantom.h"
#include "cdiRunControl.h"
#include "cdiTestUtil.h"
#include "cdiVTKReader.h"
#include "cdiVTKWriter.h"

namespace {

// Holds whether Run returned true, together with everything it printed to standard output.
struct RunResult {
    bool completed;
    std::string log;
};

RunResult RunPipeline(const char* name = cdiPhantom::ParameterFile)
{
    // std::cout is captured while this object lives, so the text holds the run's whole log.
    CoutCapture capture;
    cdiProcessor processor;
    const bool completed = processor.Run(name);
    return {completed, capture.Text()};
}

// A small phantom in the current folder: 16 x 16 x 1, no noise.
cdiPhantom::Options Small(char level)
{
    // Other options keep their defaults, which the level-a log shows as noise 0 and seed 1.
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
    // Writes the parameter file and the raw files into the working folder, which each test has
    // made its temporary folder.
    ASSERT_TRUE(cdiPhantom(options).Write(".", error)) << error;
}

// Later occurrences of a key overwrite earlier ones.
void AppendKeys(const std::string& keys)
{
    std::ofstream cdi(cdiPhantom::ParameterFile, std::ios::app);
    // The trailing newline ends the last key; an empty keys string adds only a blank line.
    cdi << keys << "\n";
}

bool Exists(const char* name)
{
    return std::filesystem::exists(name);
}

// A headerless file of doubles, as a k-space file is.
void WriteValues(const char* name, const std::vector<double>& values)
{
    // Written in native byte order with no header, so n doubles take n x 8 bytes.
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()),
               static_cast<std::streamsize>(values.size() * sizeof(double)));
}

std::vector<double> ReadValues(const char* name, int nx, int ny, int nz)
{
    cdiScalarDataset volume(nx, ny, nz);
    cdiVTKReader reader;
    reader.SetSize(nx, ny, nz);
    reader.SetFilename(name);
    // A missing or short file fails this expectation.
    EXPECT_EQ(reader.ReadRawBinary(volume), nx * ny * nz) << name;
    return std::vector<double>(volume.Data(), volume.Data() + volume.Size());
}

// Every log shares this start; levels a and m then print "Done.", and level n prints nothing more
// on this line.
const char* const Banner = "CDI Processor Version 0.2\n"
                           "\n"
                           "Running CDI Process...\n"
                           "Reading System Variables from phantom.cdi...";

// Level a adds the phantom line, which shows Small's sizes and the default noise and seed.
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
    // 1024 elements are 2 cycles x real and imaginary x 16 x 16 x 1; rotateBy shows as "Rotate 90
    // degrees" for By only, and each cycle reports its translation.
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
    // magBxc1 gets a .vtk copy and magByc1 does not.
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
    // dimensions 3 adds a Bz dataset: it is read, transformed and masked, and after Jz its phase
    // is unwrapped and differenced, the field maps are matched and Jx, Jy, |J| and div J are
    // computed.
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
                  "\n"
                  "Unwrapping phase for Bz dataset (phase cycle 1)...Done.\n"
                  "Unwrapping phase for Bz dataset (phase cycle 2)...Done.\n"
                  "Computing phase difference for Bz...Done.\n"
                  "Matching the field maps across slices...Done.\n"
                  "Computing Jx, Jy, |J| and div J...Done.\n"
                  "Process completed.\n");
    // Bz's k-space files are written like those of the other datasets.
    EXPECT_TRUE(Exists("kspcBzi2.dat"));
    // Bz's images are not written; its mask and the whole current are.
    EXPECT_FALSE(Exists("magBzc1.dat"));
    for (const char* name :
         {"bmaskBz.dat", "fieldBz.dat", "Jx.dat", "Jy.dat", "Jmag.dat", "divJ.dat"})
        EXPECT_TRUE(Exists(name)) << name;
}

TEST(cdiProcessor, OtherLevelWritesOnlyTheAlwaysLines)
{
    TempDir folder(true);
    cdiPhantom::Options options = Small('n');
    WritePhantom(options);
    RunResult run = RunPipeline();
    EXPECT_TRUE(run.completed);
    // Level n prints only the banner and the final line.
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

    // With the Bz raw file written the run completes, and at level n this one mask line still
    // shows.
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
    // The phantom writes its header at 39984 bytes, so the default size reads it correctly.
    options.headerSize = 39984;
    WritePhantom(options);
    // raw_header_size -1 leaves the size to the platform version, and 9.x is not a version the run
    // knows.
    AppendKeys("raw_header_size -1\nmri_platform_version 9.x");
    RunResult run = RunPipeline();
    EXPECT_TRUE(run.completed);
    // The error line is followed by what the run does instead.
    const std::string lines = "ERROR: Header size is unknown.\n"
                              "Raw files are read using the default header size of 39984 bytes.\n";
    EXPECT_EQ(run.log, std::string(Banner) + lines + "Process completed.\n");

    // The choice belongs to the set-up: the lines come without acquisition too.
    AppendKeys("process01 0");
    run = RunPipeline();
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.log, std::string(Banner) + lines + "Process completed.\n");
}

TEST(cdiProcessor, SecondRunWithoutAcquisitionReusesTheKSpaceFiles)
{
    TempDir folder(true);
    WritePhantom(Small('m'));
    ASSERT_TRUE(RunPipeline().completed);
    const std::vector<double> first = ReadValues("Jz.dat", 16, 16, 1);
    // Without raw files, the second run can only succeed by reading the k-space files the first
    // run wrote.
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
    // The log goes straight from the parameters to the Bx transform, and no read line appears
    // anywhere.
    EXPECT_EQ(run.log.substr(0, start.size()), start);
    EXPECT_EQ(run.log.find("Reading in data"), std::string::npos);
    // Reconstructing from the stored k-space must reproduce Jz exactly.
    EXPECT_EQ(ReadValues("Jz.dat", 16, 16, 1), first);
}

TEST(cdiProcessor, MissingParameterFileStopsTheRun)
{
    TempDir folder(true);
    // Both the file reader's own message and the run's ERROR line appear.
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
        {"B_Nx 7", "ERROR: B_Nx is 7; it must be a whole number of at least 8.\n"},
        {"B_Ny 4", "ERROR: B_Ny is 4; it must be a whole number of at least 8.\n"},
        {"B_FOV_y 0", "ERROR: B_FOV_y is 0; it must be positive.\n"},
        {"B_FOV_y -0.05", "ERROR: B_FOV_y is -0.05; it must be positive.\n"},
        {"B_FOV_y 0.08\nBy1_slice_plane coronal\nBy1_freq_direction si\nB_Nx 16",
         "ERROR: The By images are turned a quarter turn (By1_slice_plane coronal, "
         "By1_freq_direction si), which needs B_FOV_y equal to B_FOV (they are 0.08 and 0.1).\n"},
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
        {"B_Nx 0\nTc 0", "ERROR: B_Nx is 0; it must be a whole number of at least 8.\n"
                         "ERROR: Tc is 0; it must be finite and not zero.\n"},
    };
    // Each case appends keys that override a valid 16 x 16 x 1 set-up; all problems are reported,
    // as the two errors of the last case show, and no stage runs. 65536 x 65536 x 1024 is 2^42
    // voxels.
    for (const auto& c : cases) {
        TempDir folder(true);
        WritePhantom(Small('a'));
        AppendKeys(c.keys);
        const RunResult run = RunPipeline();
        EXPECT_FALSE(run.completed) << c.keys;
        // The phantom line comes first, then each error, then the stop line.
        EXPECT_EQ(run.log, std::string(LevelAStart) + c.errors + "Process stopped.\n") << c.keys;
        EXPECT_FALSE(Exists("kspcBxr1.dat")) << c.keys;
        EXPECT_FALSE(Exists("Jz.dat")) << c.keys;
    }
}

TEST(cdiProcessor, MissingOrShortRawFileStopsBeforeAnyVolumeOrFile)
{
    // Raw files are measured against the header and data the parameters ask for
    // before the run reads any: it stops before a k-space file is written.
    const long long view = 16 * 4;     // 16 samples of two 16-bit values
    const long long frame = 17 * view; // the first view of a frame is skipped
    const struct {
        const char* file;
        long long size; // -1: no file
        const char* keys;
        const char* error;
    } cases[] = {
        {"phantomBy.raw", 2 * frame - 1, "",
         "The raw file 'phantomBy.raw' of the By dataset is missing or short: 1023 of 1024 "
         "values read."},
        {"phantomBy.raw", frame, "",
         "The raw file 'phantomBy.raw' of the By dataset is missing or short: 512 of 1024 values "
         "read."},
        {"phantomBx.raw", frame + view + 6, "",
         "The raw file 'phantomBx.raw' of the Bx dataset is missing or short: 515 of 1024 values "
         "read."},
        {"phantomBx.raw", -1, "",
         "The raw file 'phantomBx.raw' of the Bx dataset is missing or short: 0 of 1024 values "
         "read."},
        // Whole for 16 x 16 x 1, far too short for the slices asked for.
        {"phantomBx.raw", 2 * frame, "B_Nz 1000",
         "The raw file 'phantomBx.raw' of the Bx dataset is missing or short: 1024 of 1024000 "
         "values read."},
        // A header larger than the file.
        {"phantomBx.raw", 2 * frame, "raw_header_size 5000",
         "The raw file 'phantomBx.raw' of the Bx dataset is missing or short: 0 of 1024 values "
         "read."},
    };
    // 2 x frame - 1 bytes lose only the last value, giving 1023. For frame + view + 6, the first
    // frame gives 256 samples x 2 = 512 values, the next view is skipped, and 6 bytes give three
    // more 16-bit values: 515.
    for (const auto& c : cases) {
        TempDir folder(true);
        WritePhantom(Small('m'));
        if (c.size < 0)
            std::filesystem::remove(c.file);
        else
            std::filesystem::resize_file(c.file, c.size);
        AppendKeys(c.keys);
        const RunResult run = RunPipeline();
        EXPECT_FALSE(run.completed) << c.error;
        EXPECT_EQ(run.log,
                  std::string(Banner) + "Done.\n\nERROR: " + c.error + "\nProcess stopped.\n");
        EXPECT_FALSE(Exists("kspcBxr1.dat")) << c.error;
    }

    // A file exactly as long as needed, or longer, is read.
    TempDir folder(true);
    WritePhantom(Small('n'));
    // The 100 bytes past the needed length are ignored.
    std::filesystem::resize_file("phantomBy.raw", 2 * frame + 100);
    EXPECT_TRUE(RunPipeline().completed);
}

TEST(cdiProcessor, MissingKSpaceFilesStopTheRunBeforeTheReconstruction)
{
    TempDir folder(true);
    WritePhantom(Small('m'));
    AppendKeys("process01 0");
    // One of the eight k-space files there and whole, one there but short.
    WriteValues("kspcBxi2.dat", std::vector<double>(256, 1.0));
    WriteValues("kspcByr1.dat", std::vector<double>(100, 1.0));
    const RunResult run = RunPipeline();
    EXPECT_FALSE(run.completed);
    std::string errors;
    // Each of the other seven files is reported on its own line before the run stops, with
    // kspcByr1 counted at 100.
    for (const char* file :
         {"kspcBxr1", "kspcBxi1", "kspcBxr2", "kspcByr1", "kspcByi1", "kspcByr2", "kspcByi2"})
        errors += std::string("ERROR: The k-space file ") + file +
                  ".dat is missing or short: " + (std::string(file) == "kspcByr1" ? "100" : "0") +
                  " of 256 values read.\n";
    EXPECT_EQ(run.log, std::string(Banner) + "Done.\n\n" + errors + "Process stopped.\n");
    EXPECT_FALSE(Exists("magBxc1.dat"));
}

TEST(cdiProcessor, OutputFileThatCannotBeWrittenStopsTheRun)
{
    const struct {
        const char* blocked;
        const char* logEnd;
    } cases[] = {
        {"kspcBxi1.dat", "Writing external files: kspcBxr1.dat \n"
                         "ERROR: Cannot write the file kspcBxi1.dat: Is a directory.\n"
                         "Process stopped.\n"},
        {"magBxc1.vtk", "Writing output data files (Bx)...\n"
                        "ERROR: Cannot write the file magBxc1.vtk: Is a directory.\n"
                        "Process stopped.\n"},
        {"phasByc1.dat", "Writing output data files (By)...magByc1.dat magByc2.dat \n"
                         "ERROR: Cannot write the file phasByc1.dat: Is a directory.\n"
                         "Process stopped.\n"},
        {"Jz.dat", "Writing current density output files...\n"
                   "ERROR: Cannot write the file Jz.dat: Is a directory.\n"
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
        // Only the end of the log is compared: the files written before the blocked one, then the
        // error with the system's reason.
        EXPECT_EQ(run.log.substr(run.log.size() - end.size()), end) << c.blocked;
        // Each blocked file comes before Jz.dat in the run, so no Jz.dat may appear unless Jz.dat
        // itself is the blocked name.
        if (std::string(c.blocked) != "Jz.dat") {
            EXPECT_FALSE(Exists("Jz.dat")) << c.blocked;
        }
    }
}

TEST(cdiProcessor, HeaderSizeComesFromTheKeyOrThePlatformVersion)
{
    // These are the values of the first real k-space file of a phantom with no header and no
    // platform version.
    std::vector<double> reference;
    {
        TempDir folder(true);
        WritePhantom(Small('m'));
        ASSERT_TRUE(RunPipeline().completed);
        reference = ReadValues("kspcBxr1.dat", 16, 16, 1);
    }
    // Each phantom carries the header of its version; a wrong size reads shifted values.
    const struct {
        int headerSize;
        const char* platformVersion;
    } cases[] = {{0, ""}, {512, ""}, {0, "5.x"}, {0, "8.x"}, {0, "11.x"}, {0, "12.x"}};
    for (const auto& c : cases) {
        TempDir folder(true);
        cdiPhantom::Options options = Small('m');
        options.headerSize = c.headerSize;
        options.platformVersion = c.platformVersion;
        WritePhantom(options);
        const RunResult run = RunPipeline();
        EXPECT_TRUE(run.completed) << c.platformVersion << run.log;
        EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << c.platformVersion << run.log;
        // A header read at the wrong size would shift every value, so equality shows the size was
        // right.
        EXPECT_EQ(ReadValues("kspcBxr1.dat", 16, 16, 1), reference)
            << c.headerSize << " " << c.platformVersion;
    }
}

TEST(cdiProcessor, LevelAShowsBzOrientationAndOnlyCycleOneTranslations)
{
    TempDir folder(true);
    cdiPhantom::Options options = Small('a');
    options.dimensions = 3;
    WritePhantom(options);
    // The keys of cycle 2 are not used; Bz takes its own cycle-1 keys.
    AppendKeys("Bx2_translate_x 4\nBy2_translate_y 3\nBz2_translate_z 2\n"
               "Bz1_translate_x 2\nBz1_translate_y -1.25\nBz1_translate_z 1234567");
    const RunResult run = RunPipeline();
    EXPECT_TRUE(run.completed);
    const std::string bx =
        "Performing FFT, magnitude and phase on Bx dataset (phase cycle 2)...Done.\n"
        "No Rotation.\n"
        "Translate x: 0  y: 0  z: 0\n";
    EXPECT_NE(run.log.find(bx), std::string::npos) << run.log;
    // Unturned By prints no rotation line at all, unlike Bx's "No Rotation.".
    const std::string by = "Performing FFT, magnitude and phase for By (phase cycle 2)...Done.\n"
                           "Translate x: 0  y: 0  z: 0\n";
    EXPECT_NE(run.log.find(by), std::string::npos) << run.log;
    // 1234567 prints as 1.23457e+06, the stream's default of six significant digits.
    const std::string bz =
        "bmaskBy.dat \n"
        "\n"
        "Performing FFT, magnitude and phase on Bz dataset (phase cycle 1)...Done.\n"
        "No Rotation.\n"
        "Translate x: 2  y: -1.25  z: 1.23457e+06\n"
        "Computing binary mask from Bz magnitude (phase cycle 1)...Done.\n"
        "Performing FFT, magnitude and phase on Bz dataset (phase cycle 2)...Done.\n"
        "No Rotation.\n"
        "Translate x: 2  y: -1.25  z: 1.23457e+06\n"
        "Computing binary mask from Bz magnitude (phase cycle 2)...Done.\n"
        "\n"
        "Unwrapping phase for Bx dataset (phase cycle 1)...";
    EXPECT_NE(run.log.find(bz), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Reading in data for Bz dataset...Done read 1024 data elements.\n"
                           "Writing external files: kspcBzr1.dat kspcBzi1.dat kspcBzr2.dat "
                           "kspcBzi2.dat\n\n"),
              std::string::npos)
        << run.log;

    // Bz with another orientation: no line after its transform lines.
    AppendKeys("Bz1_freq_direction si");
    const std::string other = RunPipeline().log;
    // With this orientation, the Translate line follows Done directly.
    EXPECT_NE(other.find("on Bz dataset (phase cycle 1)...Done.\nTranslate x: 2"),
              std::string::npos)
        << other;
}

namespace {

// Writes the four k-space files of a dataset whose images have magnitude
// ObjectMagnitude inside the object (x 40..60, y 3..28) and 1 elsewhere, and the
// given phase of each cycle inside the object.
constexpr int FormulaNx = 64, FormulaNy = 32;
constexpr double ObjectMagnitude = 1000.0;

// The object spans x 40..60 and y 3..28, that is 21 x 26 voxels.
bool InObject(int x, int y)
{
    return x >= 40 && x <= 60 && y >= 3 && y <= 28;
}

void WriteKSpace(const std::string& dataset, double (*phase1)(int, int), double (*phase2)(int, int))
{
    cdiVTKWriter writer;
    writer.SetSize(FormulaNx, FormulaNy, 1);
    for (int cycle : {1, 2}) {
        cdiScalarDataset re(FormulaNx, FormulaNy, 1), im(FormulaNx, FormulaNy, 1);
        for (int y = 0; y < FormulaNy; ++y)
            for (int x = 0; x < FormulaNx; ++x) {
                // Magnitude 1 with phase 0 outside the object, against 1000 inside, separates the
                // object from the background.
                const double m = InObject(x, y) ? ObjectMagnitude : 1.0;
                const double p = InObject(x, y) ? (cycle == 1 ? phase1 : phase2)(x, y) : 0.0;
                re.SetValue(x, y, 0, m * std::cos(p));
                im.SetValue(x, y, 0, m * std::sin(p));
            }
        // The image is turned into k-space with the phantom's convention, which the pipeline's
        // forward transform undoes.
        cdiPhantom::ImageToKSpace(re, im);
        const std::string c = std::to_string(cycle);
        // The names kspc<dataset>r<cycle>.dat and kspc<dataset>i<cycle>.dat are the k-space files
        // a run with process01 0 reads.
        const std::string real = "kspc" + dataset + "r" + c + ".dat";
        const std::string imag = "kspc" + dataset + "i" + c + ".dat";
        writer.SetFilename(real.c_str());
        ASSERT_EQ(writer.WriteRawBinary(re), FormulaNx * FormulaNy);
        writer.SetFilename(imag.c_str());
        ASSERT_EQ(writer.WriteRawBinary(im), FormulaNx * FormulaNy);
    }
}

constexpr double SlopeY = 0.02; // rad per voxel along y, Bx
constexpr double SlopeX = 0.04; // rad per voxel along x, By

// Flat gives the other cycle a constant phase, so the cycle difference is the ramp alone: +0.02 y
// or -0.02 y, and likewise for x.
double Flat(int, int)
{
    return 0.3;
}
double RampY(int, int y)
{
    return 0.3 + SlopeY * y;
}
double RampX(int x, int)
{
    return 0.3 + SlopeX * x;
}

} // namespace

TEST(cdiProcessor, JzFollowsTheCycleOrderAndTheSignKeys)
{
    // Bx: cycle 2 minus cycle 1, differentiated along y; By: cycle 1 minus cycle 2,
    // along x. The derivative is minus side minus plus side, so a rising ramp gives
    // minus its slope. Computed here with the pipeline's constants.
    constexpr double Gamma = 42.576e6, Tc = 0.02, FOV = 0.1;
    // k = 42.576e6 x 6.283185308 x 0.02 = 5.35e6; dividing a phase by k gives the field.
    const double k = Gamma * 6.283185308 * Tc;
    // dx = 0.1 / 64 = 0.0015625 m and dy = 0.1 / 32 = 0.003125 m.
    const double dx = FOV / FormulaNx, dy = FOV / FormulaNy;
    const struct {
        bool bxRampInCycle2;
        bool byRampInCycle1;
        int signBx, signBy;
    } cases[] = {
        {true, true, 1, 1},  {false, true, 1, 1}, {true, false, 1, 1},
        {true, true, -1, 1}, {true, true, 1, -1},
    };
    for (const auto& c : cases) {
        TempDir folder(true);
        // The ramp goes into the cycle the case names and Flat into the other.
        WriteKSpace("Bx", c.bxRampInCycle2 ? Flat : RampY, c.bxRampInCycle2 ? RampY : Flat);
        WriteKSpace("By", c.byRampInCycle1 ? RampX : Flat, c.byRampInCycle1 ? Flat : RampX);
        {
            std::ofstream cdi(cdiPhantom::ParameterFile);
            // Each case gets its own parameter file: no raw header, two dimensions, process01 0 so
            // that the k-space files above are read, and the case's two sign keys.
            cdi << "message_level n\nraw_header_size 0\ndimensions 2\nprocess01 0\n"
                << "B_Nx " << FormulaNx << "\nB_Ny " << FormulaNy << "\nB_Nz 1\n"
                << "gamma 42.576e6\nTc 0.02\nB_FOV 0.1\nB_slice_thickness 0.005\n"
                << "unwrap_dimension 0\ndHx1dy_sign " << c.signBx << "\ndHy1dx_sign " << c.signBy
                << "\n";
        }
        ASSERT_TRUE(RunPipeline().completed);
        // Field slope per metre is the phase difference per voxel divided by k and by the spacing.
        // In case 1, Bx gives 0.02 / 5.35e6 / 0.003125 = 1.196e-6 and By gives 0.04 / 5.35e6 /
        // 0.0015625 = 4.785e-6.
        const double bxSlope = (c.bxRampInCycle2 ? SlopeY : -SlopeY) / k / dy;
        const double bySlope = (c.byRampInCycle1 ? SlopeX : -SlopeX) / k / dx;
        // 1.25663706e-06 is mu0; case 1 gives (-1.196e-6 + 4.785e-6) / 1.2566e-6 = about 2.856.
        const double expected = (c.signBx * -bxSlope - c.signBy * -bySlope) / 1.25663706e-06;
        const std::vector<double> jz = ReadValues("Jz.dat", FormulaNx, FormulaNy, 1);
        for (int y = 0; y < FormulaNy; ++y)
            for (int x = 0; x < FormulaNx; ++x) {
                const double value = jz[static_cast<std::size_t>(x + FormulaNx * y)];
                // The eroded masks: one voxel in from the object's edge.
                if (InObject(x - 1, y - 1) && InObject(x + 1, y + 1))
                    ASSERT_NEAR(value, expected, 1e-11 * std::fabs(expected))
                        << x << "," << y << " case " << (&c - cases);
                else
                    ASSERT_EQ(value, 0.0) << x << "," << y << " case " << (&c - cases);
            }
    }
}

TEST(cdiProcessor, ProgressCountsEveryStepAndAStopEndsTheRunBeforeTheNext)
{
    TempDir folder(true);
    WritePhantom(Small('a'));
    // A whole run: the steps come in order, each once, and the last report is done == total.
    std::vector<cdiRunProgress> reports;
    cdiRunControl watch;
    // Collects every progress report of the whole run.
    watch.onProgress = [&](const cdiRunProgress& p) { reports.push_back(p); };
    std::ostringstream wholeLog;
    ASSERT_TRUE(cdiProcessor().Run(cdiPhantom::ParameterFile, wholeLog, &watch));
    ASSERT_GE(reports.size(), 2u);
    const int total = reports.front().total;
    // Two datasets: a read and two transforms each, then the images, two unwrappings, a
    // difference and a derivative each, then Jz and its file.
    EXPECT_EQ(total, 2 * 3 + 2 * 5 + 2);
    // Reports run from done = 0 to done = total, 19 of them for 18 steps, each once and in order.
    ASSERT_EQ(static_cast<int>(reports.size()), total + 1);
    for (int k = 0; k <= total; ++k) {
        EXPECT_EQ(reports[k].done, k);
        EXPECT_EQ(reports[k].total, total);
    }
    EXPECT_EQ(reports.front().stage, "Acquisition");
    // A report's stage names the step that begins at that count: steps 0 and 1 read, and step 2
    // starts the reconstruction.
    EXPECT_EQ(reports[2].stage, "Reconstruction");
    EXPECT_EQ(reports[total - 1].stage, "Current density");
    // A stop asked for during step k: the run writes the stop lines before step k + 1,
    // and every file it wrote before is whole. Jz.dat of the first run stays as it was.
    const std::vector<double> firstJz = ReadValues("Jz.dat", 16, 16, 1);
    // (Once the last step, writing Jz.dat, has begun, the run completes.)
    for (int k : {0, 1, 5, total - 2}) {
        SCOPED_TRACE(k);
        cdiRunControl control;
        int seen = 0;
        // RequestStop is called inside the callback of step k; seen keeps the last step that was
        // reported.
        control.onProgress = [&](const cdiRunProgress& p) {
            seen = p.done;
            if (p.done == k)
                control.RequestStop();
        };
        std::ostringstream log;
        EXPECT_FALSE(cdiProcessor().Run(cdiPhantom::ParameterFile, log, &control));
        EXPECT_EQ(seen, k) << "no step after the stop";
        const std::string end = "ERROR: Stopped by the user.\nProcess stopped.\n";
        ASSERT_GE(log.str().size(), end.size());
        EXPECT_EQ(log.str().substr(log.str().size() - end.size()), end);
        // The first run's Jz.dat must be unchanged, so no stopped run has begun writing over it.
        EXPECT_EQ(ReadValues("Jz.dat", 16, 16, 1), firstJz);
        // Temporary names begin with a dot, as the killed-run test shows, and none may be left.
        for (const auto& entry : std::filesystem::directory_iterator("."))
            EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos)
                << "no temporary file is left: " << entry.path();
    }
    // The log of a run given its own stream is the log written to standard output.
    EXPECT_EQ(wholeLog.str(), RunPipeline().log);
}

TEST(cdiProcessor, ConstantsTooCloseToZeroStopTheRun)
{
    // Subnormal numbers pass a check for zero but give NaN and infinite fields.
    const std::string tiny = ", too close to zero to compute with; it must be at least "
                             "2.22507e-308 in size.\n";
    const struct {
        const char* keys;
        std::string errors;
    } cases[] = {
        {"gamma 4e-320", "ERROR: gamma is 3.99996e-320" + tiny},
        {"Tc -1e-310", "ERROR: Tc is -1e-310" + tiny},
        {"B_FOV 1e-320", "ERROR: B_FOV is 9.99989e-321" + tiny},
        {"B_slice_thickness 5e-324", "ERROR: B_slice_thickness is 4.94066e-324" + tiny},
        // Each usable, their products and quotients not.
        {"gamma 1e-200\nTc 1e-200", "ERROR: The phase-to-field factor gamma x 2 pi x Tc is 0; it "
                                    "must be a finite number of at least 2.22507e-308 in size.\n"},
        {"gamma 1e200\nTc 1e200", "ERROR: The phase-to-field factor gamma x 2 pi x Tc is inf; it "
                                  "must be a finite number of at least 2.22507e-308 in size.\n"},
        {"B_FOV 3e-307", "ERROR: The voxel spacing B_FOV / B_Nx is 1.875e-308; it must be a finite "
                         "number of at least 2.22507e-308 in size.\n"
                         "ERROR: The voxel spacing B_FOV / B_Ny is 1.875e-308; it must be a finite "
                         "number of at least 2.22507e-308 in size.\n"},
    };
    // 1e-200 x 1e-200 underflows to 0, 1e200 x 1e200 overflows to inf, and 3e-307 / 16 =
    // 1.875e-308 falls below the smallest normal value along both x and y.
    for (const auto& c : cases) {
        TempDir folder(true);
        WritePhantom(Small('a'));
        AppendKeys(c.keys);
        const RunResult run = RunPipeline();
        EXPECT_FALSE(run.completed) << c.keys;
        EXPECT_EQ(run.log, std::string(LevelAStart) + c.errors + "Process stopped.\n") << c.keys;
        EXPECT_FALSE(Exists("kspcBxr1.dat")) << c.keys;
    }

    // The smallest normal values still run.
    TempDir folder(true);
    WritePhantom(Small('n'));
    // 2.3e-308 lies just above the smallest normal value, so the run completes.
    AppendKeys("B_slice_thickness 2.3e-308");
    EXPECT_TRUE(RunPipeline().completed);
}

TEST(cdiProcessor, RawFileNameTooLongForItsFieldStopsTheRun)
{
    // 127 characters fit; a longer name is refused, never cut: a file of the cut
    // name holds other data and would be read instead.
    for (const std::size_t length : {127, 128, 200}) {
        TempDir folder(true);
        WritePhantom(Small('n'));
        // length - 4 x's plus ".raw" make a name of exactly length characters.
        const std::string name = std::string(length - 4, 'x') + ".raw";
        std::filesystem::copy_file("phantomBy.raw", name);
        if (length > 127)
            std::filesystem::copy_file("phantomBx.raw", name.substr(0, 127));
        AppendKeys("By1_filename " + name);
        const RunResult run = RunPipeline();
        if (length == 127) {
            EXPECT_TRUE(run.completed) << run.log;
            continue;
        }
        EXPECT_FALSE(run.completed) << length;
        // The error names the key, the length and the limit, and no k-space file follows.
        EXPECT_EQ(run.log, std::string(Banner) +
                               "\nERROR: The name given by By1_filename is too long: " +
                               std::to_string(length) +
                               " characters, but at most 127 are allowed.\n"
                               "Process stopped.\n");
        EXPECT_FALSE(Exists("kspcBxr1.dat")) << length;
    }

    // A key the run does not read stops nothing.
    TempDir folder(true);
    WritePhantom(Small('n'));
    // The run does not read MRx_filename, nor Bz1_filename in two dimensions, so 300 characters in
    // either stop nothing.
    AppendKeys("MRx_filename " + std::string(300, 'm') + "\nBz1_filename " + std::string(300, 'z'));
    EXPECT_TRUE(RunPipeline().completed);
}

TEST(cdiProcessor, UnusableMemorySettingStopsTheRun)
{
    TempDir folder(true);
    WritePhantom(Small('n'));
    // The variable is saved here and restored after the run, so later tests see the environment
    // they started with.
    const char* old = std::getenv("CDI_MEMORY_LIMIT_MB");
    const std::string saved = old ? old : "";
    // "200MB" carries a unit, which the whole-number check refuses, as in the parse test's
    // digitsOnly case.
    setenv("CDI_MEMORY_LIMIT_MB", "200MB", 1);
    const RunResult run = RunPipeline();
    if (old)
        setenv("CDI_MEMORY_LIMIT_MB", saved.c_str(), 1);
    else
        unsetenv("CDI_MEMORY_LIMIT_MB");
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.log, std::string(Banner) +
                           "\nERROR: CDI_MEMORY_LIMIT_MB is '200MB'; it must be a whole number "
                           "of MiB from 1 to 17592186044415.\n"
                           "Process stopped.\n");
    EXPECT_FALSE(Exists("kspcBxr1.dat"));
}

TEST(cdiProcessor, RunRemovesTheTemporaryFilesOfKilledRuns)
{
    TempDir folder(true);
    WritePhantom(Small('n'));
    // The child exits at once and is reaped, so its pid names no live process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // Temporary names are a dot, the file name, ".tmp-", a pid, "-" and a counter.
    const std::string left = ".Jz.dat.tmp-" + std::to_string(child) + "-0";
    const std::string live = ".Jz.dat.tmp-" + std::to_string(::getpid()) + "-999";
    std::ofstream(left) << "half";
    std::ofstream(live) << "being written";
    // The run removes the dead process's file but keeps the one of this live process, even though
    // it carries a counter the run never used.
    EXPECT_TRUE(RunPipeline().completed);
    EXPECT_FALSE(Exists(left.c_str()));
    EXPECT_TRUE(Exists(live.c_str()));
}

TEST(cdiProcessor, RunInALockedFolderWaitsOrStops)
{
    TempDir folder(true);
    WritePhantom(Small('n'));
    cdiFolderLock other;
    // The lock held here is the one another run in the folder would hold.
    ASSERT_EQ(other.TryLock("."), cdiFolderLock::Result::Locked);
    const std::string start = "CDI Processor Version 0.2\n\nRunning CDI Process...\n";

    // Told not to wait, the run stops at once and touches nothing.
    {
        CoutCapture capture;
        cdiProcessor processor;
        // With waiting turned off, a locked folder is an error at once.
        processor.SetWaitForFolder(false);
        EXPECT_FALSE(processor.Run(cdiPhantom::ParameterFile));
        EXPECT_EQ(capture.Text(),
                  start + "ERROR: Another run is using this folder; this one stops without "
                          "waiting.\nProcess stopped.\n");
    }
    // A waiting run says so once and can be stopped while it waits.
    {
        std::ostringstream log;
        cdiRunControl control;
        // A stop asked for before Run begins ends the wait.
        control.RequestStop();
        cdiProcessor processor;
        EXPECT_FALSE(processor.Run(cdiPhantom::ParameterFile, log, &control));
        EXPECT_EQ(log.str(), start + "Waiting for the other run in this folder to finish...\n"
                                     "ERROR: Stopped by the user.\nProcess stopped.\n");
    }
    EXPECT_FALSE(Exists("kspcBxr1.dat"));
    // The stopped runs leave the other holder's lock in place.
    EXPECT_TRUE(other.Held());

    // Once the folder is free the run goes through and leaves no lock file.
    other.Unlock();
    EXPECT_TRUE(RunPipeline().completed);
    // The lock file is gone once the run ends.
    EXPECT_FALSE(Exists(cdiFolderLock::LockFileName));
}

namespace {

// A log that, when its run writes "Process completed.", copies the run's Jz.dat:
// the run still holds its folder then, so the copy is its own result.
class CopyJzOnCompletion : public std::stringbuf {
  public:
    explicit CopyJzOnCompletion(std::string copy) : target(std::move(copy)) {}
    bool Copied() const { return copied; }

  protected:
    // std::ostream calls sync on each flush, so the text so far is checked every time; returning 0
    // reports success.
    int sync() override
    {
        // copied limits the copy to one, though sync runs again on later flushes.
        if (!copied && str().find("Process completed.") != std::string::npos) {
            std::filesystem::copy_file("Jz.dat", target,
                                       std::filesystem::copy_options::overwrite_existing);
            copied = true;
        }
        return 0;
    }

  private:
    std::string target;
    bool copied = false;
};

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

TEST(cdiProcessor, TwoRunsInOneFolderKeepTheirOwnResults)
{
    TempDir folder(true);
    cdiPhantom::Options a = Small('n');
    a.nx = a.ny = 64;
    a.nz = 2;
    a.noise = 0.05;
    WritePhantom(a);
    // A second dataset with other noise, under other raw names, and its own parameters.
    {
        // Seed 99 and noise 0.2 make b's current differ from a's.
        cdiPhantom::Options b = a;
        b.seed = 99;
        b.noise = 0.2;
        std::string error;
        ASSERT_TRUE(cdiPhantom(b).Write("b", error)) << error;
        std::filesystem::copy_file("b/phantomBx.raw", "bBx.raw");
        std::filesystem::copy_file("b/phantomBy.raw", "bBy.raw");
        // b.cdi is b's parameters with the raw names appended; as later keys win, this run reads
        // bBx.raw and bBy.raw.
        std::ofstream(std::string("b.cdi"))
            << ReadFileBytes("b/phantom.cdi") << "Bx1_filename bBx.raw\nBy1_filename bBy.raw\n";
    }
    const char* const files[] = {cdiPhantom::ParameterFile, "b.cdi"};
    std::string alone[2];
    // Each parameter file is first run alone to get its reference result.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(RunPipeline(files[i]).completed);
        alone[i] = ReadFileBytes("Jz.dat");
    }
    ASSERT_TRUE(alone[0] != alone[1]) << "the two datasets must give different results";

    // Three rounds of two concurrent runs give interleaving more chances to show.
    for (int round = 0; round < 3; ++round) {
        CopyJzOnCompletion logs[2] = {CopyJzOnCompletion("Jz-a.dat"),
                                      CopyJzOnCompletion("Jz-b.dat")};
        bool completed[2] = {false, false};
        std::thread runs[2];
        for (int i = 0; i < 2; ++i)
            runs[i] = std::thread([&, i] {
                std::ostream log(&logs[i]);
                cdiProcessor processor;
                completed[i] = processor.Run(files[i], log);
            });
        for (std::thread& run : runs)
            run.join();
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(completed[i]) << files[i] << "\n" << logs[i].str();
            ASSERT_TRUE(logs[i].Copied()) << files[i];
        }
        // Each copy must equal its run-alone result byte for byte, so neither run's Jz.dat was
        // replaced by the other's before its copy.
        EXPECT_TRUE(ReadFileBytes("Jz-a.dat") == alone[0]) << "round " << round;
        EXPECT_TRUE(ReadFileBytes("Jz-b.dat") == alone[1]) << "round " << round;
    }
}

TEST(cdiProcessor, FilesStayInTheFolderTheRunBeganInWhenTheWorkingFolderChanges)
{
    // A viewer's Open changes the process's working folder; a run going on another
    // thread must go on reading and writing its own folder.
    TempDir folder(true);
    WritePhantom(Small('n'));
    ASSERT_TRUE(RunPipeline().completed);
    const std::vector<double> undisturbed = ReadValues("Jz.dat", 16, 16, 1);
    std::filesystem::remove("Jz.dat");

    TempDir elsewhere;
    cdiRunControl control;
    // After step 3 the working folder moves elsewhere while the run goes on.
    control.onProgress = [&](const cdiRunProgress& p) {
        if (p.done == 3)
            std::filesystem::current_path(elsewhere.Path());
    };
    std::ostringstream log;
    const bool completed = cdiProcessor().Run(cdiPhantom::ParameterFile, log, &control);
    // The test returns to its folder before checking, so the relative names resolve there.
    std::filesystem::current_path(folder.Path());
    EXPECT_TRUE(completed) << log.str();
    EXPECT_EQ(ReadValues("Jz.dat", 16, 16, 1), undisturbed);
    // An empty folder elsewhere shows the run wrote nothing there after the change.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path())) << "nothing lands in the other folder";
}

// End-to-end tests: the command line processes phantom datasets, Jz is checked against the truth.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cdiFolderLock.h"
#include "cdiNiftiFile.h"
#include "cdiPhantom.h"
#include "cdiProcessor.h"
#include "cdiTestUtil.h"
#include "cdiTruthError.h"
#include "cdiVTKReader.h"
#include "cdiVTKWriter.h"

namespace {

// Runs the command line with its standard output into a file; returns the exit status.
int RunCdi(const std::string& arguments, const std::string& output,
           const std::string& environment = "")
{
    const std::string command = (environment.empty() ? "" : "env " + environment + " ") +
                                std::string(CDI_EXE) + " " + arguments + " >" + output + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

cdiScalarDataset ReadVolume(const TempDir& folder, const char* name, int nx, int ny, int nz)
{
    cdiScalarDataset volume(nx, ny, nz);
    cdiVTKReader reader;
    reader.SetSize(nx, ny, nz);
    const std::string path = folder.File(name);
    reader.SetFilename(path.c_str());
    EXPECT_EQ(reader.ReadRawBinary(volume), nx * ny * nz) << name;
    return volume;
}

struct Accuracy {
    double toBaseline;
    double toTruth;
    long long voxels;
};

// Writes the phantom, processes it with 'cdi process' and measures Jz.
Accuracy ProcessPhantom(const TempDir& folder, const cdiPhantom::Options& options)
{
    std::string error;
    EXPECT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
    EXPECT_EQ(RunCdi("process " + folder.File(cdiPhantom::ParameterFile), folder.File("log.txt")),
              0)
        << ReadText(folder.File("log.txt"));
    const int nx = options.nx, ny = options.ny, nz = options.nz;
    const cdiScalarDataset region =
        cdiPhantom::EvaluationRegion(ReadVolume(folder, "bmaskBx.dat", nx, ny, nz),
                                     ReadVolume(folder, "bmaskBy.dat", nx, ny, nz));
    const cdiScalarDataset jz = ReadVolume(folder, "Jz.dat", nx, ny, nz);
    Accuracy accuracy{};
    const cdiTruthFigures toBaseline =
        cdiTruthError::Of(jz, ReadVolume(folder, cdiPhantom::BaselineFile, nx, ny, nz), region).all;
    const cdiTruthFigures toTruth =
        cdiTruthError::Of(jz, ReadVolume(folder, cdiPhantom::TruthFile, nx, ny, nz), region).all;
    accuracy.voxels = toTruth.voxels;
    accuracy.toBaseline = toBaseline.relativeRms.value_or(INFINITY);
    accuracy.toTruth = toTruth.relativeRms.value_or(INFINITY);
    return accuracy;
}

cdiPhantom::Options Phantom128(int unwrapDimension, double noise = 0.0)
{
    cdiPhantom::Options options;
    options.nx = 128;
    options.ny = 128;
    options.nz = 4;
    options.noise = noise;
    options.messageLevel = 'n';
    options.unwrapDimension = unwrapDimension;
    return options;
}

// Voxels of the evaluation region of a 128 x 128 x 4 phantom: the disk less a rim.
constexpr long long MinimumRegion = 4 * 3000;

} // namespace

TEST(cdiEndToEnd, NoiseFreeJzEqualsTheTemplateBaselineForEveryLayout)
{
    // What remains against the baseline is the 16-bit rounding of the raw data.
    constexpr double Tolerance = 0.001;
    const struct {
        const char* name;
        void (*apply)(cdiPhantom::Options&);
    } layouts[] = {
        {"plain", [](cdiPhantom::Options&) {}},
        {"byte swap, interleaved, alternate, header by platform",
         [](cdiPhantom::Options& o) {
             o.byteSwap = true;
             o.sortSlices = true;
             o.alternateSlices = true;
             o.platformVersion = "5.x";
         }},
        {"translations and By quarter turn",
         [](cdiPhantom::Options& o) {
             o.rotateBy = true;
             o.translateBx[0] = 5;
             o.translateBx[1] = -3;
             o.translateBx[2] = 1;
             o.translateBy[0] = -7.4;
             o.translateBy[1] = 2.6;
             o.translateBy[2] = -1;
         }},
    };
    for (int unwrap : {1, 2})
        for (const auto& layout : layouts) {
            TempDir folder;
            cdiPhantom::Options options = Phantom128(unwrap);
            layout.apply(options);
            const Accuracy accuracy = ProcessPhantom(folder, options);
            EXPECT_GT(accuracy.voxels, MinimumRegion) << layout.name;
            EXPECT_LT(accuracy.toBaseline, Tolerance)
                << layout.name << ", unwrap dimension " << unwrap;
            // The template's own error on this smooth current is small as well.
            EXPECT_LT(accuracy.toTruth, 0.002) << layout.name << ", unwrap dimension " << unwrap;
        }
}

TEST(cdiEndToEnd, NoisyJzStaysCloseToTheTruth)
{
    for (int unwrap : {1, 2}) {
        TempDir folder;
        const Accuracy accuracy = ProcessPhantom(folder, Phantom128(unwrap, 0.02));
        EXPECT_GT(accuracy.voxels, MinimumRegion);
        EXPECT_LT(accuracy.toTruth, 0.05) << "unwrap dimension " << unwrap;
        EXPECT_GT(accuracy.toTruth, 0.005) << "the noise must show";
    }
}

// Matrices of any size (odd, even, rectangular, not powers of two) and a field of view
// that differs along y: without noise Jz is the template's baseline up to the 16-bit
// rounding of the raw data, as for powers of two.
TEST(cdiEndToEnd, NoiseFreeJzEqualsTheBaselineForAnyMatrixSize)
{
    const struct {
        int nx, ny, nz;
        double fovY; // 0: that of x
        int unwrap;
    } cases[] = {{96, 96, 2, 0.0, 2},  {100, 128, 2, 0.0, 2}, {192, 160, 1, 0.0, 2},
                 {99, 75, 2, 0.0, 2},  {81, 120, 1, 0.0, 1},  {128, 96, 2, 0.075, 2},
                 {96, 128, 1, 0.14, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny) + "x" +
                     std::to_string(c.nz) + ", field of view along y " + std::to_string(c.fovY) +
                     ", unwrap dimension " + std::to_string(c.unwrap));
        TempDir folder;
        cdiPhantom::Options options = Phantom128(c.unwrap);
        options.nx = c.nx;
        options.ny = c.ny;
        options.nz = c.nz;
        options.fovY = c.fovY;
        const Accuracy accuracy = ProcessPhantom(folder, options);
        EXPECT_GT(accuracy.voxels, 1000 * c.nz);
        EXPECT_LT(accuracy.toBaseline, 0.001);
        EXPECT_LT(accuracy.toTruth, 0.003);
    }
}

// Every output of a run at an odd, rectangular size with a field of view of its own
// along y: noise maps, NIfTI copies with dy in their headers and sidecars, the report and
// a figure of Jz.
TEST(cdiEndToEnd, OddSizesAndFieldOfViewAlongYReachEveryOutput)
{
    TempDir folder;
    cdiPhantom::Options options = Phantom128(2, 0.01);
    options.nx = 99;
    options.ny = 75;
    options.nz = 2;
    options.fovY = 0.06;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
    ASSERT_EQ(
        RunCdi("process --noise-maps --nifti --report " + folder.File(cdiPhantom::ParameterFile),
               folder.File("log.txt")),
        0)
        << ReadText(folder.File("log.txt"));
    const double dxMm = 100.0 / options.nx, dyMm = 60.0 / options.ny;
    for (const char* name : {"Jz", "sigmaJz", "magBxc1"}) {
        SCOPED_TRACE(name);
        cdiScalarDataset volume;
        cdiNiftiGeometry geometry;
        ASSERT_TRUE(
            cdiReadNifti(folder.File(std::string(name) + ".nii.gz"), volume, geometry, error))
            << error;
        EXPECT_EQ(volume.GetNx(), options.nx);
        EXPECT_EQ(volume.GetNy(), options.ny);
        EXPECT_NEAR(geometry.voxelMm[0], dxMm, 1e-6);
        EXPECT_NEAR(geometry.voxelMm[1], dyMm, 1e-6);
        // Rows run to -y, dy apart.
        EXPECT_NEAR(geometry.affine[1][1], -dyMm, 1e-6);
        const nlohmann::json sidecar =
            nlohmann::json::parse(ReadText(folder.File(std::string(name) + ".json")));
        EXPECT_EQ(sidecar["MatrixSize"], nlohmann::json({99, 75, 2}));
        EXPECT_NEAR(sidecar["VoxelSizeMm"][1].get<double>(), dyMm, 1e-9);
    }
    const std::string report = ReadText(folder.File("report.html"));
    EXPECT_NE(report.find("99 \u00d7 75 \u00d7 2"), std::string::npos);
    EXPECT_NE(report.find("1.01 \u00d7 0.8 \u00d7 5 mm"), std::string::npos) << "dy of 60 mm / 75";
    EXPECT_EQ(RunCdi("render " + folder.File("Jz.dat") +
                         " --size 99x75x2 --zero-level --montage --colour-bar -o " +
                         folder.File("Jz.png"),
                     folder.File("render.txt")),
              0)
        << ReadText(folder.File("render.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder.File("Jz.png")));
}

// With noise, Jz's error at a size that is no power of two matches that at a power of
// two. The relative error itself grows with the matrix (smaller voxels, noisier
// derivatives), so the sizes are compared by the error in units of the noise map's
// sigma_Jz, which is 1 when the transform, the spacings and the noise all hold; and a
// rectangular matrix with the voxels of 128 x 128 by its field of view along y has the
// relative error of 128 x 128 itself.
TEST(cdiEndToEnd, NoisyJzAtAnySizeMatchesThePowerOfTwo)
{
    struct Result {
        double relative; // against the truth
        double inSigmas; // RMS of (Jz - baseline) / sigma_Jz
    };
    auto run = [](int nx, int ny, double fovY) {
        TempDir folder;
        cdiPhantom::Options options = Phantom128(2, 0.01);
        options.nx = nx;
        options.ny = ny;
        options.fovY = fovY;
        std::string error;
        EXPECT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
        EXPECT_EQ(RunCdi("process --noise-maps " + folder.File(cdiPhantom::ParameterFile),
                         folder.File("log.txt")),
                  0)
            << ReadText(folder.File("log.txt"));
        const int nz = options.nz;
        const cdiScalarDataset region =
            cdiPhantom::EvaluationRegion(ReadVolume(folder, "bmaskBx.dat", nx, ny, nz),
                                         ReadVolume(folder, "bmaskBy.dat", nx, ny, nz));
        const cdiScalarDataset jz = ReadVolume(folder, "Jz.dat", nx, ny, nz);
        const cdiScalarDataset baseline = ReadVolume(folder, cdiPhantom::BaselineFile, nx, ny, nz);
        const cdiScalarDataset sigma = ReadVolume(folder, "sigmaJz.dat", nx, ny, nz);
        Result result{};
        const cdiTruthFigures toTruth =
            cdiTruthError::Of(jz, ReadVolume(folder, cdiPhantom::TruthFile, nx, ny, nz), region)
                .all;
        EXPECT_TRUE(toTruth.relativeRms.has_value());
        result.relative = toTruth.relativeRms.value_or(0.0);
        double sum = 0.0;
        long long counted = 0;
        for (std::size_t i = 0; i < jz.Size(); ++i)
            if (region.Data()[i] == 1.0 && sigma.Data()[i] > 0.0) {
                const double e = (jz.Data()[i] - baseline.Data()[i]) / sigma.Data()[i];
                sum += e * e;
                ++counted;
            }
        EXPECT_GT(counted, 1000);
        result.inSigmas = std::sqrt(sum / std::max(1LL, counted));
        return result;
    };
    const Result reference = run(128, 128, 0.0);
    EXPECT_GT(reference.relative, 0.005) << "the noise must show";
    const struct {
        int nx, ny;
        double fovY;
    } cases[] = {{96, 96, 0.0}, {192, 160, 0.0}, {100, 128, 0.0}, {100, 128, 0.08}};
    for (const auto& c : cases) {
        const Result r = run(c.nx, c.ny, c.fovY);
        EXPECT_LT(std::fabs(r.inSigmas - reference.inSigmas), 0.1 * reference.inSigmas)
            << c.nx << "x" << c.ny << ", fov y " << c.fovY << ": " << r.inSigmas
            << " sigma against " << reference.inSigmas;
    }
    const Result sameVoxels = run(128, 96, 0.075);
    EXPECT_LT(std::fabs(sameVoxels.relative - reference.relative), 0.1 * reference.relative)
        << sameVoxels.relative << " against " << reference.relative;
}

TEST(cdiEndToEnd, RawLayoutOptionsGiveTheSameJz)
{
    TempDir plainFolder;
    cdiPhantom::Options plain = Phantom128(2, 0.01);
    plain.nx = 64;
    ProcessPhantom(plainFolder, plain);
    const std::string reference = ReadText(plainFolder.File("Jz.dat"));
    ASSERT_EQ(reference.size(), 64u * 128u * 4u * 8u);

    const struct {
        const char* name;
        void (*apply)(cdiPhantom::Options&);
    } layouts[] = {
        {"byte swap", [](cdiPhantom::Options& o) { o.byteSwap = true; }},
        {"interleaved", [](cdiPhantom::Options& o) { o.sortSlices = true; }},
        {"alternate", [](cdiPhantom::Options& o) { o.alternateSlices = true; }},
        {"header 1000", [](cdiPhantom::Options& o) { o.headerSize = 1000; }},
        {"platform 11.x", [](cdiPhantom::Options& o) { o.platformVersion = "11.x"; }},
    };
    for (const auto& layout : layouts) {
        TempDir folder;
        cdiPhantom::Options options = plain;
        layout.apply(options);
        ProcessPhantom(folder, options);
        EXPECT_TRUE(ReadText(folder.File("Jz.dat")) == reference) << layout.name;
    }
}

TEST(cdiEndToEnd, ProcessCommandPrintsExactlyTheRunLog)
{
    TempDir folder;
    cdiPhantom::Options options = Phantom128(2);
    options.nx = options.ny = 32;
    options.nz = 1;
    options.messageLevel = 'a';
    ASSERT_EQ(RunCdi("phantom " + folder.Path().string() + " --size 32x32x1 --noise 0 --level a",
                     folder.File("phantom.txt")),
              0)
        << ReadText(folder.File("phantom.txt"));
    ASSERT_EQ(RunCdi("process " + folder.File(cdiPhantom::ParameterFile), folder.File("out.txt")),
              0);
    std::string inProcess;
    {
        TempDir again(true);
        std::string error;
        ASSERT_TRUE(cdiPhantom(options).Write(".", error)) << error;
        CoutCapture capture;
        cdiProcessor processor;
        EXPECT_TRUE(processor.Run(cdiPhantom::ParameterFile));
        inProcess = capture.Text();
    }
    EXPECT_EQ(ReadText(folder.File("out.txt")), inProcess);

    // A run that stops exits with 1; its log still reaches standard output.
    std::ofstream(folder.File(cdiPhantom::ParameterFile), std::ios::app) << "B_Nx 6\n";
    EXPECT_EQ(RunCdi("process " + folder.File(cdiPhantom::ParameterFile), folder.File("out.txt")),
              1);
    const std::string stopped = ReadText(folder.File("out.txt"));
    EXPECT_NE(stopped.find("ERROR: B_Nx is 6;"), std::string::npos) << stopped;
    EXPECT_EQ(stopped.substr(stopped.size() - 17), "Process stopped.\n");
    EXPECT_EQ(RunCdi("process " + folder.File("none.cdi"), folder.File("out.txt")), 1);

    for (const char* usage : {"process", "process a.cdi b.cdi", "phantom", "phantom --size 8x8"})
        EXPECT_EQ(RunCdi(usage, folder.File("out.txt")), 2) << usage;
}

TEST(cdiEndToEnd, CompareReportsTheAccuracyOfAProcessedPhantom)
{
    TempDir folder;
    const std::string dir = folder.Path().string();
    ASSERT_EQ(
        RunCdi("phantom " + dir + " --size 64x64x4 --noise 0 --level n", folder.File("a.txt")), 0);
    EXPECT_EQ(RunCdi("phantom --compare " + dir, folder.File("b.txt")), 1)
        << "nothing processed yet";
    ASSERT_EQ(RunCdi("process " + folder.File(cdiPhantom::ParameterFile), folder.File("c.txt")), 0);
    ASSERT_EQ(RunCdi("phantom --compare " + dir, folder.File("d.txt")), 0);
    const std::string report = ReadText(folder.File("d.txt"));
    EXPECT_EQ(report.rfind("Jz relative RMS error over ", 0), 0u) << report;
    EXPECT_NE(report.find("against Jz_true.dat"), std::string::npos) << report;
}

namespace {

// The log of a run refused for memory ends with the error line and the stop.
void ExpectRefusedForMemory(const std::string& log, const std::string& sizes)
{
    const std::string start =
        "ERROR: Not enough memory for the volumes of " + sizes + " voxels: about ";
    const std::size_t at = log.find(start);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(" is needed, but only "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 14), " is available.") << line;
    const std::string end = "\nProcess stopped.\n";
    EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
}

} // namespace

TEST(cdiEndToEnd, RunThatCannotGetItsMemoryStopsBeforeAllocating)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
    TempDir folder;
    cdiPhantom::Options options = Phantom128(2);
    options.nx = options.ny = 16;
    options.nz = 1;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
    // Valid sizes whose volumes (2 GiB each) exceed the address space allowed below.
    std::ofstream(folder.File(cdiPhantom::ParameterFile), std::ios::app)
        << "B_Nx 4096\nB_Ny 4096\nB_Nz 16\n";
    const std::string output = folder.File("out.txt");
    const std::string command = "sh -c 'ulimit -v 1000000; exec " + std::string(CDI_EXE) +
                                " process " + folder.File(cdiPhantom::ParameterFile) + "' >" +
                                output + " 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << ReadText(output);
    EXPECT_EQ(WEXITSTATUS(status), 1) << ReadText(output);
    ExpectRefusedForMemory(ReadText(output), "4096 x 4096 x 16");
#endif
}

TEST(cdiEndToEnd, MemoryCapSettingRefusesARunAndWritesNothing)
{
    TempDir folder;
    cdiPhantom::Options options = Phantom128(2);
    options.nx = options.ny = 128;
    options.nz = 4;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
    const std::string output = folder.File("out.txt");
    const std::string parameters = folder.File(cdiPhantom::ParameterFile);
    // 128 x 128 x 4 takes 512 KiB a volume and about 7 MiB at the peak.
    ASSERT_EQ(RunCdi("process " + parameters, output, "CDI_MEMORY_LIMIT_MB=4"), 1)
        << ReadText(output);
    const std::string log = ReadText(output);
    ExpectRefusedForMemory(log, "128 x 128 x 4");
    EXPECT_NE(log.find("only 4.0 MiB is available"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(folder.File("kspcBxr1.dat")));

    // An empty value sets no cap; a cap that leaves room lets the run go on.
    for (const char* setting : {"CDI_MEMORY_LIMIT_MB=", "CDI_MEMORY_LIMIT_MB=100"})
        EXPECT_EQ(RunCdi("process " + parameters, output, setting), 0) << setting << "\n"
                                                                       << ReadText(output);
}

TEST(cdiEndToEnd, RunWhoseWritesFailKeepsEveryEarlierResultWhole)
{
    TempDir folder;
    cdiPhantom::Options options = Phantom128(2);
    options.nx = options.ny = 64;
    options.nz = 4; // 128 KiB a volume
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
    const std::string parameters = folder.File(cdiPhantom::ParameterFile);
    const std::string output = folder.File("out.txt");
    ASSERT_EQ(RunCdi("process " + parameters, output), 0) << ReadText(output);

    std::map<std::string, std::string> earlier;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        if (entry.path().filename() != "out.txt")
            earlier[entry.path().filename().string()] = ReadText(entry.path().string());
    ASSERT_GT(earlier.count("Jz.dat"), 0u);

    // The second run may write no file larger than 50 KiB, so its first volume
    // file fails half-way; the signal that the cap raises is ignored.
    const std::string command = "sh -c 'trap \"\" XFSZ; ulimit -f 100; exec " +
                                std::string(CDI_EXE) + " process " + parameters + "' >" + output +
                                " 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << ReadText(output);
    EXPECT_EQ(WEXITSTATUS(status), 1) << ReadText(output);
    const std::string log = ReadText(output);
    EXPECT_NE(log.find("ERROR: Cannot write the file kspcBxr1.dat: File too large.\n"
                       "Process stopped.\n"),
              std::string::npos)
        << log;

    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        if (entry.path().filename() != "out.txt")
            after[entry.path().filename().string()] = ReadText(entry.path().string());
    EXPECT_EQ(after.size(), earlier.size()) << "a temporary file was left behind";
    // The record of the run is the one file meant to change: it tells of this run.
    EXPECT_NE(after["run.json"].find("Cannot write the file kspcBxr1.dat: "), std::string::npos)
        << after["run.json"];
    earlier.erase("run.json");
    for (const auto& [name, bytes] : earlier)
        EXPECT_TRUE(after[name] == bytes) << name << " changed";
}

namespace {

// Runs a shell command line with its output into a file; returns the exit status,
// or 128 + the signal that ended it.
int RunShell(const std::string& commandLine, const std::string& output)
{
    const std::string command = "bash -c '" + commandLine + "' >" + output + " 2>&1";
    const int status = std::system(command.c_str());
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Hidden names in a folder: temporary files and the folder's lock.
std::vector<std::string> HiddenFiles(const std::filesystem::path& folder)
{
    std::vector<std::string> hidden;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string()[0] == '.')
            hidden.push_back(entry.path().string());
    return hidden;
}

} // namespace

TEST(cdiEndToEnd, ParameterFileThatIsNoOrdinaryFileEndsWithAnError)
{
    TempDir folder;
    ASSERT_EQ(RunCdi("phantom " + folder.Path().string() + " --size 64x64x4", folder.File("p.txt")),
              0);
    const std::string fifo = folder.File("silent.cdi");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Under a timeout that only a hang reaches: the run must end by itself. Such a
    // file is read where it is and the run works in the current folder, which
    // receives its record.
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {{fifo, "nothing came from it for 5 seconds"},
                 {"/dev/zero", "it is longer than 1 MiB"},
                 {"/dev/urandom", "it is longer than 1 MiB"}};
    const std::string output = folder.File("out.txt");
    const std::string enter = "cd " + folder.Path().string() + " && ";
    for (const auto& c : cases) {
        EXPECT_EQ(
            RunShell(enter + "timeout 60 " + std::string(CDI_EXE) + " process " + c.file, output),
            1)
            << c.file << "\n"
            << ReadText(output);
        const std::string log = ReadText(output);
        EXPECT_NE(log.find("ERROR: Cannot read the parameter file"), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_EQ(log.substr(log.size() - 17), "Process stopped.\n") << log;
        EXPECT_NE(ReadText(folder.File("run.json")).find(c.reason), std::string::npos);
    }
}

TEST(cdiEndToEnd, ParameterFileFromAPipeRunsInTheCurrentFolder)
{
    TempDir folder;
    ASSERT_EQ(RunCdi("phantom " + folder.Path().string() + " --size 64x64x4", folder.File("p.txt")),
              0);
    const std::string output = folder.File("out.txt");
    const std::string enter = "cd " + folder.Path().string() + " && timeout 60 " + CDI_EXE;
    const std::string pipe = " <(cat " + std::string(cdiPhantom::ParameterFile) + ")";
    // A process substitution, as the shell hands it over (/dev/fd/63), and a
    // redirection read through /dev/stdin: the raw files are found in the current folder.
    for (const std::string& run :
         {enter + " process" + pipe, enter + " process /dev/stdin <phantom.cdi"}) {
        SCOPED_TRACE(run);
        std::filesystem::remove(folder.File("Jz.dat"));
        ASSERT_EQ(RunShell(run, output), 0) << ReadText(output);
        const std::string log = ReadText(output);
        EXPECT_NE(log.find("...Done.\n\n  Phantom 64x64x4"), std::string::npos) << log;
        EXPECT_EQ(log.substr(log.size() - 19), "Process completed.\n") << log;
        EXPECT_TRUE(std::filesystem::exists(folder.File("Jz.dat")));
        EXPECT_NE(ReadText(folder.File("run.json")).find("\"status\": \"completed\""),
                  std::string::npos);
    }
    // check and export take a pipe as process does.
    EXPECT_EQ(RunShell(enter + " check" + pipe, output), 0) << ReadText(output);
    EXPECT_NE(ReadText(output).find("A run would go through: 0 problems"), std::string::npos)
        << ReadText(output);
    EXPECT_EQ(RunShell(enter + " export" + pipe, output), 0) << ReadText(output);
    EXPECT_NE(ReadText(output).find("Jz.nii.gz\n"), std::string::npos) << ReadText(output);
    EXPECT_TRUE(std::filesystem::exists(folder.File("Jz.nii.gz")));
}

TEST(cdiEndToEnd, FileSizeLimitStopsEachCommandLikeAFullDisk)
{
    TempDir folder;
    const std::string dir = folder.Path().string();
    ASSERT_EQ(RunCdi("phantom " + folder.File("data") + " --size 64x64x4", folder.File("p.txt")),
              0);
    // A volume of noise: its picture does not compress below the limit.
    {
        cdiScalarDataset noise(512, 512, 1);
        unsigned state = 12345;
        for (std::size_t i = 0; i < noise.Size(); ++i) {
            state = state * 1103515245u + 12345u;
            noise.Data()[i] = static_cast<double>(state >> 16);
        }
        cdiVTKWriter writer;
        writer.SetSize(512, 512, 1);
        const std::string name = folder.File("noise.dat");
        writer.SetFilename(name.c_str());
        ASSERT_EQ(writer.WriteRawBinary(noise), 512 * 512);
    }
    // 100 KiB: less than a 64 x 64 x 4 volume, a raw file and the picture. No
    // trap here: the program itself must not be killed by the signal.
    const struct {
        const char* name;
        std::string arguments;
        std::string error;
    } cases[] = {
        {"process", "process " + folder.File("data/phantom.cdi"),
         "ERROR: Cannot write the file kspcBxr1.dat: File too large.\nProcess stopped.\n"},
        {"phantom", "phantom " + folder.File("new") + " --size 128x128x4",
         "cdi phantom: cannot write " + folder.File("new/phantomBx.raw") + ": File too large"},
        {"render",
         "render " + folder.File("noise.dat") + " --size 512 512 1 -o " + folder.File("noise.png"),
         "cdi render: cannot write " + folder.File("noise.png") + ": File too large"},
        {"convert", "convert " + folder.File("run/phantom.cdi") + " -o " + folder.File("c.h5"),
         "cdi convert: Cannot write the file c.h5: "},
        {"export", "export " + folder.File("run/phantom.cdi"), ": File too large.\n"},
        {"report", "report " + folder.File("run/phantom.cdi"),
         "cdi report: cannot write " + folder.File("run/report.html") + ": File too large\n"},
    };
    // A run whose report and NIfTI copies pass the limit too.
    ASSERT_EQ(RunCdi("phantom " + folder.File("run") + " --size 128x128x4", folder.File("p.txt")),
              0);
    ASSERT_EQ(RunCdi("process " + folder.File("run/phantom.cdi"), folder.File("p.txt")), 0);
    const std::string output = folder.File("out.txt");
    for (const auto& c : cases) {
        EXPECT_EQ(
            RunShell("ulimit -f 100; exec " + std::string(CDI_EXE) + " " + c.arguments, output), 1)
            << c.name << "\n"
            << ReadText(output);
        EXPECT_NE(ReadText(output).find(c.error), std::string::npos) << ReadText(output);
        EXPECT_EQ(HiddenFiles(folder.Path()), std::vector<std::string>()) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File("noise.png")));
    // The conversion's one line says why, with HDF5's stack of calls left out.
    EXPECT_EQ(RunShell("ulimit -f 100; exec " + std::string(CDI_EXE) + " convert " +
                           folder.File("run/phantom.cdi") + " -o " + folder.File("c.h5"),
                       output),
              1);
    // (Counted as lines of its own: under LeakSanitizer the ISMRMRD library's own
    // leak on a failed write is reported after it.)
    const std::string text = ReadText(output);
    EXPECT_EQ(text.rfind("cdi convert: Cannot write the file c.h5: ", 0), 0u) << text;
    EXPECT_EQ(text.find("cdi convert:", 1), std::string::npos) << text;
    EXPECT_EQ(text.find("HDF5 Error"), std::string::npos) << text;
    EXPECT_NE(text.find("(File too large).\n"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(folder.File("c.h5")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("c.cdi")));
}

TEST(cdiEndToEnd, UnusableMemorySettingIsRefusedByEveryCommand)
{
    TempDir folder;
    ASSERT_EQ(RunCdi("phantom " + folder.File("data") + " --size 64x64x4", folder.File("p.txt")),
              0);
    const std::string commands[] = {"process " + folder.File("data/phantom.cdi"),
                                    "phantom " + folder.File("new"),
                                    "render " + folder.File("data/Jz_true.dat") +
                                        " --size 64 64 4 -o " + folder.File("jz.png")};
    const std::string output = folder.File("out.txt");
    for (const char* value : {"200MB", "1.5", "abc", "-1", "0", "100abc"})
        for (const std::string& command : commands) {
            EXPECT_EQ(RunCdi(command, output, std::string("CDI_MEMORY_LIMIT_MB=") + value), 2)
                << value << ": " << command;
            EXPECT_EQ(ReadText(output), std::string("cdi: CDI_MEMORY_LIMIT_MB is '") + value +
                                            "'; it must be a whole number of MiB from 1 to "
                                            "17592186044415.\n")
                << value << ": " << command;
        }
    EXPECT_FALSE(std::filesystem::exists(folder.File("data/kspcBxr1.dat")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("new")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("jz.png")));
}

TEST(cdiEndToEnd, RunInALockedFolderStopsWithNoWaitOrWaitsItsTurn)
{
    TempDir folder;
    ASSERT_EQ(RunCdi("phantom " + folder.Path().string() + " --size 64x64x4 --level n",
                     folder.File("p.txt")),
              0);
    const std::string parameters = folder.File(cdiPhantom::ParameterFile);
    const std::string output = folder.File("out.txt");
    cdiFolderLock other;
    ASSERT_EQ(other.TryLock(folder.Path().string()), cdiFolderLock::Result::Locked);
    // The record of the run that holds the folder is its own: the run that stops
    // leaves it alone and says so on standard error.
    const std::string record = folder.File("run.json");
    std::ofstream(record) << "{\"status\": \"the other run's\"}\n";

    EXPECT_EQ(RunCdi("process --no-wait " + parameters, output), 1) << ReadText(output);
    EXPECT_EQ(ReadText(output), "CDI Processor Version 0.2\n\nRunning CDI Process...\n"
                                "ERROR: Another run is using this folder; this one stops "
                                "without waiting.\nProcess stopped.\n"
                                "cdi process: Another run holds the folder; its record stays "
                                "as it is.\n");
    EXPECT_FALSE(std::filesystem::exists(folder.File("kspcBxr1.dat")));
    EXPECT_EQ(ReadText(record), "{\"status\": \"the other run's\"}\n");

    // Without it the run waits, saying so, until the folder is free.
    const std::string waitLog = folder.File("wait.txt");
    const pid_t run = ::fork();
    if (run == 0) {
        const int fd = ::open(waitLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execl(CDI_EXE, CDI_EXE, "process", parameters.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(run, 0);
    // Until the line shows (or the run has ended, which is a failure).
    int status = 0;
    bool ended = false;
    while (ReadText(waitLog).find("Waiting") == std::string::npos &&
           !(ended = ::waitpid(run, &status, WNOHANG) == run))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(ended) << "the run did not wait:\n" << ReadText(waitLog);
    EXPECT_FALSE(std::filesystem::exists(folder.File("kspcBxr1.dat")));
    other.Unlock();
    if (!ended)
        ::waitpid(run, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(waitLog);
    EXPECT_EQ(ReadText(waitLog), "CDI Processor Version 0.2\n\nRunning CDI Process...\n"
                                 "Waiting for the other run in this folder to finish...\n"
                                 "Reading System Variables from phantom.cdi...Process "
                                 "completed.\n");
    EXPECT_EQ(HiddenFiles(folder.Path()), std::vector<std::string>());
}

TEST(cdiEndToEnd, TwoRunsStartedTogetherInOneFolderBothGiveTheirLoneResult)
{
    TempDir folder;
    const std::string dir = folder.Path().string();
    ASSERT_EQ(
        RunCdi("phantom " + dir + " --size 64x64x4 --noise 0.02 --level n", folder.File("p.txt")),
        0);
    // A second dataset under other raw names, with its own parameter file.
    ASSERT_EQ(RunCdi("phantom " + folder.File("b") + " --size 64x64x4 --noise 0.2 --seed 5",
                     folder.File("p.txt")),
              0);
    std::filesystem::copy_file(folder.File("b/phantomBx.raw"), folder.File("bBx.raw"));
    std::filesystem::copy_file(folder.File("b/phantomBy.raw"), folder.File("bBy.raw"));
    std::ofstream(folder.File("b.cdi"))
        << ReadText(folder.File("b/phantom.cdi")) << "Bx1_filename bBx.raw\nBy1_filename bBy.raw\n";
    const std::string files[] = {folder.File(cdiPhantom::ParameterFile), folder.File("b.cdi")};
    std::string alone[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(RunCdi("process " + files[i], folder.File("out.txt")), 0);
        alone[i] = ReadText(folder.File("Jz.dat"));
    }
    ASSERT_TRUE(alone[0] != alone[1]);

    // Whichever waited ran second, so Jz.dat is its result; the first run's own
    // result was whole when it said "Process completed." (the in-process test of
    // the pipeline checks that one too).
    for (int round = 0; round < 4; ++round) {
        const std::string both = std::string(CDI_EXE) + " process " + files[0] + " >" +
                                 folder.File("a.log") + " & " + CDI_EXE + " process " + files[1] +
                                 " >" + folder.File("b.log") + " & wait";
        ASSERT_EQ(std::system(("bash -c '" + both + "'").c_str()), 0);
        const std::string logs[] = {ReadText(folder.File("a.log")), ReadText(folder.File("b.log"))};
        int second = -1;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(logs[i].substr(logs[i].size() - 19), "Process completed.\n") << logs[i];
            if (logs[i].find("Waiting for the other run") != std::string::npos)
                second = i;
        }
        const std::string jz = ReadText(folder.File("Jz.dat"));
        EXPECT_TRUE(jz == alone[0] || jz == alone[1]) << "round " << round << ": a mixed result";
        if (second >= 0) {
            EXPECT_TRUE(jz == alone[second]) << "round " << round;
        }
    }
}

TEST(cdiEndToEnd, ThreadCountFromTheCommandLineOrTheEnvironment)
{
    TempDir folder;
    cdiPhantom::Options options = Phantom128(2);
    options.nx = options.ny = 64;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
    const std::string cdi = folder.File(cdiPhantom::ParameterFile);
    const std::string log = folder.File("log.txt");
    const struct {
        const char* arguments;
        const char* environment;
        int status;
        const char* recorded; // threads in run.json; "" when the run is refused
    } cases[] = {
        {"--threads 2", "", 0, "\"threads\": \"2\""},
        {"--threads 1", "CDI_THREADS=3", 0, "\"threads\": \"1\""},
        {"", "CDI_THREADS=3", 0, "\"threads\": \"3\""},
        {"--threads 0", "", 2, ""},
        {"--threads two", "", 2, ""},
        {"", "CDI_THREADS=2x", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.arguments) + " " + c.environment);
        std::filesystem::remove(folder.File("run.json"));
        EXPECT_EQ(RunCdi(std::string("process ") + c.arguments + " " + cdi, log, c.environment),
                  c.status)
            << ReadText(log);
        if (c.status == 0)
            EXPECT_NE(ReadText(folder.File("run.json")).find(c.recorded), std::string::npos)
                << ReadText(folder.File("run.json"));
        else
            EXPECT_FALSE(std::filesystem::exists(folder.File("run.json"))) << "nothing is run";
    }
}

namespace {

// Starts the command line with its output into a file; the child's pid.
pid_t StartCdi(const std::vector<std::string>& arguments, const std::string& output)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> argv{const_cast<char*>(CDI_EXE)};
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(CDI_EXE, argv.data());
        ::_exit(127);
    }
    return pid;
}

// The visible files of a folder (not the temporary ones a killed run leaves, nor the
// given ones) with their bytes.
std::map<std::string, std::string> FilesOf(const std::filesystem::path& folder,
                                           const std::vector<std::string>& except)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] != '.' && std::find(except.begin(), except.end(), name) == except.end())
            files[name] = ReadText(entry.path().string());
    }
    return files;
}

} // namespace

// A run makes the same bytes every time, so after any signal every output in the
// folder must be byte for byte what the first run left: a file half-written by the
// interrupted run would differ. SIGKILL leaves temporary files at most (the next run
// removes them); SIGTERM stops the run within a second, and the exit status, the last
// line and run.json agree on how it ended.
TEST(cdiEndToEnd, SignalsDuringANiftiRunLeaveEveryOutputWholeAndTheEndingTrue)
{
#if defined(__SANITIZE_ADDRESS__)
    // Eight whole runs: about 10 s in the normal build, a minute under the sanitizer,
    // whose build runs the same writes, queue and stops in the shorter tests.
    GTEST_SKIP() << "run once, in the normal build";
#endif
    TempDir folder;
    const std::string dir = folder.Path().string();
    ASSERT_EQ(RunCdi("phantom " + dir + " --size 128x128x16 --level n", folder.File("p.txt")), 0);
    const std::string parameters = folder.File(cdiPhantom::ParameterFile);
    const std::string output = folder.File("out.txt");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunCdi("process --nifti " + parameters, output), 0) << ReadText(output);
    const double runSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<std::string> changing = {"out.txt", "p.txt", "run.json"};
    const std::map<std::string, std::string> whole = FilesOf(folder.Path(), changing);
    ASSERT_GT(whole.count("Jz.nii.gz"), 0u);

    // Moments spread over the run: reading, reconstruction, current density, the
    // copies' last writes.
    for (const double fraction : {0.15, 0.5, 0.85}) {
        for (const int signal : {SIGKILL, SIGTERM}) {
            SCOPED_TRACE(std::string(signal == SIGKILL ? "SIGKILL" : "SIGTERM") + " at " +
                         std::to_string(fraction));
            const pid_t run = StartCdi({"process", "--nifti", parameters}, output);
            ASSERT_GT(run, 0);
            std::this_thread::sleep_for(std::chrono::duration<double>(fraction * runSeconds));
            ::kill(run, signal);
            const auto sent = std::chrono::steady_clock::now();
            int status = 0;
            ASSERT_EQ(::waitpid(run, &status, 0), run);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
            EXPECT_TRUE(FilesOf(folder.Path(), changing) == whole) << "an output changed";
            if (signal == SIGKILL)
                continue;
            // A second is the promise; the slack is for a machine busy with other work.
            EXPECT_LT(seconds, 3.0);
            ASSERT_TRUE(WIFEXITED(status));
            const std::string log = ReadText(output);
            const std::string record = ReadText(folder.File("run.json"));
            const bool completed = log.find("Process completed.\n") != std::string::npos;
            EXPECT_EQ(WEXITSTATUS(status), completed ? 0 : 1) << log;
            EXPECT_EQ(completed, log.find("Process stopped.\n") == std::string::npos) << log;
            EXPECT_NE(
                record.find(completed ? "\"status\": \"completed\"" : "\"status\": \"stopped\""),
                std::string::npos)
                << record;
        }
    }
    // The next run removes what the killed ones left.
    ASSERT_EQ(RunCdi("process --nifti " + parameters, output), 0) << ReadText(output);
    EXPECT_EQ(HiddenFiles(folder.Path()), std::vector<std::string>());
}

namespace {

// The commands other than process that write into a run's folder, as a table: each
// is given a folder with a finished 64 x 64 x 4 phantom run, and names what it writes.
struct FolderCommand {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&)> arguments;
    std::vector<std::string> writes; // in the run's folder
};

std::vector<FolderCommand> FolderCommands()
{
    return {
        {"report",
         [](const TempDir& folder) {
             return std::vector<std::string>{"report", folder.File(cdiPhantom::ParameterFile)};
         },
         {"report.html"}},
        {"export",
         [](const TempDir& folder) {
             return std::vector<std::string>{"export", folder.File(cdiPhantom::ParameterFile)};
         },
         {"Jz.nii.gz", "Jz.json", "kspcBxr1.nii.gz"}},
        {"convert",
         [](const TempDir& folder) {
             return std::vector<std::string>{"convert", folder.File(cdiPhantom::ParameterFile),
                                             "-o", folder.File("c.h5")};
         },
         {"c.h5", "c.cdi"}},
    };
}

void RemoveOutputs(const TempDir& folder, const FolderCommand& command)
{
    for (const std::string& name : command.writes)
        std::filesystem::remove(folder.File(name));
}

bool AnyOutput(const TempDir& folder, const FolderCommand& command)
{
    for (const std::string& name : command.writes)
        if (std::filesystem::exists(folder.File(name)))
            return true;
    return false;
}

// Waits for a started command to end; its exit status, or -1 when a signal ended it.
int ExitOf(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// A command that reads and writes in a run's folder while a run works there mixes two
// runs (a report of the old record with the new Jz, a NIfTI copy of the old .dat): it
// takes the folder's lock as a run does, waiting for it or, with --no-wait, refusing.
TEST(cdiEndToEnd, ReportExportAndConvertTakeTheFoldersLockAsARunDoes)
{
    TempDir folder;
    ASSERT_EQ(RunCdi("phantom " + folder.Path().string() + " --size 64x64x4", folder.File("p.txt")),
              0);
    ASSERT_EQ(RunCdi("process " + folder.File(cdiPhantom::ParameterFile), folder.File("r.txt")), 0);
    const std::string output = folder.File("out.txt");
    for (const FolderCommand& command : FolderCommands()) {
        SCOPED_TRACE(command.name);
        RemoveOutputs(folder, command);
        cdiFolderLock other;
        ASSERT_EQ(other.TryLock(folder.Path().string()), cdiFolderLock::Result::Locked);
        std::vector<std::string> arguments = command.arguments(folder);
        arguments.push_back("--no-wait");
        std::filesystem::remove(output);
        EXPECT_EQ(ExitOf(StartCdi(arguments, output)), 1) << ReadText(output);
        EXPECT_EQ(ReadText(output), "cdi " + std::string(command.name) +
                                        ": another run is using this folder; stopping "
                                        "without waiting (--no-wait).\n");
        EXPECT_FALSE(AnyOutput(folder, command));

        // Without it the command waits until the folder is free, then does its work.
        std::filesystem::remove(output); // no earlier command's lines
        const pid_t waiting = StartCdi(command.arguments(folder), output);
        ASSERT_GT(waiting, 0);
        bool ended = false;
        int status = 0;
        while (ReadText(output).find("waiting") == std::string::npos &&
               !(ended = ::waitpid(waiting, &status, WNOHANG) == waiting))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(ended) << "it did not wait:\n" << ReadText(output);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(AnyOutput(folder, command)) << "it wrote while the folder was held";
        other.Unlock();
        if (!ended) {
            EXPECT_EQ(ExitOf(waiting), 0) << ReadText(output);
        }
        for (const std::string& name : command.writes)
            EXPECT_TRUE(std::filesystem::exists(folder.File(name))) << name;
        EXPECT_EQ(HiddenFiles(folder.Path()), std::vector<std::string>());
    }
}

// SIGTERM stops these commands as it stops a run: one line, exit status 1, nothing
// half-written and no temporary file, whenever it comes (while they wait for the folder
// or while they write). Temporary files that a killed process left are removed by the
// next command that writes there.
TEST(cdiEndToEnd, SignalsStopReportExportAndConvertWithALineAndNoTemporaryFile)
{
    TempDir folder;
    ASSERT_EQ(
        RunCdi("phantom " + folder.Path().string() + " --size 128x128x16", folder.File("p.txt")),
        0);
    ASSERT_EQ(RunCdi("process " + folder.File(cdiPhantom::ParameterFile), folder.File("r.txt")), 0);
    const std::string output = folder.File("out.txt");
    // A process id that surely no longer exists: that of a child that has ended.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    for (const FolderCommand& command : FolderCommands()) {
        SCOPED_TRACE(command.name);
        RemoveOutputs(folder, command);
        const std::string stale =
            folder.File("." + command.writes[0] + ".tmp-" + std::to_string(gone) + "-0");
        std::ofstream(stale) << "left by a killed process";
        const std::string stopped = "cdi " + std::string(command.name) + ": stopped";

        // While it waits for the folder.
        cdiFolderLock other;
        ASSERT_EQ(other.TryLock(folder.Path().string()), cdiFolderLock::Result::Locked);
        std::filesystem::remove(output); // no earlier command's lines
        const pid_t waiting = StartCdi(command.arguments(folder), output);
        ASSERT_GT(waiting, 0);
        while (ReadText(output).find("waiting") == std::string::npos &&
               ::waitpid(waiting, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(waiting, SIGTERM);
        EXPECT_EQ(ExitOf(waiting), 1) << ReadText(output);
        EXPECT_NE(ReadText(output).find(stopped), std::string::npos) << ReadText(output);
        EXPECT_FALSE(AnyOutput(folder, command));
        other.Unlock();

        // While it works: at any moment, it ends by itself, completed or stopped. (It
        // starts waiting for the folder, so that the signal does not come before the
        // program is there to take it.)
        for (const int milliseconds : {0, 20, 100, 300}) {
            SCOPED_TRACE(milliseconds);
            RemoveOutputs(folder, command);
            ASSERT_EQ(other.TryLock(folder.Path().string()), cdiFolderLock::Result::Locked);
            std::filesystem::remove(output);
            const pid_t working = StartCdi(command.arguments(folder), output);
            ASSERT_GT(working, 0);
            while (ReadText(output).find("waiting") == std::string::npos &&
                   ::waitpid(working, nullptr, WNOHANG) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            other.Unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            ::kill(working, SIGTERM);
            const int exit = ExitOf(working);
            const std::string text = ReadText(output);
            EXPECT_TRUE(exit == 0 || exit == 1) << "ended by the signal:\n" << text;
            // Stopped: its last line says so (export names the files it put in place
            // before it).
            if (exit == 1) {
                EXPECT_EQ(text.rfind(stopped), text.rfind('\n', text.size() - 2) + 1) << text;
            }
            // A signal that comes before its next look at the freed folder stops it while
            // it waits, having touched nothing: the killed process's file is still there.
            std::vector<std::string> left;
            if (text.find(stopped + " while waiting") != std::string::npos &&
                std::filesystem::exists(stale))
                left.push_back(stale);
            EXPECT_EQ(HiddenFiles(folder.Path()), left) << text;
        }
        EXPECT_FALSE(std::filesystem::exists(stale)) << "no command removed " << stale;
    }
}

// A parameter file that cannot be opened (a mistyped name) is no run of the folder:
// the record of the run that completed there stays, and standard error says so.
TEST(cdiEndToEnd, MissingParameterFileLeavesTheFoldersRecordAlone)
{
    TempDir folder;
    ASSERT_EQ(RunCdi("phantom " + folder.Path().string() + " --size 64x64x4", folder.File("p.txt")),
              0);
    ASSERT_EQ(RunCdi("process " + folder.File(cdiPhantom::ParameterFile), folder.File("r.txt")), 0);
    const std::string record = ReadText(folder.File("run.json"));
    ASSERT_NE(record.find("\"status\": \"completed\""), std::string::npos);
    const std::string output = folder.File("out.txt");
    EXPECT_EQ(RunCdi("process " + folder.File("typo.cdi"), output), 1);
    EXPECT_NE(ReadText(output).find("ERROR: Cannot open the parameter file 'typo.cdi'."),
              std::string::npos)
        << ReadText(output);
    EXPECT_NE(ReadText(output).find("cdi process: The parameter file cannot be opened; the "
                                    "folder's run.json stays as it is."),
              std::string::npos)
        << ReadText(output);
    EXPECT_EQ(ReadText(folder.File("run.json")), record);
    // The report of the completed run is still there to be made.
    EXPECT_EQ(RunCdi("report " + folder.File(cdiPhantom::ParameterFile), output), 0)
        << ReadText(output);
}

// A run whose record cannot be written does not say it completed: it stops with the
// reason, and its exit status agrees.
TEST(cdiEndToEnd, RecordThatCannotBeWrittenStopsTheRunBeforeItSaysItCompleted)
{
    TempDir folder;
    const std::string dir = folder.Path().string();
    ASSERT_EQ(RunCdi("phantom " + dir + " --size 64x64x4 --level n", folder.File("p.txt")), 0);
    std::filesystem::create_directory(folder.File("run.json")); // no file can take its name
    const std::string output = folder.File("out.txt");
    EXPECT_EQ(RunCdi("process -q " + folder.File(cdiPhantom::ParameterFile), output), 1);
    EXPECT_EQ(ReadText(output).rfind("ERROR: Cannot write the file run.json: Is a directory.\n"
                                     "cdi process: Cannot write the file run.json: Is a "
                                     "directory.\n",
                                     0),
              0u)
        << ReadText(output);
    EXPECT_EQ(RunCdi("process " + folder.File(cdiPhantom::ParameterFile), output), 1);
    const std::string log = ReadText(output);
    EXPECT_EQ(log.find("Process completed."), std::string::npos) << log;
    EXPECT_NE(
        log.find("ERROR: Cannot write the file run.json: Is a directory.\nProcess stopped.\n"),
        std::string::npos)
        << log;
}

// NIfTI copies and exports that cannot be written say why in one line of their own;
// nothing of the NIfTI library's own reports shows, and no temporary file stays.
TEST(cdiEndToEnd, FailedNiftiWritesSayWhyInOneLine)
{
    TempDir folder;
    const std::string dir = folder.Path().string();
    ASSERT_EQ(RunCdi("phantom " + dir + " --size 64x64x4 --level n", folder.File("p.txt")), 0);
    const std::string parameters = folder.File(cdiPhantom::ParameterFile);
    const std::string output = folder.File("out.txt");
    ASSERT_EQ(RunCdi("process " + parameters, output), 0) << ReadText(output);
    // A run may write 128 KiB a file: a volume file fits exactly, its uncompressed
    // NIfTI copy (header and values) does not. An export may write 16 KiB: less
    // than a compressed copy of k-space.
    const struct {
        const char* name;
        int kibibytes;
        std::string arguments;
        std::string error;
    } cases[] = {
        {"process", 128, "process --nifti=nii " + parameters,
         "ERROR: Cannot write the file kspcBxr1.nii: File too large.\nProcess stopped.\n"},
        {"export", 16, "export " + parameters,
         "Cannot write the file kspcBxr1.nii.gz: File too large.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunShell("ulimit -f " + std::to_string(c.kibibytes) + "; exec " +
                               std::string(CDI_EXE) + " " + c.arguments,
                           output),
                  1);
        const std::string log = ReadText(output);
        EXPECT_NE(log.find(c.error), std::string::npos) << log;
        EXPECT_EQ(log.find("NIFTI"), std::string::npos) << log;
        EXPECT_EQ(log.find("** "), std::string::npos) << log;
        EXPECT_EQ(HiddenFiles(folder.Path()), std::vector<std::string>());
    }
}

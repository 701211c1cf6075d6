// Runs of ISMRMRD raw data through the command line: conversion, coils, bad files, records.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hdf5.h>
#include <nlohmann/json.hpp>

#include "cdiConversion.h"
#include "cdiIsmrmrdFile.h"
#include "cdiIsmrmrdHdf5.h"
#include "cdiPhantom.h"
#include "cdiSha256.h"
#include "cdiTestUtil.h"
#include "cdiTruthError.h"
#include "cdiVTKReader.h"

namespace fs = std::filesystem;

namespace {

// Joins CDI_EXE, the arguments and a redirection into one shell command, so that both stdout and
// stderr land in the file output. The raw status from std::system is decoded with WIFEXITED and
// WEXITSTATUS. A run that ends by a signal gives -1, which matches neither the 0 nor the 1 that
// the tests expect.
int RunCdi(const std::string& arguments, const std::string& output)
{
    // The arguments go to the shell as they are, so each caller writes them in shell syntax. The
    // output path is put in single quotes, and "2>&1" comes after the stdout redirection so that
    // stderr follows it into the same file.
    const std::string command = std::string(CDI_EXE) + " " + arguments + " >'" + output + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the whole file in binary mode, so there is no newline translation and outputs can be
// compared byte for byte. A file that cannot be opened gives an empty string, because the stream
// iterator range is then empty.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text)
{
    // std::ios::trunc lets a shorter text replace a longer old content completely. The temporary
    // stream flushes and closes at the end of the statement, so the file is complete before the
    // next call reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every volume a run wrote into folder (k-space, images, masks, Jz, noise maps), by name.
std::map<std::string, std::string> RunOutputs(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    // Only the top level of folder is listed, because directory_iterator does not recurse. Because
    // of the extension test, parameter files, raw files and .h5 files are never compared.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        // The phantom's truth and baseline volumes are left out. Without this, a phantom's folder
        // would list two files that a converted folder never gets, and the size comparisons of the
        // tests would fail.
        if ((extension == ".dat" || extension == ".vtk") && name != cdiPhantom::TruthFile &&
            name != cdiPhantom::BaselineFile)
            files[name] = ReadText(entry.path());
    }
    return files;
}

// Splits on '\n'. getline drops the newline, a last line without one is still kept, and a trailing
// newline adds no empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

int ErrorLines(const std::string& log)
{
    int count = 0;
    for (const std::string& line : Lines(log))
        count += line.rfind("ERROR: ", 0) == 0 ? 1 : 0;
    return count;
}

// Reads a headerless binary volume of nx*ny*nz values. EXPECT is used instead of ASSERT so that a
// short read is recorded as a failure but the volume is still returned to the caller. The product
// is taken in long long so the voxel count does not overflow int.
cdiScalarDataset ReadVolume(const fs::path& path, int nx, int ny, int nz)
{
    cdiScalarDataset volume(nx, ny, nz);
    cdiVTKReader reader;
    reader.SetSize(nx, ny, nz);
    reader.SetFilename(path.string().c_str());
    EXPECT_EQ(reader.ReadRawBinary(volume), static_cast<long long>(nx) * ny * nz) << path;
    return volume;
}

// The parameter file of folder with some keys set anew.
void SetKeys(const fs::path& cdi, const std::vector<std::pair<std::string, std::string>>& keys)
{
    // Reads the parameter file, applies the keys through cdiConversion::RewriteParameters and
    // writes the result back in place. The loops below first restore the good text with WriteText,
    // so keys from an earlier case do not carry over.
    WriteText(cdi, cdiConversion::RewriteParameters(ReadText(cdi), keys));
}

} // namespace

// Phantom layouts of raw files: each is converted and run, and run as it is.
struct Layout {
    // Used as the suffix of the test's name, so it must hold only letters, digits and underscores,
    // as gtest requires.
    const char* name;
    // Options appended after "phantom <folder> -q" when the raw phantom is made.
    const char* phantom;
};

// Parameterised over Layout. Each instance makes a raw phantom, converts it to ISMRMRD and
// requires that both give identical run outputs.
class cdiIsmrmrdConversion : public testing::TestWithParam<Layout> {};

TEST_P(cdiIsmrmrdConversion, GivesTheSameOutputsByteForByte)
{
    const Layout& c = GetParam();
    const TempDir folder;
    // raw is created by the phantom command. converted is made here beforehand, and convert is
    // given a file path inside it.
    const fs::path raw = folder.Path() / "raw", converted = folder.Path() / "ismrmrd";
    fs::create_directories(converted);
    ASSERT_EQ(RunCdi("phantom " + raw.string() + " -q " + c.phantom, folder.File("p.txt")), 0)
        << ReadText(folder.File("p.txt"));
    // The Bx raw bytes are kept from before the conversion so that the check after it can show
    // that convert leaves its input unchanged.
    const std::string rawBx = ReadText(raw / "phantomBx.raw");
    ASSERT_EQ(RunCdi("convert " + (raw / "phantom.cdi").string() + " -o " +
                         (converted / "data.h5").string(),
                     folder.File("convert.txt")),
              0)
        << ReadText(folder.File("convert.txt"));
    EXPECT_EQ(ReadText(raw / "phantomBx.raw"), rawBx); // only read
    // Convert writes a parameter file, data.cdi, next to data.h5. The next step runs it.
    ASSERT_TRUE(fs::exists(converted / "data.cdi"));
    ASSERT_EQ(RunCdi("process " + (raw / "phantom.cdi").string(), folder.File("raw.txt")), 0)
        << ReadText(folder.File("raw.txt"));
    ASSERT_EQ(RunCdi("process " + (converted / "data.cdi").string(), folder.File("c.txt")), 0)
        << ReadText(folder.File("c.txt"));
    const auto expected = RunOutputs(raw), got = RunOutputs(converted);
    // At least 20 outputs are required, so that two runs that wrote almost nothing cannot pass by
    // comparing equal.
    EXPECT_GE(expected.size(), 20u);
    ASSERT_EQ(got.size(), expected.size());
    // got.at throws std::out_of_range if a name from the raw run is absent from the converted run.
    // gtest reports that as a failure of this test.
    for (const auto& file : expected)
        EXPECT_TRUE(got.at(file.first) == file.second) << file.first << " differs";
    // The log tells the same story, but for the parameter file's name.
    auto log = [&](const char* name) {
        std::vector<std::string> lines = Lines(ReadText(folder.File(name)));
        for (std::string& line : lines)
            if (line.rfind("Reading System Variables from ", 0) == 0)
                line = line.substr(line.find("..."));
        return lines;
    };
    EXPECT_EQ(log("c.txt"), log("raw.txt"));
}

// The name generator turns the instance into, for example,
// Layouts/cdiIsmrmrdConversion.GivesTheSameOutputsByteForByte/byte_swap.
INSTANTIATE_TEST_SUITE_P(
    Layouts, cdiIsmrmrdConversion,
    testing::Values(Layout{"plain", "--size 64x64x4"},
                    Layout{"byte_swap", "--size 64x64x4 --byte-swap"},
                    Layout{"interleaved_slices", "--size 64x64x5 --interleaved"},
                    Layout{"alternating_cycles", "--size 64x64x4 --alternate"},
                    Layout{"Bz", "--size 64x64x4 --dimensions 3"},
                    Layout{"all_of_them", "--size 64x64x3 --byte-swap --interleaved --alternate "
                                          "--platform 11.x --noise 0.03 --seed 5 --rotate-by"}),
    [](const testing::TestParamInfo<Layout>& layout) { return std::string(layout.param.name); });

TEST(cdiIsmrmrdRun, OneCoilPhantomIsTheRawPhantom)
{
    // The same object, noise and 16-bit scaling, its lines in the raw files' order:
    // the run's outputs are the same, byte for byte.
    const TempDir folder;
    const fs::path raw = folder.Path() / "raw", ismrmrd = folder.Path() / "ismrmrd";
    // The same options string is used for both phantoms, so they differ only in format and coil
    // count. This is why their outputs must match byte for byte.
    const std::string options = " -q --size 64x64x4 --interleaved --alternate --noise 0.02";
    ASSERT_EQ(RunCdi("phantom " + raw.string() + options, folder.File("a.txt")), 0);
    ASSERT_EQ(RunCdi("phantom " + ismrmrd.string() + options + " --format ismrmrd --coils 1",
                     folder.File("b.txt")),
              0)
        << ReadText(folder.File("b.txt"));
    // The ISMRMRD phantom writes its raw data into one .h5 file, with no per-dataset .raw files.
    EXPECT_TRUE(fs::exists(ismrmrd / cdiPhantom::IsmrmrdFile));
    EXPECT_FALSE(fs::exists(ismrmrd / "phantomBx.raw"));
    // Both runs write to the same log file. Each run overwrites it, so a failure shows the log of
    // the run that failed.
    for (const fs::path& run : {raw, ismrmrd})
        ASSERT_EQ(RunCdi("process " + (run / "phantom.cdi").string(), folder.File("log.txt")), 0)
            << ReadText(folder.File("log.txt"));
    const auto expected = RunOutputs(raw), got = RunOutputs(ismrmrd);
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& file : expected)
        EXPECT_TRUE(got.at(file.first) == file.second) << file.first << " differs";
}

TEST(cdiIsmrmrdRun, FourCoilsLowerTheJzErrorAsTheCombinationsTheorySays)
{
    // The same object and the same noise per coil, seen by one uniform coil and by four
    // coils around it. The optimal combination's SNR is that of the one coil times
    // g = sqrt(s^H R^-1 s) at every voxel (s the sensitivities, R the noise
    // correlation), so the noise of Jz should fall to sqrt(mean 1/g^2) of the one
    // coil's over the voxels compared.
#if defined(__SANITIZE_ADDRESS__)
    // Two phantoms of 128 x 128 x 4 and two runs take about a minute under the
    // sanitizers; the code they go through is the same as that of the smaller ISMRMRD
    // runs here, which do run under them.
    GTEST_SKIP() << "the numbers are checked in the normal build";
#endif
    // The phantom's size, repeated here for reading the volumes and for the in-process phantom
    // used for the prediction.
    const int n = 128, nz = 4;
    const TempDir folder;
    struct Result {
        double toBaseline, toTruth, standardised;
    } results[2] = {};
    // Stays empty until the one-coil pass fills it. The loop order {1, 4} makes the four-coil pass
    // use the same voxels, so the two errors are measured over the same set.
    cdiScalarDataset region;
    double predicted = 0.0;
    for (int coils : {1, 4}) {
        SCOPED_TRACE(std::to_string(coils) + " coils");
        const fs::path run = folder.Path() / ("coils" + std::to_string(coils));
        ASSERT_EQ(RunCdi("phantom " + run.string() + " -q --size 128x128x4 --noise 0.03 " +
                             "--format ismrmrd --coils " + std::to_string(coils),
                         folder.File("p.txt")),
                  0)
            << ReadText(folder.File("p.txt"));
        // --noise-maps makes the run write sigmaJz.dat, which is read just below.
        ASSERT_EQ(RunCdi("process --noise-maps " + (run / "phantom.cdi").string(),
                         folder.File("log.txt")),
                  0)
            << ReadText(folder.File("log.txt"));
        const cdiScalarDataset jz = ReadVolume(run / "Jz.dat", n, n, nz);
        const cdiScalarDataset sigma = ReadVolume(run / "sigmaJz.dat", n, n, nz);
        // Baseline and truth volumes come from the phantom command, not from the run. This is why
        // RunOutputs leaves them out.
        const cdiScalarDataset baseline = ReadVolume(run / cdiPhantom::BaselineFile, n, n, nz);
        const cdiScalarDataset truth = ReadVolume(run / cdiPhantom::TruthFile, n, n, nz);
        if (coils == 1) {
            cdiScalarDataset masks =
                cdiPhantom::EvaluationRegion(ReadVolume(run / "bmaskBx.dat", n, n, nz),
                                             ReadVolume(run / "bmaskBy.dat", n, n, nz));
            // Keeps the one-coil evaluation region, which is built from the run's bmaskBx and
            // bmaskBy volumes.
            region.Swap(masks);
        }
        Result& r = results[coils == 1 ? 0 : 1];
        const cdiTruthFigures toTruth = cdiTruthError::Of(jz, truth, region).all;
        // A missing relativeRms becomes infinity. The comparisons below then fail instead of
        // passing: a ratio of infinity to infinity is NaN, and EXPECT_NEAR rejects NaN.
        r.toBaseline = cdiTruthError::Of(jz, baseline, region).all.relativeRms.value_or(INFINITY);
        r.toTruth = toTruth.relativeRms.value_or(INFINITY);
        const long long voxels = toTruth.voxels;
        // A floor of 10000 voxels out of 128*128*4 = 65536 keeps the noise statistics meaningful.
        ASSERT_GT(voxels, 10000);
        // The noise map tells the size of the error at each voxel.
        double sum = 0.0;
        for (std::size_t v = 0; v < region.Size(); ++v)
            if (region.Data()[v] == 1.0) {
                // This is the error in units of the noise map. If sigmaJz were half the real
                // noise, each z would double and the RMS would come out near 2 instead of 1.
                const double z = (jz.Data()[v] - baseline.Data()[v]) / sigma.Data()[v];
                sum += z * z;
            }
        // The divisor is the voxel count from the truth comparison. It stands for the region
        // voxels equal to 1.0 that the sum ran over.
        r.standardised = std::sqrt(sum / static_cast<double>(voxels));
        if (coils == 4) {
            cdiPhantom::Options options;
            options.nx = options.ny = n;
            options.nz = nz;
            options.coils = 4;
            options.format = cdiPhantom::Options::Format::Ismrmrd;
            // A phantom is built in this process with the same size, coil count and format as the
            // four-coil run. Only its CombinationGain is used.
            const cdiPhantom phantom(options);
            double inverseGain = 0.0;
            for (int z = 0; z < nz; ++z)
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x)
                        if (region.GetValue(x, y, z) == 1.0)
                            inverseGain += 1.0 / std::pow(phantom.CombinationGain(x, y), 2);
            predicted = std::sqrt(inverseGain / static_cast<double>(voxels));
        }
    }
    // This is the four-coil relative error over the one-coil relative error, both against the
    // noiseless baseline. It is the measured counterpart of predicted.
    const double measured = results[1].toBaseline / results[0].toBaseline;
    std::cout << "Jz error against Jz_baseline.dat: 1 coil " << 100.0 * results[0].toBaseline
              << " %, 4 coils " << 100.0 * results[1].toBaseline << " %, ratio " << measured
              << " (theory " << predicted
              << "); against Jz_true.dat: " << 100.0 * results[0].toTruth << " % and "
              << 100.0 * results[1].toTruth << " %; (Jz - baseline) / sigmaJz RMS "
              << results[0].standardised << " and " << results[1].standardised << std::endl;
    EXPECT_LT(results[1].toTruth, results[0].toTruth);
    // Requires a gain that is clearly above one, so that the ratio check below tests something
    // that one coil alone could not match.
    EXPECT_LT(predicted, 0.8); // the coils do help here
    // The measured ratio must lie within 10% of the prediction. For example, a predicted 0.6
    // allows a measured ratio from 0.54 to 0.66.
    EXPECT_NEAR(measured / predicted, 1.0, 0.1);
    // The noise maps stay true for the combined images: the error is what they say.
    for (const Result& r : results)
        EXPECT_NEAR(r.standardised, 1.0, 0.15);
}

namespace {

// A small dataset of 2 coils, its samples all alike, with one thing changed: the header,
// a line's heads or which lines there are. Its sizes need not be the run's: the first
// problem found stops the survey.
struct Dataset {
    // The lines are written slice by slice, then set, then line, so the default gives 2*2*4 = 16
    // lines. Index i falls at slice i/8, set (i%8)/4 and line i%4.
    int nx = 16, ny = 4, nz = 2;
    // When false, the group gets lines but no XML header.
    bool writeHeader = true;
    // Runs after the defaults are set, so it can change any of them, for example cycleLimit.
    std::function<void(cdiIsmrmrdHeader&)> header = [](cdiIsmrmrdHeader&) {};
    // Gets each line's index and head before the line is written. A false return leaves that line
    // out of the file.
    std::function<bool(int, cdiIsmrmrdLine&)> line = [](int, cdiIsmrmrdLine&) { return true; };
    // The header's text as written, for values the header type cannot hold.
    std::function<void(std::string&)> xml = [](std::string&) {};

    bool Write(const std::string& path, const std::string& group) const
    {
        cdiIsmrmrdHeader h;
        h.encodedNx = h.reconNx = nx;
        h.encodedNy = h.reconNy = ny;
        // Fields of view are given in millimetres, taken from the phantom's constants in metres.
        for (double* fov : {h.encodedFovMm, h.reconFovMm}) {
            fov[0] = fov[1] = 1000.0 * cdiPhantom::FOV;
            fov[2] = 1000.0 * cdiPhantom::SliceThickness;
        }
        h.sliceLimit = nz;
        h.cycleLimit = 2;
        header(h);
        cdiIsmrmrdFile file;
        std::string text = cdiIsmrmrdFile::Xml(h);
        // Edits the serialised text, so values that the header type cannot hold, such as 65536 or
        // -64 for a matrix size, can still reach the file.
        xml(text);
        // The XML is written right after Create and before any line, and only when writeHeader is
        // true.
        if (!file.Create(path, group) || (writeHeader && !file.WriteXml(text)))
            return false;
        // One buffer is shared by every line, and every sample in it is 3+1i. It holds nx*4
        // values, twice what a line of 16 samples of 2 coils needs.
        const std::vector<std::complex<float>> samples(static_cast<std::size_t>(nx) * 4,
                                                       {3.0f, 1.0f});
        int index = 0;
        for (int z = 0; z < nz; ++z)
            for (int c = 0; c < 2; ++c)
                for (int y = 0; y < ny; ++y) {
                    cdiIsmrmrdLine head;
                    head.samples = nx;
                    head.channels = 2;
                    head.line = y;
                    head.slice = z;
                    // The cycle goes in the set counter, which the run reads as the phase cycle.
                    head.Counter(cdiCycleIndex::Set) = c;
                    // Short-circuiting means AppendLine is called only for lines that the callback
                    // keeps. The first failed append ends Write with false.
                    if (line(index++, head) && !file.AppendLine(head, samples.data()))
                        return false;
                }
        return file.Close();
    }
};

// Replaces text's first "<x>16</x>" by value as the matrix size x.
void SetMatrixX(std::string& text, const std::string& value)
{
    // Only the first occurrence is replaced. It is present when the header was made with nx = 16,
    // as in Dataset's default.
    const std::string x = "<x>16</x>";
    text.replace(text.find(x), x.size(), "<x>" + value + "</x>");
}

// A copy of the ISMRMRD file from at path, changed through HDF5 itself by edit.
bool EditCopy(const fs::path& from, const std::string& path,
              const std::function<bool(hid_t file)>& edit)
{
    // The copy overwrites any file already at path, so a case can be remade. The edit is done on
    // the copy only.
    fs::copy_file(from, path, fs::copy_options::overwrite_existing);
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    if (file < 0)
        return false;
    const bool edited = edit(file);
    // H5Fclose is the left operand, so it runs whether or not the edit worked. The result is true
    // only if both worked.
    return H5Fclose(file) >= 0 && edited;
}

// Bx's lines made an empty resizable dataset that declares count lines (as a file
// whose writer died while it grew may).
bool DeclareBxLines(hid_t file, hsize_t count)
{
    // The old dataset is opened only to take its element type, so the new dataset holds lines of
    // the same compound type.
    const hid_t old = H5Dopen2(file, "Bx/data", H5P_DEFAULT);
    const hid_t type = old >= 0 ? H5Dget_type(old) : -1;
    H5Dclose(old);
    // A maximum extent of H5S_UNLIMITED is allowed by HDF5 only with a chunked layout, so the
    // creation list must set a chunk size.
    const hsize_t unlimited = H5S_UNLIMITED, chunk = 64;
    const hid_t space = H5Screate_simple(1, &count, &unlimited);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(creation, 1, &chunk);
    // The old link must be deleted before a dataset of the same name can be created. With
    // hsize_t{1} << 31, the new extent is 2147483648 lines, none of them written.
    const bool made =
        type >= 0 && H5Ldelete(file, "Bx/data", H5P_DEFAULT) >= 0 &&
        H5Dclose(H5Dcreate2(file, "Bx/data", type, space, H5P_DEFAULT, creation, H5P_DEFAULT)) >= 0;
    H5Pclose(creation);
    H5Sclose(space);
    H5Tclose(type);
    return made;
}

// Group Bx made a link to group Bx of another file.
bool LinkBxTo(hid_t file, const std::string& other)
{
    // The hard link Bx is removed and replaced by an external link to /Bx in the file named other.
    // The name is stored as given, which is why the error messages quote it unchanged.
    return H5Ldelete(file, "Bx", H5P_DEFAULT) >= 0 &&
           H5Lcreate_external(other.c_str(), "/Bx", file, "Bx", H5P_DEFAULT, H5P_DEFAULT) >= 0;
}

// Rewrites the lines of Bx, heads and samples, after change has had them: samples
// given another length than the heads say, for one. contiguous stores them anew in one
// piece instead of the chunks a writer that appends uses.
bool ChangeBxLines(hid_t file,
                   const std::function<void(std::vector<cdiIsmrmrdHdf5::RawLine>&,
                                            std::vector<std::vector<float>>&)>& change,
                   bool contiguous = false)
{
    using namespace cdiIsmrmrdHdf5;
    // Reads every line, heads and variable-length samples, into memory using the in-memory line
    // type LineType.
    const hid_t data = H5Dopen2(file, "Bx/data", H5P_DEFAULT);
    const hid_t space = H5Dget_space(data);
    const hsize_t count = static_cast<hsize_t>(H5Sget_simple_extent_npoints(space));
    const Handle type = LineType();
    std::vector<RawLine> lines(static_cast<std::size_t>(count));
    bool done = H5Dread(data, type.Get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, lines.data()) >= 0;
    std::vector<std::vector<float>> samples(lines.size());
    for (std::size_t i = 0; done && i < lines.size(); ++i) {
        // Each line's samples are copied into a vector before HDF5's buffers are reclaimed. After
        // H5Dvlen_reclaim, lines[i].data.p no longer points at valid memory.
        const auto* values = static_cast<const float*>(lines[i].data.p);
        samples[i].assign(values, values + lines[i].data.len);
    }
    if (done)
        H5Dvlen_reclaim(type.Get(), space, H5P_DEFAULT, lines.data());
    // change may resize or clear any sample vector. The heads keep their own sample and channel
    // counts, so the stored length and the heads then disagree.
    change(lines, samples);
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].data = {samples[i].size(), samples[i].data()};
    hid_t target = data;
    if (contiguous) {
        const hid_t stored = H5Dget_type(data);
        // A null maximum extent fixes the size at count, and default creation properties give a
        // contiguous layout in place of the appender's chunks.
        const hid_t space1 = H5Screate_simple(1, &count, nullptr);
        target =
            H5Ldelete(file, "Bx/data", H5P_DEFAULT) >= 0
                ? H5Dcreate2(file, "Bx/data", stored, space1, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT)
                : -1;
        H5Sclose(space1);
        H5Tclose(stored);
    }
    // The write uses the memory type, and HDF5 converts it to the stored type. When contiguous is
    // set, the write goes to the new dataset.
    done = done && target >= 0 &&
           H5Dwrite(target, type.Get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, lines.data()) >= 0;
    // Only a newly created dataset is closed here. The original handle is closed at the end and
    // stays usable even after its link has been deleted.
    if (target != data && target >= 0)
        H5Dclose(target);
    H5Sclose(space);
    H5Dclose(data);
    return done;
}

// The exit code of the cdi program run with arguments, the settings added to its
// environment and its output into output (-1 when it did not exit), and its peak
// resident memory in MiB.
struct Measured {
    // Stays -1 unless the child is started, waited for and exits normally.
    int code = -1;
    // Peak resident set size in MiB, left at 0 when no exit was observed.
    double peakMiB = 0.0;
};
Measured RunMeasured(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& settings, const std::string& output)
{
    // settings come first, so a lookup that scans the environment from the start, as glibc's
    // getenv does, finds them before any inherited variable of the same name.
    std::vector<std::string> environment = settings;
    for (char** variable = environ; *variable; ++variable)
        environment.emplace_back(*variable);
    // execve takes char* const arrays, so the const is cast away. The strings are not changed, and
    // they stay alive in arguments and environment until after the fork.
    std::vector<char*> argv{const_cast<char*>(CDI_EXE)}, envp;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    // O_CLOEXEC closes this descriptor on exec, but the dup2 copies on stdout and stderr do not
    // carry the flag and stay open in the new program.
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Measured measured;
    // No child is started when the output file cannot be opened, so code stays -1.
    const pid_t child = out >= 0 ? ::fork() : -1;
    // In the child, both output streams are pointed at the file and the program is executed.
    // _exit(127) ends a child whose exec failed without running the test process's exit handlers.
    if (child == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execve(CDI_EXE, argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the resource usage of this child alone, so other children of the test do not
    // affect the peak.
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) {
        measured.code = WEXITSTATUS(status);
        // For example, 204800 KiB of peak resident memory gives 200 MiB.
        measured.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
    }
    if (out >= 0)
        ::close(out);
    return measured;
}

} // namespace

TEST(cdiIsmrmrdRun, BadFilesStopTheRunWithOneErrorLineAndLeaveEarlierOutputs)
{
    const TempDir folder;
    const fs::path run = folder.Path();
    ASSERT_EQ(RunCdi("phantom " + run.string() + " -q --size 64x64x2 --format ismrmrd --coils 2",
                     folder.File("p.txt")),
              0);
    const fs::path cdi = run / cdiPhantom::ParameterFile;
    // A good run first fills the folder with outputs, so each failing run can be shown to leave
    // them untouched.
    ASSERT_EQ(RunCdi("process " + cdi.string(), folder.File("good.txt")), 0);
    const auto earlier = RunOutputs(run);
    // The good parameter text is kept so that each case starts from it and sets only its own two
    // keys.
    const std::string good = ReadText(cdi);
    const struct {
        const char* name;
        std::function<bool(const std::string&)> make; // writes bad.h5
        const char* group;
        const char* error;
    } cases[] = {
        {"cut HDF5",
         [&](const std::string& path) {
             const std::string whole = ReadText(run / cdiPhantom::IsmrmrdFile);
             // The first third of the phantom's real file's bytes, which HDF5 reports as
             // truncated.
             WriteText(path, whole.substr(0, whole.size() / 3));
             return true;
         },
         "Bx",
         "ERROR: The raw file 'bad.h5' of the Bx dataset (ISMRMRD, group 'Bx'): HDF5 "
         "cannot open it (truncated file"},
        {"no XML header",
         [](const std::string& path) {
             Dataset d;
             d.writeHeader = false;
             return d.Write(path, "dataset");
         },
         "dataset", "(ISMRMRD, group 'dataset'): the group 'dataset' has no XML header."},
        {"missing lines",
         [](const std::string& path) {
             Dataset d;
             d.line = [](int index, cdiIsmrmrdLine&) { return index != 9; };
             return d.Write(path, "dataset");
         },
         "dataset", ": 1 of 16 lines are missing, the first: slice 1, set 0, line 1."},
        {"three sets",
         [](const std::string& path) {
             Dataset d;
             // A cycleLimit of 3 declares set values 0, 1 and 2, one more than the two phase
             // cycles.
             d.header = [](cdiIsmrmrdHeader& h) { h.cycleLimit = 3; };
             return d.Write(path, "dataset");
         },
         "dataset",
         ": its header gives 3 values of the set counter (0 to 2), but a CDI dataset "
         "has 2 phase cycles."},
        {"a group that is not there",
         [&](const std::string& path) {
             // The group name Bq does not exist in the phantom's file, which holds Bx and By.
             fs::copy_file(run / cdiPhantom::IsmrmrdFile, path);
             return true;
         },
         "Bq", ": there is no group 'Bq' in it (it holds: Bx, By)."},
        {"channel counts that change",
         [](const std::string& path) {
             Dataset d;
             d.line = [](int index, cdiIsmrmrdLine& head) {
                 if (index == 5)
                     head.channels = 1;
                 return true;
             };
             return d.Write(path, "dataset");
         },
         "dataset", ": line 6 of the file has 1 coil, but the lines before it have 2."},
        {"2^31 lines declared, none written",
         [&](const std::string& path) {
             // A 2^31-line extent makes the survey refuse before reading, since no lines exist to
             // read.
             return EditCopy(run / cdiPhantom::IsmrmrdFile, path,
                             [](hid_t file) { return DeclareBxLines(file, hsize_t{1} << 31); });
         },
         "Bx", ": it declares 2147483648 lines, too many to survey: about "},
        {"its group a link to another file",
         [&](const std::string& path) {
             // other.h5 exists and holds Bx, so the refusal comes from the link itself and not
             // from a target that is absent.
             fs::copy_file(run / cdiPhantom::IsmrmrdFile, run / "other.h5",
                           fs::copy_options::overwrite_existing);
             return EditCopy(run / cdiPhantom::IsmrmrdFile, path,
                             [](hid_t file) { return LinkBxTo(file, "other.h5"); });
         },
         "Bx",
         ": 'Bx' is a link to the file 'other.h5', which is not read: the raw data must be in "
         "the file itself."},
        {"its group a link to a file that is not there",
         [&](const std::string& path) {
             // Same as the case above, but the linked file does not exist. The message begins the
             // same way.
             return EditCopy(run / cdiPhantom::IsmrmrdFile, path,
                             [](hid_t file) { return LinkBxTo(file, "gone.h5"); });
         },
         "Bx", ": 'Bx' is a link to the file 'gone.h5', which is not read"},
        {"a matrix beyond 16 bits",
         [](const std::string& path) {
             Dataset d;
             // 65536 is one more than the largest value that the message says the field can hold.
             d.xml = [](std::string& text) { SetMatrixX(text, "65536"); };
             return d.Write(path, "dataset");
         },
         "dataset", ": its XML header gives 'x' as 65536, but ISMRMRD holds 0 to 65535 there."},
        {"a negative matrix",
         [](const std::string& path) {
             Dataset d;
             d.xml = [](std::string& text) { SetMatrixX(text, "-64"); };
             return d.Write(path, "dataset");
         },
         "dataset", ": its XML header gives 'x' as -64, but ISMRMRD holds 0 to 65535 there."},
        {"more samples discarded than a line has",
         [](const std::string& path) {
             Dataset d;
             d.line = [](int index, cdiIsmrmrdLine& head) {
                 // 65535 samples discarded after the data, with none before, against the 16
                 // samples of the first line.
                 if (index == 0)
                     head.discardPost = 65535;
                 return true;
             };
             return d.Write(path, "dataset");
         },
         "dataset", ": line 1 of the file discards 0 + 65535 of its 16 samples."},
        {"a header of 17 MiB",
         [](const std::string& path) {
             Dataset d;
             d.xml = [](std::string& text) {
                 // Adds a comment of 17 << 20 = 17825792 characters right after the XML
                 // declaration's "?>". This puts the header beyond the 16 MiB read limit that the
                 // message names.
                 text.insert(text.find("?>") + 2, "<!--" + std::string(17 << 20, 'x') + "-->");
             };
             return d.Write(path, "dataset");
         },
         "dataset", " bytes long, far more than any header (at most 16 MiB are read)."},
        {"fewer noise samples than coils",
         [](const std::string& path) {
             Dataset d;
             d.line = [](int index, cdiIsmrmrdLine& head) {
                 if (index == 0) {
                     // The first line becomes a noise line of 1 sample. With 2 coils, that is
                     // fewer samples per coil than coils.
                     head.SetFlag(cdiIsmrmrdLine::NoiseMeasurement);
                     head.samples = 1;
                 }
                 return true;
             };
             return d.Write(path, "dataset");
         },
         "dataset",
         ": its noise lines hold 1 sample per coil, fewer than its 2 coils: their noise "
         "covariance cannot be estimated."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fs::copy_file without overwrite throws if the target exists, so bad.h5 from the previous
        // case is removed first.
        fs::remove(run / "bad.h5");
        ASSERT_TRUE(c.make((run / "bad.h5").string()));
        WriteText(cdi, good);
        // Only the first Bx file is pointed at bad.h5. By still reads the good file.
        SetKeys(cdi, {{"Bx1_filename", "bad.h5"}, {"Bx1_ismrmrd_group", c.group}});
        const std::string logFile = folder.File("bad.txt");
        EXPECT_EQ(RunCdi("process " + cdi.string(), logFile), 1);
        const std::string log = ReadText(logFile);
        // Exactly one ERROR line is allowed, so a bad file must not produce follow-on errors.
        EXPECT_EQ(ErrorLines(log), 1) << log;
        EXPECT_NE(log.find(c.error), std::string::npos) << log;
        ASSERT_FALSE(Lines(log).empty());
        EXPECT_EQ(Lines(log).back(), "Process stopped.");
        // Nothing the earlier run wrote has changed, and nothing is left half-written.
        const auto now = RunOutputs(run);
        ASSERT_EQ(now.size(), earlier.size());
        for (const auto& file : earlier)
            EXPECT_TRUE(now.at(file.first) == file.second) << file.first;
        // No name containing ".tmp-" may remain in the folder.
        for (const auto& entry : fs::directory_iterator(run))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
                << entry.path();
        // cdi check finds the same problem without a run.
        EXPECT_EQ(RunCdi("check " + cdi.string(), folder.File("check.txt")), 1);
        // The first seven characters of the expected text are dropped. For the case that begins
        // with "ERROR: ", that is exactly the prefix that check's output does not share.
        EXPECT_NE(ReadText(folder.File("check.txt")).find(std::string(c.error).substr(7)),
                  std::string::npos)
            << ReadText(folder.File("check.txt"));
    }
}

// Samples that are no numbers spread through the transform and the coil combination
// into a whole slice unseen: the run stops naming the dataset, the line and the slice.
// (The check reads the lines' heads only, not their samples.)
TEST(cdiIsmrmrdRun, SamplesThatAreNoNumbersStopTheRun)
{
    const TempDir folder;
    const fs::path run = folder.Path();
    ASSERT_EQ(RunCdi("phantom " + run.string() + " -q --size 64x64x2 --format ismrmrd --coils 2",
                     folder.File("p.txt")),
              0);
    const fs::path cdi = run / cdiPhantom::ParameterFile;
    ASSERT_EQ(RunCdi("process " + cdi.string(), folder.File("good.txt")), 0);
    const auto earlier = RunOutputs(run);
    const std::string good = ReadText(cdi);
    // The phantom's Bx data and survey are read once. Each case spoils a copy of it, so the cases
    // do not add up.
    cdiIsmrmrdFile phantom;
    cdiCoilKSpace kspace;
    cdiIsmrmrdSurvey survey;
    ASSERT_TRUE(phantom.Read((run / cdiPhantom::IsmrmrdFile).string(), "Bx", cdiCycleIndex::Set,
                             kspace, survey))
        << phantom.LastError();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        std::function<void(cdiCoilKSpace&)> spoil;
        const char* error;
    } cases[] = {
        {"every sample of slice 1",
         [&](cdiCoilKSpace& k) {
             for (int cycle = 0; cycle < 2; ++cycle)
                 for (int coil = 0; coil < k.coils; ++coil)
                     std::fill(k.Slice(cycle, coil, 1),
                               k.Slice(cycle, coil, 1) + static_cast<std::size_t>(k.nx) * k.ny,
                               std::complex<float>(nan, nan));
         },
         "(slice 1, set 0, line 0) holds a sample that is not a finite number (NaN)."},
        {"ten samples of the centre line",
         [&](cdiCoilKSpace& k) {
             std::complex<float>* centre =
                 k.Slice(1, 1, 0) + static_cast<std::size_t>(k.ny / 2) * k.nx;
             for (int x = 27; x < 37; ++x)
                 centre[x] = {x % 2 == 0 ? inf : 1.0f, x % 2 == 0 ? 1.0f : nan};
         },
         "(slice 0, set 1, line 32) holds a sample that is not a finite number"},
        {"a noise sample",
         [&](cdiCoilKSpace& k) {
             // A single negative infinity in the noise samples, which the message calls infinite.
             k.noise[5] = {-inf, 0.0f};
         },
         ", a noise line, holds a sample that is not a finite number (infinite)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cdiCoilKSpace spoilt = kspace;
        c.spoil(spoilt);
        fs::remove(run / "bad.h5");
        cdiIsmrmrdFile bad;
        // Each case's file is written from the same survey header with the default line order.
        ASSERT_TRUE(bad.Create((run / "bad.h5").string(), "Bx") &&
                    bad.WriteKSpace(survey.header, spoilt, cdiIsmrmrdLineOrder()) && bad.Close())
            << bad.LastError();
        WriteText(cdi, good);
        SetKeys(cdi, {{"Bx1_filename", "bad.h5"}, {"Bx1_ismrmrd_group", "Bx"}});
        const std::string logFile = folder.File("bad.txt");
        EXPECT_EQ(RunCdi("process " + cdi.string(), logFile), 1);
        const std::string log = ReadText(logFile);
        EXPECT_EQ(ErrorLines(log), 1) << log;
        EXPECT_NE(log.find("ERROR: The raw file 'bad.h5' of the Bx dataset (ISMRMRD, group 'Bx'): "
                           "line "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.error), std::string::npos) << log;
        ASSERT_FALSE(Lines(log).empty());
        EXPECT_EQ(Lines(log).back(), "Process stopped.");
        const auto now = RunOutputs(run);
        // Every earlier output must still be present and unchanged.
        for (const auto& file : earlier)
            EXPECT_TRUE(now.at(file.first) == file.second) << file.first;
    }
}

// What a file declares (lines never written, thousands of coils, a header longer than
// the cap) must not take check or process past CDI_MEMORY_LIMIT_MB: each stops with
// the reason before it allocates, its peak within the cap.
TEST(cdiIsmrmrdRun, CheckAndProcessHoldMemoryWithinTheCap)
{
    const TempDir folder;
    const fs::path run = folder.Path();
    // A small 8x8x2 phantom keeps the files small, so a case's cost comes from what bad.h5
    // declares.
    ASSERT_EQ(RunCdi("phantom " + run.string() + " -q --size 8x8x2 --format ismrmrd --coils 2",
                     folder.File("p.txt")),
              0);
    const fs::path cdi = run / cdiPhantom::ParameterFile;
    const std::string good = ReadText(cdi);
    cdiIsmrmrdFile phantom;
    cdiCoilKSpace kspace;
    cdiIsmrmrdSurvey survey;
    ASSERT_TRUE(phantom.Read((run / cdiPhantom::IsmrmrdFile).string(), "Bx", cdiCycleIndex::Set,
                             kspace, survey))
        << phantom.LastError();
    const struct {
        const char* name;
        std::function<bool(const std::string&)> make; // writes bad.h5
        int capMiB;
        const char* error;
    } cases[] = {
        {"2^25 lines declared, none written",
         [&](const std::string& path) {
             // 2^25 = 33554432 lines are declared and none are written, with a cap of 200 MiB.
             return EditCopy(run / cdiPhantom::IsmrmrdFile, path,
                             [](hid_t file) { return DeclareBxLines(file, hsize_t{1} << 25); });
         },
         200, "it declares 33554432 lines, too many to survey: about "},
        {"8192 coils",
         [&](const std::string& path) {
             cdiCoilKSpace many;
             // Each of the 8192 coils gets a copy of one of the phantom's two coils, alternating
             // by coil % 2. All slices are copied at once as SliceSize()*nz values from slice 0.
             many.Resize(kspace.nx, kspace.ny, kspace.nz, 8192);
             for (int cycle = 0; cycle < 2; ++cycle)
                 for (int coil = 0; coil < many.coils; ++coil)
                     std::copy(kspace.Slice(cycle, coil % 2, 0),
                               kspace.Slice(cycle, coil % 2, 0) + kspace.SliceSize() * kspace.nz,
                               many.Slice(cycle, coil, 0));
             cdiIsmrmrdFile file;
             return file.Create(path, "Bx") &&
                    file.WriteKSpace(survey.header, many, cdiIsmrmrdLineOrder()) && file.Close();
         },
         300, " is needed, but only 300 MiB is available"},
        {"a header of 24 MiB",
         [](const std::string& path) {
             Dataset d;
             d.xml = [](std::string& text) {
                 // A comment of 24 << 20 characters, checked under a 40 MiB cap, so the header
                 // must be refused before it is fully read.
                 text.insert(text.find("?>") + 2, "<!--" + std::string(24 << 20, 'x') + "-->");
             };
             return d.Write(path, "Bx");
         },
         40, "bytes long, far more than any header (at most 16 MiB are read)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(run / "bad.h5");
        ASSERT_TRUE(c.make((run / "bad.h5").string()));
        WriteText(cdi, good);
        SetKeys(cdi, {{"Bx1_filename", "bad.h5"}, {"Bx1_ismrmrd_group", "Bx"}});
        // Both commands are run under the same cap, and each must stop with the same reason.
        for (const char* command : {"check", "process"}) {
            SCOPED_TRACE(command);
            const std::string log = folder.File("log.txt");
            const Measured m = RunMeasured(
                {command, cdi.string()}, {"CDI_MEMORY_LIMIT_MB=" + std::to_string(c.capMiB)}, log);
            EXPECT_EQ(m.code, 1) << ReadText(log);
            EXPECT_NE(ReadText(log).find(c.error), std::string::npos) << ReadText(log);
#if !defined(__SANITIZE_ADDRESS__)
            // (A sanitizer's own memory is no part of the program's.)
            EXPECT_LE(m.peakMiB, c.capMiB);
#endif
        }
        fs::remove(run / "bad.h5");
    }
}

// What the lines' stored lengths show, check shows as the run meets it: samples
// shorter, longer than the heads say or none, one line or all; and a thousand coils
// with too few noise samples for their covariance. Check and process give the same
// reason, and a run stops before it writes anything.
TEST(cdiIsmrmrdRun, CheckAndProcessAgreeOnLinesAndNoise)
{
    const TempDir folder;
    const fs::path run = folder.Path();
    // The phantom gives 32 noise lines and 2 slices * 2 cycles * 32 lines = 128 data lines. Each
    // line holds 32 samples * 2 coils * 2 floats = 128 values.
    ASSERT_EQ(RunCdi("phantom " + run.string() + " -q --size 32x32x2 --format ismrmrd --coils 2",
                     folder.File("p.txt")),
              0);
    const fs::path cdi = run / cdiPhantom::ParameterFile;
    const std::string good = ReadText(cdi);
    using LineList = std::vector<cdiIsmrmrdHdf5::RawLine>;
    using SampleList = std::vector<std::vector<float>>;
    // Builds a maker for cases. change and contiguous are captured by value, because the returned
    // lambda outlives this call and its reference parameter.
    const auto changed = [&](const std::function<void(LineList&, SampleList&)>& change,
                             bool contiguous = false) {
        return [&run, change, contiguous](const std::string& path) {
            return EditCopy(run / cdiPhantom::IsmrmrdFile, path,
                            [&](hid_t file) { return ChangeBxLines(file, change, contiguous); });
        };
    };
    // The phantom's lines: 32 noise lines first, then 128 of 32 samples of 2 coils.
    const struct {
        const char* name;
        std::function<bool(const std::string&)> make; // writes bad.h5
        const char* error;
    } cases[] = {
        {"a line shorter", changed([](LineList&, SampleList& samples) { samples[40].resize(100); }),
         "line 41 of the file holds 100 values, but its heads say 32 samples of 2 coils"},
        {"a line longer",
         changed([](LineList&, SampleList& samples) { samples[40].resize(130, 1.0f); }),
         "line 41 of the file holds 130 values, but its heads say 32 samples of 2 coils"},
        {"a line shorter, the lines stored in one piece",
         changed([](LineList&, SampleList& samples) { samples[40].resize(100); }, true),
         "line 41 of the file holds 100 values, but its heads say 32 samples of 2 coils"},
        {"an empty line", changed([](LineList&, SampleList& samples) { samples[99].clear(); }),
         "line 100 of the file holds 0 values, but its heads say 32 samples of 2 coils"},
        {"a noise line shorter",
         changed([](LineList&, SampleList& samples) { samples[3].resize(8); }),
         "line 4 of the file holds 8 values, but its heads say 32 samples of 2 coils"},
        {"every line empty", changed([](LineList&, SampleList& samples) {
             // With every line empty, the first line is the first one reported.
             for (std::vector<float>& line : samples)
                 line.clear();
         }),
         "line 1 of the file holds 0 values, but its heads say 32 samples of 2 coils"},
        {"1024 coils, 32 x 8 noise samples",
         [](const std::string& path) {
             cdiCoilKSpace many;
             many.Resize(32, 32, 2, 1024);
             for (int cycle = 0; cycle < 2; ++cycle)
                 for (int coil = 0; coil < many.coils; ++coil)
                     many.Slice(cycle, coil, 0)[coil % (32 * 32)] = {1.0f, 0.5f};
             many.noiseLines = 8;
             // 8 noise lines of 32 samples make 256 samples per coil, fewer than the 1024 coils.
             many.noiseSamples = 8 * 32;
             many.noise.assign(static_cast<std::size_t>(many.coils) * many.noiseSamples, {});
             for (std::size_t i = 0; i < many.noise.size(); ++i)
                 many.noise[i] = {static_cast<float>((i * 7919) % 101) - 50.0f, 1.0f};
             cdiIsmrmrdHeader header;
             // The header repeats the phantom's 32 x 32 matrix and its fields of view, so only
             // coils and noise differ.
             header.encodedNx = header.reconNx = header.encodedNy = header.reconNy = 32;
             for (double* fov : {header.encodedFovMm, header.reconFovMm}) {
                 fov[0] = fov[1] = 1000.0 * cdiPhantom::FOV;
                 fov[2] = 1000.0 * cdiPhantom::SliceThickness;
             }
             header.sliceLimit = 2;
             header.cycleLimit = 2;
             cdiIsmrmrdFile file;
             return file.Create(path, "Bx") &&
                    file.WriteKSpace(header, many, cdiIsmrmrdLineOrder()) && file.Close();
         },
         "its noise lines hold 256 samples per coil, fewer than its 1024 coils"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(run / "bad.h5");
        ASSERT_TRUE(c.make((run / "bad.h5").string()));
        WriteText(cdi, good);
        SetKeys(cdi, {{"Bx1_filename", "bad.h5"}, {"Bx1_ismrmrd_group", "Bx"}});
        // check reports the reason with the prefix "problem: ", and process reports it with
        // "ERROR: ". The same text must follow both.
        EXPECT_EQ(RunCdi("check " + cdi.string(), folder.File("check.txt")), 1);
        const std::string check = ReadText(folder.File("check.txt"));
        EXPECT_NE(check.find(std::string("problem: The raw file 'bad.h5' of the Bx dataset "
                                         "(ISMRMRD, group 'Bx'): ") +
                             c.error),
                  std::string::npos)
            << check;
        EXPECT_EQ(RunCdi("process " + cdi.string(), folder.File("log.txt")), 1);
        const std::string log = ReadText(folder.File("log.txt"));
        EXPECT_NE(log.find(std::string("ERROR: The raw file 'bad.h5' of the Bx dataset (ISMRMRD, "
                                       "group 'Bx'): ") +
                           c.error),
                  std::string::npos)
            << log;
        EXPECT_EQ(ErrorLines(log), 1) << log;
    }
}

// An XML header whose stored bytes cannot be read without HDF5 (here compressed) is not
// measured first: it is read when memory would hold one as long as the whole file, and
// refused with the memory's reason when it would not.
TEST(cdiIsmrmrdRun, HeaderThatCannotBeMeasuredFirstIsBoundByTheFile)
{
    const TempDir folder;
    const fs::path run = folder.Path();
    ASSERT_EQ(RunCdi("phantom " + run.string() + " -q --size 64x64x2 --format ismrmrd --coils 2",
                     folder.File("p.txt")),
              0);
    const fs::path cdi = run / cdiPhantom::ParameterFile;
    // Rewrites Bx/xml with the same string, but chunked and deflate-compressed, so its length
    // cannot be known without decompressing it.
    ASSERT_TRUE(EditCopy(run / cdiPhantom::IsmrmrdFile, (run / "bad.h5").string(), [](hid_t file) {
        const hid_t xml = H5Dopen2(file, "Bx/xml", H5P_DEFAULT);
        const hid_t type = H5Dget_type(xml);
        const hid_t space = H5Dget_space(xml);
        char* text = nullptr;
        // The variable-length string is read into a char* that HDF5 allocates. It is copied into
        // header before H5Dvlen_reclaim frees it.
        bool done = H5Dread(xml, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &text) >= 0 && text;
        const std::string header = done ? text : "";
        if (done)
            H5Dvlen_reclaim(type, space, H5P_DEFAULT, &text);
        H5Dclose(xml);
        const hsize_t one = 1;
        const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
        // HDF5's deflate filter needs a chunked layout. A chunk of 1 element covers the single
        // string.
        H5Pset_chunk(creation, 1, &one);
        H5Pset_deflate(creation, 6);
        const char* written = header.c_str();
        const hid_t packed =
            done && H5Ldelete(file, "Bx/xml", H5P_DEFAULT) >= 0
                ? H5Dcreate2(file, "Bx/xml", type, space, H5P_DEFAULT, creation, H5P_DEFAULT)
                : -1;
        // Variable-length strings are written from an array of char*, so the address of the one
        // pointer is passed.
        done = packed >= 0 && H5Dwrite(packed, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &written) >= 0;
        H5Dclose(packed);
        H5Pclose(creation);
        H5Sclose(space);
        H5Tclose(type);
        return done;
    }));
    SetKeys(cdi, {{"Bx1_filename", "bad.h5"}});
    // Without a cap, the compressed header is read and check succeeds. The failure below comes
    // from the cap alone.
    EXPECT_EQ(RunCdi("check -q " + cdi.string(), folder.File("check.txt")), 0)
        << ReadText(folder.File("check.txt"));
    // A cap below five times the file's size (of about 0.7 MB).
    const std::uintmax_t fiveTimes = 5 * fs::file_size(run / "bad.h5") / (1 << 20);
    // Requires a cap of at least 2 MiB, so that the run can start at all under it.
    ASSERT_GE(fiveTimes, 2u);
    const std::string cap = std::to_string(fiveTimes);
    const std::string log = folder.File("log.txt");
    const Measured m = RunMeasured({"check", cdi.string()}, {"CDI_MEMORY_LIMIT_MB=" + cap}, log);
    EXPECT_EQ(m.code, 1) << ReadText(log);
    EXPECT_NE(ReadText(log).find("the length of its XML header is not known before it is read, "
                                 "and one as long as the file cannot be read: about "),
              std::string::npos)
        << ReadText(log);
}

TEST(cdiIsmrmrdRun, SizesThatDisagreeWithTheHeaderNameBothValues)
{
    const TempDir folder;
    const fs::path run = folder.Path();
    // No --coils option is given, so the ISMRMRD phantom gets the phantom command's default coil
    // count.
    ASSERT_EQ(RunCdi("phantom " + run.string() + " -q --size 64x64x4 --format ismrmrd",
                     folder.File("p.txt")),
              0);
    const fs::path cdi = run / cdiPhantom::ParameterFile;
    const std::string good = ReadText(cdi);
    const struct {
        std::vector<std::pair<std::string, std::string>> keys;
        const char* error;
    } cases[] = {
        {{{"B_Nx", "128"}},
         "ERROR: B_Nx is 128, but the ISMRMRD file 'phantom.h5' of the Bx dataset has 64 "
         "(samples per line"},
        {{{"B_Ny", "32"}},
         "ERROR: B_Ny is 32, but the ISMRMRD file 'phantom.h5' of the By "
         "dataset has 64 (lines per slice)."},
        {{{"B_Nz", "5"}},
         "ERROR: B_Nz is 5, but the ISMRMRD file 'phantom.h5' of the Bx dataset "
         "has 4 (slices)."},
        {{{"B_FOV", "0.12"}},
         "ERROR: B_FOV is 0.12, but the ISMRMRD file 'phantom.h5' of the Bx "
         "dataset has a field of view of 100 mm (0.1 in metres)."},
        {{{"B_FOV_y", "0.08"}},
         "ERROR: B_FOV_y is 0.08, but the ISMRMRD file 'phantom.h5' of the Bx "
         "dataset has a field of view of 100 mm (0.1 in metres) along y."},
        {{{"ismrmrd_cycle_index", "sets"}},
         "ERROR: ismrmrd_cycle_index is 'sets'; it must be one of set, repetition"},
        {{{"ismrmrd_cycle_index", "repetition"}},
         "its lines have only repetition 0, but a CDI dataset has 2 phase cycles (repetition 0 "
         "and 1); their set counter has the values 0 and 1 (ismrmrd_cycle_index set)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys[0].first + " " + c.keys[0].second);
        WriteText(cdi, good);
        // Each case sets one key against the good parameter text. The expected message names both
        // the key's value and the file's value.
        SetKeys(cdi, c.keys);
        EXPECT_EQ(RunCdi("process " + cdi.string(), folder.File("log.txt")), 1);
        const std::string log = ReadText(folder.File("log.txt"));
        EXPECT_NE(log.find(c.error), std::string::npos) << log;
        EXPECT_EQ(Lines(log).back(), "Process stopped.");
    }
    // The field of view may be given in millimetres or centimetres as well.
    for (const char* fov : {"100", "10"}) {
        WriteText(cdi, good);
        SetKeys(cdi, {{"B_FOV", fov}});
        EXPECT_EQ(RunCdi("check -q " + cdi.string(), folder.File("check.txt")), 0)
            << ReadText(folder.File("check.txt"));
    }
}

TEST(cdiIsmrmrdRun, RecordAndCheckNameTheIsmrmrdFile)
{
    const TempDir folder;
    const fs::path run = folder.Path();
    ASSERT_EQ(RunCdi("phantom " + run.string() +
                         " -q --size 64x64x2 --format ismrmrd --coils 3 --dimensions 3",
                     folder.File("p.txt")),
              0);
    const fs::path cdi = run / cdiPhantom::ParameterFile;
    ASSERT_EQ(RunCdi("check " + cdi.string(), folder.File("check.txt")), 0);
    const std::string check = ReadText(folder.File("check.txt"));
    // The note's 256 lines are 2 slices * 2 cycles * 64 lines.
    for (const char* dataset : {"Bx", "By", "Bz"})
        EXPECT_NE(check.find(std::string("note: raw file 'phantom.h5' of the ") + dataset +
                             " dataset: ISMRMRD, group '" + dataset +
                             "': 64 x 64 x 2, field of view 100 x 100 mm, slice 5 mm, 3 coils "
                             "combined with noise prewhitening from 32 noise lines, 2 phase "
                             "cycles in 'set', 256 lines"),
                  std::string::npos)
            << check;
    // The parameter file that the phantom writes must give no unknown key and no warning.
    EXPECT_EQ(check.find("unknown key"), std::string::npos) << check;
    EXPECT_EQ(check.find("warning:"), std::string::npos) << check;

    ASSERT_EQ(RunCdi("process -q " + cdi.string(), folder.File("log.txt")), 0);
    const nlohmann::json record = nlohmann::json::parse(ReadText(run / "run.json"));
    // One file, three datasets: listed once, with its size and digest.
    ASSERT_EQ(record["inputs"].size(), 1u) << record["inputs"];
    const nlohmann::json& input = record["inputs"][0];
    EXPECT_EQ(input["name"], cdiPhantom::IsmrmrdFile);
    EXPECT_EQ(input["size"], fs::file_size(run / cdiPhantom::IsmrmrdFile));
    std::string digest;
    ASSERT_TRUE(cdiSha256::OfFile((run / cdiPhantom::IsmrmrdFile).string(), digest));
    // The recorded digest must equal a SHA-256 of the file computed here, and the recorded size
    // its size on disk.
    EXPECT_EQ(input["sha256"], digest);
    EXPECT_EQ(record["status"], "completed");
}

TEST(cdiIsmrmrdRun, FileOfIsmrmrdsGeneratorRunsWithItsCyclesInRepetitions)
{
    // ISMRMRD's own generator (ismrmrd-tools) writes the repetitions that carry the
    // cycles here, several coils, a readout oversampled twice and a noise line; its
    // matrices of 96 and 192 are no powers of two.
    const struct {
        // The matrix size and coil count given to the generator for each case.
        int matrix, coils;
    } cases[] = {{64, 4}, {96, 8}, {192, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.matrix) + " with " + std::to_string(c.coils) + " coils");
        const TempDir folder;
        const fs::path run = folder.Path();
        const std::string m = std::to_string(c.matrix);
        const std::string generate = "ismrmrd_generate_cartesian_shepp_logan -m " + m + " -c " +
                                     std::to_string(c.coils) + " -r 2 -O 2 -C -o '" +
                                     (run / "shepp_logan.h5").string() + "' >'" +
                                     folder.File("g.txt") + "' 2>&1";
        // The generator is an external program. A failed call is reported with its output and the
        // note about ismrmrd-tools.
        ASSERT_EQ(std::system(generate.c_str()), 0)
            << "needs ismrmrd-tools (tools/install-deps.sh): " << ReadText(folder.File("g.txt"));
        // A minimal parameter file: Bx and By both read the one generated file, and
        // ismrmrd_cycle_index is set to repetition, where the generator puts the cycles.
        WriteText(run / "sl.cdi", "message_level m\n"
                                  "Bx1_filename shepp_logan.h5\n"
                                  "By1_filename shepp_logan.h5\n"
                                  "ismrmrd_cycle_index repetition\n"
                                  "B_Nx " +
                                      m + "\nB_Ny " + m +
                                      "\nB_Nz 1\n"
                                      "B_FOV 0.3\nB_slice_thickness 0.006\n"
                                      "gamma 42.576e6\nTc 0.02\n"
                                      "unwrap_dimension 2\ndHx1dy_sign 1\ndHy1dx_sign 1\n"
                                      "process01 1\n");
        ASSERT_EQ(RunCdi("check " + (run / "sl.cdi").string(), folder.File("check.txt")), 0)
            << ReadText(folder.File("check.txt"));
        // With readout oversampled twice, a matrix of 96 gives lines of 192 samples. Two
        // repetitions of 96 lines make 192 lines.
        EXPECT_NE(ReadText(folder.File("check.txt"))
                      .find(m + " x " + m + " x 1 (lines of " + std::to_string(2 * c.matrix) +
                            " samples, readout oversampling removed), field of view 300 x 300 "
                            "mm, slice 6 mm, " +
                            std::to_string(c.coils) +
                            " coils combined with noise prewhitening from 1 noise line, 2 phase "
                            "cycles in 'repetition', " +
                            std::to_string(2 * c.matrix) + " lines"),
                  std::string::npos)
            << ReadText(folder.File("check.txt"));
        ASSERT_EQ(RunCdi("process " + (run / "sl.cdi").string(), folder.File("log.txt")), 0)
            << ReadText(folder.File("log.txt"));
        // The log must end with "Process completed.", which shows the run finished.
        EXPECT_EQ(Lines(ReadText(folder.File("log.txt"))).back(), "Process completed.");
    }
}

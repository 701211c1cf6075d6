// Runs of datasets given as the scanner's own images (NIfTI files with BIDS sidecars, as
// dcm2niix writes them): bad inputs stop the run and 'cdi check' alike, and a round trip
// through real DICOM series and dcm2niix gives the raw-file run's Jz within what 12-bit
// phases allow.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdiConstants.h"
#include "cdiNiftiFile.h"
#include "cdiPhantom.h"
#include "cdiScalarDataset.h"
#include "cdiTestUtil.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

int RunCdi(const std::string& arguments, const std::string& output)
{
    const std::string command = std::string(CDI_EXE) + " " + arguments + " >'" + output + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> LinesAfter(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The phantom's parameter file with both datasets acquired axially (as the images are),
// and, with images, the raw files' keys replaced by image keys of files in prefix.
std::string ParameterText(const std::string& phantomText, bool images,
                          const std::string& prefix = "")
{
    std::string text = phantomText;
    Replace(text, "Bx1_slice_plane coronal", "Bx1_slice_plane axial");
    if (images) {
        std::string keys;
        for (const char* dataset : {"Bx", "By"})
            for (const char* cycle : {"1", "2"})
                keys += std::string(dataset) + cycle + "_magnitude " + prefix + "mag" + dataset +
                        cycle + ".nii.gz\n" + dataset + cycle + "_phase " + prefix + "phase" +
                        dataset + cycle + ".nii.gz\n";
        Replace(text, "Bx1_filename phantomBx.raw\n", keys);
        Replace(text, "By1_filename phantomBy.raw\n", "");
        Replace(text, "Bz1_filename phantomBz.raw\n", "");
    }
    return text;
}

cdiScalarDataset ReadDat(const std::string& path, int nx, int ny, int nz)
{
    cdiScalarDataset volume(nx, ny, nz);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(volume.Data()),
            static_cast<std::streamsize>(volume.Size() * sizeof(double)));
    EXPECT_TRUE(in) << path;
    return volume;
}

// Writes the phantom's images of dataset ('x', 'y') and cycle as NAME.nii.gz files with
// sidecars: the magnitude and the phase in radians, and the real and imaginary parts;
// voxels of the phantom's size, or voxelY mm along y when it is given.
void WriteImages(const cdiPhantom& phantom, const cdiPhantom::Options& options, char dataset,
                 int cycle, const TempDir& folder, double voxelY = 0.0)
{
    cdiScalarDataset re, im;
    phantom.Images(dataset, cycle, re, im);
    cdiScalarDataset magnitude(re), phase(re);
    for (std::size_t i = 0; i < re.Size(); ++i) {
        magnitude.Data()[i] = std::hypot(re.Data()[i], im.Data()[i]);
        phase.Data()[i] = std::atan2(im.Data()[i], re.Data()[i]);
    }
    cdiNiftiGeometry geometry;
    geometry.voxelMm[0] = cdiPhantom::FOV / options.nx * 1000.0;
    geometry.voxelMm[1] = voxelY > 0.0 ? voxelY : cdiPhantom::FOV / options.ny * 1000.0;
    geometry.voxelMm[2] = cdiPhantom::SliceThickness * 1000.0;
    const std::string name = std::string("B") + dataset + std::to_string(cycle);
    for (const auto& [volume, kind, prefix] :
         {std::tuple{&magnitude, "M", "mag"}, std::tuple{&phase, "P", "phase"},
          std::tuple{&re, "R", "real"}, std::tuple{&im, "I", "imag"}}) {
        std::string error;
        ASSERT_TRUE(cdiWriteNifti(folder.File(prefix + name + ".nii.gz"), *volume, geometry, error))
            << error;
        std::ofstream(folder.File(prefix + name + ".json"))
            << R"({"ImageType": ["ORIGINAL", "PRIMARY", ")" << kind
            << R"(", "ND"], "EchoTime": 0.01, "PhaseEncodingDirection": "j"})";
    }
}

} // namespace

// Bad image inputs: each stops 'cdi process' with one ERROR line, saying why, and 'cdi check'
// reports the same problem, as both read the plan's findings. A clean set of images runs
// with neither an acquisition nor k-space files, and says so.
TEST(cdiImageRun, BadImagesStopTheRunAndCheckAgrees)
{
    cdiPhantom::Options options;
    options.nx = options.ny = 32;
    options.nz = 2;
    options.noise = 0.01; // the noise outside the object fills the phase's range
    const cdiPhantom phantom(options);
    cdiPhantom::Options taller = options;
    taller.ny = 40;
    const cdiPhantom tallerPhantom(taller);
    const struct {
        const char* name;
        std::string from, to;   // edit of the parameter file ("" for none)
        const char* appended;   // lines added to it
        const char* removed;    // a file removed from the folder
        const char* phaseScale; // By1's phase file written again, its values times this
        int byRows;             // By's images have this many rows (0: as the others)
        double byVoxelY;        // By's images have voxels this high in mm (0: as the others)
        const char* warns;      // the one WARNING line of a run that goes through, or ""
        const char* says;       // in the one ERROR line; "" for a run that goes through
    } cases[] = {
        {"clean", "", "", "", "", "", 0, 0.0, "", ""},
        {"unit given", "", "", "image_phase_unit radians\n", "", "", 0, 0.0, "", ""},
        {"raw file named too", "", "", "Bx1_filename old.raw\n", "", "", 0, 0.0,
         "Bx1_filename 'old.raw' is not read: the Bx dataset is given as images.", ""},
        {"real and imaginary parts",
         "Bx1_magnitude magBx1.nii.gz\nBx1_phase phaseBx1.nii.gz\n"
         "Bx2_magnitude magBx2.nii.gz\nBx2_phase phaseBx2.nii.gz\n",
         "Bx1_real realBx1.nii.gz\nBx1_imaginary imagBx1.nii.gz\n"
         "Bx2_real realBx2.nii.gz\nBx2_imaginary imagBx2.nii.gz\n",
         "", "", "", 0, 0.0, "", ""},
        {"sizes disagree", "", "", "", "", "", 40, 0.0, "",
         "B_Ny is 32, but the images of the By dataset ('magBy1.nii.gz') have 40 rows."},
        {"phase file is a magnitude", "Bx1_phase phaseBx1.nii.gz", "Bx1_phase magBx1.nii.gz", "",
         "", "", 0, 0.0, "", "The phase file 'magBx1.nii.gz' is a magnitude image by its sidecar"},
        {"missing sidecar", "", "", "", "phaseBy2.json", "", 0, 0.0, "",
         "The image file 'phaseBy2.nii.gz' has no sidecar 'phaseBy2.json' beside it"},
        {"cycle not given", "Bx2_magnitude magBx2.nii.gz\nBx2_phase phaseBx2.nii.gz\n", "", "", "",
         "", 0, 0.0, "", "The Bx dataset is given as images, but Bx2_magnitude is not given"},
        {"cycle's files missing", "", "", "", "magBy2.nii.gz", "", 0, 0.0, "",
         "The image file 'magBy2.nii.gz' is missing."},
        {"phase of no known unit", "", "", "", "", "10", 0, 0.0, "",
         "The phase file 'phaseBy1.nii.gz' fits no known phase convention: its values are"},
        {"voxels disagree along y", "", "", "", "", "", 0, 4.0, "",
         "B_FOV / B_Ny is 0.003125, but the images of the By dataset ('magBy1.nii.gz') have "
         "voxels of 4 mm along y (a field of view of 128 mm)."},
        {"plane disagrees", "Bx1_slice_plane axial", "Bx1_slice_plane coronal", "", "", "", 0, 0.0,
         "",
         "Bx1_slice_plane is coronal, but the images of the Bx dataset ('magBx1.nii.gz') are "
         "axial by their header."},
        {"unknown unit", "", "", "image_phase_unit degrees\n", "", "", 0, 0.0, "",
         "image_phase_unit is 'degrees'; it must be one of found, radians"},
        {"both kinds of pair", "", "", "Bx1_real magBx1.nii.gz\n", "", "", 0, 0.0, "",
         "The Bx dataset is given both as magnitude and phase images"},
    };
    // The phantom's parameter file and images, written once; each case works on a copy.
    TempDir original;
    std::string error;
    ASSERT_TRUE(phantom.Write(original.Path().string(), error)) << error;
    for (const char* raw : {"phantomBx.raw", "phantomBy.raw"})
        fs::remove(original.File(raw));
    for (char dataset : {'x', 'y'})
        for (int cycle = 1; cycle <= 2; ++cycle)
            WriteImages(phantom, options, dataset, cycle, original);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        fs::copy(original.Path(), folder.Path(), fs::copy_options::recursive);
        for (int cycle = 1; cycle <= 2; ++cycle)
            if (c.byRows)
                WriteImages(tallerPhantom, taller, 'y', cycle, folder);
            else if (c.byVoxelY > 0.0)
                WriteImages(phantom, options, 'y', cycle, folder, c.byVoxelY);
        const std::string cdi = folder.File(cdiPhantom::ParameterFile);
        std::string text = ParameterText(ReadFileText(cdi), true);
        if (!c.from.empty())
            Replace(text, c.from, c.to);
        std::ofstream(cdi, std::ios::trunc) << text << c.appended;
        if (c.removed[0] != '\0')
            fs::remove(folder.File(c.removed));
        if (c.phaseScale[0] != '\0') {
            cdiScalarDataset phase;
            cdiNiftiGeometry geometry;
            ASSERT_TRUE(cdiReadNifti(folder.File("phaseBy1.nii.gz"), phase, geometry, error));
            phase *= std::stod(c.phaseScale);
            ASSERT_TRUE(cdiWriteNifti(folder.File("phaseBy1.nii.gz"), phase, geometry, error));
        }

        TempDir reports;
        const std::string out = reports.File("out.txt");
        const bool stops = c.says[0] != '\0';
        // The clean run makes every output that raw data give.
        const bool full = &c == cases;
        const int checked = RunCdi("check " + cdi + (full ? " --noise-maps" : ""), out);
        const std::string check = ReadFileText(out);
        const int processed =
            RunCdi("process " + cdi + (full ? " --nifti --noise-maps --report" : ""), out);
        const std::string log = ReadFileText(out);
        EXPECT_EQ(checked, stops ? 1 : 0) << check;
        EXPECT_EQ(processed, stops ? 1 : 0) << log;
        const std::vector<std::string> errors = LinesAfter(log, "ERROR: ");
        EXPECT_EQ(LinesAfter(check, "problem: "), errors) << check << log;
        if (stops) {
            ASSERT_EQ(errors.size(), 1u) << log;
            EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
            EXPECT_NE(log.find("Process stopped."), std::string::npos) << log;
            EXPECT_FALSE(fs::exists(folder.File("Jz.dat")));
            continue;
        }
        EXPECT_NE(log.find("Process completed."), std::string::npos) << log;
        const std::vector<std::string> warnings = LinesAfter(log, "WARNING: ");
        EXPECT_EQ(LinesAfter(check, "warning: "), warnings) << check << log;
        if (c.warns[0] == '\0')
            EXPECT_TRUE(warnings.empty()) << log;
        else
            EXPECT_EQ(warnings, std::vector<std::string>{c.warns}) << log;
        // Neither an acquisition nor a transform: the log says so, no k-space file is left.
        for (const char* dataset : {"Bx", "By"}) {
            EXPECT_NE(log.find(std::string("The ") + dataset +
                               " dataset is given as images: the acquisition does not apply"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find(std::string("Reading the ") + dataset +
                               " images (phase cycle 2); the FFT does not apply..."),
                      std::string::npos)
                << log;
        }
        EXPECT_NE(log.find("Phase cycle 1 of the By dataset from 'magBy1.nii.gz' and "
                           "'phaseBy1.nii.gz': phase in radians (values "),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("FFT, magnitude and phase"), std::string::npos) << log;
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            EXPECT_NE(entry.path().filename().string().rfind("kspc", 0), 0u) << entry.path();
        for (const char* output : {"Jz.dat", "magBxc1.dat", "phasByc2.dat", "bmaskBy.dat"})
            EXPECT_TRUE(fs::exists(folder.File(output))) << output;
        for (const char* output : {"sigmaJz.dat", "Jz.nii.gz", "sigmaBx.json", "report.html"})
            EXPECT_EQ(fs::exists(folder.File(output)), full) << output;
        // The record lists the images and their sidecars as the run's inputs.
        const std::string record = ReadFileText(folder.File("run.json"));
        for (const char* input : {"\"magBy1.nii.gz\"", "\"phaseBy2.nii.gz\"", "\"phaseBy2.json\""})
            EXPECT_NE(record.find(input), std::string::npos) << input << record;
        // The survey: files, sizes, units and sidecars of each dataset.
        EXPECT_NE(check.find("note: images of the By dataset: phase cycle 1 'magBy1.nii.gz' and "
                             "'phaseBy1.nii.gz', phase in radians (values "),
                  std::string::npos)
            << check;
        EXPECT_NE(check.find("; 32 x 32 x 2, voxels 3.125 x 3.125 x 5 mm, axial; sidecars read "
                             "(magnitude by ImageType, EchoTime 10 ms, PhaseEncodingDirection j)"),
                  std::string::npos)
            << check;
    }
}

// A real round trip through the field's own tools: the raw-file run's magnitude and phase
// images written as DICOM series with a 12-bit phase, -4096..4094 for 2 pi as scanners store
// it (pydicom), converted by dcm2niix and run as images. Jz agrees with the raw-file run's
// within the bound that the phase's quantisation gives (docs/conventions.md): half a step,
// pi/4096, per phase; twice that in a phase difference; divided by gamma 2 pi Tc into tesla;
// the derivative template's weights sum to its divisor, so a derivative errs by at most the
// field's bound over the spacing; Jz = (dBx/dy - dBy/dx)/mu0 adds the two.
TEST(cdiImageRun, DicomSeriesThroughDcm2niixGiveTheRawRunsJz)
{
    if (std::system("command -v dcm2niix >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "dcm2niix is not installed (Debian's dcm2niix)";
    if (std::system(
            (std::string(CDI_PYTHON) + " -c 'import pydicom, numpy' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "pydicom is not installed for " << CDI_PYTHON
                     << " (Debian's python3-pydicom)";
    cdiPhantom::Options options;
    options.nx = options.ny = 64;
    options.nz = 2;
    options.noise = 0.01; // the noise outside the object fills the phase's range
    const int nx = options.nx, ny = options.ny, nz = options.nz;
    TempDir raw, images;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(raw.Path().string(), error)) << error;
    const std::string phantomText = ReadFileText(raw.File(cdiPhantom::ParameterFile));
    std::ofstream(raw.File(cdiPhantom::ParameterFile), std::ios::trunc)
        << ParameterText(phantomText, false);
    ASSERT_EQ(RunCdi("process " + raw.File(cdiPhantom::ParameterFile), raw.File("log.txt")), 0)
        << ReadFileText(raw.File("log.txt"));

    // All four pairs in one study, one call: Python starts once.
    const double mm = 1000.0;
    std::ostringstream command;
    command << CDI_PYTHON << " " << CDI_SOURCE_DIR << "/tests/support/cdi_dicom_series.py " << nx
            << " " << ny << " " << nz << " " << cdiPhantom::FOV / nx * mm << " "
            << cdiPhantom::FOV / ny * mm << " " << cdiPhantom::SliceThickness * mm;
    bool first = true;
    for (const char* dataset : {"Bx", "By"})
        for (const char* cycle : {"1", "2"}) {
            const std::string d = dataset, n = cycle;
            const std::string files = " " + raw.File("mag" + d + "c" + n + ".dat") + " " +
                                      raw.File("phas" + d + "c" + n + ".dat");
            const std::string names = " mag" + d + n + " phase" + d + n;
            command << files << (first ? " " + images.Path().string() : "") << names;
            first = false;
        }
    TempDir scratch;
    const CommandResult result = RunCaptured(command.str(), scratch);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::string cdi = images.File(cdiPhantom::ParameterFile);
    std::ofstream(cdi) << ParameterText(phantomText, true);
    ASSERT_EQ(RunCdi("process " + cdi, images.File("log.txt")), 0)
        << ReadFileText(images.File("log.txt"));
    const std::string log = ReadFileText(images.File("log.txt"));
    // The 12-bit phase found as such, its unit said in the log.
    EXPECT_NE(log.find("Phase cycle 2 of the Bx dataset from 'magBx2.nii.gz' and "
                       "'phaseBx2.nii.gz': phase in -4096..4095 (values -40"),
              std::string::npos)
        << log;

    const cdiScalarDataset jzRaw = ReadDat(raw.File("Jz.dat"), nx, ny, nz);
    const cdiScalarDataset jzImages = ReadDat(images.File("Jz.dat"), nx, ny, nz);
    cdiScalarDataset masks[2][2];
    for (int run = 0; run < 2; ++run)
        for (int d = 0; d < 2; ++d) {
            cdiScalarDataset mask =
                ReadDat((run ? images : raw).File(d ? "bmaskBy.dat" : "bmaskBx.dat"), nx, ny, nz);
            masks[run][d].Swap(mask);
        }
    // The 12-bit magnitude may move the masks' edges by a voxel where the noise meets the
    // threshold; Jz of a voxel depends on the masks of its 3 x 3 neighbours only.
    const auto masksAgreeAround = [&](int x, int y, int z) {
        for (int v = std::max(0, y - 1); v <= std::min(ny - 1, y + 1); ++v)
            for (int u = std::max(0, x - 1); u <= std::min(nx - 1, x + 1); ++u)
                for (int d = 0; d < 2; ++d)
                    if (masks[0][d].GetValue(u, v, z) != masks[1][d].GetValue(u, v, z))
                        return false;
        return true;
    };
    const double halfStep = kPi / 4096 * (1 + 1e-6); // single precision in the NIfTI file
    const double factor = cdiPhantom::Gamma * 2.0 * kPi * cdiPhantom::Tc;
    const double fieldBound = 2.0 * halfStep / factor;
    const double bound =
        fieldBound * (nx / cdiPhantom::FOV + ny / cdiPhantom::FOV) / cdiConstants::Mu0;
    double worst = 0.0, largest = 0.0;
    long long compared = 0, inside = 0, apart = 0;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const bool in = jzRaw.GetValue(x, y, z) != 0.0 || jzImages.GetValue(x, y, z) != 0.0;
                inside += in ? 1 : 0;
                if (!masksAgreeAround(x, y, z)) {
                    apart += in ? 1 : 0;
                    continue;
                }
                ++compared;
                largest = std::max(largest, std::fabs(jzRaw.GetValue(x, y, z)));
                worst = std::max(worst,
                                 std::fabs(jzImages.GetValue(x, y, z) - jzRaw.GetValue(x, y, z)));
            }
    std::cout << "12-bit round trip: Jz differs by at most " << worst << " A/m^2 (bound " << bound
              << ", largest |Jz| " << largest << ") over " << compared << " voxels; " << apart
              << " of " << inside << " voxels inside the masks left out, their masks differing\n";
    EXPECT_LE(worst, bound);
    EXPECT_GT(worst, 0.0) << "the phase must have been quantised";
    EXPECT_GT(inside, nx * ny * nz / 20); // the object's voxels, where Jz is
    EXPECT_LE(apart, inside / 20);
}

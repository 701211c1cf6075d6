// The 'phantom' subcommand: writes a synthetic dataset, or compares a run's Jz with its truth.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "cdiCommands.h"
#include "cdiConductivityPhantom.h"
#include "cdiLog.h"
#include "cdiPFileLayout.h"
#include "cdiPhantom.h"
#include "cdiTruthError.h"
#include "cdiVTKReader.h"
#include "cdiVariables.h"

namespace {

// The text under the usage lines of 'cdi phantom --help'; the help of each option describes the
// variants.
const char* const PhantomDescription =
    "Writes into DIR a synthetic CDI dataset with a known current density: the\n"
    "parameter file phantom.cdi, the raw files phantomBx.raw and phantomBy.raw\n"
    "(and phantomBz.raw with --dimensions 3), the true Jz as Jz_true.dat and the\n"
    "derivative template applied to the exact field maps as Jz_baseline.dat.\n"
    "With --format ismrmrd the raw data go into one ISMRMRD file, phantom.h5 (groups\n"
    "Bx, By, Bz), seen by --coils receive coils with smooth complex sensitivities and\n"
    "correlated noise, with noise-measurement lines; --interleaved and --alternate\n"
    "then set the order of its lines.\n"
    "Process it with: cdi process DIR/phantom.cdi";

// The end of the help: the memory cap read from the environment and the exit statuses.
const char* const PhantomFooter =
    "Environment: CDI_MEMORY_LIMIT_MB caps the memory a job may take (whole MiB).\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be written or read, 2 usage error.";

// A number written as the C library reads it, filling the whole text.
bool ParseDouble(const std::string& text, double& value)
{
    // strtod skips leading white space and accepts "inf" and "nan"; each caller then applies a
    // range test, which turns such values away where needed. value is written only on success.
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    // Empty text must be turned away first: strtod reads nothing from it, end stays on its
    // terminating '\0', and the end test alone would pass it. "1x" and "1 " fail the end test.
    if (text.empty() || *end != '\0')
        return false;
    value = read;
    return true;
}

// Three finite numbers: a translation of NaN or infinity voxels moves nothing anywhere.
bool ParseTriple(const std::string& text, char separator, double values[3])
{
    // Splits on the separator; there must be exactly three parts, each a finite number, for
    // example "1,-2,0.5" with ','.
    std::istringstream in(text);
    std::string part;
    double read[3];
    for (double& value : read) {
        // An empty part ("1,,3") fails in ParseDouble, and a text that is too short ("1,2") fails
        // on the third getline.
        if (!std::getline(in, part, separator) || !ParseDouble(part, value) ||
            !std::isfinite(value))
            return false;
    }
    // A fourth part ("1,2,3,4") is caught by getline. A trailing separator ("1,2,3,") leaves
    // getline nothing to read, so it is caught by the last character instead.
    if (std::getline(in, part, separator) || (!text.empty() && text.back() == separator))
        return false;
    // values is written only when all three parts parsed, so a bad text leaves the option's
    // earlier numbers.
    std::copy(read, read + 3, values);
    return true;
}

// Slices of a tilted cylinder when --size does not say.
constexpr int TiltedSlices = 16;

// Both the dataset and the reader get the sizes. Fewer values read than nx*ny*nz, as from a
// missing or short file, prints the path and fails. The product is formed in long long, so large
// sizes do not overflow int.
bool ReadVolume(const std::string& path, int nx, int ny, int nz, cdiScalarDataset& volume)
{
    volume.SetSize(nx, ny, nz);
    cdiVTKReader reader;
    reader.SetSize(nx, ny, nz);
    reader.SetFilename(path.c_str());
    if (reader.ReadRawBinary(volume) < static_cast<long long>(nx) * ny * nz) {
        std::cerr << "cdi phantom: cannot read " << path << std::endl;
        return false;
    }
    return true;
}

// "1.2345%", or what stands for a relative error with no truth to relate it to.
std::string PercentText(const cdiTruthFigures& figures)
{
    // An absent relative RMS stands for a truth with nothing to relate to. Otherwise the fraction
    // is shown as a percentage with four decimals: 0.012345 gives "1.2345%".
    if (!figures.relativeRms)
        return "none (no truth)";
    char text[64];
    std::snprintf(text, sizeof text, "%.4f%%", 100.0 * *figures.relativeRms);
    return text;
}

// "X%" of the error the noise maps predict: sqrt(sum sigma^2 / sum truth^2) over region.
std::string PredictedText(const cdiScalarDataset& sigma, const cdiScalarDataset& truth,
                          const cdiScalarDataset& region)
{
    // Sums over the voxels whose region value is exactly 1.0, in long double. Example: sigma 0.02
    // and truth 1.0 over the whole region give sqrt(0.0004) = 0.02, printed as "2.0000%".
    long double noise = 0.0L, reference = 0.0L;
    for (std::size_t i = 0; i < region.Size(); ++i)
        if (region.Data()[i] == 1.0) {
            noise += static_cast<long double>(sigma.Data()[i]) * sigma.Data()[i];
            reference += static_cast<long double>(truth.Data()[i]) * truth.Data()[i];
        }
    // Also taken for a region with no voxels and for a NaN sum, since the comparison then fails.
    if (!(reference > 0.0L))
        return "none (no truth)";
    char text[64];
    std::snprintf(text, sizeof text, "%.4f%%",
                  100.0 * std::sqrt(static_cast<double>(noise / reference)));
    return text;
}

// A Bz-only phantom's run: Bz and both methods' Jx and Jy against the closed forms, over
// the voxels 3 inside the mask, in the cylinder and clear of the electrodes.
int CompareBzOnly(const std::filesystem::path& base, const cdiVariables& vars)
{
    // A bz-only phantom is rebuilt from the run's sizes and its y field of view, only to find its
    // evaluation region from the run's mask.
    const int nx = vars.B_Nx, ny = vars.B_Ny, nz = vars.B_Nz;
    cdiPhantom::Options options;
    options.nx = nx;
    options.ny = ny;
    options.nz = nz;
    options.bzOnly = true;
    if (vars.GivesFieldOfViewY())
        options.fovY = vars.B_FOV_y;
    const cdiPhantom phantom(options);
    cdiScalarDataset mask;
    if (!ReadVolume((base / "bmaskBz.dat").string(), nx, ny, nz, mask))
        return cdiExit::Failure;
    const cdiScalarDataset region = phantom.BzEvaluationRegion(mask);
    // One row for each compared volume: its result file, its truth file and its noise map. The
    // projected rows have no noise map; both Jx rows share TruthFiles[0] and both Jy rows share
    // TruthFiles[1].
    const struct {
        const char* name;
        const char* result;
        const char* truth;
        const char* sigma;
    } rows[] = {{"Bz", "fieldBz.dat", cdiPhantom::BzTruthFile, "sigmaBz.dat"},
                {"Jx_inplane", "Jx_inplane.dat", cdiPhantom::TruthFiles[0], "sigmaJx_inplane.dat"},
                {"Jy_inplane", "Jy_inplane.dat", cdiPhantom::TruthFiles[1], "sigmaJy_inplane.dat"},
                {"Jx_projected", "Jx_projected.dat", cdiPhantom::TruthFiles[0], nullptr},
                {"Jy_projected", "Jy_projected.dat", cdiPhantom::TruthFiles[1], nullptr}};
    long long count = 0;
    for (const auto& row : rows) {
        // A run stopped before a method's files compares what it wrote.
        std::error_code missing;
        // With the error code, exists does not throw; a path that cannot be checked counts as
        // absent, and the row is skipped.
        if (!std::filesystem::exists(base / row.result, missing))
            continue;
        cdiScalarDataset result, truth;
        // A result that is there but short, or a truth file that cannot be read, ends the
        // comparison with Failure.
        if (!ReadVolume((base / row.result).string(), nx, ny, nz, result) ||
            !ReadVolume((base / row.truth).string(), nx, ny, nz, truth))
            return cdiExit::Failure;
        // Every row is measured over the same region.
        const cdiTruthFigures figures = cdiTruthError::Of(result, truth, region).all;
        std::cout << row.name << " relative RMS error over " << figures.voxels
                  << " voxels: " << PercentText(figures) << " against " << row.truth;
        cdiScalarDataset sigma;
        std::error_code error;
        // The prediction is printed only when the row has a noise map and the run wrote it.
        if (row.sigma && std::filesystem::exists(base / row.sigma, error)) {
            if (!ReadVolume((base / row.sigma).string(), nx, ny, nz, sigma))
                return cdiExit::Failure;
            std::cout << " (noise maps predict " << PredictedText(sigma, truth, region) << ")";
        }
        std::cout << std::endl;
        // count keeps the voxels of the row compared last; with no result file at all it stays 0
        // and the exit is Failure.
        count = figures.voxels;
    }
    return count > 0 ? cdiExit::Success : cdiExit::Failure;
}

// A conductivity phantom's run: conductivity.dat against conductivity_true.dat over the
// object where the run formed a value. A relative map (no reference given) is compared
// with the truth scaled to mean 1 over those voxels, slice by slice, as the map is.
int CompareConductivity(const std::filesystem::path& base, const cdiVariables& vars)
{
    // Both volumes must be readable in full; a missing result is not skipped here.
    const int nx = vars.B_Nx, ny = vars.B_Ny, nz = vars.B_Nz;
    cdiScalarDataset result, truth;
    if (!ReadVolume((base / "conductivity.dat").string(), nx, ny, nz, result) ||
        !ReadVolume((base / cdiConductivityPhantom::TruthFile).string(), nx, ny, nz, truth))
        return cdiExit::Failure;
    // The region holds the voxels with a positive truth and a nonzero result, so the object only
    // where the run formed a value. Example: truth 0.5 with result 0 leaves the voxel out.
    cdiScalarDataset region(nx, ny, nz);
    for (std::size_t i = 0; i < region.Size(); ++i)
        region.Data()[i] = truth.Data()[i] > 0.0 && result.Data()[i] != 0.0 ? 1.0 : 0.0;
    // The map is relative when the parameter file names neither a reference voltage nor an object
    // mean, that is, when both strings are empty.
    const bool relative =
        vars.conductivity_reference_voltage[0] == '\0' && vars.conductivity_object_mean[0] == '\0';
    if (relative) {
        // The number of voxels in a slice, in size_t, so that the index range of a slice does not
        // overflow int.
        const std::size_t slice = static_cast<std::size_t>(nx) * ny;
        // In each slice the truth is multiplied by count/sum, so that its mean over the slice's
        // region voxels becomes 1. Example: region truths 0.2, 0.2, 0.4 and 0.4 sum to 1.2, and
        // the factor 4/1.2 gives 0.667, 0.667, 1.333 and 1.333. Voxels outside the region are
        // scaled too, but they are not compared.
        for (int z = 0; z < nz; ++z) {
            double sum = 0.0;
            long long count = 0;
            for (std::size_t i = z * slice; i < (z + 1) * slice; ++i)
                if (region.Data()[i] == 1.0) {
                    sum += truth.Data()[i];
                    ++count;
                }
            // A slice with no region voxels stays as it is, since count > 0 guards the loop; a
            // zero sum is never divided by.
            for (std::size_t i = z * slice; count > 0 && i < (z + 1) * slice; ++i)
                truth.Data()[i] *= count / sum;
        }
    }
    // One figure is computed over all the slices together.
    const cdiTruthFigures figures = cdiTruthError::Of(result, truth, region).all;
    std::cout << "conductivity relative RMS error over " << figures.voxels
              << " voxels: " << PercentText(figures) << " against "
              << cdiConductivityPhantom::TruthFile
              << (relative ? " (a relative map: the truth scaled to mean 1 per slice)" : "")
              << std::endl;
    // A region with no voxels gives Failure.
    return figures.voxels > 0 ? cdiExit::Success : cdiExit::Failure;
}

// Reads cdiPhantom::ParameterFile from the folder, picks the comparison by the kind of phantom and
// prints one line for each compared volume. Every file is read with the run's sizes.
int Compare(const std::string& folder)
{
    const std::filesystem::path base(folder);
    cdiVariables vars;
    {
        // The parameter reader logs its own error; keep it off standard output.
        std::ostringstream ignored;
        cdiLog quiet(ignored);
        const cdiLogScope scope(quiet);
        // The path is built from the folder given; the current folder is not changed.
        const bool read = vars.Read((base / cdiPhantom::ParameterFile).string().c_str());
        if (!read) {
            std::cerr << "cdi phantom: cannot read " << (base / cdiPhantom::ParameterFile).string()
                      << std::endl;
            return cdiExit::Failure;
        }
    }
    const int nx = vars.B_Nx, ny = vars.B_Ny, nz = vars.B_Nz;
    // Checked before any volume is sized from these values.
    if (!cdiScalarDataset::ValidSize(nx, ny, nz)) {
        std::cerr << "cdi phantom: invalid sizes in " << cdiPhantom::ParameterFile << std::endl;
        return cdiExit::Failure;
    }
    // Order matters: a conductivity phantom is bz-only too, and only its second injection file
    // tells it apart, so this test must come before the bz-only one.
    if (vars.bz_only && vars.injection2_filename[0] != '\0')
        return CompareConductivity(base, vars);
    if (vars.bz_only)
        return CompareBzOnly(base, vars);
    cdiScalarDataset jz, truth, baseline, maskBx, maskBy;
    // The z component's three files and two masks are read for every remaining phantom.
    if (!ReadVolume((base / "Jz.dat").string(), nx, ny, nz, jz) ||
        !ReadVolume((base / cdiPhantom::TruthFile).string(), nx, ny, nz, truth) ||
        !ReadVolume((base / cdiPhantom::BaselineFile).string(), nx, ny, nz, baseline) ||
        !ReadVolume((base / "bmaskBx.dat").string(), nx, ny, nz, maskBx) ||
        !ReadVolume((base / "bmaskBy.dat").string(), nx, ny, nz, maskBy))
        return cdiExit::Failure;
    // The tilted cylinder has truth files of every component: each is compared inside
    // all three masks, where the derivatives across slices reach too.
    const bool wholeCurrent = std::filesystem::exists(base / cdiPhantom::TruthFiles[0]);
    cdiScalarDataset region;
    // With every component compared, the region also needs the Bz mask; otherwise it is taken from
    // the Bx and By masks alone.
    if (wholeCurrent) {
        cdiScalarDataset maskBz;
        if (!ReadVolume((base / "bmaskBz.dat").string(), nx, ny, nz, maskBz))
            return cdiExit::Failure;
        cdiScalarDataset found = cdiPhantom::EvaluationRegion3d(maskBx, maskBy, maskBz);
        // Swap puts the computed region into region, which was empty until now.
        region.Swap(found);
    } else {
        cdiScalarDataset found = cdiPhantom::EvaluationRegion(maskBx, maskBy);
        region.Swap(found);
    }
    long long count = 0;
    // Starts at Jx for the tilted cylinder and at Jz otherwise; Jz is always last.
    for (int component = wholeCurrent ? 0 : 2; component < 3; ++component) {
        const char* const names[3] = {"Jx", "Jy", "Jz"};
        cdiScalarDataset result, componentTruth, componentBaseline;
        // Jz's volumes were read already, so they are swapped in instead of being read again.
        if (component == 2) {
            result.Swap(jz);
            componentTruth.Swap(truth);
            componentBaseline.Swap(baseline);
        } else if (!ReadVolume((base / (std::string(names[component]) + ".dat")).string(), nx, ny,
                               nz, result) ||
                   !ReadVolume((base / cdiPhantom::TruthFiles[component]).string(), nx, ny, nz,
                               componentTruth) ||
                   !ReadVolume((base / cdiPhantom::BaselineFiles[component]).string(), nx, ny, nz,
                               componentBaseline)) {
            return cdiExit::Failure;
        }
        // Three figures: the run against the truth, the run against the baseline, and the baseline
        // against the truth, which shows the error of the template on its own.
        const cdiTruthFigures toTruth = cdiTruthError::Of(result, componentTruth, region).all;
        const cdiTruthFigures toBaseline = cdiTruthError::Of(result, componentBaseline, region).all;
        const cdiTruthFigures templateError =
            cdiTruthError::Of(componentBaseline, componentTruth, region).all;
        // A reference without a finite value where it is compared gives no figure at all.
        const std::pair<const cdiTruthFigures*, const char*> references[] = {
            {&toTruth, cdiPhantom::TruthFiles[component]},
            {&toBaseline, cdiPhantom::BaselineFiles[component]}};
        // Checked only for the truth and the baseline: a reference with voxels to compare but no
        // finite value there fails the command, with a line on standard error.
        for (const auto& reference : references)
            if (reference.first->voxels > 0 && reference.first->finiteTruth == 0) {
                std::cerr << "cdi phantom: " << reference.second
                          << " holds no finite values where it is compared" << std::endl;
                return cdiExit::Failure;
            }
        std::cout << names[component] << " relative RMS error over " << toTruth.voxels
                  << " voxels: " << PercentText(toTruth) << " against "
                  << cdiPhantom::TruthFiles[component] << ", " << PercentText(toBaseline)
                  << " against " << cdiPhantom::BaselineFiles[component]
                  << " (template alone: " << PercentText(templateError) << ")" << std::endl;
        // count ends as Jz's voxel count, since Jz is always the last component; zero gives
        // Failure.
        count = toTruth.voxels;
    }
    return count > 0 ? cdiExit::Success : cdiExit::Failure;
}

} // namespace

// Every option is taken as text and checked after parsing, in a fixed order in which later checks
// rely on values already set: the sizes before --rotate-by and --bz-only, and --format before
// --coils, --echoes and the raw-only options.
cdiParseResult cdiParsePhantomArguments(int argc, const char* const* argv,
                                        cdiPhantomArguments& options)
{
    cdiCommandLine line("cdi phantom",
                        "cdi phantom DIR [OPTIONS]\n"
                        "       cdi phantom --compare DIR",
                        PhantomDescription);
    line.Footer(PhantomFooter);
    cdiPhantom::Options& phantom = options.phantom;
    // A text holder for each option with a value; --platform writes into phantom and --compare
    // into options directly, so they need none here.
    std::string size, noise, seed, headerSize, dimensions, level, unwrap, translateBx, translateBy,
        shiftBy, shiftBz, format, coils, tilt, fovY, echoes, inclusion;
    // The empty missing message lets DIR be left out, since --compare runs without it; its absence
    // is checked at the end.
    line.Argument("DIR", options.folder, "the folder to write (created if needed)", "");
    line.Size(size, "volume size (default 128x128x4); NX, NY any whole\n"
                    "numbers >= 8; NX NY NZ is taken too");
    line.Option("--fov-y", fovY, "METRES", "a number above 0 and at most 10",
                "field of view along y, B_FOV_y (default the\n"
                "field of view along x, 0.1)");
    line.Option("--noise", noise, "SIGMA", "a number of at least 0",
                "complex Gaussian noise per component, relative to\n"
                "the object's magnitude (default 0.01; 0 for none)");
    line.Option("--seed", seed, "N", "a whole number of at least 0",
                "seed of the noise (default 1)");
    line.Option("--header-size", headerSize, "BYTES", "a whole number of at least 0",
                "raw file header size (default 0)");
    line.Option("--platform", phantom.platformVersion, "VERSION", "5.x, 8.x, 11.x or 12.x",
                "header size chosen by platform version 5.x, 8.x,\n"
                "11.x or 12.x instead");
    line.Flag("--byte-swap", phantom.byteSwap, "write big-endian raw values (byte_swap 1)");
    line.Flag("--interleaved", phantom.sortSlices, "interleaved slice order (sort_slices 1)");
    line.Flag("--alternate", phantom.alternateSlices,
              "phase cycles swapped on odd slices\n"
              "(alternate_slices 1)");
    line.Option("--dimensions", dimensions, "2|3", "2 or 3", "3 adds a Bz dataset (default 2)");
    line.Option("--level", level, "CHAR", "one character",
                "message_level: a, m or another character\n"
                "(default a)");
    line.Option("--unwrap", unwrap, "0|1|2", "0, 1 or 2", "unwrap_dimension (default 2)");
    line.Flag("--rotate-by", phantom.rotateBy,
              "By acquired coronal, frequency si: turned by the\n"
              "pipeline");
    line.Option("--translate-bx", translateBx, "X,Y,Z", "three finite numbers X,Y,Z",
                "Bx translate keys; the images are written shifted\n"
                "back");
    line.Option("--translate-by", translateBy, "X,Y,Z", "three finite numbers X,Y,Z",
                "the same for By");
    line.Option("--shift-by", shiftBy, "X,Y,Z", "three finite numbers X,Y,Z",
                "By images written X,Y,Z voxels (whole, cyclic) away\n"
                "from where its keys put them, the keys unchanged:\n"
                "a misalignment for 'cdi align' to find");
    line.Option("--shift-bz", shiftBz, "X,Y,Z", "three finite numbers X,Y,Z",
                "the same for Bz (with --dimensions 3)");
    line.Option("--tilt", tilt, "DEGREES", "a number from 0 to less than 90",
                "the object is a long cylinder of uniform current\n"
                "tilted from z by DEGREES: dimensions 3, cubic\n"
                "voxels, Jx_true.dat, Jy_true.dat and Jz_true.dat\n"
                "(default size 128x128x16)");
    line.Option("--format", format, "raw|ismrmrd", "raw or ismrmrd",
                "the raw data as raw files (default) or as one\n"
                "ISMRMRD file");
    line.Option("--coils", coils, "N",
                "a whole number from 1 to " + std::to_string(cdiPhantom::MaxCoils),
                "receive coils of the ISMRMRD file (default 1)");
    line.Option("--echoes", echoes, "N",
                "a whole number from 1 to " + std::to_string(cdiPhantomEchoes::MaxEchoes),
                "echoes per excitation (default 1): TE 5, 10, ... ms,\n"
                "T2* 30 ms, the current from the excitation on,\n"
                "each echo's noise its own; written as ISMRMRD");
    line.Flag("--bz-only", phantom.bzOnly,
              "Bz alone (bz_only 1): a long cylinder of uniform\n"
              "conductivity with line electrodes on its edge and\n"
              "two vials beside it; Bz_true.dat, Jx_true.dat and\n"
              "Jy_true.dat in closed form (at least 48x32 voxels)");
    line.Flag("--leads", phantom.bzLeads,
              "with --bz-only: the field of a wire of leads is\n"
              "added, its path written as phantom_leads.txt");
    line.Flag("--drift", phantom.bzBackground,
              "with --bz-only: a drift linear in x and y per slice\n"
              "is added (bz_background_order 1)");
    line.Flag("--conductivity", options.conductivity,
              "two injections (left to right, top to bottom) into\n"
              "a long cylinder with inclusions of other\n"
              "conductivities: phantomBz.raw, phantomBz2.raw,\n"
              "conductivity_true.dat, Bz_true.dat, Bz2_true.dat\n"
              "(default size 64x64x2)");
    line.Option("--inclusion", inclusion, "RATIO", "a number above 0",
                "with --bz-only: an inclusion of RATIO times the\n"
                "cylinder's conductivity; its truth from the forward\n"
                "model on a grid 5 times finer");
    line.Option("--compare", options.compareFolder, "DIR", "a folder",
                "after 'cdi process DIR/phantom.cdi': the relative\n"
                "RMS error of DIR/Jz.dat against Jz_true.dat and\n"
                "against Jz_baseline.dat, over the voxels at least 3\n"
                "voxels inside both masks (bmaskBx.dat, bmaskBy.dat);\n"
                "for --conductivity, DIR/conductivity.dat against\n"
                "conductivity_true.dat");
    line.Flag("-q,--quiet", options.quiet,
              "print nothing when the phantom is written (the\n"
              "--compare result is printed all the same)");
    const cdiParseResult parsed = line.Parse(argc, argv);
    if (!parsed.Run())
        return parsed;

    // Holds each whole number parsed below; it is cast to the field's type afterwards.
    long long number = 0;
    if (line.Given("--size")) {
        int sizes[3];
        // cdiParseSize checks the form and the range; SizeProblem then checks what the phantom
        // itself needs.
        if (!cdiParseSize(size, sizes))
            return line.BadValue("--size", size);
        if (!cdiPhantom::SizeProblem(sizes[0], sizes[1], sizes[2]).empty())
            return line.Error("--size must be NXxNYxNZ with NX and NY from 8, NX at most " +
                              std::to_string(cdiPhantom::MaxSamplesPerView) +
                              ", NZ at least 1 and at most 2147483647 voxels in all, not '" + size +
                              "'");
        phantom.nx = sizes[0];
        phantom.ny = sizes[1];
        phantom.nz = sizes[2];
    }
    if (line.Given("--tilt")) {
        // The range test turns away NaN and inf as well as values outside [0, 90).
        if (!ParseDouble(tilt, phantom.tiltDegrees) ||
            !(phantom.tiltDegrees >= 0.0 && phantom.tiltDegrees < 90.0))
            return line.BadValue("--tilt", tilt);
        // Only the slice count changes; NX and NY keep the default or the --size values.
        if (!line.Given("--size"))
            phantom.nz = TiltedSlices;
        // Compared as text, so only the exact "3" passes.
        if (line.Given("--dimensions") && dimensions != "3")
            return line.Error("--tilt makes a dataset of dimensions 3");
        if (line.Given("--fov-y"))
            return line.Error("--tilt makes cubic voxels: --fov-y does not apply");
        // Set here, so --tilt alone gives dimensions 3; a later --dimensions 3 sets the same
        // value.
        phantom.dimensions = 3;
    }
    // Uses the sizes as they are now, the default or --size.
    if (phantom.rotateBy && phantom.nx != phantom.ny)
        return line.Error("--rotate-by needs square slices, NX equal to NY, not " +
                          std::to_string(phantom.nx) + "x" + std::to_string(phantom.ny) +
                          "; give --size too");
    // A negative header size means the version is not known.
    if (line.Given("--platform") &&
        cdiPFileLayout::HeaderSizeOfPlatform(phantom.platformVersion) < 0)
        return line.BadValue("--platform", phantom.platformVersion);
    if (line.Given("--fov-y") &&
        (!ParseDouble(fovY, phantom.fovY) ||
         !(phantom.fovY > 0.0 && phantom.fovY <= cdiPhantom::MaxFieldOfView)))
        return line.BadValue("--fov-y", fovY);
    // A --fov-y equal to cdiPhantom::FOV passes, since the slices then stay square.
    if (phantom.rotateBy && phantom.fovY > 0.0 && phantom.fovY != cdiPhantom::FOV)
        return line.Error("--rotate-by needs a square field of view: leave out --fov-y");
    // The upper bound also turns away inf, and NaN fails both comparisons.
    if (line.Given("--noise") &&
        (!ParseDouble(noise, phantom.noise) || !(phantom.noise >= 0.0 && phantom.noise <= 1e300)))
        return line.BadValue("--noise", noise);
    if (line.Given("--seed")) {
        // 0 to 2147483647, so the value fits the unsigned seed.
        if (!cdiParseWholeNumber(seed, 0, 2147483647, number))
            return line.BadValue("--seed", seed);
        phantom.seed = static_cast<unsigned>(number);
    }
    if (line.Given("--header-size")) {
        if (!cdiParseWholeNumber(headerSize, 0, 2147483647, number))
            return line.BadValue("--header-size", headerSize);
        phantom.headerSize = static_cast<int>(number);
    }
    if (line.Given("--dimensions")) {
        if (!cdiParseWholeNumber(dimensions, 2, 3, number))
            return line.BadValue("--dimensions", dimensions);
        phantom.dimensions = static_cast<int>(number);
    }
    if (line.Given("--level")) {
        // Exactly one character: "" and "ab" are bad values.
        if (level.size() != 1)
            return line.BadValue("--level", level);
        phantom.messageLevel = level[0];
    }
    if (line.Given("--unwrap")) {
        if (!cdiParseWholeNumber(unwrap, 0, 2, number))
            return line.BadValue("--unwrap", unwrap);
        phantom.unwrapDimension = static_cast<int>(number);
    }
    // Each triple goes into the phantom's array only when all three numbers parse.
    if (line.Given("--translate-bx") && !ParseTriple(translateBx, ',', phantom.translateBx))
        return line.BadValue("--translate-bx", translateBx);
    if (line.Given("--translate-by") && !ParseTriple(translateBy, ',', phantom.translateBy))
        return line.BadValue("--translate-by", translateBy);
    if (line.Given("--shift-by") && !ParseTriple(shiftBy, ',', phantom.shiftBy))
        return line.BadValue("--shift-by", shiftBy);
    if (line.Given("--shift-bz") && !ParseTriple(shiftBz, ',', phantom.shiftBz))
        return line.BadValue("--shift-bz", shiftBz);
    if (line.Given("--format")) {
        // "raw" leaves the default format; any other word is a bad value.
        if (format == "ismrmrd")
            phantom.format = cdiPhantom::Options::Format::Ismrmrd;
        else if (format != "raw")
            return line.BadValue("--format", format);
    }
    if (line.Given("--coils")) {
        // The number is checked first, so a bad count is reported as a bad value even without
        // --format.
        if (!cdiParseWholeNumber(coils, 1, cdiPhantom::MaxCoils, number))
            return line.BadValue("--coils", coils);
        phantom.coils = static_cast<int>(number);
        // Coils need the ISMRMRD format to be set by this point.
        if (phantom.format != cdiPhantom::Options::Format::Ismrmrd)
            return line.Error("--coils needs --format ismrmrd");
    }
    if (line.Given("--echoes")) {
        // --echoes 3 alone switches to ISMRMRD, --echoes 3 --format raw is a usage error, and
        // --echoes 1 fits either format.
        if (!cdiParseWholeNumber(echoes, 1, cdiPhantomEchoes::MaxEchoes, number))
            return line.BadValue("--echoes", echoes);
        phantom.echoes.count = static_cast<int>(number);
        // Only ISMRMRD carries echoes: many echoes write it unless raw files are asked for.
        if (phantom.echoes.count > 1 && !line.Given("--format"))
            phantom.format = cdiPhantom::Options::Format::Ismrmrd;
        if (phantom.echoes.count > 1 && phantom.format != cdiPhantom::Options::Format::Ismrmrd)
            return line.Error("--echoes needs --format ismrmrd");
    }
    // Applies also when --echoes switched the format, so --echoes 2 --byte-swap fails here.
    if (phantom.format == cdiPhantom::Options::Format::Ismrmrd)
        for (const char* rawOnly : {"--byte-swap", "--header-size", "--platform"})
            if (line.Given(rawOnly))
                return line.Error(std::string(rawOnly) + " applies to raw files, not to --format " +
                                  "ismrmrd");
    // (0, 1e6]; NaN and inf fail the range test.
    if (line.Given("--inclusion") &&
        (!ParseDouble(inclusion, phantom.bzInclusion) || !(phantom.bzInclusion > 0.0) ||
         !(phantom.bzInclusion <= 1e6)))
        return line.BadValue("--inclusion", inclusion);
    if (line.Given("--inclusion") && !phantom.bzOnly)
        return line.Error("--inclusion needs --bz-only");
    // When both are given, the message names --leads.
    if ((phantom.bzLeads || phantom.bzBackground) && !phantom.bzOnly)
        return line.Error(std::string(phantom.bzLeads ? "--leads" : "--drift") +
                          " needs --bz-only");
    if (phantom.bzOnly) {
        if (line.Given("--tilt") || line.Given("--dimensions") || line.Given("--coils"))
            return line.Error("--bz-only makes a Bz dataset alone: --tilt, --dimensions and "
                              "--coils do not apply");
        // Checks the sizes as set so far, the default or --size.
        if (phantom.nx < 48 || phantom.ny < 32)
            return line.Error("--bz-only needs at least 48x32 voxels per slice");
    }
    // The command uses only the sizes, --noise and --seed for this phantom; the options listed
    // here are turned away by name.
    if (options.conductivity) {
        for (const char* other :
             {"--tilt", "--dimensions", "--format", "--bz-only", "--leads", "--drift", "--coils",
              "--header-size", "--platform", "--byte-swap", "--interleaved", "--alternate"})
            if (line.Given(other))
                return line.Error(std::string("--conductivity makes two Bz datasets of its own: ") +
                                  other + " does not apply");
        // Without --size, the sizes become 64x64x2 here.
        if (!line.Given("--size")) {
            phantom.nx = phantom.ny = 64;
            phantom.nz = 2;
        }
    }
    // --compare and DIR exclude each other; without --compare, DIR is required.
    if (line.Given("--compare")) {
        if (options.compareFolder.empty())
            return line.BadValue("--compare", options.compareFolder);
        if (!options.folder.empty())
            return line.Error("--compare takes no other folder");
    } else if (options.folder.empty()) {
        return line.Error("missing the folder DIR");
    }
    return parsed;
}

// Runs the comparison instead of writing when --compare was given; otherwise writes the
// conductivity phantom or the general one, and each failure prints its reason.
int cdiPhantomCommand(int argc, char** argv)
{
    cdiPhantomArguments options;
    const cdiParseResult parsed = cdiParsePhantomArguments(argc, argv, options);
    if (!parsed.Run())
        return parsed.Report();
    // Compare takes only the folder; the other options play no part.
    if (!options.compareFolder.empty())
        return Compare(options.compareFolder);

    std::string error;
    if (options.conductivity) {
        cdiConductivityPhantom::Options conductivity;
        conductivity.nx = options.phantom.nx;
        conductivity.ny = options.phantom.ny;
        conductivity.nz = options.phantom.nz;
        // Solve comes before Write. The noise is 0.01 from cdiPhantomArguments' constructor unless
        // --noise gave another value, and the seed is the phantom's own default unless --seed gave
        // one.
        cdiConductivityPhantom phantom(conductivity);
        if (!phantom.Solve(error) ||
            !phantom.Write(options.folder, options.phantom.noise, options.phantom.seed, error)) {
            std::cerr << "cdi phantom: " << error << std::endl;
            return cdiExit::Failure;
        }
    } else if (!cdiPhantom(options.phantom).Write(options.folder, error)) {
        std::cerr << "cdi phantom: " << error << std::endl;
        return cdiExit::Failure;
    }
    // The same parameter file name is printed for both kinds of phantom.
    if (!options.quiet)
        std::cout << "Phantom written: "
                  << (std::filesystem::path(options.folder) / cdiPhantom::ParameterFile).string()
                  << std::endl;
    return cdiExit::Success;
}

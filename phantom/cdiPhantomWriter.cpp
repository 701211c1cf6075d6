// Synthetic CDI dataset, its writer: the parameter file, the raw files (or the ISMRMRD
// file, cdiPhantomIsmrmrd.cpp), the true and the baseline current density.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "cdiAtomicFile.h"
#include "cdiMemory.h"
#include "cdiPFileLayout.h"
#include "cdiPFileWriter.h"
#include "cdiPhantom.h"
#include "cdiVTKWriter.h"

namespace {

// Value of the skipped first view of every frame: a wrong offset shows at once.
constexpr short SkippedViewValue = 12345;
// Header bytes are filled with this byte; the reader never looks at them.
constexpr char HeaderFill = 'H';
// Volumes counted against free memory while the raw files are made: the images
// and k-space of both cycles (four), and a margin for the working copies of the
// quarter turn and the transforms; the raw writer itself needs only a block.
constexpr long long PeakVolumes = 6;
// And per coil of an ISMRMRD phantom: each coil's images of both cycles (four
// volumes) and its k-space in single precision (two).
constexpr long long IsmrmrdPeakVolumes = 6;

} // namespace

// Images both cycles (1 and 2) of the dataset, turns each into k-space, and hands all four volumes
// to the raw writer.
bool cdiPhantom::WriteRaw(const std::string& path, char dataset, std::string& error) const
{
    cdiScalarDataset re[2], im[2];
    for (int c = 0; c < 2; ++c) {
        Images(dataset, c + 1, re[c], im[c]);
        ToKSpace(dataset, re[c], im[c]);
    }
    // The volumes are scaled in place there.
    return WriteRawKSpace(path, options, re, im, error);
}

// Scales the two cycles' k-space so that the largest real or imaginary part reaches FullScale,
// then writes them as a raw file. For example, if the largest part is 0.5, every value is
// multiplied by 2 FullScale. All-zero data keeps a scale of 1.
bool cdiPhantom::WriteRawKSpace(const std::string& path, const Options& options,
                                cdiScalarDataset re[2], cdiScalarDataset im[2], std::string& error)
{
    const int nx = options.nx, ny = options.ny, nz = options.nz;
    double largest = 0.0;
    for (int c = 0; c < 2; ++c)
        for (std::size_t v = 0; v < re[c].Size(); ++v)
            largest = std::max({largest, std::fabs(re[c].Data()[v]), std::fabs(im[c].Data()[v])});
    const double scale = largest > 0.0 ? FullScale / largest : 1.0;

    // The file holds the scaled k-space as 16-bit values.
    for (int c = 0; c < 2; ++c)
        for (cdiScalarDataset* volume : {&re[c], &im[c]}) {
            // The caller's volumes are changed in place.
            double* v = volume->Data();
            for (std::size_t i = 0; i < volume->Size(); ++i)
                v[i] *= scale;
        }

    cdiPFileWriter writer;
    writer.SetSize(nx, ny, nz);
    writer.SetPFilename(path.c_str());
    // A platform version, when given, decides the header size; otherwise headerSize does. Write
    // checks both before calling.
    writer.SetHeaderSize(options.platformVersion.empty()
                             ? options.headerSize
                             : cdiPFileLayout::HeaderSizeOfPlatform(options.platformVersion));
    writer.SetHeaderFill(HeaderFill);
    writer.SetSkippedViewValue(SkippedViewValue);
    writer.SetByteSwap(options.byteSwap);
    writer.SetSortSlices(options.sortSlices);
    writer.SetAlternateSlices(options.alternateSlices);
    // Fewer values than four volumes' worth (two cycles, real and imaginary) counts as a failure.
    if (writer.WriteData(re[0], im[0], re[1], im[1]) < 4 * nx * ny * nz) {
        error =
            "cannot write " + path + (writer.LastError().empty() ? "" : ": " + writer.LastError());
        return false;
    }
    return true;
}

// Builds the parameter file's text. A precision of 17 digits lets every double be read back
// unchanged.
std::string cdiPhantom::ParameterText() const
{
    const Options& o = options;
    // The ISMRMRD file's lines say where they go: the raw files' layout keys do not apply.
    const bool ismrmrd = o.format == Options::Format::Ismrmrd;
    std::ostringstream text;
    text.precision(17);
    // The leading comment lines depend on the phantom: tilted, the Gaussian disk, or, for a
    // Bz-only phantom, the lines below.
    if (tilted)
        text << "# Synthetic CDI dataset: a uniform J in a long cylinder tilted " << o.tiltDegrees
             << " degrees from z\n";
    else if (!disk)
        text << "# Synthetic CDI dataset: J = J0 exp(-r^2/2s^2) along z in a disk\n"
             << "# J0 " << peakCurrent << " A/m^2 on slice 0, s " << width << " m, disk radius "
             << radius << " m\n";
    if (disk)
        text << "# Bz alone: a long cylinder of " << BzConductivity
             << " S/m with line electrodes on its edge and two vials beside it\n";
    if (disk && o.bzInclusion > 0.0)
        text << "# with an inclusion of " << o.bzInclusion
             << " times its conductivity; its truth from a grid " << FineFactor << " times finer\n";
    // Coils are named only for ISMRMRD, and echoes only when there are several. raw_header_size is
    // -1 when a platform version gives the size instead.
    text << "message_level " << o.messageLevel << "\n"
         << "cdi_description  Phantom " << o.nx << "x" << o.ny << "x" << o.nz << ", noise "
         << o.noise << ", seed " << o.seed
         << (o.format == Options::Format::Ismrmrd
                 ? ", ISMRMRD, " + std::to_string(o.coils) + (o.coils == 1 ? " coil" : " coils")
                 : std::string())
         << (o.echoes.count > 1 ? ", " + std::to_string(o.echoes.count) + " echoes" : std::string())
         << "\n"
         << "mri_platform phantom\n"
         << "mri_platform_version " << (o.platformVersion.empty() ? "none" : o.platformVersion)
         << "\n"
         << "raw_header_size " << (o.platformVersion.empty() ? o.headerSize : -1) << "\n"
         << "cdi_type phantom\n"
         << "dimensions " << o.dimensions << "\n";
    // The Bz-only phantom names its Bz dataset alone, and gives its electrodes in mm, converted
    // from metres.
    if (disk) {
        const auto a = disk->ElectrodeA(), b = disk->ElectrodeB();
        const double mid = 0.0; // the electrodes are lines: slice 0 names them
        text << "bz_only 1\n";
        if (ismrmrd)
            text << "Bz1_filename " << IsmrmrdFile << "\nBz1_ismrmrd_group Bz\n";
        else
            text << "Bz1_filename phantomBz.raw\n";
        text << "electrode_a " << a[0] * 1000.0 << " " << a[1] * 1000.0 << " " << mid << "\n"
             << "electrode_b " << b[0] * 1000.0 << " " << b[1] * 1000.0 << " " << mid << "\n"
             << "injected_current " << injectedCurrent << "\n";
        if (o.bzLeads)
            text << "leads_wire_file " << LeadsFile << "\n";
        if (o.bzBackground)
            text << "bz_background_order 1\n";
    } else if (ismrmrd)
        for (const char* dataset : {"Bx", "By", "Bz"})
            text << dataset << "1_filename " << IsmrmrdFile << "\n"
                 << dataset << "1_ismrmrd_group " << dataset << "\n";
    else if (!disk)
        text << "Bx1_filename phantomBx.raw\n"
             << "By1_filename phantomBy.raw\n"
             << "Bz1_filename phantomBz.raw\n";
    // The slice order keys are written as 0 for ISMRMRD, even when they are set, since the raw
    // layout does not apply there.
    text << "bits_per_data_value 16\n"
         << "byte_swap " << (o.byteSwap ? 1 : 0) << "\n"
         << "rf_chopping 1\n"
         << "sort_slices " << (o.sortSlices && !ismrmrd ? 1 : 0) << "\n"
         << "alternate_slices " << (o.alternateSlices && !ismrmrd ? 1 : 0) << "\n"
         << "B_Nx " << o.nx << "\nB_Ny " << o.ny << "\nB_Nz " << o.nz << "\n"
         << "gamma " << Gamma << "\nTc " << Tc << "\nB_FOV " << FOV << "\n";
    // Many echoes: each echo's Tc is 2 (TE - current_start) from the file's echo times.
    if (o.echoes.count > 1)
        text << "current_start " << o.echoes.currentStart << "\n";
    // B_FOV_y is written only when it differs from B_FOV.
    if (fovY != FOV)
        text << "B_FOV_y " << fovY << "\n";
    // The tilted cylinder's voxels are cubes, so its slice thickness is its in-plane spacing.
    text << "B_slice_thickness " << (tilted ? tilted->Spacing() : SliceThickness) << "\n"
         << "Bx1_slice_plane coronal\nBx1_freq_direction si\n"
         << "By1_slice_plane " << (o.rotateBy ? "coronal" : "axial") << "\n"
         << "By1_freq_direction si\n"
         << "Bz1_slice_plane axial\nBz1_freq_direction rl\n";
    // One translation per axis for Bx and for By.
    const char* axes = "xyz";
    for (int a = 0; a < 3; ++a)
        text << "Bx1_translate_" << axes[a] << " " << o.translateBx[a] << "\n";
    for (int a = 0; a < 3; ++a)
        text << "By1_translate_" << axes[a] << " " << o.translateBy[a] << "\n";
    text << "unwrap_dimension " << o.unwrapDimension << "\n"
         << "derivative_template 2\n"
         << "dHx1dy_sign 1\ndHy1dx_sign 1\n"
         << "process01 " << (o.process01 ? 1 : 0) << "\n";
    return text.str();
}

// Checks every option before touching the disk. It then commits the parameter file, writes the
// data files and finally the truth volumes. A failure partway leaves the files already written in
// place.
bool cdiPhantom::Write(const std::string& folder, std::string& error) const
{
    const Options& o = options;
    error = SizeProblem(o.nx, o.ny, o.nz);
    if (!error.empty())
        return false;
    // The By quarter turn swaps x and y, so both sizes and both fields of view must match.
    if (o.rotateBy && (o.nx != o.ny || fovY != FOV)) {
        error = "the By quarter turn needs square slices and fields of view";
        return false;
    }
    if (o.format == Options::Format::Ismrmrd && (o.nx % 2 != 0 || o.ny % 2 != 0)) {
        error = "an ISMRMRD phantom needs even sizes NX and NY";
        return false;
    }
    // Written in the negated form so that a NaN is also rejected.
    if (!(o.fovY >= 0.0 && o.fovY <= MaxFieldOfView)) {
        error =
            "the field of view along y must be from 0 to " + std::to_string(MaxFieldOfView) + " m";
        return false;
    }
    if (!o.platformVersion.empty() && cdiPFileLayout::HeaderSizeOfPlatform(o.platformVersion) < 0) {
        error = "unknown platform version '" + o.platformVersion + "' (5.x, 8.x, 11.x, 12.x)";
        return false;
    }
    if (o.platformVersion.empty() && o.headerSize < 0) {
        error = "the header size must not be negative";
        return false;
    }
    std::string why;
    // Counts whole volumes against free memory. For example, an ISMRMRD phantom with 4 coils
    // counts 6 * 4 + 6 = 30 volumes.
    if (!cdiMemory::Fits(cdiMemory::VolumeBytes(o.nx, o.ny, o.nz,
                                                o.format == Options::Format::Ismrmrd
                                                    ? IsmrmrdPeakVolumes * o.coils + PeakVolumes
                                                    : PeakVolumes),
                         why)) {
        error = "not enough memory for a phantom of " + std::to_string(o.nx) + " x " +
                std::to_string(o.ny) + " x " + std::to_string(o.nz) + " voxels: " + why;
        return false;
    }
    if (o.coils < 1 || o.coils > MaxCoils ||
        (o.coils > 1 && o.format != Options::Format::Ismrmrd)) {
        error = "a phantom has 1 to " + std::to_string(MaxCoils) +
                " coils, more than one only in ISMRMRD";
        return false;
    }
    // The negated test rejects a NaN; isfinite rejects infinity.
    if (!(o.noise >= 0.0) || !std::isfinite(o.noise)) {
        error = "the noise level must be a finite number of at least 0";
        return false;
    }
    if (tilted && !tilted->Problem().empty()) {
        error = tilted->Problem();
        return false;
    }
    if (o.echoes.count < 1 || o.echoes.count > cdiPhantomEchoes::MaxEchoes) {
        error = "a phantom has 1 to " + std::to_string(cdiPhantomEchoes::MaxEchoes) + " echoes";
        return false;
    }
    if (o.echoes.count > 1 && o.format != Options::Format::Ismrmrd) {
        error = "echoes are written in the ISMRMRD format only";
        return false;
    }
    if (disk && !fineProblem.empty()) {
        error = fineProblem;
        return false;
    }
    if (disk && (o.nx < 48 || o.ny < 32)) {
        error = "the Bz-only phantom needs at least 48 x 32 voxels per slice";
        return false;
    }
    if (tilted && o.format != Options::Format::Raw) {
        error = "the tilted cylinder is written as raw files only";
        return false;
    }
    // The error_code overload reports errors instead of throwing; a folder that already exists is
    // not an error.
    std::error_code fsError;
    std::filesystem::create_directories(folder, fsError);
    if (fsError) {
        error = "cannot create the folder " + folder + ": " + fsError.message();
        return false;
    }
    const std::filesystem::path base(folder);
    {
        // The parameter file is written through its own scope, before any data file.
        cdiAtomicFile cdi((base / ParameterFile).string());
        cdi.Stream() << ParameterText();
        if (!cdi.Commit()) {
            error = "cannot write " + (base / ParameterFile).string() +
                    (cdi.Error().empty() ? "" : ": " + cdi.Error());
            return false;
        }
    }
    // ISMRMRD puts every dataset in one file; raw output writes one file per dataset, with Bz only
    // in 3D or for the Bz-only phantom.
    if (o.format == Options::Format::Ismrmrd) {
        if (!WriteIsmrmrdFile((base / IsmrmrdFile).string(), error))
            return false;
    } else if (disk) {
        if (!WriteRaw((base / "phantomBz.raw").string(), 'z', error))
            return false;
        // The leads' path is written in mm, one point per line.
        if (o.bzLeads) {
            cdiAtomicFile leads((base / LeadsFile).string());
            leads.Stream().precision(17);
            leads.Stream() << "# The leads' path, x y z in mm in the images' frame\n";
            for (const auto& p : LeadsPath())
                leads.Stream() << p[0] * 1000.0 << " " << p[1] * 1000.0 << " " << p[2] * 1000.0
                               << "\n";
            if (!leads.Commit()) {
                error = "cannot write " + (base / LeadsFile).string() +
                        (leads.Error().empty() ? "" : ": " + leads.Error());
                return false;
            }
        }
    } else {
        if (!WriteRaw((base / "phantomBx.raw").string(), 'x', error) ||
            !WriteRaw((base / "phantomBy.raw").string(), 'y', error))
            return false;
        if (o.dimensions == 3 && !WriteRaw((base / "phantomBz.raw").string(), 'z', error))
            return false;
    }

    // The truth and baseline volumes are written as raw binary, one file per volume and each nx *
    // ny * nz values.
    cdiVTKWriter writer;
    writer.SetSize(o.nx, o.ny, o.nz);
    const long long voxels = static_cast<long long>(o.nx) * o.ny * o.nz;
    struct Result {
        const char* name;
        cdiScalarDataset volume;
    };
    std::vector<Result> results;
    // The Bz-only phantom writes three BzTruth volumes, the others its truth and baseline. A
    // tilted cylinder adds a truth and a baseline for components 0 and 1.
    if (disk) {
        results.push_back({BzTruthFile, BzTruth(0)});
        results.push_back({TruthFiles[0], BzTruth(1)});
        results.push_back({TruthFiles[1], BzTruth(2)});
    } else {
        results.push_back({TruthFile, Truth()});
        results.push_back({BaselineFile, Baseline()});
    }
    if (tilted)
        for (int component = 0; component < 2; ++component) {
            results.push_back({TruthFiles[component], TiltedTruth(component)});
            results.push_back({BaselineFiles[component], TiltedBaseline(component)});
        }
    for (const Result& result : results) {
        const std::string path = (base / result.name).string();
        writer.SetFilename(path.c_str());
        // Fewer values than voxels counts as a failure. Writing stops at the first failed file.
        if (writer.WriteRawBinary(result.volume) < voxels) {
            error = "cannot write " + path +
                    (writer.LastError().empty() ? "" : ": " + writer.LastError());
            return false;
        }
    }
    return true;
}

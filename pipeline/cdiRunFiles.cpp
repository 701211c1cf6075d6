// The files a run reads and writes, and their NIfTI copies with JSON sidecars.
#include "cdiRunFiles.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "cdiAtomicFile.h"
#include "cdiDataset.h"
#include "cdiDatasetDescription.h"
#include "cdiNiftiFile.h"
#include "cdiRunRecord.h"
#include "cdiScannerImages.h"
#include "cdiUtf8.h"
#include "cdiVTKReader.h"

namespace {

// The suffix that marks a volume file; Stem and the NIfTI and sidecar names all hinge on it, so a
// .vtk output gets no NIfTI copy.
const std::string DatExtension = ".dat";

// "Jz.dat" -> "Jz"; empty for names that do not end in .dat.
std::string Stem(const std::string& datName)
{
    // The name must be longer than the suffix and end with it: "Jz.dat" (6 characters) gives "Jz",
    // while ".dat" alone or "Jz.vtk" gives the empty string. Callers read the empty result as "no
    // copy".
    if (datName.size() <= DatExtension.size() ||
        datName.compare(datName.size() - DatExtension.size(), DatExtension.size(), DatExtension) !=
            0)
        return std::string();
    // Drops exactly the four trailing characters, so "magBzc1.dat" becomes "magBzc1".
    return datName.substr(0, datName.size() - DatExtension.size());
}

} // namespace

// Matching is exact and case-sensitive: "M" or " cm" is rejected.
bool cdiParseLengthUnit(const std::string& text, cdiLengthUnit& unit)
{
    // On a rejected text, unit is left as the caller had it, so the caller's default survives a
    // false return.
    if (text == "m")
        unit = cdiLengthUnit::Metre;
    else if (text == "cm")
        unit = cdiLengthUnit::Centimetre;
    else if (text == "mm")
        unit = cdiLengthUnit::Millimetre;
    else
        return false;
    // Reached only after one of the three spellings has set unit.
    return true;
}

// The inverse of cdiParseLengthUnit: each name it returns parses back to the same unit.
const char* cdiLengthUnitName(cdiLengthUnit unit)
{
    // Metre falls to the default branch, as it also does in the two switches below. Any value
    // outside the three enumerators also reads as metres here.
    switch (unit) {
    case cdiLengthUnit::Centimetre:
        return "cm";
    case cdiLengthUnit::Millimetre:
        return "mm";
    default:
        return "m";
    }
}

// Jz comes out in A/m per unit of length of B_FOV (its derivatives divide by
// the voxel spacing): A/m^2 for metres.
std::string cdiCurrentDensityUnit(cdiLengthUnit unit)
{
    switch (unit) {
    case cdiLengthUnit::Centimetre:
        return "A/(m*cm)";
    case cdiLengthUnit::Millimetre:
        return "A/(m*mm)";
    default:
        return "A/m^2";
    }
}

// The factor that turns a length given in the parameters' unit into millimetres. For example, a
// slice thickness of 0.5 in centimetres gives 0.5 x 10 = 5 mm.
double cdiMillimetresPer(cdiLengthUnit unit)
{
    switch (unit) {
    case cdiLengthUnit::Centimetre:
        return 10.0;
    case cdiLengthUnit::Millimetre:
        return 1.0;
    default:
        return 1000.0;
    }
}

namespace cdiRunFiles {

// Raw files and image files are added only once even when datasets share them. K-space names are
// pushed per dataset without that check, since each dataset has its own.
std::vector<std::string> Inputs(const cdiVariables& vars)
{
    std::vector<std::string> files;
    for (const cdiDataset& dataset : cdiDatasetsOf(vars)) {
        // A dataset given as images is read from its images in either mode, so the process01
        // branches below never see it.
        if (dataset.GivesImages()) {
            // The scanner's images with their sidecars, whatever process01 says.
            for (int c = 0; c < 2; ++c)
                for (const std::string* image : {&dataset.magnitudeFiles[c], &dataset.phaseFiles[c],
                                                 &dataset.realFiles[c], &dataset.imaginaryFiles[c]})
                    if (!image->empty())
                        for (const std::string& file :
                             {*image, cdiScannerImages::SidecarPath(*image)})
                            if (std::find(files.begin(), files.end(), file) == files.end())
                                files.push_back(file);
            // Skips both the raw-file and the k-space branches for this dataset.
            continue;
        }
        // When acquiring, only the raw file is read; the k-space files of this dataset are then
        // outputs, not inputs.
        if (vars.process01) {
            // One file may hold several datasets (the groups of an ISMRMRD file).
            if (std::find(files.begin(), files.end(), dataset.rawFile) == files.end())
                files.push_back(dataset.rawFile);
            continue;
        }
        // Without acquisition, four k-space files per dataset are read, in this order: r1, i1, r2,
        // i2.
        for (int cycle = 1; cycle <= 2; ++cycle)
            for (char part : {'r', 'i'})
                files.push_back(dataset.KSpaceFile(part, cycle));
    }
    // A run of Bz alone reads the leads' path too.
    if (vars.bz_only && vars.leads_wire_file[0] != '\0')
        files.push_back(vars.leads_wire_file);
    // And the second injection's raw file.
    if (vars.bz_only && vars.process01 && vars.injection2_filename[0] != '\0')
        files.push_back(vars.injection2_filename);
    // The order is dataset order, then the leads' path, then the second raw file. SidecarText
    // lists Sources in this same order.
    return files;
}

// Order matters: WriteNifti walks this list as given. OutputNames derives its names from it as
// well.
std::vector<cdiOutputFile> Outputs(const cdiVariables& vars, cdiLengthUnit unit, bool noiseMaps)
{
    // Computed once, because the list is walked several times below.
    const std::vector<cdiDataset> datasets = cdiDatasetsOf(vars);
    std::vector<cdiOutputFile> files;
    // The k-space files are outputs only when acquiring, and never for an image dataset. The loop
    // condition stops at once for such a dataset.
    if (vars.process01)
        for (const cdiDataset& dataset : datasets)
            for (int cycle = 1; cycle <= 2 && !dataset.GivesImages(); ++cycle)
                for (char part : {'r', 'i'})
                    files.push_back({dataset.KSpaceFile(part, cycle),
                                     std::string(part == 'r' ? "real" : "imaginary") +
                                         " part of the " + dataset.name + " k-space, phase cycle " +
                                         std::to_string(cycle),
                                     "a.u."});
    // Datasets that do not keep their results add no image, mask or noise files. Their data still
    // feed the current.
    for (const cdiDataset& dataset : datasets) {
        if (!dataset.keepsResults)
            continue;
        const std::string& name = dataset.name;
        // Cycles are written as text so they join the descriptions directly. cycle[0] - '0' turns
        // "1" into the number 1 for the file name.
        for (const char* cycle : {"1", "2"}) {
            files.push_back({dataset.MagnitudeFile(cycle[0] - '0'),
                             name + " image magnitude, phase cycle " + cycle, "a.u."});
            // The legacy VTK copy exists for cycle 1 only and sits right after its .dat. NiftiName
            // gives it no copy.
            if (dataset.writesVTK && cycle[0] == '1')
                files.push_back({dataset.MagnitudeVtkFile(),
                                 name + " image magnitude, phase cycle 1 (legacy VTK)", "a.u."});
        }
        for (const char* cycle : {"1", "2"})
            files.push_back({dataset.PhaseFile(cycle[0] - '0'),
                             name + " image phase, phase cycle " + cycle, "rad"});
        // The mask has unit "1": it is dimensionless.
        files.push_back({dataset.MaskFile(), name + " mask (1 inside the object, 0 outside)", "1"});
        if (noiseMaps)
            files.push_back({dataset.FieldNoiseFile(),
                             "standard deviation of the " + name + " field map", "T"});
    }
    // A Bz-only run returns from this block. None of the Jz or whole-current files below apply to
    // it.
    if (vars.bz_only) {
        // Bz alone: its mask, field, and the current of both methods.
        const std::string current = cdiCurrentDensityUnit(unit);
        // The fixed names here do not depend on any dataset's naming methods.
        files.push_back({"bmaskBz.dat", "Bz mask (1 inside the object, 0 outside)", "1"});
        if (noiseMaps)
            files.push_back({"sigmaBz.dat", "standard deviation of the Bz field map", "T"});
        files.push_back({"magBzc1.dat", "Bz image magnitude, phase cycle 1", "a.u."});
        files.push_back(
            {"fieldBz.dat", "Bz field map, the leads' field and the background taken off", "T"});
        // A local table keeps each name beside its description. All nine entries share the
        // current-density unit.
        const struct {
            const char* name;
            const char* quantity;
        } currents[] = {{"Jx_inplane.dat", "in-plane current density Jx from Bz"},
                        {"Jy_inplane.dat", "in-plane current density Jy from Bz"},
                        {"Jmag_inplane.dat", "magnitude of the in-plane current density from Bz"},
                        {"sigmaJx_inplane.dat", "standard deviation of the in-plane Jx"},
                        {"sigmaJy_inplane.dat", "standard deviation of the in-plane Jy"},
                        {"sigmaJmag_inplane.dat",
                         "standard deviation of the in-plane current density's magnitude"},
                        {"Jx_projected.dat", "projected current density Jx"},
                        {"Jy_projected.dat", "projected current density Jy"},
                        {"Jmag_projected.dat", "magnitude of the projected current density"}};
        // The test rfind("sigma", 0) != 0 is true when the name does not start with "sigma".
        // Without noiseMaps, the three sigma entries are dropped and six remain.
        for (const auto& c : currents)
            if (noiseMaps || std::string(c.name).rfind("sigma", 0) != 0)
                files.push_back({c.name, c.quantity, current});
        // An empty injection2_filename means a single injection: no Bz2 files and no conductivity.
        if (vars.injection2_filename[0] != '\0') {
            // A second injection: its dataset's files and the conductivity.
            if (vars.process01)
                for (int cycle = 1; cycle <= 2; ++cycle)
                    for (char part : {'r', 'i'})
                        files.push_back(
                            {"kspcBz2" + std::string(1, part) + std::to_string(cycle) + ".dat",
                             std::string(part == 'r' ? "real" : "imaginary") +
                                 " part of the Bz2 k-space, phase cycle " + std::to_string(cycle),
                             "a.u."});
            files.push_back({"fieldBz2.dat",
                             "Bz field map of the second injection, the background taken off",
                             "T"});
            // Either reference value makes the map absolute in S/m. With neither set, it is
            // dimensionless, relative to the object's mean.
            const bool absolute = vars.conductivity_reference_voltage[0] != '\0' ||
                                  vars.conductivity_object_mean[0] != '\0';
            files.push_back({"conductivity.dat",
                             absolute ? "conductivity (harmonic Bz)"
                                      : "conductivity relative to the object's mean (harmonic "
                                        "Bz; no reference given)",
                             absolute ? "S/m" : "1"});
        }
        // The early return keeps the Bz-only list free of Jz.dat.
        return files;
    }
    // Exactly three datasets give the whole current (Bx, By, Bz). Any other count gives Jz only.
    const bool wholeCurrent = datasets.size() == 3;
    if (wholeCurrent) {
        // With three datasets, Bz's mask and noise come before the field maps, as in the Bz-only
        // list.
        files.push_back({"bmaskBz.dat", "Bz mask (1 inside the object, 0 outside)", "1"});
        if (noiseMaps)
            files.push_back({"sigmaBz.dat", "standard deviation of the Bz field map", "T"});
    }
    // Each kept dataset's field map, before its derivative; with three datasets they are
    // written once, matched across slices, with the whole current below.
    if (!wholeCurrent)
        for (const cdiDataset& dataset : datasets)
            if (dataset.keepsResults)
                files.push_back({dataset.FieldMapFile(),
                                 dataset.name + " field map (the phase difference of the two "
                                                "cycles over gamma x 2 pi x Tc)",
                                 "T", true});
    // A dataset of many echoes: the standard deviation of its combined field map.
    for (const cdiDataset& dataset : datasets)
        if (dataset.keepsResults || wholeCurrent)
            files.push_back({dataset.EchoFieldSigmaFile(),
                             "standard deviation of the " + dataset.name +
                                 " field map combined from its echoes",
                             "T", true, true});
    // Jz is written in every run that reaches this point, whether or not the whole current is
    // formed.
    files.push_back({"Jz.dat", "current density Jz", cdiCurrentDensityUnit(unit)});
    if (wholeCurrent) {
        const std::string current = cdiCurrentDensityUnit(unit);
        // Per unit of length once more: A/m^3, A/(m*cm^2), A/(m*mm^2).
        const std::string perLength = unit == cdiLengthUnit::Metre        ? "A/m^3"
                                      : unit == cdiLengthUnit::Centimetre ? "A/(m*cm^2)"
                                                                          : "A/(m*mm^2)";
        // Builds "fieldBx.dat", "fieldBy.dat" and "fieldBz.dat".
        for (const char* name : {"Bx", "By", "Bz"})
            files.push_back({std::string("field") + name + DatExtension,
                             std::string(name) + " field map, matched across slices", "T"});
        files.push_back({"Jx.dat", "current density Jx", current});
        files.push_back({"Jy.dat", "current density Jy", current});
        files.push_back({"Jmag.dat", "magnitude of the current density |J|", current});
        files.push_back({"divJ.dat", "divergence of the current density", perLength});
        if (noiseMaps) {
            files.push_back({"sigmaJx.dat", "standard deviation of Jx", current});
            files.push_back({"sigmaJy.dat", "standard deviation of Jy", current});
            files.push_back({"sigmaJmag.dat", "standard deviation of |J|", current});
            files.push_back({"sigmadivJ.dat", "standard deviation of the divergence", perLength});
        }
    }
    // sigmaJz comes last, after all whole-current files.
    if (noiseMaps)
        files.push_back({"sigmaJz.dat", "standard deviation of the current density Jz",
                         cdiCurrentDensityUnit(unit)});
    return files;
}

// The copy's name always follows the .dat name, so "Jz.dat" gives "Jz.nii.gz" by default. An empty
// stem propagates as an empty name.
std::string NiftiName(const std::string& datName, bool compressed)
{
    const std::string stem = Stem(datName);
    return stem.empty() ? stem : stem + (compressed ? ".nii.gz" : ".nii");
}

cdiNiftiGeometry NiftiGeometry(const cdiVariables& vars, cdiLengthUnit unit,
                               const cdiOutputFile& output)
{
    // Converts the field of view and the slice thickness, given in the parameters' unit, to
    // millimetres.
    const double mmPer = cdiMillimetresPer(unit);
    cdiNiftiGeometry geometry;
    // For example, B_FOV 20 in centimetres with B_Nx 128 gives 20 / 128 x 10 = 1.5625 mm.
    geometry.voxelMm[0] = vars.B_FOV / vars.B_Nx * mmPer;
    // FieldOfViewY is used rather than B_FOV, so a rectangular field of view gives its own y
    // spacing.
    geometry.voxelMm[1] = vars.FieldOfViewY() / vars.B_Ny * mmPer;
    geometry.voxelMm[2] = vars.B_slice_thickness * mmPer;
    // The quantity is cut to 60 characters before the unit is added in brackets, e.g. "current
    // density Jz [A/m^2]".
    geometry.description = output.quantity.substr(0, 60) + " [" + output.unit + "]";
    return geometry;
}

// The voxel sizes come from NiftiGeometry, so the sidecar and the NIfTI header agree.
std::string SidecarText(const cdiVariables& vars, cdiLengthUnit unit, const cdiOutputFile& output)
{
    const cdiNiftiGeometry geometry = NiftiGeometry(vars, unit, output);
    const double* voxelMm = geometry.voxelMm;
    // BIDS keys where BIDS has one: Description, Units, and Sources, the files this one
    // was made from as BIDS URIs within the run's folder (the dataset); this program
    // and its version are in the folder's dataset_description.json. Our own keys for
    // the rest. A source outside the folder keeps the name the parameter file gives.
    const auto source = [](const std::string& file) {
        // Normalisation resolves "." and ".." first. "out/../Jz.dat" becomes "Jz.dat" and so
        // counts as inside the folder.
        const std::filesystem::path path = std::filesystem::path(file).lexically_normal();
        // A path is inside when it is relative, non-empty, and its first part is not "..". An
        // absolute path or "../raw.dat" keeps its given text.
        const bool inside = path.is_relative() && !path.empty() && *path.begin() != "..";
        // Names are recorded as UTF-8 whatever bytes the parameter file gave them.
        return cdiUtf8::FromLatin1WhereInvalid(inside ? "bids::" + path.generic_string() : file);
    };
    // The sources are, in order: the output itself, the parameter file's bare name, then every
    // input from Inputs.
    nlohmann::json sources = nlohmann::json::array();
    sources.push_back(source(output.name));
    sources.push_back(source(std::filesystem::path(vars.filename).filename().string()));
    for (const std::string& input : Inputs(vars))
        sources.push_back(source(input));
    const nlohmann::json sidecar = {
        {"Description", output.quantity},
        {"Units", output.unit},
        {"Sources", sources},
        {"VoxelSizeMm", {voxelMm[0], voxelMm[1], voxelMm[2]}},
        {"MatrixSize", {vars.B_Nx, vars.B_Ny, vars.B_Nz}},
        {"LengthUnitOfParameters", cdiLengthUnitName(unit)},
    };
    // Indent 2 with ensure_ascii false keeps UTF-8 as written. Bytes that are invalid UTF-8 are
    // replaced rather than throwing. A final newline ends the file.
    return sidecar.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Same stem rule as NiftiName: "Jz.dat" gives "Jz.json", and a name without .dat gives an empty
// string.
std::string SidecarName(const std::string& datName)
{
    const std::string stem = Stem(datName);
    return stem.empty() ? stem : stem + ".json";
}

bool WriteNifti(const cdiVariables& vars, cdiLengthUnit unit, bool skipMissing,
                std::vector<std::string>& written, std::vector<std::string>& missing,
                std::string& error, bool noiseMaps, const std::string& folder,
                const std::function<bool()>& stop)
{
    // Sets error as it reports a stop, so each caller can simply return false.
    const auto stopped = [&] {
        if (!stop || !stop())
            return false;
        error = "Stopped by the user.";
        return true;
    };
    cdiVTKReader reader;
    // The sizes are checked once, before any file, so bad sizes fail with no copy written.
    if (!reader.SetSize(vars.B_Nx, vars.B_Ny, vars.B_Nz)) {
        error = "The sizes " + std::to_string(vars.B_Nx) + " x " + std::to_string(vars.B_Ny) +
                " x " + std::to_string(vars.B_Nz) + " are no volume sizes.";
        return false;
    }
    // The product is taken in long long so that large sizes do not overflow int. For example, 256
    // x 256 x 2 gives 131072.
    const long long voxels = static_cast<long long>(vars.B_Nx) * vars.B_Ny * vars.B_Nz;
    for (const cdiOutputFile& output : Outputs(vars, unit, noiseMaps)) {
        // .vtk outputs have no NIfTI name and are passed over here.
        const std::string nifti = NiftiName(output.name);
        if (nifti.empty())
            continue;
        // A stop is checked before each file is read, not only before placing it.
        if (stopped())
            return false;
        const std::string datPath = cdiRunRecords::PathIn(folder, output.name);
        // A negative count is treated as "not there", as both the skip test and the missing
        // message below show.
        const long long values = cdiVTKReader::RawValueCount(datPath.c_str());
        // A folder of a run that predates an output has none to copy, and misses nothing.
        if (values < 0 && ((skipMissing && output.newerThanSomeRuns) || output.optional))
            continue;
        // With skipMissing, any wrong count is recorded in missing and the export goes on. Without
        // it, the next test fails the whole export.
        if (values != voxels && skipMissing) {
            missing.push_back(values < 0
                                  ? output.name + " is not there"
                                  : output.name + " holds " + std::to_string(values) +
                                        " values, but " + std::to_string(voxels) + " are needed");
            continue;
        }
        if (values != voxels) {
            error = "The file " + output.name + " is missing or does not hold " +
                    std::to_string(voxels) + " values.";
            return false;
        }
        // A fresh volume per output. A failed allocation is reported as lack of memory.
        cdiScalarDataset volume;
        if (!volume.SetSize(vars.B_Nx, vars.B_Ny, vars.B_Nz)) {
            error = "Not enough memory for the volume of " + output.name + ".";
            return false;
        }
        reader.SetFilename(datPath.c_str());
        // A short read counts as failure, even after RawValueCount matched.
        if (reader.ReadRawBinary(volume) != voxels) {
            error = "Cannot read the file " + output.name + ".";
            return false;
        }
        // Geometry is computed per output, because the description changes with each one.
        const cdiNiftiGeometry geometry = NiftiGeometry(vars, unit, output);
        // Errors name the file as the run does, not by its path in the folder.
        cdiAtomicFile file(cdiRunRecords::PathIn(folder, nifti));
        if (!cdiWriteNiftiUnplaced(file, nifti, volume, geometry, cdiNiftiWriteOptions(), error))
            return false;
        // A stop between writing and Place leaves the new copy unplaced and reports the stop.
        if (stopped())
            return false;
        // Place's own error text, when it has one, follows a colon in the message.
        if (!file.Place()) {
            error = "Cannot write the file " + nifti +
                    (file.Error().empty() ? "" : ": " + file.Error()) + ".";
            return false;
        }
        // The NIfTI name is recorded before its sidecar, so a sidecar failure still leaves the
        // copy listed.
        written.push_back(nifti);
        const std::string sidecar = SidecarName(output.name);
        cdiAtomicFile sidecarFile(cdiRunRecords::PathIn(folder, sidecar));
        // Text is streamed only into an open file. A file that failed to open falls to the error
        // below.
        if (sidecarFile.IsOpen())
            sidecarFile.Stream() << SidecarText(vars, unit, output);
        if (!sidecarFile.IsOpen() || !sidecarFile.Commit()) {
            error = "Cannot write the file " + sidecar +
                    (sidecarFile.Error().empty() ? "" : ": " + sidecarFile.Error()) + ".";
            return false;
        }
        written.push_back(sidecar);
    }
    // A last stop check, so the dataset description is not written after a stop.
    if (stopped())
        return false;
    // The description is written last, from the names gathered in written. Its result and error
    // become this function's.
    return cdiDatasetDescription::Write(folder, vars, written, error);
}

} // namespace cdiRunFiles

// A run's raw files converted to ISMRMRD: one group per dataset, and a parameter file.
#include "cdiConversion.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

#include "cdiAtomicFile.h"
#include "cdiMemory.h"
#include "cdiPFileReader.h"
#include "cdiRunPlan.h"
#include "cdiVariables.h"

namespace fs = std::filesystem;

namespace {

// Volumes held at once while a dataset is converted: its four k-space volumes, and its
// k-space as single-precision complex numbers (two volumes' worth).
constexpr long long ConversionVolumes = 6;

// Returns the first whitespace-separated token of the line, or an empty string for a blank line.
std::string FirstWord(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    return word;
}

std::string CannotWrite(const std::string& name, const std::string& reason)
{
    // An empty reason drops the colon: ("a.h5", "") gives "Cannot write the file a.h5." and
    // ("a.h5", "disk full") gives "Cannot write the file a.h5: disk full.".
    return "Cannot write the file " + name + (reason.empty() ? "" : ": " + reason) + ".";
}

// The same file, when both exist.
bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    // The error_code overload does not throw; when either path does not exist, equivalent reports
    // an error, so a file that is yet to be written never counts as the same.
    return fs::equivalent(a, b, error) && !error;
}

// Reads one dataset's P-file into a one-coil k-space; false with the reason.
bool ReadRaw(const cdiVariables& vars, const cdiRunPlan& plan, const cdiDataset& dataset,
             cdiCoilKSpace& kspace, std::string& error)
{
    cdiPFileReader reader;
    // The reader must accept the plan's sizes before anything is read.
    if (!reader.SetSize(plan.nx, plan.ny, plan.nz)) {
        error = "The raw data cannot have the sizes " + plan.Sizes() + ".";
        return false;
    }
    reader.SetByteSwap(vars.byte_swap);
    // A negative header size leaves the reader's own default in place.
    if (plan.headerSize >= 0)
        reader.SetHeaderSize(plan.headerSize);
    reader.SetSortSlices(vars.sort_slices);
    reader.SetAlternateSlices(vars.alternate_slices);
    const std::string path = plan.In(dataset.rawFile);
    reader.SetPFilename(path.c_str());
    // One real and one imaginary volume for each of the two phase cycles, all sized before the
    // read so that a lack of memory is reported as such.
    cdiScalarDataset real[2], imag[2];
    for (int k = 0; k < 2; ++k)
        if (!real[k].SetSize(plan.nx, plan.ny, plan.nz) ||
            !imag[k].SetSize(plan.nx, plan.ny, plan.nz)) {
            error = "Not enough memory for the volumes of " + plan.Sizes() + " voxels.";
            return false;
        }
    // Four volumes of nx·ny·nz values are expected; for 64×64×8 that is 131072, and any shorter
    // count is reported with both numbers.
    const long long expected = 4LL * plan.nx * plan.ny * plan.nz;
    const long long n = reader.ReadData(real[0], imag[0], real[1], imag[1]);
    if (n < expected) {
        error = "The raw file '" + dataset.rawFile + "' of the " + dataset.name +
                " dataset is missing or short: " + std::to_string(n) + " of " +
                std::to_string(expected) + " values read.";
        return false;
    }
    // The values are 16-bit integers: single precision holds them exactly.
    kspace.Resize(plan.nx, plan.ny, plan.nz, 1);
    // Cycle k's volume is written as complex float samples into the one-coil k-space, starting at
    // kspace.Slice(k, 0, 0) and running over real[k].Size() samples.
    for (int k = 0; k < 2; ++k) {
        std::complex<float>* samples = kspace.Slice(k, 0, 0);
        for (std::size_t i = 0; i < real[k].Size(); ++i)
            samples[i] = {static_cast<float>(real[k].Data()[i]),
                          static_cast<float>(imag[k].Data()[i])};
    }
    return true;
}

} // namespace

namespace cdiConversion {

cdiIsmrmrdHeader HeaderOf(const cdiVariables& vars, const cdiDataset& dataset, cdiLengthUnit unit)
{
    // Lengths are multiplied by this factor to convert from the given unit to millimetres.
    const double mm = cdiMillimetresPer(unit);
    cdiIsmrmrdHeader header;
    header.encodedNx = header.reconNx = vars.B_Nx;
    header.encodedNy = header.reconNy = vars.B_Ny;
    // The encoded and reconstructed fields of view are given the same three lengths.
    for (double* fov : {header.encodedFovMm, header.reconFovMm}) {
        fov[0] = vars.B_FOV * mm;
        fov[1] = vars.FieldOfViewY() * mm;
        fov[2] = vars.B_slice_thickness * mm;
    }
    header.sliceLimit = vars.B_Nz;
    header.cycleLimit = 2;
    header.cycleIndex = cdiCycleIndex::Set;
    header.receiverChannels = 1;
    // Field strength and resonance are set only for a positive magnet whose product with gamma is
    // finite; for example, 42.58e6 Hz/T × 3 T rounds to 127740000 Hz.
    if (vars.magnet > 0.0 && std::isfinite(vars.magnet * vars.gamma)) {
        header.fieldStrengthT = vars.magnet;
        header.resonanceHz = std::llround(vars.gamma * vars.magnet);
    }
    // Gamma and Tc are stored as user parameters, since the field factor of a later run is derived
    // from them.
    header.userDoubles = {{"cdi_gamma_Hz_per_T", vars.gamma}, {"cdi_Tc_s", vars.Tc}};
    header.userStrings = {{"cdi_dataset", dataset.name},
                          {"cdi_slice_plane", dataset.slicePlane},
                          {"cdi_freq_direction", dataset.freqDirection}};
    return header;
}

std::string RewriteParameters(const std::string& text,
                              const std::vector<std::pair<std::string, std::string>>& values)
{
    std::istringstream in(text);
    std::ostringstream out;
    std::set<std::string> written;
    std::string line;
    // Each line's first word is matched against the keys; a matched line is replaced whole, so any
    // trailing text on it is dropped. For example, "gamma 1", "# c", "gamma 2" with values {gamma
    // 3, tc 4} gives "gamma 3", "# c", "tc 4".
    while (std::getline(in, line)) {
        const std::string key = FirstWord(line);
        const auto value = std::find_if(values.begin(), values.end(),
                                        [&](const auto& v) { return v.first == key; });
        if (value == values.end()) {
            // Unmatched lines are copied as they are; every output line ends in a newline,
            // including a last line that had none.
            out << line << '\n';
            continue;
        }
        // A key given twice keeps one line, the first, with the new value.
        if (written.insert(key).second)
            out << key << ' ' << value->second << '\n';
    }
    // Keys that no line began with are appended in the order of values.
    for (const auto& value : values)
        if (!written.count(value.first))
            out << value.first << ' ' << value.second << '\n';
    return out.str();
}

bool ToIsmrmrd(const cdiVariables& vars, const cdiRunPlan& plan, const std::string& parameterText,
               const std::string& output, const std::string& parameterFile, cdiLengthUnit unit,
               Result& result, std::string& error, const std::function<bool()>& stop)
{
    // The result is cleared first; groups then grows one name for each dataset written.
    result = Result();
    const std::string outputName = fs::path(output).filename().string();
    // The map to ISMRMRD's lines (conventions) is for even matrices only.
    if (plan.nx % 2 != 0 || plan.ny % 2 != 0) {
        error = "The sizes " + plan.Sizes() +
                " have an odd side; ISMRMRD files are written for "
                "even matrices only.";
        return false;
    }
    // Every check runs before any file is opened: no raw file may be one of the outputs, and none
    // may already be an HDF5 (ISMRMRD) file.
    for (const cdiDataset& dataset : plan.datasets) {
        const std::string raw = plan.In(dataset.rawFile);
        for (const std::string& written : {output, parameterFile})
            if (SameFile(raw, written)) {
                error = "The file " + fs::path(written).filename().string() +
                        " is the raw file of the " + dataset.name +
                        " dataset; the conversion writes a new file.";
                return false;
            }
        if (cdiIsmrmrdFile::IsHdf5(raw)) {
            error = "The raw file '" + dataset.rawFile + "' of the " + dataset.name +
                    " dataset is already an ISMRMRD file.";
            return false;
        }
    }
    // The source parameter file, looked up in the plan's folder, must not be the file being
    // written.
    if (!vars.filename.empty() && SameFile(plan.In(vars.filename), parameterFile)) {
        error = "The new parameter file would replace the one it is made from, " +
                fs::path(parameterFile).filename().string() + ".";
        return false;
    }
    std::string why;
    // Six volumes of the plan's size must fit in memory before any dataset is read.
    if (!cdiMemory::Fits(cdiMemory::VolumeBytes(plan.nx, plan.ny, plan.nz, ConversionVolumes),
                         why)) {
        error = "Not enough memory for the volumes of " + plan.Sizes() + " voxels: " + why + ".";
        return false;
    }

    // The new parameter file names the ISMRMRD file from its own folder.
    std::error_code fsError;
    // Path errors are collected in fsError and not checked; when no relative path results, the
    // absolute path of output is used instead.
    const fs::path from = fs::absolute(parameterFile, fsError).parent_path();
    std::string name = fs::absolute(output, fsError).lexically_relative(from).string();
    if (name.empty())
        name = fs::absolute(output, fsError).string();
    // The name written into the parameter file must fit the parameter reader's file name limit.
    if (name.size() > cdiVariables::MaxFileNameLength) {
        error = "The name of " + outputName + " seen from the new parameter file is longer than " +
                std::to_string(cdiVariables::MaxFileNameLength) + " characters.";
        return false;
    }
    std::vector<std::pair<std::string, std::string>> values;
    for (const cdiDataset& dataset : plan.datasets) {
        // Every dataset points at the same ISMRMRD file, each with its own group: for Bx,
        // "Bx1_filename" and "Bx1_ismrmrd_group Bx".
        values.emplace_back(dataset.name + "1_filename", name);
        values.emplace_back(dataset.name + "1_ismrmrd_group", dataset.name);
    }
    // The lines are in spatial order, in their own byte order: the raw files' layout keys
    // no longer apply.
    for (const char* key : {"byte_swap", "sort_slices", "alternate_slices"})
        values.emplace_back(key, "0");
    const std::string parameterName = fs::path(parameterFile).filename().string();
    // Both outputs are opened before either is written, and put in place only when
    // both are whole: a parameter file that cannot be written leaves no ISMRMRD file.
    cdiAtomicFile ismrmrd(output);
    // An output that cannot be opened fails before the parameter file is touched.
    if (!ismrmrd.IsOpen()) {
        error = CannotWrite(outputName, ismrmrd.Error());
        return false;
    }
    // An empty temporary path means that output is not a regular file; the HDF5 writer needs a
    // path, so this is refused.
    if (ismrmrd.TemporaryPath().empty()) {
        error =
            "Cannot write the file " + outputName + ": ISMRMRD is written to regular files only.";
        return false;
    }
    cdiAtomicFile parameters(parameterFile);
    if (!parameters.IsOpen()) {
        error = CannotWrite(parameterName, parameters.Error());
        return false;
    }
    // Datasets are read and written one at a time; each k-space lives only for one iteration,
    // which keeps memory within the six volumes checked above.
    for (const cdiDataset& dataset : plan.datasets) {
        cdiCoilKSpace kspace;
        if (!ReadRaw(vars, plan, dataset, kspace, error))
            return false;
        cdiIsmrmrdFile file;
        const bool written =
            file.Create(ismrmrd.TemporaryPath(), dataset.name) &&
            file.WriteKSpace(HeaderOf(vars, dataset, unit), kspace, cdiIsmrmrdLineOrder(), stop);
        // The file is closed even when the write failed, so that stop and close errors are checked
        // against a closed file.
        const bool closed = file.Close();
        // A stop is checked before the write result, so a stopped run reports the stop and returns
        // before anything is committed.
        if (stop && stop()) {
            error = "Stopped by the user.";
            return false;
        }
        if (!written || !closed) {
            error = CannotWrite(outputName, file.LastError());
            return false;
        }
        result.groups.push_back(dataset.name);
    }
    parameters.Stream() << RewriteParameters(parameterText, values);
    // The parameter file is completed before the ISMRMRD file is committed, so a parameter file
    // that cannot be written leaves no ISMRMRD file in place.
    if (!parameters.Close()) {
        error = CannotWrite(parameterName, parameters.Error());
        return false;
    }
    if (!ismrmrd.Commit()) {
        error = CannotWrite(outputName, ismrmrd.Error());
        return false;
    }
    // One written in place (a pipe that a process reads) is done once closed.
    if (!parameters.TemporaryPath().empty() && !parameters.Place()) {
        error = CannotWrite(parameterName, parameters.Error());
        return false;
    }
    return true;
}

} // namespace cdiConversion

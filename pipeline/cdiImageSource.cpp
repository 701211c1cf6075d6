// The scanner's own images as a dataset's source: checked against the parameters by the
// plan, read in place of the k-space and its transform by the reconstruction.
#include "cdiImageSource.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <utility>

#include "cdiDataset.h"
#include "cdiMemory.h"
#include "cdiRunPlan.h"
#include "cdiVariables.h"

namespace {

// Voxel sizes agree with the parameters within this fraction: dcm2niix writes them in
// single precision.
constexpr double VoxelTolerance = 1e-4;

// Streams every part in order into one string through a fold expression, so numbers appear as an
// ostringstream formats them by default.
template <typename... Parts> std::string Text(const Parts&... parts)
{
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

// Keeps only the file name, without its directories, and quotes it, so that messages stay short.
std::string Bare(const std::string& path)
{
    return "'" + std::filesystem::path(path).filename().string() + "'";
}

// Relative comparison: the difference may be at most VoxelTolerance times the larger magnitude.
// For 0.9375 against 0.93755 the difference is 5e-5 and the bound about 9.4e-5, so they count as
// equal. Two zeros also agree, since 0 <= 0.
bool Near(double a, double b)
{
    return std::fabs(a - b) <= VoxelTolerance * std::max(std::fabs(a), std::fabs(b));
}

std::string Pair(const cdiImageSource::CycleFiles& files)
{
    return Bare(files.first) + " and " + Bare(files.second);
}

// "phase in -4096..4095 (values -4096 to 4094, whole numbers)", or what a real and
// imaginary pair gives.
std::string UnitText(cdiPhaseUnit unit, const std::string& found, bool polar)
{
    // A real and imaginary pair carries no phase unit, so the unit and the found values are not
    // named for it.
    if (!polar)
        return "phase from the real and imaginary parts";
    return "phase in " + cdiPhaseUnitName(unit) + " (values " + found + ")";
}

} // namespace

std::string cdiImageSource::Describe(const cdiDataset& dataset) const
{
    return "The images of the " + dataset.name + " dataset";
}

// An empty image_phase_unit is taken as cdiPhaseUnit::Found without parsing. Otherwise the parser
// decides, and false means the text names no known unit.
bool cdiImageSource::UnitOf(const cdiVariables& vars, cdiPhaseUnit& unit)
{
    if (vars.image_phase_unit[0] == '\0') {
        unit = cdiPhaseUnit::Found;
        return true;
    }
    return cdiParsePhaseUnit(vars.image_phase_unit, unit);
}

// cycle must be 1 or 2, since it indexes the two-element file arrays. The kind of pair is judged
// from both cycles together: if any magnitude or phase file is given, the pair is magnitude and
// phase. If no file of either kind is given, it falls to real and imaginary, and the missing real
// file is then reported. files is written only on success.
bool cdiImageSource::FilesOf(const cdiDataset& dataset, int cycle, CycleFiles& files,
                             std::string& why)
{
    const int c = cycle - 1;
    const bool polar = !dataset.magnitudeFiles[0].empty() || !dataset.magnitudeFiles[1].empty() ||
                       !dataset.phaseFiles[0].empty() || !dataset.phaseFiles[1].empty();
    const bool cartesian = !dataset.realFiles[0].empty() || !dataset.realFiles[1].empty() ||
                           !dataset.imaginaryFiles[0].empty() || !dataset.imaginaryFiles[1].empty();
    const std::string n = dataset.name;
    if (polar && cartesian) {
        why = "The " + n + " dataset is given both as magnitude and phase images (" + n +
              "1_magnitude ...) and as real and imaginary ones (" + n +
              "1_real ...); give one kind of pair.";
        return false;
    }
    // The keys name the setting to give, e.g. dataset "B" and cycle 2 give "B2_magnitude".
    const std::string k = n + std::to_string(cycle);
    CycleFiles read;
    read.pair =
        polar ? cdiScannerImages::Pair::MagnitudePhase : cdiScannerImages::Pair::RealImaginary;
    read.first = polar ? dataset.magnitudeFiles[c] : dataset.realFiles[c];
    read.second = polar ? dataset.phaseFiles[c] : dataset.imaginaryFiles[c];
    read.firstKey = k + (polar ? "_magnitude" : "_real");
    read.secondKey = k + (polar ? "_phase" : "_imaginary");
    // Only the first missing file of the pair is reported, the first file before the second.
    for (const auto& [file, key] :
         {std::pair{read.first, read.firstKey}, std::pair{read.second, read.secondKey}})
        if (file.empty()) {
            why = "The " + n + " dataset is given as images, but " + key +
                  " is not given: each phase cycle needs " +
                  (polar ? "a magnitude and a phase file." : "a real and an imaginary file.");
            return false;
        }
    files = read;
    return true;
}

// surveyed is cleared first, so any early return leaves Note empty. Problems that make the later
// steps pointless return at once: missing files, names that are too long, an unknown unit,
// unreadable files and disagreeing cycles. Size, voxel and plane mismatches are all collected, and
// surveyed is set only after them.
void cdiImageSource::Check(const cdiVariables& vars, const cdiDataset& dataset, cdiRunPlan& plan)
{
    surveyed = false;
    if (!dataset.rawFile.empty())
        plan.AddWarning(Text(dataset.name, "1_filename '", dataset.rawFile, "' is not read: the ",
                             dataset.name, " dataset is given as images."));
    CycleFiles files[2];
    for (int cycle = 1; cycle <= 2; ++cycle) {
        std::string why;
        if (!FilesOf(dataset, cycle, files[cycle - 1], why)) {
            plan.AddProblem(why);
            return;
        }
    }
    // All too-long names are reported before returning, not just the first.
    bool tooLong = false;
    for (const CycleFiles& f : files)
        for (const std::string& key : {f.firstKey, f.secondKey}) {
            const auto length = vars.tooLongFileNames.find(key);
            if (length != vars.tooLongFileNames.end()) {
                plan.AddProblem(Text("The name given by ", key, " is too long: ", length->second,
                                     " characters, but at most ", cdiVariables::MaxFileNameLength,
                                     " are allowed."));
                tooLong = true;
            }
        }
    cdiPhaseUnit unit = cdiPhaseUnit::Found;
    // A unit that fails to parse is skipped silently here, because the plan reports it itself.
    if (tooLong || !UnitOf(vars, unit)) // an unknown unit is the plan's problem
        return;

    // Reading a cycle holds both files' values beside its magnitude and phase: two
    // volumes more than the k-space pair that the estimate counts in their place.
    for (const cdiDataset& d : plan.datasets)
        if (d.GivesImages()) {
            if (&d == &dataset)
                plan.peakBytes += cdiMemory::VolumeBytes(plan.nx, plan.ny, plan.nz, 2);
            break;
        }

    cdiScannerCycle cycles[2];
    for (int c = 0; c < 2; ++c) {
        cdiScannerImages reader;
        if (!reader.ReadCycle(plan.In(files[c].first), plan.In(files[c].second), files[c].pair,
                              unit, cycles[c])) {
            plan.AddProblem(reader.LastError());
            return;
        }
        // Only the geometry, unit, found values and sidecar are kept from the header pass. The
        // voxel values are freed at once.
        cycles[c].magnitude.deleteScalarDataset(); // the check needs no values
        cycles[c].phase.deleteScalarDataset();
    }
    std::string why;
    if (!cdiScannerImages::SameGeometry(cycles[0].geometry, cycles[1].geometry, why)) {
        plan.AddProblem(Text("The images of the ", dataset.name, " dataset's two phase cycles (",
                             Pair(files[0]), ", ", Pair(files[1]), ") disagree: ", why, "."));
        return;
    }

    const cdiImageGeometry& g = cycles[0].geometry;
    const std::string where =
        "the images of the " + dataset.name + " dataset (" + Bare(files[0].first) + ")";
    bool sizesAgree = true;
    const struct {
        const char* key;
        int value, given;
        const char* what;
    } sizes[] = {{"B_Nx", vars.B_Nx, g.nx, "columns"},
                 {"B_Ny", vars.B_Ny, g.ny, "rows"},
                 {"B_Nz", vars.B_Nz, g.nz, "slices"}};
    for (const auto& size : sizes)
        if (size.value != size.given) {
            plan.AddProblem(Text(size.key, " is ", size.value, ", but ", where, " have ",
                                 size.given, " ", size.what, "."));
            sizesAgree = false;
        }
    // The voxel checks run only when the three counts agree and the plan's own sizes are usable.
    // Otherwise dx, dy and dz would be compared against a different grid.
    if (sizesAgree && plan.sizesUsable) {
        // B_FOV and B_slice_thickness may be in metres, centimetres or millimetres: the
        // unit is the one in which x agrees.
        double mmPer = 0.0;
        // The scale factors are tried in the order metres, centimetres, millimetres, and the first
        // that fits x is kept. For example, dx = 0.0009375 times 1000 gives 0.9375, which matches
        // 0.9375 mm voxels, so mmPer becomes 1000. y and z are then checked in that same unit.
        for (const double candidate : {1000.0, 10.0, 1.0})
            if (mmPer == 0.0 && Near(plan.dx * candidate, g.voxelMm[0]))
                mmPer = candidate;
        if (mmPer == 0.0)
            plan.AddProblem(Text("B_FOV / B_Nx is ", plan.dx, ", but ", where, " have voxels of ",
                                 g.voxelMm[0], " mm along x (a field of view of ",
                                 g.voxelMm[0] * g.nx, " mm)."));
        else {
            if (!Near(plan.dy * mmPer, g.voxelMm[1]))
                plan.AddProblem(Text(vars.GivesFieldOfViewY() ? "B_FOV_y" : "B_FOV", " / B_Ny is ",
                                     plan.dy, ", but ", where, " have voxels of ", g.voxelMm[1],
                                     " mm along y (a field of view of ", g.voxelMm[1] * g.ny,
                                     " mm)."));
            // A slice spacing that disagrees is only a warning, while a y voxel that disagrees is
            // a problem.
            if (!Near(plan.dz * mmPer, g.voxelMm[2]))
                plan.AddWarning(Text("B_slice_thickness is ", plan.dz, ", but ", where,
                                     " have slices ", g.voxelMm[2], " mm apart."));
        }
    }
    const std::string& plane = dataset.slicePlane;
    // The plane is compared only when the dataset names one of the three standard planes and the
    // header yields a plane at all. Oblique images only warn, because no standard plane can be
    // matched.
    if ((plane == "axial" || plane == "coronal" || plane == "sagittal") && !g.slicePlane.empty()) {
        if (g.slicePlane == "oblique")
            plan.AddWarning(Text(dataset.name, "1_slice_plane is ", plane, ", but ", where,
                                 " are oblique (no axis within 45 degrees of their normal)."));
        else if (g.slicePlane != plane)
            plan.AddProblem(Text(dataset.name, "1_slice_plane is ", plane, ", but ", where, " are ",
                                 g.slicePlane, " by their header."));
    }
    // Keeps what the survey found so that Note can report it later without reading the files
    // again.
    for (int c = 0; c < 2; ++c) {
        found[c].unit = cycles[c].unit;
        found[c].found = cycles[c].found;
        found[c].geometry = cycles[c].geometry;
        found[c].sidecar = cycles[c].sidecar;
    }
    surveyed = true;
}

// Returns an empty string unless Check finished its survey. Geometry and sidecar details come from
// the first cycle only, and the echo time is multiplied by 1000 to print it in ms.
std::string cdiImageSource::Note(const cdiDataset& dataset, const cdiRunPlan&) const
{
    if (!surveyed)
        return std::string();
    // The pair kind is judged here only from whether the first real file is empty.
    const bool polar = dataset.realFiles[0].empty();
    std::ostringstream text;
    text << "images of the " << dataset.name << " dataset: ";
    for (int c = 0; c < 2; ++c) {
        CycleFiles files;
        std::string why;
        // A cycle whose files cannot be resolved is left out of the note rather than failing it.
        if (FilesOf(dataset, c + 1, files, why))
            text << (c ? "; " : "") << "phase cycle " << c + 1 << " " << Pair(files) << ", "
                 << UnitText(found[c].unit, found[c].found, polar);
    }
    const cdiImageGeometry& g = found[0].geometry;
    text << "; " << g.nx << " x " << g.ny << " x " << g.nz << ", voxels " << g.voxelMm[0] << " x "
         << g.voxelMm[1] << " x " << g.voxelMm[2] << " mm";
    if (!g.slicePlane.empty())
        text << ", " << g.slicePlane;
    const cdiImageSidecar& s = found[0].sidecar;
    text << "; sidecars read (" << cdiImageKindName(s.Kind()) << " by ImageType";
    if (s.echoTime > 0.0)
        text << ", EchoTime " << s.echoTime * 1000.0 << " ms";
    if (!s.phaseEncodingDirection.empty())
        text << ", PhaseEncodingDirection " << s.phaseEncodingDirection;
    text << "); no k-space: the acquisition and the FFT do not apply";
    return text.str();
}

// Always fails with -1 and an error, because an image dataset has no k-space to read. The
// reconstruction must call ReadImages instead.
long long cdiImageSource::Read(const cdiVariables&, const cdiDataset& dataset, const cdiRunPlan&,
                               cdiKSpaceVolumes, const std::function<bool()>&, cdiFileDigest&,
                               std::string& error) const
{
    error = Describe(dataset) + " hold no k-space: the dataset is given as images.";
    return -1;
}

// Reads the cycle's files again and copies their values into magnitude and phase. The caller must
// have allocated those already, at the sizes the files hold. said receives a one-line account of
// the files and the phase unit found. On failure error is set, and the outputs may be left
// untouched.
bool cdiImageSource::ReadImages(const cdiVariables& vars, const cdiDataset& dataset,
                                const cdiRunPlan& plan, int cycle, cdiScalarDataset& magnitude,
                                cdiScalarDataset& phase, std::string& said,
                                std::string& error) const
{
    CycleFiles files;
    cdiPhaseUnit unit = cdiPhaseUnit::Found;
    if (!FilesOf(dataset, cycle, files, error))
        return false;
    if (!UnitOf(vars, unit)) {
        error = Text("image_phase_unit is '", vars.image_phase_unit, "', a unit not known.");
        return false;
    }
    cdiScannerImages reader;
    cdiScannerCycle read;
    if (!reader.ReadCycle(plan.In(files.first), plan.In(files.second), files.pair, unit, read)) {
        error = reader.LastError();
        return false;
    }
    // The plan checked the sizes; the files may have been replaced since.
    if (read.geometry.nx != plan.nx || read.geometry.ny != plan.ny || read.geometry.nz != plan.nz ||
        magnitude.Size() != read.magnitude.Size() || phase.Size() != read.phase.Size()) {
        error = Text(Describe(dataset), " of phase cycle ", cycle,
                     " changed after the run began: ", Pair(files), " now hold ", read.geometry.nx,
                     " x ", read.geometry.ny, " x ", read.geometry.nz, ", not ", plan.Sizes(), ".");
        return false;
    }
    std::copy(read.magnitude.Data(), read.magnitude.Data() + read.magnitude.Size(),
              magnitude.Data());
    std::copy(read.phase.Data(), read.phase.Data() + read.phase.Size(), phase.Data());
    said = Text(
        "Phase cycle ", cycle, " of the ", dataset.name, " dataset from ", Pair(files), ": ",
        UnitText(read.unit, read.found, files.pair == cdiScannerImages::Pair::MagnitudePhase), ".");
    return true;
}

// The making of a run's plan from the parameters: checks of the values, the inputs' sources
// chosen and checked, the header size, the memory estimate.
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include "cdiImageSource.h"
#include "cdiIsmrmrdInputs.h"
#include "cdiMemory.h"
#include "cdiOutputQueue.h"
#include "cdiPFileLayout.h"
#include "cdiRawSource.h"
#include "cdiRunPlan.h"
#include "cdiScalarDataset.h"
#include "cdiThreads.h"
#include "cdiVariables.h"

namespace {

// The derivatives, the erosion and the noise box need slices of at least this many
// voxels per side; any whole number from it will do (the FFT takes any length).
constexpr int MinimumSliceSide = 8;

// Volumes alive at once at the peak of a run: reconstructing By's second cycle
// holds Bx's phases and mask, By's first-cycle images, and the k-space, magnitude
// and phase of the cycle at hand; a Bz dataset adds its own on top. The per-slice
// work of the FFT and the unwrapper takes about SliceScratchVolumes slices more on
// each of the kernels' threads (the quarter turn's slice and the shift's line fit
// in them). With three datasets the whole current then holds the three field maps,
// masks and phases of Bz, Jz, Jx, Jy, |J|, the divergence, their two regions and the
// derivatives' temporaries.
constexpr long long PeakVolumes2d = 10;
constexpr long long PeakVolumes3d = 18;
constexpr long long SliceScratchVolumes = 12;
// A Bz-only run: Bz's images, its field, the object and its regions, the in-plane and the
// projected current's components and magnitudes, the uniform model's current and alpha
// (the model's slices are counted in the slice scratch).
constexpr long long PeakVolumesBzOnly = 16;
// With a second injection: the first's field and object, the second's images and field,
// and the harmonic Bz's own (the fields smoothed, Laplacians, potentials, currents,
// gradients, the iterate and its scratch).
constexpr long long PeakVolumesConductivity = PeakVolumesBzOnly + 30;
// The noise maps keep each kept dataset's field noise from its reconstruction to the
// end of the run: two volumes more at the peak (the medians' scratch fits in them).
constexpr long long NoiseMapVolumes = 2;
// With three datasets: Bz's field noise, the three variances, those of Jx, Jy, |J|, the
// divergence and the temporaries of their propagation.
constexpr long long WholeCurrentNoiseVolumes = 10;

template <typename... Parts> std::string Text(const Parts&... parts)
{
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

// The problems that make a run unable to give a true result.
std::vector<std::string> CheckParameters(const cdiVariables& vars, cdiRunPlan& plan)
{
    std::vector<std::string> problems;
    const auto add = [&](const std::string& line) { problems.push_back(line); };
    auto side = [&](const char* key, int n) {
        if (n < MinimumSliceSide)
            add(Text(key, " is ", n, "; it must be a whole number of at least ", MinimumSliceSide,
                     "."));
    };
    side("B_Nx", vars.B_Nx);
    side("B_Ny", vars.B_Ny);
    if (vars.B_Nz < 1)
        add(Text("B_Nz is ", vars.B_Nz, "; it must be at least 1."));
    else if (problems.empty() && (!cdiScalarDataset::ValidSize(vars.B_Nx, vars.B_Ny, vars.B_Nz) ||
                                  4LL * vars.B_Nx * vars.B_Ny * vars.B_Nz > INT_MAX))
        add(Text("B_Nx x B_Ny x B_Nz (", vars.B_Nx, " x ", vars.B_Ny, " x ", vars.B_Nz,
                 ") is too large."));
    plan.sizesUsable = problems.empty();
    // Numbers so close to zero that they lose precision (subnormal) give NaN and
    // infinite fields once divided by; so constants must be normal numbers.
    const double smallest = std::numeric_limits<double>::min();
    auto notNormal = [&](const char* key, double v) {
        if (std::isinf(v))
            add(Text(key, " is ", v, "; it must be finite."));
        else
            add(Text(key, " is ", v, ", too close to zero to compute with; it must be at least ",
                     smallest, " in size."));
    };
    auto nonZero = [&](const char* key, double v) {
        if (v == 0.0 || std::isnan(v))
            add(Text(key, " is ", v, "; it must be finite and not zero."));
        else if (!std::isnormal(v))
            notNormal(key, v);
    };
    nonZero("gamma", vars.gamma);
    nonZero("Tc", vars.Tc);
    auto positive = [&](const char* key, double v) {
        if (!(v > 0.0))
            add(Text(key, " is ", v, "; it must be positive."));
        else if (!std::isnormal(v))
            notNormal(key, v);
    };
    positive("B_FOV", vars.B_FOV);
    if (vars.GivesFieldOfViewY())
        positive("B_FOV_y", vars.B_FOV_y);
    positive("B_slice_thickness", vars.B_slice_thickness);
    // What the run divides by, formed as the run forms it, once its parts are usable.
    if (problems.empty()) {
        const struct {
            const char* what;
            double value;
        } derived[] = {{"The phase-to-field factor gamma x 2 pi x Tc", cdiPhaseToFieldFactor(vars)},
                       {"The voxel spacing B_FOV / B_Nx", plan.dx},
                       {vars.GivesFieldOfViewY() ? "The voxel spacing B_FOV_y / B_Ny"
                                                 : "The voxel spacing B_FOV / B_Ny",
                        plan.dy}};
        for (const auto& d : derived)
            if (!std::isnormal(d.value))
                add(Text(d.what, " is ", d.value, "; it must be a finite number of at least ",
                         smallest, " in size."));
    }
    // A raw file name cut to its field could name another file: it is refused
    // where the run would read it.
    if (plan.acquires)
        for (const cdiDataset& dataset : plan.datasets) {
            if (dataset.GivesImages())
                continue;
            const std::string key = dataset.name + "1_filename";
            const auto tooLong = vars.tooLongFileNames.find(key);
            if (tooLong != vars.tooLongFileNames.end())
                add(Text("The name given by ", key, " is too long: ", tooLong->second,
                         " characters, but at most ", cdiVariables::MaxFileNameLength,
                         " are allowed."));
        }
    for (const cdiDataset& dataset : plan.datasets) {
        if (dataset.quarterTurn && vars.B_Nx != vars.B_Ny)
            add(Text("The By images are turned a quarter turn (By1_slice_plane coronal, "
                     "By1_freq_direction si), which needs B_Nx equal to B_Ny (they are ",
                     vars.B_Nx, " and ", vars.B_Ny, ")."));
        // A quarter turn swaps the axes, so their spacings must be the same too.
        if (dataset.quarterTurn && vars.FieldOfViewY() != vars.B_FOV)
            add(Text("The By images are turned a quarter turn (By1_slice_plane coronal, "
                     "By1_freq_direction si), which needs B_FOV_y equal to B_FOV (they are ",
                     vars.FieldOfViewY(), " and ", vars.B_FOV, ")."));
    }
    return problems;
}

// Bytes a run with these parameters needs at its peak.
std::uint64_t RunBytes(const cdiVariables& vars, bool noiseMaps)
{
    const long long volumes =
        (vars.bz_only && vars.injection2_filename[0] != '\0' ? PeakVolumesConductivity
         : vars.bz_only                                      ? PeakVolumesBzOnly
         : vars.dimensions == 3                              ? PeakVolumes3d
                                                             : PeakVolumes2d) +
        (noiseMaps ? (vars.dimensions == 3 ? WholeCurrentNoiseVolumes : NoiseMapVolumes) : 0);
    const std::uint64_t all = cdiMemory::VolumeBytes(vars.B_Nx, vars.B_Ny, vars.B_Nz, volumes);
    const std::uint64_t slices =
        cdiMemory::VolumeBytes(vars.B_Nx, vars.B_Ny, 1, SliceScratchVolumes * cdiThreads::Count());
    return all > UINT64_MAX - slices ? UINT64_MAX : all + slices;
}

} // namespace

cdiRunPlan cdiRunPlan::Make(const cdiVariables& vars, bool noiseMaps, bool niftiCopies,
                            const std::string& folder)
{
    cdiRunPlan plan;
    plan.folder = folder;
    plan.nx = vars.B_Nx;
    plan.ny = vars.B_Ny;
    plan.nz = vars.B_Nz;
    plan.dx = vars.B_FOV / vars.B_Nx;
    plan.dy = vars.FieldOfViewY() / vars.B_Ny;
    plan.dz = vars.B_slice_thickness;
    plan.headerSize = vars.raw_header_size;
    if (plan.headerSize < 0) {
        plan.headerSize = cdiPFileLayout::HeaderSizeOfPlatform(vars.mri_platform_version);
        plan.headerSizeUnknown = plan.headerSize < 0;
    }
    plan.acquires = vars.process01;
    plan.noiseMaps = noiseMaps;
    plan.datasets = cdiDatasetsOf(vars);
    if (plan.headerSizeUnknown) {
        // Stored parameter files rely on the run going on with the default, and on
        // these two lines in its log.
        const std::string defaultSize = std::to_string(cdiPFileLayout::DefaultHeaderSize);
        plan.findings.push_back(
            {cdiFinding::Kind::Warning,
             "The header size is unknown (raw_header_size is negative and mri_platform_version '" +
                 std::string(vars.mri_platform_version) +
                 "' is none of 5.x, 8.x, 11.x, 12.x); raw files are read using the default "
                 "header size of " +
                 defaultSize + " bytes.",
             {"ERROR: Header size is unknown.",
              "Raw files are read using the default header size of " + defaultSize + " bytes."}});
    }
    for (const std::string& problem : CheckParameters(vars, plan))
        plan.AddProblem(problem);
    plan.bzOnly = vars.bz_only;
    if (plan.bzOnly && plan.sizesUsable)
        for (const std::string& problem :
             cdiBzCurrent::Problems(vars, plan.nx, plan.ny, plan.nz, plan.dx, plan.dy, plan.dz,
                                    plan.In(vars.leads_wire_file), plan.bz))
            plan.AddProblem(problem);
    if (plan.sizesUsable)
        for (const std::string& problem :
             cdiConductivityKeys::Problems(vars, plan.nx, plan.ny, plan.nz, plan.dx, plan.dy,
                                           plan.dz, plan.bz, plan.conductivity))
            plan.AddProblem(problem);
    if (plan.bzOnly && plan.conductivity.given && !plan.datasets.empty()) {
        // The second injection's Bz dataset: the first's keys, its own raw file.
        plan.injection2 = plan.datasets.front();
        plan.injection2.name = "Bz2";
        plan.injection2.rawFile = vars.injection2_filename;
        for (int cycle = 0; cycle < 2; ++cycle)
            for (std::string* file :
                 {&plan.injection2.magnitudeFiles[cycle], &plan.injection2.phaseFiles[cycle],
                  &plan.injection2.realFiles[cycle], &plan.injection2.imaginaryFiles[cycle]})
                file->clear();
    }
    if (plan.bzOnly && plan.conductivity.given && plan.Problems().empty()) {
        const cdiConductivityKeys::Keys& c = plan.conductivity;
        std::ostringstream note;
        note << "Conductivity: a second current of " << c.current << " A enters at "
             << c.electrodeMm[0][0] << " " << c.electrodeMm[0][1] << " " << c.electrodeMm[0][2]
             << " mm and leaves at " << c.electrodeMm[1][0] << " " << c.electrodeMm[1][1] << " "
             << c.electrodeMm[1][2] << " mm (" << vars.injection2_filename
             << "); Bz smoothed by a Gaussian of " << c.smoothingMm << " mm, total variation "
             << c.totalVariation << "; the map is "
             << (c.reference == cdiConductivityKeys::Keys::Reference::Voltage
                     ? Text("in S/m from the voltage ", c.referenceVoltage, " V")
                 : c.reference == cdiConductivityKeys::Keys::Reference::ObjectMean
                     ? Text("in S/m from the object's mean ", c.referenceMean, " S/m")
                     : std::string("relative (mean 1 over the object): no reference given"))
             << ".";
        plan.AddNote(note.str());
    }
    if (plan.bzOnly && plan.Problems().empty()) {
        const cdiBzCurrent::Keys& bz = plan.bz;
        std::ostringstream note;
        note << "Bz alone: the current of " << bz.current << " A enters at " << bz.electrodeMm[0][0]
             << " " << bz.electrodeMm[0][1] << " " << bz.electrodeMm[0][2] << " mm and leaves at "
             << bz.electrodeMm[1][0] << " " << bz.electrodeMm[1][1] << " " << bz.electrodeMm[1][2]
             << " mm; the leads' field is "
             << (bz.wireMm.empty() ? std::string("not taken off")
                                   : "taken off (" + std::to_string(bz.wireMm.size()) +
                                         " points from " + vars.leads_wire_file + ")")
             << "; a background is "
             << (bz.backgroundOrder < 0
                     ? std::string("not fitted")
                     : "fitted per slice (order " + std::to_string(bz.backgroundOrder) + ")")
             << ".";
        plan.AddNote(note.str());
    }
    if (std::isnormal(vars.Tc))
        plan.AddNote(Text("Tc is ", vars.Tc, " s; ", cdiTcConvention(), "."));
    if (vars.unwrap_dimension != 1 && vars.unwrap_dimension != 2)
        plan.AddWarning(Text("unwrap_dimension is ", vars.unwrap_dimension,
                             ": the phases will not be unwrapped."));
    plan.peakBytes = RunBytes(vars, noiseMaps);
    const bool cyclesKnown = cdiIsmrmrdInputs::CycleIndex(vars, plan.ismrmrdCycles);
    if (!cyclesKnown)
        plan.AddProblem(
            Text("ismrmrd_cycle_index is '", vars.ismrmrd_cycle_index,
                 "'; it must be one of set, repetition, contrast, phase, average, segment."));
    cdiPhaseUnit phaseUnit = cdiPhaseUnit::Found;
    if (!cdiImageSource::UnitOf(vars, phaseUnit))
        plan.AddProblem(Text("image_phase_unit is '", vars.image_phase_unit,
                             "'; it must be one of found, radians, -4096..4095, 0..4095, "
                             "-2048..2047."));
    // Each dataset's source, chosen once: its images, which every run reads, or its raw
    // file, read when the run acquires; each checks its input.
    for (cdiDataset& dataset : plan.datasets)
        if (dataset.GivesImages() || plan.acquires) {
            dataset.source = cdiRawSource::For(plan, dataset);
            if (cyclesKnown)
                dataset.source->Check(vars, dataset, plan);
        }
    if (plan.conductivity.given && plan.bzOnly && plan.acquires) {
        plan.injection2.source = cdiRawSource::For(plan, plan.injection2);
        if (cyclesKnown)
            plan.injection2.source->Check(vars, plan.injection2, plan);
    }
    if (!plan.acquires && plan.Problems().empty()) {
        // The k-space files of an earlier run, read back by the reconstruction.
        const long long voxels = static_cast<long long>(plan.nx) * plan.ny * plan.nz;
        for (const cdiDataset& dataset : plan.datasets)
            for (int cycle = 1; cycle <= 2 && !dataset.GivesImages(); ++cycle)
                for (char part : {'r', 'i'}) {
                    const std::string name = dataset.KSpaceFile(part, cycle);
                    std::error_code error;
                    const std::string path = plan.In(name);
                    long long values = 0;
                    if (std::filesystem::is_regular_file(path, error)) {
                        const auto bytes = std::filesystem::file_size(path, error);
                        values = error ? 0 : static_cast<long long>(bytes / sizeof(double));
                    }
                    if (values < voxels)
                        plan.AddProblem(Text("The k-space file ", name, " is missing or short: ",
                                             values, " of ", voxels, " values read."));
                }
    }
    if (niftiCopies) {
        const std::uint64_t queue = cdiOutputQueue::MemoryBytes(vars.B_Nx, vars.B_Ny, vars.B_Nz,
                                                                NiftiWorkers(), QueueHeldVolumes);
        plan.peakBytes = plan.peakBytes > UINT64_MAX - queue ? UINT64_MAX : plan.peakBytes + queue;
    }
    return plan;
}

// What a run will do, worked out from the parameters before any file is read.
#include "cdiRunPlan.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include "cdiConstants.h"
#include "cdiDatasetDescription.h"
#include "cdiIsmrmrdInputs.h"
#include "cdiMemory.h"
#include "cdiPFileLayout.h"
#include "cdiRunFiles.h"
#include "cdiScalarDataset.h"
#include "cdiStages.h"
#include "cdiThreads.h"
#include "cdiVariables.h"

namespace {

// The FFT and the sample box need slices of at least this many voxels per side.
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
// The noise maps keep each kept dataset's field noise from its reconstruction to the
// end of the run: two volumes more at the peak (the medians' scratch fits in them).
constexpr long long NoiseMapVolumes = 2;
// With three datasets: Bz's field noise, the three variances, those of Jx, Jy, |J|, the
// divergence and the temporaries of their propagation.
constexpr long long WholeCurrentNoiseVolumes = 10;

bool IsPowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

template <typename... Parts> std::string Text(const Parts&... parts)
{
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

// The problems that make a run unable to give a true result.
std::vector<std::string> CheckParameters(const cdiVariables& vars, const cdiRunPlan& plan)
{
    std::vector<std::string> problems;
    const auto add = [&](const std::string& line) { problems.push_back(line); };
    auto side = [&](const char* key, int n) {
        if (!IsPowerOfTwo(n) || n < MinimumSliceSide)
            add(Text(key, " is ", n, "; it must be a power of two of at least ", MinimumSliceSide,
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
    positive("B_slice_thickness", vars.B_slice_thickness);
    // What the run divides by, formed as the run forms it, once its parts are usable.
    if (problems.empty()) {
        const struct {
            const char* what;
            double value;
        } derived[] = {{"The phase-to-field factor gamma x 2 pi x Tc",
                        vars.gamma * cdiConstants::TwoPi * vars.Tc},
                       {"The voxel spacing B_FOV / B_Nx", plan.dx},
                       {"The voxel spacing B_FOV / B_Ny", plan.dy}};
        for (const auto& d : derived)
            if (!std::isnormal(d.value))
                add(Text(d.what, " is ", d.value, "; it must be a finite number of at least ",
                         smallest, " in size."));
    }
    // A raw file name cut to its field could name another file: it is refused
    // where the run would read it.
    if (plan.acquires)
        for (const cdiDataset& dataset : plan.datasets) {
            const std::string key = dataset.name + "1_filename";
            const auto tooLong = vars.tooLongFileNames.find(key);
            if (tooLong != vars.tooLongFileNames.end())
                add(Text("The name given by ", key, " is too long: ", tooLong->second,
                         " characters, but at most ", cdiVariables::MaxFileNameLength,
                         " are allowed."));
        }
    for (const cdiDataset& dataset : plan.datasets)
        if (dataset.quarterTurn && vars.B_Nx != vars.B_Ny)
            add(Text("The By images are turned a quarter turn (By1_slice_plane coronal, "
                     "By1_freq_direction si), which needs B_Nx equal to B_Ny (they are ",
                     vars.B_Nx, " and ", vars.B_Ny, ")."));
    return problems;
}

// Bytes a run with these parameters needs at its peak.
std::uint64_t RunBytes(const cdiVariables& vars, bool noiseMaps)
{
    const long long volumes =
        (vars.dimensions == 3 ? PeakVolumes3d : PeakVolumes2d) +
        (noiseMaps ? (vars.dimensions == 3 ? WholeCurrentNoiseVolumes : NoiseMapVolumes) : 0);
    const std::uint64_t all = cdiMemory::VolumeBytes(vars.B_Nx, vars.B_Ny, vars.B_Nz, volumes);
    const std::uint64_t slices =
        cdiMemory::VolumeBytes(vars.B_Nx, vars.B_Ny, 1, SliceScratchVolumes * cdiThreads::Count());
    return all > UINT64_MAX - slices ? UINT64_MAX : all + slices;
}

// What a file that is no regular file is, in words; "" for a regular file, a
// folder, or nothing at all.
std::string SpecialKind(const std::filesystem::file_status& status)
{
    switch (status.type()) {
    case std::filesystem::file_type::fifo:
        return "a named pipe (FIFO)";
    case std::filesystem::file_type::socket:
        return "a socket";
    case std::filesystem::file_type::character:
        return "a character device";
    case std::filesystem::file_type::block:
        return "a block device";
    case std::filesystem::file_type::unknown:
        return "no regular file";
    default:
        return std::string();
    }
}

} // namespace

cdiRunPlan cdiRunPlan::Make(const cdiVariables& vars, bool noiseMaps, bool niftiCopies)
{
    cdiRunPlan plan;
    plan.nx = vars.B_Nx;
    plan.ny = vars.B_Ny;
    plan.nz = vars.B_Nz;
    plan.dx = vars.B_FOV / vars.B_Nx;
    plan.dy = vars.B_FOV / vars.B_Ny;
    plan.dz = vars.B_slice_thickness;
    plan.headerSize = vars.raw_header_size;
    if (plan.headerSize < 0) {
        plan.headerSize = cdiPFileLayout::HeaderSizeOfPlatform(vars.mri_platform_version);
        plan.headerSizeUnknown = plan.headerSize < 0;
    }
    plan.acquires = vars.process01;
    plan.noiseMaps = noiseMaps;
    plan.datasets = cdiDatasetsOf(vars);
    plan.problems = CheckParameters(vars, plan);
    plan.peakBytes = RunBytes(vars, noiseMaps);
    cdiIsmrmrdInputs::Check(vars, plan);
    if (niftiCopies) {
        const std::uint64_t queue = cdiOutputQueue::MemoryBytes(
            vars.B_Nx, vars.B_Ny, vars.B_Nz, cdiStages::NiftiWorkers(), cdiStages::HeldVolumes);
        plan.peakBytes = plan.peakBytes > UINT64_MAX - queue ? UINT64_MAX : plan.peakBytes + queue;
    }
    return plan;
}

std::vector<std::string> cdiRunPlan::OutputNames(const cdiVariables& vars, bool noiseMaps,
                                                 bool niftiCopies, bool niftiCompressed)
{
    std::vector<std::string> names;
    for (const cdiOutputFile& output :
         cdiRunFiles::Outputs(vars, cdiLengthUnit::Metre, noiseMaps)) {
        names.push_back(output.name);
        if (niftiCopies && !cdiRunFiles::NiftiName(output.name).empty()) {
            names.push_back(cdiRunFiles::NiftiName(output.name, niftiCompressed));
            names.push_back(cdiRunFiles::SidecarName(output.name));
        }
    }
    if (niftiCopies)
        names.push_back(cdiDatasetDescription::FileName);
    return names;
}

std::vector<std::string> cdiRunPlan::OutputProblems(const std::vector<std::string>& names) const
{
    std::vector<std::string> blocked;
    for (const std::string& name : names) {
        std::error_code error;
        // Through links: a link to a named pipe is as bad as the pipe.
        const std::string kind = SpecialKind(std::filesystem::status(In(name), error));
        if (!error && !kind.empty())
            blocked.push_back("The output " + name + " is " + kind +
                              ", not a regular file: move it away first.");
    }
    return blocked;
}

int cdiRunPlan::Steps() const
{
    int steps = 2 + (noiseMaps ? 1 : 0); // Jz and its file; its noise
    for (const cdiDataset& dataset : datasets) {
        steps += (acquires ? 1 : 0) + 2;
        if (dataset.keepsResults)
            steps += 1 + 2 + 1 + 1 + (noiseMaps ? 1 : 0);
    }
    // The whole current: Bz's mask, its two unwrappings, its phase difference, the
    // field maps, Jx to div J and their files; Bz's field noise and theirs.
    if (datasets.size() == 3)
        steps += 1 + 2 + 1 + 1 + 2 + (noiseMaps ? 2 : 0);
    return steps;
}

std::string cdiRunPlan::Sizes() const
{
    return std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nz);
}

std::string cdiRunPlan::In(const std::string& name) const
{
    if (folder.empty() || name.empty())
        return name;
    return (std::filesystem::path(folder) / name).string();
}

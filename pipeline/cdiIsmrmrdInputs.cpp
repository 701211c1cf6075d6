// The ISMRMRD raw files of a run, surveyed and checked against the parameters.
#include "cdiIsmrmrdInputs.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "cdiRunPlan.h"
#include "cdiThreads.h"
#include "cdiVariables.h"

namespace {

template <typename... Parts> std::string Text(const Parts&... parts)
{
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

// Fields of view are held as single-precision numbers and written with six decimals.
constexpr double FovTolerance = 1e-5;

// Lines the reader takes from the file at once (cdiIsmrmrdFile reads them in blocks).
constexpr std::uint64_t LinesPerRead = 64;

std::uint64_t Add(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::uint64_t Times(std::uint64_t a, std::uint64_t b)
{
    return (b != 0 && a > UINT64_MAX / b) ? UINT64_MAX : a * b;
}

} // namespace

namespace cdiIsmrmrdInputs {

bool CycleIndex(const cdiVariables& vars, cdiCycleIndex& index)
{
    if (vars.ismrmrd_cycle_index[0] == '\0') {
        index = cdiCycleIndex::Set;
        return true;
    }
    return cdiParseCycleIndex(vars.ismrmrd_cycle_index, index);
}

std::string Describe(const cdiDataset& dataset)
{
    return "The raw file '" + dataset.rawFile + "' of the " + dataset.name +
           " dataset (ISMRMRD, group '" + dataset.ismrmrdGroup + "')";
}

bool SameFieldOfView(double bFov, double fovMm)
{
    for (const double millimetresPer : {1000.0, 10.0, 1.0})
        if (std::fabs(bFov * millimetresPer - fovMm) <= FovTolerance * std::fabs(fovMm))
            return true;
    return false;
}

std::uint64_t ReadingBytes(const cdiIsmrmrdSurvey& survey, int threads)
{
    const std::uint64_t complexFloat = 8, complexDouble = 16;
    const std::uint64_t coils = static_cast<std::uint64_t>(std::max(1, survey.coils));
    const std::uint64_t slice = static_cast<std::uint64_t>(std::max(0, survey.nx)) *
                                static_cast<std::uint64_t>(std::max(0, survey.ny));
    const std::uint64_t voxels = Times(slice, static_cast<std::uint64_t>(std::max(0, survey.nz)));
    std::uint64_t bytes = Times(Times(2 * coils, voxels), complexFloat); // both cycles
    bytes = Add(bytes,
                Times(Times(coils, static_cast<std::uint64_t>(survey.noiseSamples)), complexFloat));
    bytes = Add(bytes, Times(voxels, 4 * sizeof(double))); // the four k-space volumes
    bytes =
        Add(bytes,
            Times(Times(LinesPerRead * coils, static_cast<std::uint64_t>(survey.header.encodedNx)),
                  complexFloat));
    if (survey.coils > 1) {
        // Each thread's slices: the coils' images of both cycles, the sensitivities, the
        // reference and combined images of both cycles, two work slices and two more
        // of the sensitivities' sums.
        const std::uint64_t slices = 3 * coils + 8;
        bytes = Add(bytes, Times(Times(static_cast<std::uint64_t>(std::max(1, threads)), slices),
                                 Times(slice, complexDouble)));
    }
    return bytes;
}

void Check(const cdiVariables& vars, cdiRunPlan& plan)
{
    if (!CycleIndex(vars, plan.ismrmrdCycles)) {
        plan.problems.push_back(
            Text("ismrmrd_cycle_index is '", vars.ismrmrd_cycle_index,
                 "'; it must be one of set, repetition, contrast, phase, average, segment."));
        return;
    }
    if (!plan.acquires)
        return;
    for (cdiDataset& dataset : plan.datasets) {
        if (!cdiIsmrmrdFile::IsHdf5(plan.In(dataset.rawFile)))
            continue;
        dataset.ismrmrd = true;
        const std::string key = dataset.name + "1_ismrmrd_group";
        const auto tooLong = vars.tooLongFileNames.find(key);
        if (tooLong != vars.tooLongFileNames.end()) {
            plan.problems.push_back(Text(
                "The name given by ", key, " is too long: ", tooLong->second,
                " characters, but at most ", cdiVariables::MaxFileNameLength, " are allowed."));
            continue;
        }
        cdiIsmrmrdFile file;
        if (!file.Survey(plan.In(dataset.rawFile), dataset.ismrmrdGroup, plan.ismrmrdCycles,
                         dataset.survey)) {
            plan.problems.push_back(Describe(dataset) + ": " + file.LastError() + ".");
            continue;
        }
        const cdiIsmrmrdSurvey& survey = dataset.survey;
        const std::string where =
            "the ISMRMRD file '" + dataset.rawFile + "' of the " + dataset.name + " dataset";
        const struct {
            const char* key;
            int value;
            int given;
            const char* what;
        } sizes[] = {{"B_Nx", vars.B_Nx, survey.nx, "samples per line, its reconstructed matrix x"},
                     {"B_Ny", vars.B_Ny, survey.ny, "lines per slice"},
                     {"B_Nz", vars.B_Nz, survey.nz, "slices"}};
        for (const auto& size : sizes)
            if (size.value != size.given)
                plan.problems.push_back(Text(size.key, " is ", size.value, ", but ", where, " has ",
                                             size.given, " (", size.what, ")."));
        const double* fov = survey.header.reconFovMm;
        if (!SameFieldOfView(vars.B_FOV, fov[0]))
            plan.problems.push_back(Text("B_FOV is ", vars.B_FOV, ", but ", where,
                                         " has a field of view of ", fov[0], " mm (",
                                         fov[0] / 1000.0, " in metres)."));
        // Along y the file may differ from x; when B_FOV stands for both and is wrong
        // for both, the line above says it.
        // B_FOV_y is in the unit of B_FOV: the one that fits x, when one does.
        const auto inUnit = [](double value, double millimetresPer, double fovMm) {
            return std::fabs(value * millimetresPer - fovMm) <= FovTolerance * std::fabs(fovMm);
        };
        double mmPer = 0.0;
        for (const double candidate : {1000.0, 10.0, 1.0})
            if (mmPer == 0.0 && inUnit(vars.B_FOV, candidate, fov[0]))
                mmPer = candidate;
        const double fovY = vars.FieldOfViewY();
        const bool yFits =
            mmPer > 0.0 ? inUnit(fovY, mmPer, fov[1]) : SameFieldOfView(fovY, fov[1]);
        const bool squareHeader = std::fabs(fov[0] - fov[1]) <= FovTolerance * std::fabs(fov[0]);
        if (!yFits && (vars.GivesFieldOfViewY() || !squareHeader))
            plan.problems.push_back(
                Text(vars.GivesFieldOfViewY() ? "B_FOV_y is " : "B_FOV (which serves y too) is ",
                     vars.FieldOfViewY(), ", but ", where, " has a field of view of ", fov[1],
                     " mm (", fov[1] / 1000.0, " in metres) along y",
                     vars.GivesFieldOfViewY() ? "." : "; give it as B_FOV_y."));
        // The map of the lines to this program's k-space (conventions) is for even
        // matrices, the ones scanners write.
        if (survey.nx % 2 != 0 || survey.ny % 2 != 0)
            plan.problems.push_back(Text("The matrix of ", where, " is ", survey.nx, " x ",
                                         survey.ny, "; ISMRMRD data of odd sizes are not read."));
        plan.peakBytes = std::max(plan.peakBytes, ReadingBytes(survey, cdiThreads::Count()));
    }
}

} // namespace cdiIsmrmrdInputs

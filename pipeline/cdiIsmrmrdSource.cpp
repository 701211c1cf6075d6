// An ISMRMRD dataset as a raw source: surveyed and checked against the parameters before
// the run, read and its coils combined by the acquisition.
#include "cdiIsmrmrdSource.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <sstream>

#include "cdiCoilCombine.h"
#include "cdiDataset.h"
#include "cdiEchoes.h"
#include "cdiIsmrmrdInputs.h"
#include "cdiRunPlan.h"
#include "cdiThreads.h"
#include "cdiVariables.h"

namespace {

// Streams each argument in turn into one string through a fold expression, so numbers appear as an
// ostringstream writes them by default, with six significant digits.
template <typename... Parts> std::string Text(const Parts&... parts)
{
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

} // namespace

// Shares its wording with the acquisition's errors, so the plan's problems and the run's stop
// messages name the file the same way.
std::string cdiIsmrmrdSource::Describe(const cdiDataset& dataset) const
{
    return cdiIsmrmrdInputs::Describe(dataset);
}

void cdiIsmrmrdSource::Check(const cdiVariables& vars, const cdiDataset& dataset, cdiRunPlan& plan)
{
    // The survey and echo times are reset first, so a check that fails or returns early leaves
    // coils 0 and no echo times: Note then says nothing and EchoCurrentTime gives 0.
    survey = cdiIsmrmrdSurvey();
    echoCurrentTimes.clear();
    const std::string key = dataset.name + "1_ismrmrd_group";
    // A group name longer than the limit is reported with its length, and the file is not surveyed
    // at all.
    const auto tooLong = vars.tooLongFileNames.find(key);
    if (tooLong != vars.tooLongFileNames.end()) {
        plan.AddProblem(Text("The name given by ", key, " is too long: ", tooLong->second,
                             " characters, but at most ", cdiVariables::MaxFileNameLength,
                             " are allowed."));
        return;
    }
    cdiIsmrmrdFile file;
    // Survey reads the header and the heads of the lines only; on failure the survey is reset
    // again because it may have been partly filled, which keeps Note empty.
    if (!file.Survey(plan.In(dataset.rawFile), dataset.ismrmrdGroup, plan.ismrmrdCycles, survey)) {
        plan.AddProblem(Describe(dataset) + ": " + file.LastError() + ".");
        survey = cdiIsmrmrdSurvey();
        return;
    }
    const std::string where =
        "the ISMRMRD file '" + dataset.rawFile + "' of the " + dataset.name + " dataset";
    // Each parameter sits beside the file's value; each mismatch is its own problem, so all three
    // can be reported in one check.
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
            plan.AddProblem(Text(size.key, " is ", size.value, ", but ", where, " has ", size.given,
                                 " (", size.what, ")."));
    const double* fov = survey.header.reconFovMm;
    const double tolerance = cdiIsmrmrdInputs::FovTolerance;
    // B_FOV may be in metres, centimetres or millimetres; it is a problem only when none of the
    // three matches the header's x field of view.
    if (!cdiIsmrmrdInputs::SameFieldOfView(vars.B_FOV, fov[0]))
        plan.AddProblem(Text("B_FOV is ", vars.B_FOV, ", but ", where, " has a field of view of ",
                             fov[0], " mm (", fov[0] / 1000.0, " in metres)."));
    // Along y the file may differ from x; when B_FOV stands for both and is wrong
    // for both, the line above says it.
    // B_FOV_y is in the unit of B_FOV: the one that fits x, when one does.
    const auto inUnit = [tolerance](double value, double millimetresPer, double fovMm) {
        return std::fabs(value * millimetresPer - fovMm) <= tolerance * std::fabs(fovMm);
    };
    // mmPer becomes the first unit that fits x, tried as metres, centimetres, then millimetres;
    // e.g. B_FOV 20 against 200 mm fails as metres (20000) and fits as centimetres (200), so mmPer
    // is 10; it stays 0 when no unit fits.
    double mmPer = 0.0;
    for (const double candidate : {1000.0, 10.0, 1.0})
        if (mmPer == 0.0 && inUnit(vars.B_FOV, candidate, fov[0]))
            mmPer = candidate;
    const double fovY = vars.FieldOfViewY();
    // With a unit found, y must fit in that same unit; without one, y may fit in any of the three,
    // since the x problem is already reported.
    const bool yFits =
        mmPer > 0.0 ? inUnit(fovY, mmPer, fov[1]) : cdiIsmrmrdInputs::SameFieldOfView(fovY, fov[1]);
    // A square header with B_FOV standing for y would repeat the mismatch already reported for x,
    // so the y problem is raised only when B_FOV_y is given or the header is not square.
    const bool squareHeader = std::fabs(fov[0] - fov[1]) <= tolerance * std::fabs(fov[0]);
    if (!yFits && (vars.GivesFieldOfViewY() || !squareHeader))
        plan.AddProblem(
            Text(vars.GivesFieldOfViewY() ? "B_FOV_y is " : "B_FOV (which serves y too) is ",
                 vars.FieldOfViewY(), ", but ", where, " has a field of view of ", fov[1], " mm (",
                 fov[1] / 1000.0, " in metres) along y",
                 vars.GivesFieldOfViewY() ? "." : "; give it as B_FOV_y."));
    // The map of the lines to this program's k-space (conventions) is for even
    // matrices, the ones scanners write.
    if (survey.nx % 2 != 0 || survey.ny % 2 != 0)
        plan.AddProblem(Text("The matrix of ", where, " is ", survey.nx, " x ", survey.ny,
                             "; ISMRMRD data of odd sizes are not read."));
    // The estimate only rises: the largest need so far is kept, counted here with
    // cdiThreads::Count() threads for the coil combination.
    plan.peakBytes =
        std::max(plan.peakBytes, cdiIsmrmrdInputs::ReadingBytes(survey, cdiThreads::Count()));
    // With one echo there are no echo times to check, and echoCurrentTimes stays empty.
    if (survey.echoes > 1)
        CheckEchoes(vars, dataset, plan);
}

void cdiIsmrmrdSource::CheckEchoes(const cdiVariables& vars, const cdiDataset& dataset,
                                   cdiRunPlan& plan)
{
    // One header serves both cycles: its echo times are those of each.
    const std::vector<double>& ms = survey.header.echoTimesMs;
    // The header's TE list must hold one time per contrast index found in the lines; otherwise no
    // times are kept.
    if (static_cast<int>(ms.size()) != survey.echoes) {
        plan.AddProblem(
            Text(Describe(dataset), ": its lines hold ", survey.echoes, " echoes (contrast 0 to ",
                 survey.echoes - 1, "), but its header gives ", ms.size(),
                 ms.size() == 1 ? " echo time" : " echo times", " (sequenceParameters TE)."));
        return;
    }
    // Header times are in milliseconds and the checks and current times work in seconds, e.g. 12
    // ms becomes 0.012.
    std::vector<double> seconds;
    for (double t : ms)
        seconds.push_back(t / 1000.0);
    // The same list is given for both cycles, since the one header serves both.
    const std::string problem = cdiEchoTimesProblem(seconds, seconds, vars.current_start);
    if (!problem.empty()) {
        plan.AddProblem(Describe(dataset) + ": " + problem + ".");
        return;
    }
    // Filled only after every check passed, one per echo in contrast order, which is the order
    // EchoCurrentTime indexes.
    for (double t : seconds)
        echoCurrentTimes.push_back(cdiEchoCurrentTime(t, vars.current_start));
    // The combination holds every echo's magnitudes and phases of both cycles and its
    // weights, beside the sums, the mask and one echo's field: 5 volumes an echo and 6.
    const std::uint64_t volume = static_cast<std::uint64_t>(survey.nx) *
                                 static_cast<std::uint64_t>(survey.ny) *
                                 static_cast<std::uint64_t>(survey.nz) * sizeof(double);
    // Example: 3 echoes of 64 x 64 x 8 voxels take 5 * 3 + 6 = 21 volumes of 262144 bytes each,
    // added to the reading estimate since they are held beside it.
    plan.peakBytes += (5u * static_cast<std::uint64_t>(survey.echoes) + 6u) * volume;
}

double cdiIsmrmrdSource::EchoCurrentTime(int echo) const
{
    // Any echo outside the kept list, which includes every echo of a one-echo dataset, gets 0.
    return echo >= 0 && echo < static_cast<int>(echoCurrentTimes.size())
               ? echoCurrentTimes[static_cast<std::size_t>(echo)]
               : 0.0;
}

std::string cdiIsmrmrdSource::Note(const cdiDataset& dataset, const cdiRunPlan& plan) const
{
    const cdiIsmrmrdSurvey& s = survey;
    // No coils means no survey or a failed one, so the note is empty.
    if (s.coils == 0)
        return std::string();
    std::ostringstream text;
    text << "raw file '" << dataset.rawFile << "' of the " << dataset.name
         << " dataset: ISMRMRD, group '" << dataset.ismrmrdGroup << "': " << s.nx << " x " << s.ny
         << " x " << s.nz;
    // An encodedNx other than nx is reported as readout oversampling removed, e.g. lines of 256
    // samples for an nx of 128.
    if (s.header.encodedNx != s.nx)
        text << " (lines of " << s.header.encodedNx << " samples, readout oversampling removed)";
    text << ", field of view " << s.header.reconFovMm[0] << " x " << s.header.reconFovMm[1]
         << " mm, slice " << s.header.reconFovMm[2] << " mm, " << s.coils
         << (s.coils == 1 ? " coil" : " coils");
    // Noise lines decide whether prewhitening is named; one coil needs no combination, so nothing
    // is said of noise then.
    if (s.coils > 1)
        text << " combined"
             << (s.noiseLines > 0
                     ? " with noise prewhitening from " + std::to_string(s.noiseLines) +
                           (s.noiseLines == 1 ? " noise line" : " noise lines")
                     : std::string(" without noise lines (no prewhitening)"));
    text << ", 2 phase cycles in '" << cdiCycleIndexName(plan.ismrmrdCycles) << "', " << s.lines
         << " lines";
    if (s.echoes > 1) {
        text << ", " << s.echoes << " echoes in 'contrast' (Tc";
        // The current times are kept in seconds and written here in milliseconds.
        for (double tc : echoCurrentTimes)
            text << " " << tc * 1000.0;
        text << " ms, 2 x (TE - current_start), combined by inverse-variance weights)";
    }
    // Lines the reader set aside are only counted here.
    if (s.otherLines > 0)
        text << " (" << s.otherLines << " other lines left out)";
    return text.str();
}

long long cdiIsmrmrdSource::Read(const cdiVariables& vars, const cdiDataset& dataset,
                                 const cdiRunPlan& plan, cdiKSpaceVolumes volumes,
                                 const std::function<bool()>& stop, cdiFileDigest& digest,
                                 std::string& error) const
{
    // The single-echo read is echo 0 of the contrast counter.
    return ReadEcho(vars, dataset, plan, 0, volumes, stop, digest, error);
}

long long cdiIsmrmrdSource::ReadEcho(const cdiVariables&, const cdiDataset& dataset,
                                     const cdiRunPlan& plan, int echo, cdiKSpaceVolumes volumes,
                                     const std::function<bool()>&, cdiFileDigest&,
                                     std::string& error) const
{
    const std::string what = Describe(dataset);
    cdiIsmrmrdFile file;
    cdiCoilKSpace kspace;
    cdiIsmrmrdSurvey read;
    // The file is read again in full at run time with the plan's cycle counter, taking only the
    // given echo's lines.
    if (!file.Read(plan.In(dataset.rawFile), dataset.ismrmrdGroup, plan.ismrmrdCycles, kspace, read,
                   echo)) {
        error = what + ": " + file.LastError() + ".";
        return -1;
    }
    // The plan checked the sizes; the file may have been replaced since.
    if (read.nx != plan.nx || read.ny != plan.ny || read.nz != plan.nz) {
        error = what + " changed after the run began: it now holds " + std::to_string(read.nx) +
                " x " + std::to_string(read.ny) + " x " + std::to_string(read.nz) + ", not " +
                plan.Sizes() + ".";
        return -1;
    }
    // One coil: a flat run of SliceSize() x nz samples from the cycle's first slice goes straight
    // into the volumes, cycle 1 into real1 and imag1 and cycle 2 into real2 and imag2.
    if (kspace.coils == 1) {
        // One coil: its k-space as it is, as the raw files of one coil have always given.
        cdiScalarDataset* reals[2] = {&volumes.real1, &volumes.real2};
        cdiScalarDataset* imags[2] = {&volumes.imag1, &volumes.imag2};
        for (int cycle = 0; cycle < 2; ++cycle) {
            const std::complex<float>* samples = kspace.Slice(cycle, 0, 0);
            double* re = reals[cycle]->Data();
            double* im = imags[cycle]->Data();
            for (std::size_t i = 0; i < kspace.SliceSize() * static_cast<std::size_t>(plan.nz);
                 ++i) {
                re[i] = samples[i].real();
                im[i] = samples[i].imag();
            }
        }
    } else {
        cdiCoilCombine combine;
        // SetNoise runs first and Combine only when it succeeded; either failure's message is
        // taken from the combiner.
        if (!combine.SetNoise(kspace) ||
            !combine.Combine(kspace, volumes.real1, volumes.imag1, volumes.real2, volumes.imag2)) {
            error = what + ": " + combine.LastError() + ".";
            return -1;
        }
    }
    // The count of values written, four volumes of nx x ny x nz each, e.g. 4 x 128 x 128 x 32 =
    // 2097152; the 4LL makes the product long long so large matrices do not overflow int.
    return 4LL * plan.nx * plan.ny * plan.nz;
}

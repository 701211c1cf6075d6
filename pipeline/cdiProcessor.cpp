// A run of the CDI pipeline: the banner, the parameters, the plan, the three stages
// and the final line.
#include "cdiProcessor.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cdiAtomicFile.h"
#include "cdiFolderLock.h"
#include "cdiLog.h"
#include "cdiMemory.h"
#include "cdiRunControl.h"
#include "cdiRunPlan.h"
#include "cdiStages.h"
#include "cdiVariables.h"
#include "cdiVersion.h"

namespace {

bool StopRun(cdiLog& log)
{
    log.Always("Process stopped.");
    log.EndAlways();
    return false;
}

// Takes the lock of the working folder for the whole run; false, with the ERROR
// line, when the run must stop instead.
bool LockFolder(cdiFolderLock& lock, const std::string& folder, bool wait, cdiLog& log,
                cdiRunControl* control)
{
    cdiFolderLock::Result result = cdiFolderLock::Result::Busy;
    if (wait) {
        result = lock.Lock(
            folder,
            [&] {
                log.Always("Waiting for the other run in this folder to finish...");
                log.EndAlways();
            },
            [&] { return control && control->StopRequested(); });
        if (result == cdiFolderLock::Result::Busy) {
            log.Error("Stopped by the user.");
            return false;
        }
    } else {
        result = lock.TryLock(folder);
        if (result == cdiFolderLock::Result::Busy) {
            log.Error("Another run is using this folder; this one stops without waiting.");
            return false;
        }
    }
    if (result == cdiFolderLock::Result::Failed) {
        log.Error("Cannot lock the working folder: " + lock.Error() + ".");
        return false;
    }
    return true;
}

// Runs one stage and adds its wall-clock seconds to seconds.
template <typename Stage> bool Timed(double& seconds, Stage stage)
{
    const auto start = std::chrono::steady_clock::now();
    const bool done = stage();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return done;
}

} // namespace

cdiProcessor::cdiProcessor() : noiseReport(&std::cerr) {}

bool cdiProcessor::Run(char const* path)
{
    return Run(path, std::cout);
}

bool cdiProcessor::Run(char const* path, std::ostream& out, cdiRunControl* control)
{
    noise = cdiNoiseSummary();
    digests.clear();
    written.clear();
    gotFolder = false;
    openedParameters = false;
    const bool completed = RunLogged(path, out, control);
    // Beside the log, never in it: its text stays as it has always been.
    if (noiseReport && !noise.images.empty()) {
        for (const std::string& line : cdiNoiseLines(noise))
            *noiseReport << "noise: " << line << '\n';
        noiseReport->flush();
    }
    return completed;
}

bool cdiProcessor::RunLogged(char const* path, std::ostream& out, cdiRunControl* control)
{
    times = StageTimes();
    cdiLog log(out);
    const cdiLogScope coreLines(log);
    log.Always(std::string("CDI Processor Version ") + cdiVersion::Short);
    log.EndAlways();
    log.EndAlways();
    log.Always("Running CDI Process...");
    log.EndAlways();
    // The run writes files and reads them back later: no other run may use the
    // folder meanwhile. Files that runs killed earlier left half-written go.
    std::error_code noFolder;
    std::string folder = std::filesystem::current_path(noFolder).string();
    if (noFolder)
        folder.clear();
    cdiFolderLock folderLock;
    if (!LockFolder(folderLock, folder.empty() ? "." : folder, waitForFolder, log, control))
        return StopRun(log);
    gotFolder = true;
    cdiAtomicFile::RemoveStale(folder.empty() ? "." : folder);
    const std::string name = path ? path : "";
    log.Always("Reading System Variables from " + name + "...");

    cdiVariables vars;
    const bool read = vars.Read(name.c_str());
    openedParameters = read || !vars.readError.empty();
    if (!read) {
        if (vars.readError.empty()) {
            log.LineEnded();
            log.Error("Cannot open the parameter file '" + name + "'.");
        } else {
            log.Error("Cannot read the parameter file '" + name + "': " + vars.readError + ".");
        }
        return StopRun(log);
    }
    log.SetLevel(vars.message_level);
    log.Progress("Done.");
    log.EndProgress();
    log.EndProgress();
    log.Detail(vars.cdi_description);
    log.EndDetail();
    log.EndDetail();

    // What the plan finds is logged in its order; a problem stops the run before any
    // volume is taken or file written.
    const cdiRunPlan plan = cdiRunPlan::Make(vars, noiseMaps, nifti.on, folder);
    bool stops = false;
    for (const cdiFinding& finding : plan.findings) {
        if (finding.kind == cdiFinding::Kind::Problem) {
            log.Error(finding.text);
            stops = true;
        } else if (finding.kind == cdiFinding::Kind::Note) {
            continue;
        } else if (!finding.logLines.empty()) {
            for (const std::string& line : finding.logLines) {
                log.Always(line);
                log.EndAlways();
            }
        } else {
            log.Warning(finding.text);
        }
    }
    // An output that is a named pipe or a device would hold the run in its open()
    // or fail it half-way: refused before anything is read or written, as is a run
    // the memory cannot hold. Every reason to stop is logged before the run stops.
    std::vector<std::string> outputs =
        cdiRunPlan::OutputNames(vars, noiseMaps, nifti.on, nifti.compressed);
    if (!callerRecordFile.empty())
        outputs.push_back(callerRecordFile);
    for (const std::string& problem : plan.OutputProblems(outputs)) {
        log.Error(problem);
        stops = true;
    }
    const std::string memoryProblem = cdiMemory::LimitProblem();
    std::string why;
    if (!memoryProblem.empty()) {
        log.Error(memoryProblem);
        stops = true;
    } else if (plan.sizesUsable && !cdiMemory::Fits(plan.peakBytes, why)) {
        log.Error("Not enough memory for the volumes of " + plan.Sizes() + " voxels: " + why + ".");
        stops = true;
    }
    if (stops)
        return StopRun(log);
    // The memory estimate above can miss what other programs take in the meantime; a
    // failed allocation then still stops the run instead of ending the program.
    try {
        cdiStages stages(vars, plan, log, control, noise, nifti, digests, written);
        stages.SetConductivitySummary(&conductivity);
        if (!stages.SetUp())
            return StopRun(log);
        if (plan.acquires && !Timed(times.acquisition, [&] { return stages.Acquire(); }))
            return StopRun(log);
        if (!Timed(times.reconstruction, [&] { return stages.Reconstruct(); }))
            return StopRun(log);
        if (!Timed(times.currentDensity, [&] {
                if (plan.bzOnly)
                    return stages.BzCurrent() &&
                           (!plan.conductivity.given || stages.Conductivity());
                return stages.CurrentDensity() &&
                       (plan.datasets.size() < 3 || stages.VectorCurrent()) &&
                       (!plan.noiseMaps || stages.JzNoise());
            }))
            return StopRun(log);
        // The files still on their way to the disk (NIfTI copies, syncs) belong to
        // the run: it completes only with every one of them in place.
        if (!stages.Finish())
            return StopRun(log);
    } catch (const std::bad_alloc&) {
        log.Error("Not enough memory for the volumes of " + plan.Sizes() + " voxels.");
        return StopRun(log);
    }

    // A stop request that came as the last files went in place still stops the run.
    if (control && control->StopRequested()) {
        log.Error("Stopped by the user.");
        return StopRun(log);
    }
    if (control && control->beforeCompletion && !control->beforeCompletion())
        return StopRun(log);
    if (control && control->onProgress) {
        cdiRunProgress finished;
        finished.step = "completed";
        finished.done = finished.total = plan.Steps();
        control->onProgress(finished);
    }
    log.Always("Process completed.");
    log.EndAlways();
    return true;
}

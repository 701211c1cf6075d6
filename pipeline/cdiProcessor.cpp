// A run of the CDI pipeline: the banner, the parameters, the plan, the three stages
// and the final line.
#include "cdiProcessor.h"

#include <chrono>
#include <iostream>
#include <new>
#include <string>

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

// Runs one stage and adds its wall-clock seconds to seconds.
template <typename Stage> bool Timed(double& seconds, Stage stage)
{
    const auto start = std::chrono::steady_clock::now();
    const bool done = stage();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return done;
}

} // namespace

bool cdiProcessor::Run(char const* path)
{
    return Run(path, std::cout);
}

bool cdiProcessor::Run(char const* path, std::ostream& out, cdiRunControl* control)
{
    times = StageTimes();
    cdiLog log(out);
    const cdiLogScope coreLines(log);
    log.Always(std::string("CDI Processor Version ") + cdiVersion::Short);
    log.EndAlways();
    log.EndAlways();
    log.Always("Running CDI Process...");
    log.EndAlways();
    const std::string name = path ? path : "";
    log.Always("Reading System Variables from " + name + "...");

    cdiVariables vars;
    if (!vars.Read(name.c_str())) {
        log.LineEnded();
        log.Error("Cannot open the parameter file '" + name + "'.");
        return StopRun(log);
    }
    log.SetLevel(vars.message_level);
    log.Progress("Done.");
    log.EndProgress();
    log.EndProgress();
    log.Detail(vars.cdi_description);
    log.EndDetail();
    log.EndDetail();

    const cdiRunPlan plan = cdiRunPlan::Make(vars);
    if (plan.headerSizeUnknown) {
        log.Always("ERROR: Header size is unknown.");
        log.EndAlways();
    }
    if (!plan.problems.empty()) {
        for (const std::string& problem : plan.problems)
            log.Error(problem);
        return StopRun(log);
    }
    std::string why;
    if (!cdiMemory::Fits(plan.peakBytes, why)) {
        log.Error("Not enough memory for the volumes of " + plan.Sizes() + " voxels: " + why + ".");
        return StopRun(log);
    }

    // The estimate above can miss what other programs take in the meantime; a
    // failed allocation then still stops the run instead of ending the program.
    try {
        cdiStages stages(vars, plan, log, control);
        if (!stages.SetUp())
            return StopRun(log);
        if (plan.acquires && !Timed(times.acquisition, [&] { return stages.Acquire(); }))
            return StopRun(log);
        if (!Timed(times.reconstruction, [&] { return stages.Reconstruct(); }))
            return StopRun(log);
        if (!Timed(times.currentDensity, [&] { return stages.CurrentDensity(); }))
            return StopRun(log);
    } catch (const std::bad_alloc&) {
        log.Error("Not enough memory for the volumes of " + plan.Sizes() + " voxels.");
        return StopRun(log);
    }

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

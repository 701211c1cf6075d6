// What the stages of a run share: set-up, steps, volumes and file transfers.
#include "cdiStages.h"

#include "cdiLog.h"
#include "cdiRunControl.h"
#include "cdiVariables.h"

cdiStages::cdiStages(const cdiVariables& variables, const cdiRunPlan& runPlan, cdiLog& runLog,
                     cdiRunControl* runControl, cdiNoiseSummary& noiseSummary)
    : vars(variables), plan(runPlan), log(runLog), control(runControl), noise(noiseSummary),
      voxels(static_cast<long long>(runPlan.nx) * runPlan.ny * runPlan.nz)
{
}

bool cdiStages::SetUp()
{
    rawReady = raw.SetSize(plan.nx, plan.ny, plan.nz);
    raw.SetCDIType(vars.cdi_type);
    raw.SetByteSwap(vars.byte_swap);
    if (plan.headerSize >= 0)
        raw.SetHeaderSize(plan.headerSize);
    if (!writer.SetSize(plan.nx, plan.ny, plan.nz) || !reader.SetSize(plan.nx, plan.ny, plan.nz))
        return Stop("The volume files cannot have the sizes " + plan.Sizes() + ".");
    fft.SetSize(plan.nx, plan.ny, plan.nz);
    return true;
}

bool cdiStages::Step(const char* stage, const std::string& what)
{
    if (control && control->StopRequested())
        return Stop("Stopped by the user.");
    if (control && control->onProgress) {
        cdiRunProgress progress;
        progress.stage = stage;
        progress.step = what;
        progress.done = stepsDone;
        progress.total = plan.Steps();
        control->onProgress(progress);
    }
    ++stepsDone;
    return true;
}

bool cdiStages::Stop(const std::string& problem)
{
    log.Error(problem);
    return false;
}

void cdiStages::NewVolume(cdiScalarDataset& volume) const
{
    volume.SetSize(plan.nx, plan.ny, plan.nz, plan.dx, plan.dy, plan.dz);
}

void cdiStages::NewUnsetVolume(cdiScalarDataset& volume) const
{
    cdiScalarDataset unset(plan.nx, plan.ny, plan.nz, plan.dx, plan.dy, plan.dz,
                           cdiScalarDataset::Uninitialised{});
    volume.Swap(unset);
}

// "Cannot write the file NAME: REASON." with the system's reason when there is one.
static std::string CannotWrite(const std::string& name, const std::string& reason)
{
    return "Cannot write the file " + name + (reason.empty() ? "" : ": " + reason) + ".";
}

bool cdiStages::Write(const cdiScalarDataset& volume, const std::string& name)
{
    writer.SetFilename(plan.In(name).c_str());
    if (writer.WriteRawBinary(volume) < voxels)
        return Stop(CannotWrite(name, writer.LastError()));
    return true;
}

bool cdiStages::WriteVTK(const cdiScalarDataset& volume, const std::string& name)
{
    writer.SetFilename(plan.In(name).c_str());
    if (writer.WriteFile(volume) < voxels)
        return Stop(CannotWrite(name, writer.LastError()));
    return true;
}

bool cdiStages::ReadKSpace(cdiScalarDataset& volume, const std::string& name)
{
    reader.SetFilename(plan.In(name).c_str());
    const long long n = reader.ReadRawBinary(volume);
    if (n < voxels)
        return Stop("The k-space file " + name + " is missing or short: " + std::to_string(n) +
                    " of " + std::to_string(voxels) + " values read.");
    return true;
}

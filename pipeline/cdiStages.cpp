// What the stages of a run share: set-up, steps, volumes and file transfers.
#include "cdiStages.h"

#include <cerrno>
#include <cstring>

#include "cdiAtomicFile.h"
#include "cdiLog.h"
#include "cdiRunControl.h"
#include "cdiVariables.h"

// Keeps references to objects the caller owns. The cast makes the voxel count multiply in long
// long, so 1024 × 1024 × 2048 = 2147483648 does not overflow int.
cdiStages::cdiStages(const cdiVariables& variables, const cdiRunPlan& runPlan, cdiLog& runLog,
                     cdiRunControl* runControl, cdiNoiseSummary& noiseSummary,
                     const cdiNiftiCopies& niftiCopies,
                     std::map<std::string, cdiFileDigest>& inputDigests,
                     std::vector<std::string>& writtenFiles)
    : vars(variables), plan(runPlan), log(runLog), control(runControl), noise(noiseSummary),
      nifti(niftiCopies), digests(inputDigests), placedFiles(writtenFiles),
      voxels(static_cast<long long>(runPlan.nx) * runPlan.ny * runPlan.nz)
{
}

bool cdiStages::StopRequested() const
{
    // With no run control nothing can ask the run to stop, so this is false.
    return control && control->StopRequested();
}

bool cdiStages::SetUp()
{
    // Both file objects must accept the sizes before anything else is set up.
    if (!writer.SetSize(plan.nx, plan.ny, plan.nz) || !reader.SetSize(plan.nx, plan.ny, plan.nz))
        return Stop("The volume files cannot have the sizes " + plan.Sizes() + ".");
    fft.SetSize(plan.nx, plan.ny, plan.nz);
    // The writer and the output queue share this check, so a long write or a wait on the queue
    // ends when the run is asked to stop.
    const auto stop = [this] { return StopRequested(); };
    writer.SetStopCheck(stop);
    // Only outputs that have a NIfTI name are kept. QueueNifti looks names up here and does
    // nothing for the rest.
    if (nifti.on)
        for (const cdiOutputFile& file : cdiRunFiles::Outputs(vars, nifti.unit, plan.noiseMaps))
            if (!cdiRunFiles::NiftiName(file.name).empty())
                niftiOutputs[file.name] = file;
    // With NIfTI copies off, the queue gets no NIfTI workers.
    output = std::make_unique<cdiOutputQueue>(nifti.on ? cdiRunPlan::NiftiWorkers() : 0,
                                              cdiRunPlan::QueueHeldVolumes,
                                              cdiNiftiWriteOptions::DefaultLevel, stop);
    // The queue records the names of the files it places in the caller's vector, in the order they
    // are placed.
    output->LeavePlacedIn(&placedFiles);
    return true;
}

bool cdiStages::Finish()
{
    if (output->Finish())
        return true;
    return Stop(output->Failed() ? output->Error() : "Stopped by the user.");
}

bool cdiStages::Step(const char* stage, const std::string& what)
{
    // A file that could not be written on the queue stops the run at its next step.
    if (output && output->Failed())
        return Stop(output->Error());
    // The checks run in a fixed order: a failed queue, then a stop request, then progress. done
    // counts the steps before this one, so the first step reports 0 of plan.Steps() and stepsDone
    // then becomes 1.
    if (StopRequested())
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
    // Logs the problem and returns false, so a failure path can end with return Stop(...).
    log.Error(problem);
    return false;
}

void cdiStages::NewVolume(cdiScalarDataset& volume) const
{
    volume.SetSize(plan.nx, plan.ny, plan.nz, plan.dx, plan.dy, plan.dz);
}

void cdiStages::NewUnsetVolume(cdiScalarDataset& volume) const
{
    // The unset volume is swapped in, and the old contents go when unset is destroyed.
    cdiScalarDataset unset(plan.nx, plan.ny, plan.nz, plan.dx, plan.dy, plan.dz,
                           cdiScalarDataset::Uninitialised{});
    volume.Swap(unset);
}

// "Cannot write the file NAME: REASON." with the system's reason when there is one.
static std::string CannotWrite(const std::string& name, const std::string& reason)
{
    return "Cannot write the file " + name + (reason.empty() ? "" : ": " + reason) + ".";
}

bool cdiStages::WriteFile(const cdiScalarDataset& volume, const std::string& name, bool vtk)
{
    if (output->Failed())
        return Stop(output->Error());
    // Written here, synced and renamed on the queue's writer while the run goes on.
    auto file = std::make_unique<cdiAtomicFile>(plan.In(name));
    if (!file->IsOpen())
        return Stop(CannotWrite(name, file->Error()));
    // Clearing errno means a short write with no system error gets no stale reason in its message.
    errno = 0;
    const int written = vtk ? writer.WriteFile(file->Stream(), volume)
                            : writer.WriteRawBinary(file->Stream(), volume);
    // Fewer values than voxels means the file is incomplete. When the run was asked to stop
    // meanwhile, that is reported instead of a write error.
    if (written < voxels) {
        if (StopRequested())
            return Stop("Stopped by the user.");
        return Stop(CannotWrite(name, errno != 0 ? std::strerror(errno) : std::string()));
    }
    // The file is closed here before the queue takes it over.
    if (!file->Close())
        return Stop(CannotWrite(name, file->Error()));
    output->Place(std::move(file), name);
    return true;
}

bool cdiStages::QueueNifti(const cdiScalarDataset* copied, cdiScalarDataset* taken,
                           const std::string& name)
{
    const auto found = niftiOutputs.find(name);
    if (found == niftiOutputs.end())
        return true;
    cdiOutputQueue::NiftiJob job;
    job.name = cdiRunFiles::NiftiName(name, nifti.compressed);
    job.path = plan.In(job.name);
    // A taken volume is swapped into the job, leaving the caller an empty dataset. Otherwise the
    // job gets its own copy and the caller keeps the volume.
    if (taken) {
        job.volume = std::make_unique<cdiScalarDataset>();
        job.volume->Swap(*taken);
    } else {
        job.volume = std::make_unique<cdiScalarDataset>(*copied);
    }
    job.geometry = cdiRunFiles::NiftiGeometry(vars, nifti.unit, found->second);
    job.sidecarName = cdiRunFiles::SidecarName(name);
    job.sidecarPath = plan.In(job.sidecarName);
    job.sidecarText = cdiRunFiles::SidecarText(vars, nifti.unit, found->second);
    if (output->AddNifti(std::move(job)))
        return true;
    return Stop(output->Failed() ? output->Error() : "Stopped by the user.");
}

bool cdiStages::Write(const cdiScalarDataset& volume, const std::string& name)
{
    // The NIfTI copy is queued only after the .dat file was written.
    return WriteFile(volume, name, false) && QueueNifti(&volume, nullptr, name);
}

bool cdiStages::WriteLast(cdiScalarDataset& volume, const std::string& name)
{
    // Afterwards the caller's volume no longer holds its data.
    return WriteFile(volume, name, false) && QueueNifti(nullptr, &volume, name);
}

bool cdiStages::WriteVTK(const cdiScalarDataset& volume, const std::string& name)
{
    // A VTK file gets no NIfTI copy.
    return WriteFile(volume, name, true);
}

bool cdiStages::ReadKSpace(cdiScalarDataset& volume, const std::string& name)
{
    // A k-space file this run wrote is read once it is in place.
    if (!output->WaitPlaced(name))
        return Stop(output->Failed() ? output->Error() : "Stopped by the user.");
    reader.SetFilename(plan.In(name).c_str());
    // A missing or short file stops the run, with a message such as "40000 of 65536 values read".
    const long long n = reader.ReadRawBinary(volume);
    if (n < voxels)
        return Stop("The k-space file " + name + " is missing or short: " + std::to_string(n) +
                    " of " + std::to_string(voxels) + " values read.");
    return true;
}

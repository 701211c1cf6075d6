// Current density: the phases are masked and unwrapped, their difference becomes the
// field (written as fieldBx.dat, fieldBy.dat), its in-plane derivatives give Jz inside
// both eroded masks, written as Jz.dat.
#include "cdiConstants.h"
#include "cdiFieldMap.h"
#include "cdiLog.h"
#include "cdiStages.h"
#include "cdiVariables.h"

bool cdiStages::FieldFromPhases(const cdiDataset& dataset, cdiScalarDataset& field)
{
    const char* const stage = "Current density";
    cdiDatasetImages& own = Images(dataset);
    for (int cycle = 1; cycle <= 2; ++cycle) {
        if (!Step(stage, "unwrapping " + dataset.name + ", phase cycle " + std::to_string(cycle)))
            return false;
        log.Progress("Unwrapping phase for " + dataset.name + " dataset (phase cycle " +
                     std::to_string(cycle) + ")...");
        cdiFieldMap::UnwrapPhase(vars, dataset, unwrapper, own.phase[cycle - 1], own.mask[0]);
        log.Progress("Done.");
        log.EndProgress();
    }

    if (!Step(stage, "phase difference of " + dataset.name))
        return false;
    log.Progress("Computing phase difference for " + dataset.name + "...");
    cdiFieldMap::FromPhases(dataset, own.phase[0], own.phase[1], field);
    log.Progress("Done.");
    log.EndProgress();
    return true;
}

bool cdiStages::FieldDerivative(const cdiDataset& dataset, cdiScalarDataset& field)
{
    const char* const stage = "Current density";
    cdiDatasetImages& own = Images(dataset);

    log.EndProgress();
    if (own.echoesCombined) {
        // Many echoes: their combination is the field map.
        if (!Step(stage, "combined echoes of " + dataset.name))
            return false;
        field.Swap(own.echoField);
        own.echoField.deleteScalarDataset();
        own.phase[0].deleteScalarDataset();
        own.phase[1].deleteScalarDataset();
    } else if (!FieldFromPhases(dataset, field)) {
        return false;
    }
    // The field map as formed, before its derivative; three datasets write theirs once
    // matched across slices, with the whole current.
    if (plan.datasets.size() < 3 && !Write(field, dataset.FieldMapFile()))
        return false;

    if (!Step(stage, "derivative of " + dataset.name))
        return false;
    const char axis = dataset.derivativeAxis;
    log.Progress("Computing d" + dataset.name + "/d" + std::string(1, axis) + " derivative...");
    KeepFieldMap(dataset, field);
    derivatives.derivative(field, axis, 2, false);
    field *= dataset.derivativeSign;
    log.Progress("Done.");
    log.EndProgress();
    return true;
}

bool cdiStages::CurrentDensity()
{
    unwrapper.SetSize(plan.nx, plan.ny, plan.nz);
    derivatives.SetSize(plan.nx, plan.ny, plan.nz);
    const cdiDataset& datasetBx = plan.datasets[0];
    const cdiDataset& datasetBy = plan.datasets[1];
    cdiScalarDataset fieldBx, fieldBy;
    if (!FieldDerivative(datasetBx, fieldBx) || !FieldDerivative(datasetBy, fieldBy))
        return false;

    if (!Step("Current density", "Jz"))
        return false;
    log.EndProgress();
    log.Progress("Computing Jz...");
    cdiScalarDataset& maskBx = Images(datasetBx).mask[0];
    cdiScalarDataset& maskBy = Images(datasetBy).mask[0];
    fft.erode2d8(maskBx);
    fft.erode2d8(maskBy);
    // Jz = ((dBx/dy - dBy/dx) / mu0) inside both eroded masks, formed in this order.
    cdiScalarDataset jz;
    jz.Swap(fieldBx);
    jz -= fieldBy;
    jz /= cdiConstants::Mu0;
    jz *= maskBx;
    jz *= maskBy;
    fieldBy.deleteScalarDataset();
    log.Progress("Done.");
    log.EndProgress();

    if (!Step("Current density", "writing Jz.dat"))
        return false;
    log.EndDetail();
    log.Detail("Writing current density output files...");
    KeepJz(jz);
    if (!WriteLast(jz, "Jz.dat"))
        return false;
    log.Detail("Jz.dat file written.");
    log.EndDetail();
    log.EndDetail();
    return true;
}

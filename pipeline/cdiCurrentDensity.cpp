// Current density: the phases are masked and unwrapped, their difference becomes the
// field, its in-plane derivatives give Jz inside both eroded masks, written as Jz.dat.
#include "cdiConstants.h"
#include "cdiLog.h"
#include "cdiStages.h"
#include "cdiVariables.h"

bool cdiStages::FieldDerivative(const cdiDataset& dataset, cdiDatasetImages& images, char axis,
                                bool secondMinusFirst, int sign, cdiScalarDataset& field)
{
    const char* const stage = "Current density";
    // Phase difference to field: the product formed in this order.
    const double k = vars.gamma * cdiConstants::TwoPi * vars.Tc;

    log.EndProgress();
    for (int cycle = 1; cycle <= 2; ++cycle) {
        if (!Step(stage, "unwrapping " + dataset.name + ", phase cycle " + std::to_string(cycle)))
            return false;
        log.Progress("Unwrapping phase for " + dataset.name + " dataset (phase cycle " +
                     std::to_string(cycle) + ")...");
        cdiScalarDataset& phase = images.phase[cycle - 1];
        phase *= images.mask[0];
        if (vars.unwrap_dimension == 1)
            unwrapper.unwrap1d(phase, axis);
        else if (vars.unwrap_dimension == 2)
            unwrapper.unwrap2d(phase, images.mask[0]);
        log.Progress("Done.");
        log.EndProgress();
    }

    if (!Step(stage, "phase difference of " + dataset.name))
        return false;
    log.Progress("Computing phase difference for " + dataset.name + "...");
    // The field takes over the minuend's values: (minuend - subtrahend) / k.
    field.Swap(images.phase[secondMinusFirst ? 1 : 0]);
    field -= images.phase[secondMinusFirst ? 0 : 1];
    field /= k;
    images.phase[0].deleteScalarDataset();
    images.phase[1].deleteScalarDataset();
    log.Progress("Done.");
    log.EndProgress();

    if (!Step(stage, "derivative of " + dataset.name))
        return false;
    log.Progress("Computing d" + dataset.name + "/d" + std::string(1, axis) + " derivative...");
    KeepFieldMap(dataset, field);
    derivatives.derivative(field, axis, 2, false);
    field *= sign;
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
    // Bx: cycle 2 minus cycle 1, along y; By the other way round, along x.
    cdiScalarDataset fieldBx, fieldBy;
    if (!FieldDerivative(datasetBx, bx, 'y', true, vars.dHx1dy_sign, fieldBx) ||
        !FieldDerivative(datasetBy, by, 'x', false, vars.dHy1dx_sign, fieldBy))
        return false;

    if (!Step("Current density", "Jz"))
        return false;
    log.EndProgress();
    log.Progress("Computing Jz...");
    fft.erode2d8(bx.mask[0]);
    fft.erode2d8(by.mask[0]);
    // Jz = ((dBx/dy - dBy/dx) / mu0) inside both eroded masks, formed in this order.
    cdiScalarDataset jz;
    jz.Swap(fieldBx);
    jz -= fieldBy;
    jz /= cdiConstants::Mu0;
    jz *= bx.mask[0];
    jz *= by.mask[0];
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

// The whole current, with three datasets: the Bz field map, the field maps matched across
// slices, Jx, Jy, |J| and the divergence inside all three masks, and their noise maps.
#include <cmath>

#include "cdiConstants.h"
#include "cdiFieldMap.h"
#include "cdiLog.h"
#include "cdiStages.h"
#include "cdiVariables.h"
#include "cdiVectorCurrent.h"

namespace {

const char* const Stage = "Current density";

// sigma^2 of a map of standard deviations, a new volume.
cdiScalarDataset Squared(const cdiScalarDataset& sigma)
{
    cdiScalarDataset variance(sigma);
    double* v = variance.Data();
    for (std::size_t i = 0; i < variance.Size(); ++i)
        v[i] *= v[i];
    return variance;
}

// The square root of variances inside region (1), 0 outside, in place.
void SigmaInside(cdiScalarDataset& variances, const cdiScalarDataset& region)
{
    double* v = variances.Data();
    for (std::size_t i = 0; i < variances.Size(); ++i)
        v[i] = region.Data()[i] == 1.0 ? std::sqrt(v[i]) : 0.0;
}

} // namespace

void cdiStages::KeepFieldMap(const cdiDataset& dataset, const cdiScalarDataset& field)
{
    if (plan.datasets.size() < 3)
        return;
    cdiScalarDataset copy(field);
    fieldMaps[dataset.component].Swap(copy);
}

void cdiStages::KeepJz(const cdiScalarDataset& jz)
{
    if (plan.datasets.size() < 3)
        return;
    cdiScalarDataset copy(jz);
    keptJz.Swap(copy);
}

bool cdiStages::KeepBz(const cdiDataset& dataset, cdiDatasetImages& images)
{
    // Both cycles' masks, as Bx and By combine them; the mask and, with the noise maps,
    // the field's standard deviation are written as theirs are.
    images.mask[0] *= images.mask[1];
    images.mask[1].deleteScalarDataset();
    if (!Step("Reconstruction", "writing the " + dataset.name + " mask"))
        return false;
    if (!Write(images.mask[0], dataset.MaskFile()))
        return false;
    return !plan.noiseMaps || FieldNoise(dataset, images);
}

bool cdiStages::BzFieldFromPhases()
{
    const cdiDataset& datasetBz = plan.datasets[2];
    cdiDatasetImages& bz = Images(datasetBz);
    // Bz's field map as the others are formed: unwrapped, in its cycle order, scaled.
    log.EndProgress();
    for (int cycle = 1; cycle <= 2; ++cycle) {
        if (!Step(Stage, "unwrapping Bz, phase cycle " + std::to_string(cycle)))
            return false;
        log.Progress("Unwrapping phase for Bz dataset (phase cycle " + std::to_string(cycle) +
                     ")...");
        cdiFieldMap::UnwrapPhase(vars, datasetBz, unwrapper, bz.phase[cycle - 1], bz.mask[0]);
        log.Progress("Done.");
        log.EndProgress();
    }
    if (!Step(Stage, "phase difference of Bz"))
        return false;
    log.Progress("Computing phase difference for Bz...");
    cdiFieldMap::FromPhases(datasetBz, bz.phase[0], bz.phase[1], fieldMaps[2]);
    log.Progress("Done.");
    log.EndProgress();
    return true;
}

bool cdiStages::VectorCurrent()
{
    const cdiDataset& datasetBz = plan.datasets[2];
    cdiDatasetImages& bx = Images(plan.datasets[0]);
    cdiDatasetImages& by = Images(plan.datasets[1]);
    cdiDatasetImages& bz = Images(datasetBz);

    // Bz's field map as the others are formed: unwrapped, in its cycle order, scaled; or,
    // of many echoes, their combination.
    if (bz.echoesCombined) {
        fieldMaps[2].Swap(bz.echoField);
        bz.echoField.deleteScalarDataset();
        bz.phase[0].deleteScalarDataset();
        bz.phase[1].deleteScalarDataset();
    } else if (!BzFieldFromPhases()) {
        return false;
    }

    // Each slice's field to the period of the slice below, so that the derivatives
    // across slices see no jumps of whole periods; then the field maps are written.
    if (!Step(Stage, "field maps"))
        return false;
    log.Progress("Matching the field maps across slices...");
    const double period = cdiConstants::TwoPi / datasetBz.fieldFactor;
    const cdiScalarDataset* masks[3] = {&bx.mask[0], &by.mask[0], &bz.mask[0]};
    for (int d = 0; d < 3; ++d)
        cdiVectorCurrent::MatchSlicePeriods(fieldMaps[d], *masks[d], period);
    log.Progress("Done.");
    log.EndProgress();
    for (int d = 0; d < 3; ++d)
        if (!Write(fieldMaps[d], plan.datasets[d].FieldMapFile()))
            return false;

    if (!Step(Stage, "Jx, Jy, |J| and divergence"))
        return false;
    log.Progress("Computing Jx, Jy, |J| and div J...");
    // Inside all three masks, eroded in each slice (Bx and By already are) and across
    // slices, where the derivatives across slices reach.
    fft.erode2d8(bz.mask[0]);
    cdiScalarDataset region(bz.mask[0]);
    region *= bx.mask[0];
    region *= by.mask[0];
    cdiVectorCurrent::ErodeAcrossSlices(region);
    cdiScalarDataset jx, jy, magnitude, divergence;
    cdiVectorCurrent::Components(fieldMaps[0], fieldMaps[1], fieldMaps[2], jx, jy);
    jx *= region;
    jy *= region;
    cdiVectorCurrent::Magnitude(jx, jy, keptJz, magnitude);
    magnitude *= region;
    // The divergence takes J's neighbours: one voxel further inside again.
    cdiScalarDataset divergenceRegion(region);
    fft.erode2d8(divergenceRegion);
    cdiVectorCurrent::ErodeAcrossSlices(divergenceRegion);
    cdiVectorCurrent::Divergence(jx, jy, keptJz, divergence);
    divergence *= divergenceRegion;
    log.Progress("Done.");
    log.EndProgress();
    if (!Step(Stage, "writing Jx, Jy, |J| and div J"))
        return false;
    log.Detail("Writing whole current output files...");
    if (!Write(jx, "Jx.dat") || !Write(jy, "Jy.dat") || !Write(magnitude, "Jmag.dat") ||
        !Write(divergence, "divJ.dat"))
        return false;
    log.Detail("Jx.dat Jy.dat Jmag.dat divJ.dat");
    log.EndDetail();
    if (!plan.noiseMaps)
        return true;

    if (!Step("Noise maps", "Jx, Jy, |J| and div J noise"))
        return false;
    const cdiScalarDataset varBx = Squared(bx.fieldSigma), varBy = Squared(by.fieldSigma),
                           varBz = Squared(bz.fieldSigma);
    cdiScalarDataset varJx, varJy, varDivergence;
    cdiVectorCurrent::ComponentVariances(varBx, varBy, varBz, varJx, varJy);
    cdiVectorCurrent::DivergenceVariance(varBx, varBy, varBz, varDivergence);
    // Jz's as the run's noise maps form it, with the in-plane templates.
    cdiScalarDataset varJz(varBx), varJzBy(varBy);
    derivatives.variance(varJz, plan.datasets[0].derivativeAxis, 2, false);
    derivatives.variance(varJzBy, plan.datasets[1].derivativeAxis, 2, false);
    // |J| to first order, its components taken as independent:
    // var |J| = sum (J_i / |J|)^2 var J_i.
    cdiScalarDataset varMagnitude(varJx);
    for (std::size_t i = 0; i < varMagnitude.Size(); ++i) {
        const double m = magnitude.Data()[i];
        const double vz =
            (varJz.Data()[i] + varJzBy.Data()[i]) / (cdiConstants::Mu0 * cdiConstants::Mu0);
        const double ux = m > 0.0 ? jx.Data()[i] / m : 0.0;
        const double uy = m > 0.0 ? jy.Data()[i] / m : 0.0;
        const double uz = m > 0.0 ? keptJz.Data()[i] / m : 0.0;
        varMagnitude.Data()[i] =
            ux * ux * varJx.Data()[i] + uy * uy * varJy.Data()[i] + uz * uz * vz;
    }
    SigmaInside(varJx, region);
    SigmaInside(varJy, region);
    SigmaInside(varMagnitude, region);
    SigmaInside(varDivergence, divergenceRegion);
    return Write(varJx, "sigmaJx.dat") && Write(varJy, "sigmaJy.dat") &&
           Write(varMagnitude, "sigmaJmag.dat") && Write(varDivergence, "sigmadivJ.dat");
}

// The conductivity of a Bz-only run with a second injection: the second injection's
// field map, then the harmonic Bz reconstruction from both.
#include <cmath>
#include <sstream>

#include "cdiBzCurrent.h"
#include "cdiFieldMap.h"
#include "cdiHarmonicBz.h"
#include "cdiLog.h"
#include "cdiStages.h"
#include "cdiThreads.h"
#include "cdiVariables.h"

namespace {

// The stage name passed as the first argument to every Step call in Conductivity, so its progress
// and stop checks are reported under one heading.
const char* const Stage = "Conductivity";

} // namespace

bool cdiStages::Conductivity()
{
    const cdiDataset& second = plan.injection2;
    const cdiConductivityKeys::Keys& keys = plan.conductivity;
    // The second injection is acquired only when the plan acquires raw data; a failed acquisition
    // ends the stage with false.
    if (plan.acquires && !AcquireDataset(second))
        return false;
    log.EndProgress();
    cdiDatasetImages images;
    // Both phase cycles of the second injection are reconstructed into images, each cycle filling
    // its own slot of the phase, magnitude and mask arrays; if either fails, the stage ends.
    if (!ReconstructCycle(second, 1, images) || !ReconstructCycle(second, 2, images))
        return false;
    // The magnitudes are not needed after the masks are formed, so their memory is freed before
    // unwrapping.
    images.magnitude[0].deleteScalarDataset();
    images.magnitude[1].deleteScalarDataset();
    // The unwrapper is sized to the plan's grid before either cycle is unwrapped.
    unwrapper.SetSize(plan.nx, plan.ny, plan.nz);
    for (int cycle = 1; cycle <= 2; ++cycle) {
        if (!Step(Stage, "unwrapping Bz2, phase cycle " + std::to_string(cycle)))
            return false;
        log.Progress("Unwrapping phase for Bz2 dataset (phase cycle " + std::to_string(cycle) +
                     ")...");
        // Both cycles are unwrapped inside the first cycle's mask, so the two phases cover the
        // same voxels when they are differenced.
        cdiFieldMap::UnwrapPhase(vars, second, unwrapper, images.phase[cycle - 1], images.mask[0]);
        log.Progress("Done.");
        log.EndProgress();
    }
    if (!Step(Stage, "phase difference of Bz2"))
        return false;
    cdiScalarDataset field;
    // The two unwrapped phases are combined into the second injection's Bz field map; after this
    // only the field and the first mask are still needed.
    cdiFieldMap::FromPhases(second, images.phase[0], images.phase[1], field);
    for (cdiScalarDataset* volume : {&images.phase[0], &images.phase[1], &images.mask[1]})
        volume->deleteScalarDataset();

    // The object: the first injection's, where its current flows, slice by slice.
    const cdiScalarDataset& mask = Images(plan.datasets.front()).mask[0];
    // The first electrode of the first injection, converted from millimetres to a voxel index
    // through the voxel sizes.
    const std::array<int, 3> a =
        cdiBzCurrent::VoxelOf(plan.bz.electrodeMm[0], plan.dx, plan.dy, plan.dz);
    // The object is derived from the first dataset's mask and the x and y of that electrode voxel;
    // the same object is used for the background fit, the electrode placement, the reconstruction
    // and an ObjectMean reference.
    const cdiScalarDataset object = cdiBzCurrent::ObjectOf(mask, a[0], a[1]);
    // A negative background order skips the background fit entirely.
    if (plan.bz.backgroundOrder >= 0) {
        cdiScalarDataset reference(mask);
        for (std::size_t i = 0; i < reference.Size(); ++i)
            reference.Data()[i] = mask.Data()[i] != 0.0 && object.Data()[i] == 0.0 ? 1.0 : 0.0;
        long long fitted = 0;
        std::string error;
        // The background of the given order is fitted over that region and removed from field in
        // place; a failed fit stops the run with the fitter's reason.
        if (!cdiBzCurrent::RemoveBackground(field, reference, mask, plan.bz.backgroundOrder, fitted,
                                            error))
            return Stop("The background of Bz2 cannot be fitted: " + error + ".");
    }
    // The second field map is written after background removal and before it is moved into the
    // injections.
    if (!Write(field, second.FieldMapFile()))
        return false;

    // Each slice carries its share of each current between its electrodes, as the
    // object uniform along z that the per-slice model assumes.
    std::vector<cdiHarmonicBzInjection> injections(2);
    // Row 0 is the first injection's electrode pair, from the Bz keys; row 1 is the second
    // injection's, from the conductivity keys.
    const cdiBzCurrent::Point* pairs[2] = {plan.bz.electrodeMm, keys.electrodeMm};
    const double currents[2] = {plan.bz.current, keys.current};
    const char* names[2][2] = {{"electrode_a", "electrode_b"},
                               {"injection2_electrode_a", "injection2_electrode_b"}};
    for (int j = 0; j < 2; ++j) {
        for (int z = 0; z < plan.nz; ++z)
            for (int e = 0; e < 2; ++e) {
                const std::array<int, 3> v =
                    cdiBzCurrent::VoxelOf(pairs[j][e], plan.dx, plan.dy, plan.dz);
                int x = 0, y = 0;
                // Each electrode is moved to the nearest object voxel in slice z within
                // ElectrodeReach voxels; if there is none, the run stops and names the electrode,
                // its millimetre position and the slice.
                if (!cdiBzCurrent::NearestInside(object, v[0], v[1], z,
                                                 cdiBzCurrent::ElectrodeReach, x, y)) {
                    std::ostringstream text;
                    text << names[j][e] << " (" << pairs[j][e][0] << " " << pairs[j][e][1] << " "
                         << pairs[j][e][2] << " mm) lies outside the object in slice " << z
                         << ": no voxel of the object within " << cdiBzCurrent::ElectrodeReach
                         << " voxels.";
                    return Stop(text.str());
                }
                cdiElectrode electrode;
                electrode.x = x;
                electrode.y = y;
                electrode.z = z;
                // Electrode a takes +current/nz and electrode b takes −current/nz; for example, a
                // current of 0.01 over 10 slices gives +0.001 and −0.001 in each slice, so each
                // injection has 2 × nz electrodes whose currents sum to zero.
                electrode.current = (e == 0 ? 1.0 : -1.0) * currents[j] / plan.nz;
                injections[static_cast<std::size_t>(j)].electrodes.push_back(electrode);
            }
    }
    // Swap moves the first injection's Bz map, held in fieldMaps[2], into the injection without
    // copying; fieldMaps[2] receives the empty field that fieldBz held.
    injections[0].fieldBz.Swap(fieldMaps[2]);
    // field was already written above, so moving it here loses nothing.
    injections[1].fieldBz.Swap(field);

    cdiHarmonicBzOptions options;
    options.smoothingMm = keys.smoothingMm;
    options.totalVariation = keys.totalVariation;
    // Each slice is solved on its own, matching the per-slice electrode currents above.
    options.solver.slicesAlone = true;
    options.solver.threads = cdiThreads::Count();
    // A voltage reference is tied to injection 0, and ObjectMean fixes the mean over the object
    // mask; with neither, the reference options keep their defaults, and result.absolute reports
    // whether the result is in S/m.
    if (keys.reference == cdiConductivityKeys::Keys::Reference::Voltage) {
        options.reference = cdiHarmonicBzOptions::Reference::Voltage;
        options.referenceInjection = 0;
        options.referenceVoltage = keys.referenceVoltage;
    } else if (keys.reference == cdiConductivityKeys::Keys::Reference::ObjectMean) {
        options.reference = cdiHarmonicBzOptions::Reference::Region;
        options.referenceMask = object;
        options.referenceConductivity = keys.referenceMean;
    }
    if (!Step(Stage, "harmonic Bz reconstruction"))
        return false;
    {
        std::ostringstream rule;
        rule << "Conductivity by the harmonic Bz algorithm: each slice on its own, Bz smoothed "
                "by a Gaussian of "
             << options.smoothingMm << " mm, total variation " << options.totalVariation
             << "; the iteration stops when the relative change of the conductivity falls below "
             << options.tolerance << " or after " << options.maxIterations << " iterations.";
        log.Always(rule.str());
        log.EndAlways();
    }
    log.Progress("Reconstructing the conductivity...");
    cdiHarmonicBzResult result = cdiHarmonicBz(injections, object, options);
    // A failed reconstruction stops the run with the solver's reason.
    if (!result.ok)
        return Stop("The conductivity cannot be reconstructed: " + result.error + ".");
    log.Progress("Done.");
    log.EndProgress();
    {
        std::ostringstream done;
        done << "Conductivity: " << result.iterations << " iterations, final relative change "
             << result.finalChange << (result.converged ? "" : " (the tolerance was not reached)")
             << "; "
             << (result.absolute ? "in S/m."
                                 : "relative to the object's mean (no reference given).");
        log.Always(done.str());
        log.EndAlways();
    }
    // The summary is filled only when one was supplied; its unit is "1" for a result relative to
    // the object's mean.
    if (conductivitySummary) {
        conductivitySummary->formed = true;
        conductivitySummary->iterations = result.iterations;
        conductivitySummary->finalChange = result.finalChange;
        conductivitySummary->converged = result.converged;
        conductivitySummary->tolerance = options.tolerance;
        conductivitySummary->unit = result.absolute ? "S/m" : "1";
    }
    if (!Step(Stage, "writing the conductivity"))
        return false;
    return WriteLast(result.conductivity, "conductivity.dat");
}

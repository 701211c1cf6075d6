// A Bz-only run's current: Bz's field map with the leads' field and the background taken
// off, then the in-plane current (method a) and the projected current density (method b).
#include <cmath>
#include <sstream>

#include "cdiBiotSavart.h"
#include "cdiBzCurrent.h"
#include "cdiFieldMap.h"
#include "cdiLog.h"
#include "cdiStages.h"
#include "cdiThreads.h"
#include "cdiVariables.h"

namespace {

// The step name under which each step of this stage is reported; only the noise step uses its own
// name.
const char* const Stage = "Current density";

// Replaces each value in place by its square root, so that the variances formed below are written
// as standard deviations.
void SigmaFromVariance(cdiScalarDataset& variances)
{
    double* v = variances.Data();
    for (std::size_t i = 0; i < variances.Size(); ++i)
        v[i] = std::sqrt(v[i]);
}

} // namespace

// Forms Bz's field map and then the two current estimates, in an order each part depends on. The
// field comes from the combined echoes or the two unwrapped phase cycles. The leads' field is
// taken off inside the mask, and the object is grown from electrode_a. Both electrodes are checked
// slice by slice, and the background is fitted outside the object. The corrected field is written
// and, for the conductivity, kept. The in-plane current (and its noise) follows, then the
// projected current. Any failed Step, Write or Stop returns false at once.
bool cdiStages::BzCurrent()
{
    const cdiDataset& dataset = plan.datasets.front();
    cdiDatasetImages& images = Images(dataset);
    cdiScalarDataset& mask = images.mask[0];
    // The unwrapper must match the grid before the two phase cycles below are unwrapped.
    unwrapper.SetSize(plan.nx, plan.ny, plan.nz);

    log.EndProgress();
    cdiScalarDataset field;
    if (images.echoesCombined) {
        // Many echoes: their combination is the field map.
        if (!Step(Stage, "combined echoes of Bz"))
            return false;
        // Swap hands the combined field over without a copy; echoField is then released, as it is
        // not used again.
        field.Swap(images.echoField);
        images.echoField.deleteScalarDataset();
    } else {
        // Each cycle's phase is unwrapped in place inside the mask before FromPhases takes the
        // difference of phase[0] and phase[1].
        for (int cycle = 1; cycle <= 2; ++cycle) {
            if (!Step(Stage, "unwrapping Bz, phase cycle " + std::to_string(cycle)))
                return false;
            log.Progress("Unwrapping phase for Bz dataset (phase cycle " + std::to_string(cycle) +
                         ")...");
            cdiFieldMap::UnwrapPhase(vars, dataset, unwrapper, images.phase[cycle - 1], mask);
            log.Progress("Done.");
            log.EndProgress();
        }
        if (!Step(Stage, "phase difference of Bz"))
            return false;
        log.Progress("Computing phase difference for Bz...");
        cdiFieldMap::FromPhases(dataset, images.phase[0], images.phase[1], field);
        log.Progress("Done.");
        log.EndProgress();
    }

    if (!Step(Stage, "the leads' field and the background"))
        return false;
    const cdiBzCurrent::Keys& keys = plan.bz;
    if (!keys.wireMm.empty()) {
        // The leads carry the injected current along their path, in the images' frame.
        std::vector<std::array<double, 3>> metres;
        for (const auto& p : keys.wireMm)
            metres.push_back({p[0] / 1000.0, p[1] / 1000.0, p[2] / 1000.0});
        const cdiScalarDataset leads = cdiWireBz(metres, keys.current, field);
        // A leads' field whose size differs from the grid cannot be subtracted voxel by voxel, so
        // the stage stops.
        if (leads.GetNx() != plan.nx || leads.GetNy() != plan.ny || leads.GetNz() != plan.nz)
            return Stop("The field of the leads' wire could not be formed.");
        // Only voxels inside the mask are corrected; outside it, the field keeps its value.
        for (std::size_t i = 0; i < field.Size(); ++i)
            if (mask.Data()[i] != 0.0)
                field.Data()[i] -= leads.Data()[i];
        std::ostringstream line;
        line << "The leads' field (" << keys.wireMm.size() << " points from "
             << vars.leads_wire_file << ", " << keys.current << " A) is taken off Bz.";
        log.Always(line.str());
        log.EndAlways();
    }
    // The object: the part of the mask that the current enters, slice by slice.
    const std::array<int, 3> a =
        cdiBzCurrent::VoxelOf(keys.electrodeMm[0], plan.dx, plan.dy, plan.dz);
    const std::array<int, 3> b =
        cdiBzCurrent::VoxelOf(keys.electrodeMm[1], plan.dx, plan.dy, plan.dz);
    // The object is seeded from electrode_a's x and y alone, so electrode_b must reach the same
    // connected part in every slice.
    const cdiScalarDataset object = cdiBzCurrent::ObjectOf(mask, a[0], a[1]);
    for (int z = 0; z < plan.nz; ++z) {
        int x = 0, y = 0;
        const char* names[2] = {"electrode_a", "electrode_b"};
        const std::array<int, 3>* places[2] = {&a, &b};
        // Each electrode must have a voxel of the object within ElectrodeReach (2.5 voxels) in
        // every slice. An electrode 2 voxels outside passes; one 3 voxels outside stops the run.
        // The voxel found is only a check and is not kept.
        for (int e = 0; e < 2; ++e)
            if (!cdiBzCurrent::NearestInside(object, (*places[e])[0], (*places[e])[1], z,
                                             cdiBzCurrent::ElectrodeReach, x, y)) {
                std::ostringstream text;
                text << names[e] << " (" << keys.electrodeMm[e][0] << " " << keys.electrodeMm[e][1]
                     << " " << keys.electrodeMm[e][2] << " mm) lies outside the object in slice "
                     << z << ": no voxel of the Bz mask"
                     << (e == 1 ? " connected to electrode_a's" : "") << " within "
                     << cdiBzCurrent::ElectrodeReach << " voxels.";
                return Stop(text.str());
            }
    }
    if (keys.backgroundOrder >= 0) {
        // The reference is the mask less the object, so the fit is not taken where the electrodes'
        // current flows. The fitted polynomial is still subtracted over the whole mask.
        cdiScalarDataset reference(mask);
        for (std::size_t i = 0; i < reference.Size(); ++i)
            reference.Data()[i] = mask.Data()[i] != 0.0 && object.Data()[i] == 0.0 ? 1.0 : 0.0;
        long long fitted = 0;
        std::string error;
        if (!cdiBzCurrent::RemoveBackground(field, reference, mask, keys.backgroundOrder, fitted,
                                            error))
            return Stop("The background of Bz cannot be fitted: " + error + ".");
        log.Always("A background of order " + std::to_string(keys.backgroundOrder) +
                   " per slice, fitted over " + std::to_string(fitted) +
                   " voxels of the mask outside the object, is taken off Bz.");
        log.EndAlways();
    }
    // The field map file thus holds Bz after the leads' field and the background are taken off.
    if (!Write(field, dataset.FieldMapFile()))
        return false;
    // The conductivity takes this field on with the second injection's.
    if (plan.conductivity.given) {
        // A copy is swapped into fieldMaps[2], because field itself is still needed for both
        // current methods below.
        cdiScalarDataset kept(field);
        fieldMaps[2].Swap(kept);
    }

    if (!Step(Stage, "in-plane current"))
        return false;
    log.Progress("Computing the in-plane current from Bz...");
    // The eroded object keeps the 3 x 3 derivative templates from reading voxels outside the
    // object.
    const cdiScalarDataset region = cdiBzCurrent::Eroded(object);
    cdiScalarDataset jx, jy, magnitude;
    cdiBzCurrent::InPlane(field, region, jx, jy);
    cdiBzCurrent::Magnitude(jx, jy, magnitude);
    log.Progress("Done.");
    log.EndProgress();
    if (!Write(jx, "Jx_inplane.dat") || !Write(jy, "Jy_inplane.dat") ||
        !Write(magnitude, "Jmag_inplane.dat"))
        return false;
    if (plan.noiseMaps) {
        if (!Step("Noise maps", "in-plane current noise"))
            return false;
        // fieldSigma holds standard deviations; they are squared because InPlaneVariance works on
        // variances, and SigmaFromVariance turns the results back.
        cdiScalarDataset variance(images.fieldSigma), varJx, varJy, varMagnitude;
        for (std::size_t i = 0; i < variance.Size(); ++i)
            variance.Data()[i] *= variance.Data()[i];
        cdiBzCurrent::InPlaneVariance(variance, region, varJx, varJy);
        cdiBzCurrent::MagnitudeVariance(jx, jy, varJx, varJy, varMagnitude);
        for (cdiScalarDataset* v : {&varJx, &varJy, &varMagnitude})
            SigmaFromVariance(*v);
        if (!WriteLast(varJx, "sigmaJx_inplane.dat") || !WriteLast(varJy, "sigmaJy_inplane.dat") ||
            !WriteLast(varMagnitude, "sigmaJmag_inplane.dat"))
            return false;
    }
    // The in-plane results are released before the projected solve; magnitude is filled again
    // further down.
    jx.deleteScalarDataset();
    jy.deleteScalarDataset();
    magnitude.deleteScalarDataset();

    if (!Step(Stage, "projected current density"))
        return false;
    log.Progress("Computing the projected current density...");
    // Electrodes go from mm to fractional voxel units as mm / 1000 / spacing in metres. For
    // example, 12 mm with dx = 0.002 m gives 6.0. Unlike VoxelOf, nothing is rounded, and z is not
    // passed.
    cdiBzCurrent::Projected projected = cdiBzCurrent::ProjectedCurrent(
        field, object, region,
        {keys.electrodeMm[0][0] / 1000.0 / plan.dx, keys.electrodeMm[0][1] / 1000.0 / plan.dy},
        {keys.electrodeMm[1][0] / 1000.0 / plan.dx, keys.electrodeMm[1][1] / 1000.0 / plan.dy},
        keys.current, cdiThreads::Count());
    if (!projected.ok)
        return Stop("The projected current density cannot be formed: " + projected.error + ".");
    log.Progress("Done.");
    log.EndProgress();
    if (!Step(Stage, "writing the projected current density"))
        return false;
    // magnitude is refilled from the projected components, reusing the dataset released above.
    cdiBzCurrent::Magnitude(projected.jx, projected.jy, magnitude);
    log.Detail("Writing Bz-only current output files...");
    if (!WriteLast(projected.jx, "Jx_projected.dat") ||
        !WriteLast(projected.jy, "Jy_projected.dat") || !WriteLast(magnitude, "Jmag_projected.dat"))
        return false;
    log.Detail("Jx_inplane.dat Jy_inplane.dat Jmag_inplane.dat Jx_projected.dat Jy_projected.dat "
               "Jmag_projected.dat");
    log.EndDetail();
    return true;
}

// Reconstruction: each dataset's k-space files are read back, transformed slice by
// slice into magnitude and phase (or, for a dataset given as images, its images are
// read), oriented, shifted and masked; Bx and By write their images and keep phases
// and masks for the current density.
#include <algorithm>
#include <sstream>

#include "cdiConstants.h"
#include "cdiLog.h"
#include "cdiRawSource.h"
#include "cdiStages.h"

bool cdiStages::ReconstructCycle(const cdiDataset& dataset, int cycle, cdiDatasetImages& images)
{
    using namespace cdiConstants;
    if (!Step("Reconstruction", dataset.name + ", phase cycle " + std::to_string(cycle)))
        return false;
    // Every dataset but the first ends the line its predecessor left open.
    if (cycle == 1 && &dataset != &plan.datasets.front())
        log.EndProgress();
    cdiScalarDataset& magnitude = images.magnitude[cycle - 1];
    cdiScalarDataset& phase = images.phase[cycle - 1];
    if (dataset.source && dataset.source->GivesImages()) {
        // The scanner's images are the transform's result: read, not computed.
        log.Progress(dataset.ImagesLine(cycle));
        NewUnsetVolume(magnitude); // a complete read sets every value; a failed one stops
        NewUnsetVolume(phase);
        std::string said, error;
        if (!dataset.source->ReadImages(vars, dataset, plan, cycle, magnitude, phase, said, error))
            return Stop(error);
        log.Progress("Done.");
        log.EndProgress();
        log.Detail(said);
        log.EndDetail();
    } else {
        log.Progress(dataset.TransformLine(cycle));
        cdiScalarDataset real, imag;
        NewUnsetVolume(real); // a complete read sets every value; a short one stops the run
        NewUnsetVolume(imag);
        if (!ReadKSpace(real, dataset.KSpaceFile('r', cycle)) ||
            !ReadKSpace(imag, dataset.KSpaceFile('i', cycle)))
            return false;
        NewUnsetVolume(magnitude);
        NewUnsetVolume(phase);
        if (!fft.fft2d(real, imag, 'f'))
            return Stop("The Fourier transform of the " + dataset.name + " dataset failed.");
        fft.mag(real, imag, magnitude);
        fft.phase(real, imag, phase);
        log.Progress("Done.");
        log.EndProgress();
    } // the k-space volumes are released here

    // Orientation, decided by the cycle-1 keys for both cycles.
    if (dataset.quarterTurn) {
        magnitude.rotate90(1);
        phase.rotate90(1);
        log.Detail("Rotate 90 degrees.");
        log.EndDetail();
    } else if (dataset.noRotationLine) {
        log.Detail("No Rotation.");
        log.EndDetail();
    }

    const double* t = dataset.translate;
    magnitude.translate(t[0], t[1], t[2]);
    phase.translate(t[0], t[1], t[2]);
    std::ostringstream translation;
    translation << "Translate x: " << t[0] << "  y: " << t[1] << "  z: " << t[2];
    log.Detail(translation.str());
    log.EndDetail();

    const bool maskAlways = dataset.MaskLineAlways(cycle);
    if (maskAlways)
        log.Always(dataset.MaskLine(cycle));
    else
        log.Progress(dataset.MaskLine(cycle));
    cdiScalarDataset& mask = images.mask[cycle - 1];
    NewUnsetVolume(mask); // every voxel is set to 1 or 0
    const unsigned boxX1 = static_cast<unsigned>(std::min(MaskBoxEnd, plan.nx - 1));
    const unsigned boxY1 = static_cast<unsigned>(std::min(MaskBoxEnd, plan.ny - 1));
    const unsigned boxZ = static_cast<unsigned>(std::min(MaskBoxSlice, plan.nz - 1));
    fft.create_mask(magnitude, mask, MaskThresholdFactor, MaskBoxStart, MaskBoxStart, boxZ, boxX1,
                    boxY1, boxZ);
    MeasureNoise(dataset, cycle, images);
    if (cycle == 2 && dataset.keepsResults) {
        images.mask[0] *= images.mask[1];
        images.mask[1].deleteScalarDataset();
    }
    if (maskAlways) {
        log.Always("Done.");
        log.EndAlways();
    } else {
        log.Progress("Done.");
        log.EndProgress();
    }
    return true;
}

bool cdiStages::WriteDataset(const cdiDataset& dataset, cdiDatasetImages& images)
{
    if (!Step("Reconstruction", "writing the " + dataset.name + " images"))
        return false;
    log.Detail("Writing output data files (" + dataset.name + ")...");
    const std::string magnitude1 = dataset.MagnitudeFile(1);
    if (!Write(images.magnitude[0], magnitude1))
        return false;
    if (dataset.writesVTK && !WriteVTK(images.magnitude[0], dataset.MagnitudeVtkFile()))
        return false;
    log.Detail(magnitude1 + " ");
    const struct {
        const cdiScalarDataset& volume;
        std::string name;
    } files[] = {{images.magnitude[1], dataset.MagnitudeFile(2)},
                 {images.phase[0], dataset.PhaseFile(1)},
                 {images.phase[1], dataset.PhaseFile(2)},
                 {images.mask[0], dataset.MaskFile()}};
    for (const auto& file : files) {
        if (!Write(file.volume, file.name))
            return false;
        log.Detail(file.name + " ");
    }
    log.EndDetail();
    return true;
}

bool cdiStages::Reconstruct()
{
    for (const cdiDataset& dataset : plan.datasets) {
        cdiDatasetImages& images = Images(dataset);
        if (!ReconstructCycle(dataset, 1, images) || !ReconstructCycle(dataset, 2, images))
            return false;
        // Bz's phases and mask go on to the whole current.
        if (dataset.component == 2 && !KeepBz(dataset, images))
            return false;
        if (dataset.keepsResults && !WriteDataset(dataset, images))
            return false;
        if (dataset.keepsResults && plan.noiseMaps && !FieldNoise(dataset, images))
            return false;
        // A run of Bz alone shows Bz's magnitude.
        if (plan.bzOnly && !Write(images.magnitude[0], dataset.MagnitudeFile(1)))
            return false;
        // Nothing later reads the magnitudes.
        images.magnitude[0].deleteScalarDataset();
        images.magnitude[1].deleteScalarDataset();
        // A dataset that keeps no results and enters no later quantity is used no more:
        // its images go at the end of its turn. Bz's go on to the whole current.
        if (!dataset.keepsResults && dataset.component != 2)
            for (cdiScalarDataset* volume : {&images.phase[0], &images.phase[1], &images.mask[0],
                                             &images.mask[1], &images.fieldSigma})
                volume->deleteScalarDataset();
    }
    return true;
}

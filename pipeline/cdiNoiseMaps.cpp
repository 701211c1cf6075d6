// Noise of a run: each image's noise in the masks' noise box and, on request, the
// standard deviation of the field maps and of Jz per voxel, following the run's own
// masks, unwrapping, template and spacings. Nothing of it goes to the run's log.
#include "cdiStages.h"
#include "cdiVariables.h"

namespace {

// The sigma measured for a dataset's image of a cycle; 0 when there is none.
double SigmaOf(const cdiNoiseSummary& noise, const std::string& dataset, int cycle)
{
    for (const cdiImageNoise& image : noise.images)
        if (image.dataset == dataset && image.cycle == cycle)
            return image.sigma;
    return 0.0;
}

} // namespace

void cdiStages::MeasureNoise(const cdiDataset& dataset, int cycle, const cdiDatasetImages& images)
{
    // The images as oriented and shifted, in the box the mask's threshold comes from.
    const cdiNoiseBox box = cdiNoiseBox::Of(plan.nx, plan.ny, plan.nz);
    noise.box = box;
    noise.images.push_back(cdiMeasureImageNoise(dataset.name, cycle, images.magnitude[cycle - 1],
                                                images.phase[cycle - 1], images.mask[cycle - 1],
                                                box));
}

bool cdiStages::FieldNoise(const cdiDataset& dataset, cdiDatasetImages& images)
{
    if (!Step("Noise maps", "field noise of " + dataset.name))
        return false;
    const double sigma1 = SigmaOf(noise, dataset.name, 1);
    const double sigma2 = SigmaOf(noise, dataset.name, 2);
    // The phases are multiplied by the combined mask before unwrapping; the
    // two-dimensional unwrapper also sets the slice border to 0.
    if (images.echoesCombined) {
        // Many echoes: the standard deviation of their combination.
        cdiScalarDataset sigma(images.echoSigma);
        images.fieldSigma.Swap(sigma);
    } else {
        NewUnsetVolume(images.fieldSigma);
        cdiFieldSigma(images.magnitude[0], images.magnitude[1], sigma1, sigma2, dataset.fieldFactor,
                      images.mask[0], vars.unwrap_dimension == 2, images.fieldSigma);
    }
    // The summary holds the medians of the x and y components' field maps.
    double* const medians[] = {&noise.fieldMedianBx, &noise.fieldMedianBy};
    if (dataset.component >= 0 && dataset.component < 2)
        *medians[dataset.component] = cdiMedianInside(images.fieldSigma, images.mask[0]);
    return Write(images.fieldSigma, dataset.FieldNoiseFile());
}

bool cdiStages::JzNoise()
{
    if (!Step("Noise maps", "Jz noise"))
        return false;
    // The variances of the field maps through the derivatives the run took, with the
    // same axes, template, spacings and borders.
    const cdiDataset& datasetBx = plan.datasets[0];
    const cdiDataset& datasetBy = plan.datasets[1];
    cdiDatasetImages& bx = Images(datasetBx);
    cdiDatasetImages& by = Images(datasetBy);
    for (cdiScalarDataset* sigma : {&bx.fieldSigma, &by.fieldSigma}) {
        double* v = sigma->Data();
        for (std::size_t i = 0; i < sigma->Size(); ++i)
            v[i] *= v[i];
    }
    derivatives.variance(bx.fieldSigma, datasetBx.derivativeAxis, 2, false);
    derivatives.variance(by.fieldSigma, datasetBy.derivativeAxis, 2, false);
    // Inside both masks as eroded by the current density.
    cdiScalarDataset& sigmaJz = bx.fieldSigma;
    cdiJzSigma(sigmaJz, by.fieldSigma, datasetBx.derivativeSign, datasetBy.derivativeSign,
               bx.mask[0], by.mask[0]);
    by.fieldSigma.deleteScalarDataset();
    noise.jzMedian = cdiMedianInside(sigmaJz, bx.mask[0], &by.mask[0]);
    noise.maps = true;
    const bool wroteSigmaJz = WriteLast(sigmaJz, "sigmaJz.dat");
    sigmaJz.deleteScalarDataset();
    return wroteSigmaJz;
}

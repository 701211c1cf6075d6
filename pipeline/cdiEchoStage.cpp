// The later echoes of a dataset of many echoes: read from its source, transformed,
// oriented and shifted as the first echo, their noise measured, and all echoes combined
// by inverse-variance weights into the field map the current density then takes.
#include <cmath>
#include <sstream>

#include "cdiEchoes.h"
#include "cdiLog.h"
#include "cdiRawSource.h"
#include "cdiStages.h"
#include "cdiVariables.h"

// Turns one cycle of a later echo into magnitude and phase: a forward 2-D transform, then the
// dataset's quarter turn and translation. The raw real and imaginary volumes are released once
// both images exist. A failed transform stops the run with a message.
bool cdiStages::EchoCycle(const cdiDataset& dataset, cdiScalarDataset& real, cdiScalarDataset& imag,
                          cdiScalarDataset& magnitude, cdiScalarDataset& phase)
{
    NewUnsetVolume(magnitude);
    NewUnsetVolume(phase);
    if (!fft.fft2d(real, imag, 'f'))
        return Stop("The Fourier transform of the " + dataset.name + " dataset failed.");
    fft.mag(real, imag, magnitude);
    fft.phase(real, imag, phase);
    real.deleteScalarDataset();
    imag.deleteScalarDataset();
    // Rotation precedes translation, so the shift applies in the turned frame. Magnitude and phase
    // get the same turn and shift, so they stay voxel for voxel aligned.
    if (dataset.quarterTurn) {
        magnitude.rotate90(1);
        phase.rotate90(1);
    }
    const double* t = dataset.translate;
    magnitude.translate(t[0], t[1], t[2]);
    phase.translate(t[0], t[1], t[2]);
    return true;
}

// Needs dataset.source set, and images already holding echo 1's magnitudes, phases and masks. Echo
// 1 comes from images; echoes 2 to count are read and transformed here. All are weighted by
// cdiCombineEchoes, the combined field and sigma are swapped into images, and a summary is
// appended to noise.
bool cdiStages::CombineEchoes(const cdiDataset& dataset, cdiDatasetImages& images)
{
    const cdiRawSource& source = *dataset.source;
    const int count = source.Echoes();
    const cdiNoiseBox box = cdiNoiseBox::Of(plan.nx, plan.ny, plan.nz);
    std::vector<cdiEchoImages> echoes(static_cast<std::size_t>(count));
    // The first echo: the images the reconstruction made, and the noise it measured.
    for (int c = 0; c < 2; ++c) {
        cdiScalarDataset magnitude(images.magnitude[c]), phase(images.phase[c]);
        echoes[0].magnitude[c].Swap(magnitude);
        echoes[0].phase[c].Swap(phase);
        echoes[0].noiseSigma[c] = cdiNoiseSigma(images.magnitude[c], images.phase[c], box);
    }
    echoes[0].currentTime = source.EchoCurrentTime(0);
    // Echo indices are zero-based: index n is logged and reported as echo n + 1.
    for (int n = 1; n < count; ++n) {
        if (!Step("Reconstruction", dataset.name + ", echo " + std::to_string(n + 1)))
            return false;
        log.Progress("Reading and transforming echo " + std::to_string(n + 1) + " of the " +
                     dataset.name + " dataset...");
        cdiScalarDataset real1, imag1, real2, imag2;
        for (cdiScalarDataset* volume : {&real1, &imag1, &real2, &imag2})
            NewUnsetVolume(*volume);
        cdiFileDigest digest;
        std::string error;
        // The callback lets the read stop early when a stop is requested. A negative count means
        // failure with error set. A count below 4 * voxels (real and imaginary of both cycles)
        // means the echo is short.
        const long long read = source.ReadEcho(
            vars, dataset, plan, n, {real1, imag1, real2, imag2},
            [this] { return StopRequested(); }, digest, error);
        if (read < 0)
            return Stop(error);
        if (read < 4 * voxels)
            return Stop(source.Describe(dataset) + ": echo " + std::to_string(n + 1) +
                        " is short: " + std::to_string(read) + " of " + std::to_string(4 * voxels) +
                        " values read.");
        cdiEchoImages& echo = echoes[static_cast<std::size_t>(n)];
        // Cycle 1 goes into slot 0 and cycle 2 into slot 1. This is the order cdiEchoField relies
        // on when it picks minuend and subtrahend by secondMinusFirst.
        if (!EchoCycle(dataset, real1, imag1, echo.magnitude[0], echo.phase[0]) ||
            !EchoCycle(dataset, real2, imag2, echo.magnitude[1], echo.phase[1]))
            return false;
        for (int c = 0; c < 2; ++c)
            echo.noiseSigma[c] = cdiNoiseSigma(echo.magnitude[c], echo.phase[c], box);
        echo.currentTime = source.EchoCurrentTime(n);
        log.Progress("Done.");
        log.EndProgress();
    }

    if (!Step("Reconstruction", "combining the echoes of " + dataset.name))
        return false;
    log.Progress("Combining the " + std::to_string(count) + " echoes of the " + dataset.name +
                 " dataset by inverse-variance weights...");
    // The mask of both cycles, as the field map takes it.
    cdiScalarDataset mask(images.mask[0]);
    // A voxel counts only where both cycles' masks are 1. When the second cycle has no mask, the
    // first cycle's mask is used alone.
    if (images.mask[1].HasData())
        mask *= images.mask[1];
    cdiEchoCombination combination;
    std::string error;
    if (!cdiCombineEchoes(vars, dataset, echoes, mask, combination, error))
        return Stop(error);
    log.Progress("Done.");
    log.EndProgress();
    std::ostringstream weights;
    weights << "Echo weights of " << dataset.name << " (Tc ms: mean share):";
    cdiNoiseSummary::Echoes summary;
    summary.dataset = dataset.name;
    // Each echo is logged with its current time in milliseconds and its mean share of the weights.
    // For example, Tc 0.03 s prints as 30.
    for (int n = 0; n < count; ++n) {
        const double tc = echoes[static_cast<std::size_t>(n)].currentTime;
        weights << " " << tc * 1000.0 << ": "
                << combination.meanWeights[static_cast<std::size_t>(n)];
        summary.currentTimes.push_back(tc);
    }
    log.Detail(weights.str());
    log.EndDetail();
    summary.meanWeights = combination.meanWeights;
    // The median is taken of |dB|, so opposite signs inside the mask do not pull it toward 0.
    cdiScalarDataset magnitude(combination.field);
    for (std::size_t i = 0; i < magnitude.Size(); ++i)
        magnitude.Data()[i] = std::fabs(magnitude.Data()[i]);
    summary.fieldMedian = cdiMedianInside(magnitude, mask);
    summary.sigmaMedian = cdiMedianInside(combination.sigma, mask);
    noise.echoes.push_back(summary);
    images.echoField.Swap(combination.field);
    images.echoSigma.Swap(combination.sigma);
    images.echoesCombined = true;
    // Only the combined sigma is written here; the combined field is handed on through
    // images.echoField.
    return Write(images.echoSigma, dataset.EchoFieldSigmaFile());
}

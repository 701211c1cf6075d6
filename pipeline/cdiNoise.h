// Noise of a run: each image's noise measured in the masks' noise box, its propagation
// through the phase difference, the derivatives and Jz, and the summary a study quotes.
#pragma once

#include <string>
#include <vector>

#include "cdiScalarDataset.h"

// The masks' noise box (inclusive voxel coordinates) clamped to a volume's sizes,
// exactly as the reconstruction passes it to create_mask.
struct cdiNoiseBox {
    int x0 = 0, x1 = -1;
    int y0 = 0, y1 = -1;
    int z = 0;
    static cdiNoiseBox Of(int nx, int ny, int nz);
    long long Voxels() const;
};

// The standard deviation sigma of the complex noise per component (real or
// imaginary part) of an image given as magnitude and phase: the pooled sample
// standard deviation of M cos(phi) and M sin(phi) over the box, each about its own
// mean. The complex parts need no assumption about the distribution of the
// magnitude (no Rayleigh correction) and a constant offset of the background does
// not count as noise. 0 for a box with fewer than two voxels.
double cdiNoiseSigma(const cdiScalarDataset& magnitude, const cdiScalarDataset& phase,
                     const cdiNoiseBox& box);

// Mean and median of the values where mask (and mask2, when given) is exactly 1.0;
// 0 when there is none. The median of an even count is the mean of the middle two.
double cdiMeanInside(const cdiScalarDataset& values, const cdiScalarDataset& mask);
double cdiMedianInside(const cdiScalarDataset& values, const cdiScalarDataset& mask,
                       const cdiScalarDataset* mask2 = nullptr);

// The standard deviation of the field map (phase difference over k) per voxel:
// the phase of an image of magnitude M has the standard deviation sigma / M, so
// sigma_B = sqrt((sigma1 / M1)^2 + (sigma2 / M2)^2) / |k|. The field carries noise
// only where the run keeps the phases: where mask is 1.0, and off the slice border
// when the phases are unwrapped in two dimensions (which sets the border to 0);
// elsewhere sigma_B is 0. Into sigmaB, which takes the sizes of magnitude1.
void cdiFieldSigma(const cdiScalarDataset& magnitude1, const cdiScalarDataset& magnitude2,
                   double sigma1, double sigma2, double k, const cdiScalarDataset& mask,
                   bool borderCleared, cdiScalarDataset& sigmaB);

// The standard deviation of Jz = (s1 dBx/dy - s2 dBy/dx) / mu0 inside both eroded
// masks, from the variances of the two derivatives (independent datasets, so their
// variances add): sqrt(s1^2 varBx + s2^2 varBy) / mu0 times both masks. The
// result replaces varianceBx.
void cdiJzSigma(cdiScalarDataset& varianceBx, const cdiScalarDataset& varianceBy, int signBx,
                int signBy, const cdiScalarDataset& maskBx, const cdiScalarDataset& maskBy);

// The noise of one magnitude image (a dataset and a phase cycle).
struct cdiImageNoise {
    std::string dataset; // "Bx", "By", "Bz"
    int cycle = 1;
    double sigma = 0.0;         // cdiNoiseSigma in the noise box
    double meanMagnitude = 0.0; // inside the image's own mask
    long long maskVoxels = 0;
    // Signal-to-noise ratio, meanMagnitude / sigma; infinite when sigma is 0.
    double Snr() const;
};

// The noise of a magnitude image measured as the run measures it: sigma in the box,
// and the mean magnitude inside the image's mask.
cdiImageNoise cdiMeasureImageNoise(const std::string& dataset, int cycle,
                                   const cdiScalarDataset& magnitude, const cdiScalarDataset& phase,
                                   const cdiScalarDataset& mask, const cdiNoiseBox& box);

// What a study quotes about a run's noise.
struct cdiNoiseSummary {
    std::vector<cdiImageNoise> images; // in the order the run reconstructs them
    cdiNoiseBox box;                   // where sigma was measured
    // With the noise maps: the median standard deviation of each field map inside
    // its dataset's mask (tesla) and of Jz inside both eroded masks (the unit of Jz).
    bool maps = false;
    double fieldMedianBx = 0.0;
    double fieldMedianBy = 0.0;
    double jzMedian = 0.0;
    // Each dataset of many echoes: its echoes' current times Tc,n (s), each echo's mean
    // share of the combination's weights inside the mask, and the medians of the combined
    // field's absolute value and of its standard deviation inside the mask (tesla).
    struct Echoes {
        std::string dataset;
        std::vector<double> currentTimes;
        std::vector<double> meanWeights;
        double fieldMedian = 0.0;
        double sigmaMedian = 0.0;
    };
    std::vector<Echoes> echoes;
};

// The summary as lines of text, one per image and one each for the field and Jz
// medians (fields in nT); jzUnit names the unit of Jz ("A/m^2").
std::vector<std::string> cdiNoiseLines(const cdiNoiseSummary& summary,
                                       const std::string& jzUnit = "A/m^2");

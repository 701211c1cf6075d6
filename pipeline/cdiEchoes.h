// The echoes of a dataset: each echo's current time and field change, and their
// combination by inverse-variance weights with its standard deviation per voxel.
#pragma once

#include <string>
#include <vector>

#include "cdiDataset.h"
#include "cdiScalarDataset.h"

class cdiUnwrap;
class cdiVariables;

// The current time Tc,n of an echo taken echoTime seconds after the excitation, when the
// current starts currentStart seconds after it and lasts until the echo in each cycle:
// both cycles together, 2 (TE_n - start). The one place it is formed.
double cdiEchoCurrentTime(double echoTime, double currentStart);

// Why the echo times of a dataset's two cycles cannot be used, one sentence without a
// full stop ("" when they can): an echo missing in one cycle, echo times that differ
// between the cycles, an echo time that is not a number, or an echo whose current time
// (cdiEchoCurrentTime) is not above 0. Times in seconds.
std::string cdiEchoTimesProblem(const std::vector<double>& cycle1,
                                const std::vector<double>& cycle2, double currentStart);

// One echo of a dataset: the magnitude and phase (radians) of each phase cycle, the noise
// (standard deviation of each part) of each cycle's image, and its current time Tc,n.
struct cdiEchoImages {
    cdiScalarDataset magnitude[2];
    cdiScalarDataset phase[2];
    double noiseSigma[2] = {0.0, 0.0};
    double currentTime = 0.0;
};

// The echoes combined: the field change and its standard deviation per voxel (tesla), and
// each echo's mean share of the weights over the voxels that carry a field.
struct cdiEchoCombination {
    cdiScalarDataset field;
    cdiScalarDataset sigma;
    std::vector<double> meanWeights;
};

// The field change of one echo (tesla): the phase difference in the dataset's cycle order
// as the angle of S_a conj(S_b), within +-pi, masked and unwrapped as the dataset's phases
// are (cdiFieldMap::UnwrapPhase, which leaves a difference that stays within +-pi as it is),
// divided by the echo's phase-to-field factor. unwrapper must have the images' sizes.
void cdiEchoField(const cdiVariables& vars, const cdiDataset& dataset, const cdiEchoImages& echo,
                  cdiScalarDataset& mask, cdiUnwrap& unwrapper, cdiScalarDataset& field);

// The inverse-variance combination of a dataset's echoes inside mask: each echo's field
// variance is ((sigma1/M1)^2 + (sigma2/M2)^2) / k_n^2 (k_n its phase-to-field factor, so
// the weight grows as (Tc,n M_n)^2 over the noise variance), dB = sum w_n dB_n / sum w_n
// and sigma = 1 / sqrt(sum w_n). When any echo's noise is 0 (not measured), every echo takes
// a noise of 1: the weights then follow Tc,n and the magnitudes alone, and sigma is 0.
// Voxels outside the mask, and the slice border when the phases are unwrapped in two
// dimensions, are 0 in both. False with the reason, one sentence, in error (no echo, sizes
// that differ, a current time not above 0).
bool cdiCombineEchoes(const cdiVariables& vars, const cdiDataset& dataset,
                      const std::vector<cdiEchoImages>& echoes, cdiScalarDataset& mask,
                      cdiEchoCombination& combination, std::string& error);

// The whole current inside the object: RMS of each component and of |J|, and the
// divergence's RMS against the noise the run predicts for it.
#pragma once

#include "cdiScalarDataset.h"

struct cdiWholeCurrentStatistics {
    // Over the voxels where the run formed the components (|J| not 0 and
    // finite), the RMS of Jx, Jy, Jz and |J| and the largest |J|.
    long long voxels = 0;
    double rmsJx = 0.0;
    double rmsJy = 0.0;
    double rmsJz = 0.0;
    double rmsMagnitude = 0.0;
    double maxMagnitude = 0.0;

    // The divergence over the voxels where the run formed it: those where its
    // predicted standard deviation is above 0 when the noise map is there,
    // else those where it is not 0. Non-finite values are not counted.
    long long divergenceVoxels = 0;
    double divergenceRms = 0.0;
    // sqrt(mean sigma²) over the same voxels: the RMS that noise alone gives.
    bool havePredicted = false;
    double predictedRms = 0.0;
    // divergenceRms / predictedRms; 0 without a prediction above 0.
    double Ratio() const;

    // The components' figures; all volumes of one size.
    static cdiWholeCurrentStatistics Of(const cdiScalarDataset& jx, const cdiScalarDataset& jy,
                                        const cdiScalarDataset& jz,
                                        const cdiScalarDataset& magnitude);
    // Adds the divergence's figures (volumes of one size; sigmaDivergence may be null).
    void AddDivergence(const cdiScalarDataset& divergence, const cdiScalarDataset* sigmaDivergence);
};

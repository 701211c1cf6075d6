// A phantom run's Jz against the true current density, per slice and in all.
#pragma once

#include <vector>

#include "cdiScalarDataset.h"

struct cdiTruthFigures {
    long long voxels = 0;
    // sqrt(sum (Jz - truth)^2 / sum truth^2); 0 without voxels or truth; NaN when
    // a value that is no finite number took part.
    double relativeRms = 0.0;
    double maxAbsError = 0.0;  // largest |Jz - truth|
    long long finiteTruth = 0; // voxels whose truth is a finite number
};

struct cdiTruthError {
    std::vector<cdiTruthFigures> slices; // slice z at index z
    cdiTruthFigures all;

    // Over the voxels where region is exactly 1.0 (the phantom's evaluation
    // region: well inside both masks). The volumes must have Jz's sizes.
    static cdiTruthError Of(const cdiScalarDataset& jz, const cdiScalarDataset& truth,
                            const cdiScalarDataset& region);
};

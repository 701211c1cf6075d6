// A result against a reference (a phantom run's Jz against its true current density),
// per slice and in all: the one comparison of `cdi phantom --compare` and the report.
#pragma once

#include <optional>
#include <vector>

#include "cdiScalarDataset.h"

struct cdiTruthFigures {
    long long voxels = 0;      // voxels of the region compared
    long long finiteTruth = 0; // of them, those whose truth is a finite number
    // sqrt(sum (result - truth)^2 / sum truth^2) over the region. None when there is
    // nothing to relate the error to: no voxels, no finite truth value among them, or
    // a truth of 0 at every one. A truth with some values that are not finite gives NaN.
    std::optional<double> relativeRms;
    double maxAbsError = 0.0; // largest |result - truth|
};

struct cdiTruthError {
    std::vector<cdiTruthFigures> slices; // slice z at index z
    cdiTruthFigures all;

    // Over the voxels where region is exactly 1.0 (the phantom's evaluation
    // region: well inside both masks). The volumes must have the result's sizes.
    // Sums are kept in long double, so that the figure does not depend on the size.
    static cdiTruthError Of(const cdiScalarDataset& result, const cdiScalarDataset& truth,
                            const cdiScalarDataset& region);
};

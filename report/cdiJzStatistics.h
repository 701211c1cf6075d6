// Jz inside the masks: voxel count, mean, RMS and largest magnitude, per slice and in all.
#pragma once

#include <vector>

#include "cdiScalarDataset.h"

struct cdiJzFigures {
    long long voxels = 0;
    double mean = 0.0;
    double rms = 0.0;
    double maxAbs = 0.0; // largest |Jz|
};

struct cdiJzStatistics {
    std::vector<cdiJzFigures> slices; // slice z at index z
    cdiJzFigures all;

    // Over the voxels where both masks are exactly 1.0 (the masks the run
    // wrote, bmaskBx.dat and bmaskBy.dat), as the batch summary counts them. A
    // slice without such voxels has all figures 0. The masks must have Jz's sizes.
    static cdiJzStatistics Of(const cdiScalarDataset& jz, const cdiScalarDataset& maskBx,
                              const cdiScalarDataset& maskBy);
};

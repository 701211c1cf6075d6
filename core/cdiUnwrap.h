// Phase unwrapping: line by line along one axis, or quality-guided region growing per slice.
#pragma once

#include "cdiScalarDataset.h"

class cdiUnwrap {
  public:
    cdiUnwrap() = default;

    void SetSize(int nx, int ny, int nz);

    // One-dimensional unwrapping of n values in place (single precision).
    static void unwrapLinearArray(float* values, int n);
    // Unwraps every line along 'x', 'y' or 'z' (either case) in place.
    void unwrap1d(cdiScalarDataset& phase, char direction);
    // Quality-guided unwrapping of every slice in place, steered by the mask.
    // Slices narrower than 3 voxels are rejected with an "ERROR: " line.
    void unwrap2d(cdiScalarDataset& phase, cdiScalarDataset& mask);

    // Reliability of each voxel: length of the mean unit phasor of its 3 x 3
    // window; -255 on the slice border.
    void QualityMap(const cdiScalarDataset& phase, cdiScalarDataset& quality);
    // The first voxel of highest quality of slice z in y-then-x scan order.
    void SelectStart(int& x, int& y, const cdiScalarDataset& quality, int z);
    // c + (a - b) wrapped into -pi..pi, in single precision.
    static float UnwrapPhase(float a, float b, float c);

  private:
    int nx = 0;
    int ny = 0;
    int nz = 0;
};

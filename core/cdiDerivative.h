// Spatial derivatives of a volume with Sobel-type 3 x 3 and 3 x 3 x 3 templates.
#pragma once

#include "cdiScalarDataset.h"

// The result is the value on the minus side minus the value on the plus side
// (the negative of the forward difference quotient), divided by the template's
// weight and the voxel spacing along the direction. Border voxels become 0.
class cdiDerivative {
  public:
    cdiDerivative();

    void SetSize(int nx, int ny, int nz);

    // Replaces volume by its derivative along direction ('x', 'y', 'z', either
    // case) with the template of the given dimensions (2 or 3). With flag true in
    // two dimensions nothing is computed and the volume becomes 0.
    void derivative(cdiScalarDataset& volume, char direction, int dimensions, bool flag);
    // The noise of that derivative: replaces a volume of variances of independent
    // values by the variance of their derivative, the same template with squared
    // weights over the squared divisor. The same voxels are computed (the rest
    // become 0) and the same messages are logged as by derivative.
    void variance(cdiScalarDataset& variances, char direction, int dimensions, bool flag);

    float template2d[3][3];
    float template3d[3][3][3];

  private:
    void Apply(cdiScalarDataset& volume, char direction, int dimensions, bool flag, bool squared);

    int nx = 0;
    int ny = 0;
    int nz = 0;
};

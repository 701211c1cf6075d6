// The field along z of currents by the Biot-Savart law: of a current density on the voxel
// grid, and of a thin wire along a polyline.
#pragma once

#include <array>
#include <vector>

#include "cdiScalarDataset.h"

// Bz (tesla) at the voxel centres from a current density (A/m^2) given at the voxel
// centres of the same grid (jx, jy; spacings from jx), by the Biot-Savart law as an FFT
// convolution over a grid zero-padded to twice its size (no wrap-around).
cdiScalarDataset cdiBiotSavartBz(const cdiScalarDataset& jx, const cdiScalarDataset& jy);

// Bz (tesla) at the voxel centres of a grid shaped like `grid` from a thin wire carrying
// `current` (A) along a polyline (points in metres in the grid's frame: the centre of voxel
// (i, j, k) is at (i*dx, j*dy, k*dz)), each straight segment in closed form.
cdiScalarDataset cdiWireBz(const std::vector<std::array<double, 3>>& points, double current,
                           const cdiScalarDataset& grid);

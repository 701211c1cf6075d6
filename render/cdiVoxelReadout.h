// The viewer's readout of the voxel under the pointer, as one line of text.
#pragma once

#include <string>

// Voxel (x, y, z) of pane k, its value and unit, and where it lies in mm when
// affine is given (voxel (i, j, k) at affine * (i, j, k, 1) mm, as NIfTI
// files say). Indices count from 0, as NIfTI tools count them, e.g.
// "Image 2  x 12  y 40  z 3 (from 0):  132.251 A/m²  at (1.5, -2.25, 0) mm".
std::string cdiVoxelReadout(int k, long long x, long long y, int z, double value,
                            const std::string& unit, const double (*affine)[4] = nullptr);

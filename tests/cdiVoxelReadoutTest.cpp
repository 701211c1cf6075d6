// The readout line of the voxel under the pointer.
#include "cdiVoxelReadout.h"

#include <gtest/gtest.h>

TEST(cdiVoxelReadout, IndicesFromZeroValueUnitAndPositionInMm)
{
    EXPECT_EQ(cdiVoxelReadout(2, 12, 40, 3, 132.251, "A/m²"),
              "Image 2  x 12  y 40  z 3 (from 0):  132.251 A/m²");
    EXPECT_EQ(cdiVoxelReadout(1, 0, 0, 0, -1.5e-7, ""),
              "Image 1  x 0  y 0  z 0 (from 0):  -1.5e-07");
    // The affine cdi writes for 4 x 4 x 2 voxels of 1.5 x 1.5 x 5 mm: the
    // middle of the field of view at 0, rows running to -y.
    const double affine[3][4] = {{1.5, 0, 0, -2.25}, {0, -1.5, 0, 2.25}, {0, 0, 5, -2.5}};
    EXPECT_EQ(cdiVoxelReadout(3, 3, 0, 1, 2, "rad", affine),
              "Image 3  x 3  y 0  z 1 (from 0):  2 rad  at (2.25, 2.25, 2.5) mm");
}

// Jz's figures inside both masks, against hand-worked values.
#include "cdiJzStatistics.h"

#include <cmath>

#include <gtest/gtest.h>

TEST(cdiJzStatistics, CountsOnlyVoxelsInsideBothMasksSliceBySlice)
{
    // Slice 0: values 1, -3, 5, 7 where both masks are 1 (and 100 where only one
    // is, 0.5 in a mask of 0.5); slice 1: no voxel inside both masks.
    cdiScalarDataset jz(3, 2, 2), maskBx(3, 2, 2), maskBy(3, 2, 2);
    const double values[2][3] = {{1.0, -3.0, 100.0}, {5.0, 7.0, 0.5}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            jz.SetValue(x, y, 0, values[y][x]);
            jz.SetValue(x, y, 1, 42.0);
            maskBx.SetValue(x, y, 0, 1.0);
            // Column x 2 is outside maskBy in slice 0, which shuts out the 100; in slice 1 only
            // maskBx is set, so no voxel there is inside both.
            maskBy.SetValue(x, y, 0, x == 2 ? 0.0 : 1.0);
            maskBx.SetValue(x, y, 1, 1.0);
        }
    // The voxel holding 0.5 gets a maskBy of 0.5, and the expected count of 4 shows that a
    // part-mask value does not count as inside.
    maskBy.SetValue(2, 1, 0, 0.5);
    const cdiJzStatistics statistics = cdiJzStatistics::Of(jz, maskBx, maskBy);
    ASSERT_EQ(statistics.slices.size(), 2u);
    const cdiJzFigures& first = statistics.slices[0];
    EXPECT_EQ(first.voxels, 4);
    EXPECT_DOUBLE_EQ(first.mean, (1.0 - 3.0 + 5.0 + 7.0) / 4);
    EXPECT_DOUBLE_EQ(first.rms, std::sqrt((1.0 + 9.0 + 25.0 + 49.0) / 4));
    EXPECT_DOUBLE_EQ(first.maxAbs, 7.0);
    const cdiJzFigures& second = statistics.slices[1];
    // A slice with no voxel inside reports zeros for every figure rather than dividing by zero.
    EXPECT_EQ(second.voxels, 0);
    EXPECT_EQ(second.mean, 0.0);
    EXPECT_EQ(second.rms, 0.0);
    EXPECT_EQ(second.maxAbs, 0.0);
    // All slices: the same four voxels.
    EXPECT_EQ(statistics.all.voxels, 4);
    EXPECT_DOUBLE_EQ(statistics.all.mean, first.mean);
    EXPECT_DOUBLE_EQ(statistics.all.rms, first.rms);
    EXPECT_DOUBLE_EQ(statistics.all.maxAbs, 7.0);
}

TEST(cdiJzStatistics, LargestMagnitudeMayBeNegative)
{
    cdiScalarDataset jz(2, 1, 2), mask(2, 1, 2);
    jz.SetValue(0, 0, 0, 2.0);
    jz.SetValue(1, 0, 0, -9.0);
    jz.SetValue(0, 0, 1, 4.0);
    for (int z = 0; z < 2; ++z)
        for (int x = 0; x < 2; ++x)
            mask.SetValue(x, 0, z, 1.0);
    const cdiJzStatistics statistics = cdiJzStatistics::Of(jz, mask, mask);
    EXPECT_DOUBLE_EQ(statistics.slices[0].maxAbs, 9.0);
    EXPECT_DOUBLE_EQ(statistics.slices[1].maxAbs, 4.0);
    // Voxel (1, 0, 1) was never set and holds 0 yet lies inside the mask, so the mean is (4 + 0) /
    // 2 = 2.
    EXPECT_DOUBLE_EQ(statistics.slices[1].mean, 2.0); // 4 and 0
    EXPECT_DOUBLE_EQ(statistics.all.maxAbs, 9.0);
    // maxAbs reports the magnitude, 9 from -9, and the overall mean is over all four inside
    // voxels: (2 - 9 + 4 + 0) / 4.
    EXPECT_DOUBLE_EQ(statistics.all.mean, (2.0 - 9.0 + 4.0) / 4);
}

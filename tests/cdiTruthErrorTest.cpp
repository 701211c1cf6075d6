// Jz against the truth: hand-worked values and agreement with the phantom's own comparison.
#include "cdiTruthError.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "cdiPhantom.h"

TEST(cdiTruthError, RelativeRmsAndLargestErrorPerSliceAndInAll)
{
    cdiScalarDataset jz(2, 1, 2), truth(2, 1, 2), region(2, 1, 2);
    // Slice 0: errors 1 and -2 on truths 3 and 4; slice 1: one voxel outside the region.
    jz.SetValue(0, 0, 0, 4.0);
    truth.SetValue(0, 0, 0, 3.0);
    jz.SetValue(1, 0, 0, 2.0);
    truth.SetValue(1, 0, 0, 4.0);
    jz.SetValue(0, 0, 1, 1.0);
    truth.SetValue(0, 0, 1, 1.0);
    jz.SetValue(1, 0, 1, 50.0); // outside
    region.SetValue(0, 0, 0, 1.0);
    region.SetValue(1, 0, 0, 1.0);
    region.SetValue(0, 0, 1, 1.0);
    const cdiTruthError error = cdiTruthError::Of(jz, truth, region);
    ASSERT_EQ(error.slices.size(), 2u);
    EXPECT_EQ(error.slices[0].voxels, 2);
    EXPECT_DOUBLE_EQ(error.slices[0].relativeRms, std::sqrt(5.0 / 25.0));
    EXPECT_DOUBLE_EQ(error.slices[0].maxAbsError, 2.0);
    EXPECT_EQ(error.slices[1].voxels, 1);
    EXPECT_EQ(error.slices[1].relativeRms, 0.0);
    EXPECT_EQ(error.slices[1].maxAbsError, 0.0);
    EXPECT_EQ(error.all.voxels, 3);
    EXPECT_DOUBLE_EQ(error.all.relativeRms, std::sqrt(5.0 / 26.0));
    EXPECT_DOUBLE_EQ(error.all.maxAbsError, 2.0);
}

TEST(cdiTruthError, AgreesWithThePhantomsComparison)
{
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    cdiScalarDataset jz(16, 12, 3), truth(16, 12, 3), region(16, 12, 3);
    for (std::size_t v = 0; v < jz.Size(); ++v) {
        truth.Data()[v] = 10.0 + normal(random);
        jz.Data()[v] = truth.Data()[v] + 0.3 * normal(random);
        region.Data()[v] = v % 3 == 0 ? 0.0 : 1.0;
    }
    long long count = 0;
    const double expected = cdiPhantom::RelativeRmsError(jz, truth, region, count);
    const cdiTruthError error = cdiTruthError::Of(jz, truth, region);
    EXPECT_EQ(error.all.voxels, count);
    EXPECT_NEAR(error.all.relativeRms, expected, 1e-14 * expected);
}

// A result against the truth: hand-worked values, and what a comparison with no truth gives.
#include "cdiTruthError.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

TEST(cdiTruthError, RelativeRmsAndLargestErrorPerSliceAndInAll)
{
    // Two voxels per slice in two slices. Slice 0's squared errors 1 + 4 = 5 over squared truths 9
    // + 16 = 25 give sqrt(5 / 25), largest error 2. Slice 1 has only (0, 0, 1) in the region with
    // error 0. Over all three: 5 over 9 + 16 + 1 = 26.
    cdiScalarDataset jz(2, 1, 2), truth(2, 1, 2), region(2, 1, 2);
    // Slice 0: errors 1 and -2 on truths 3 and 4; slice 1: one voxel outside the region.
    jz.SetValue(0, 0, 0, 4.0);
    truth.SetValue(0, 0, 0, 3.0);
    jz.SetValue(1, 0, 0, 2.0);
    truth.SetValue(1, 0, 0, 4.0);
    jz.SetValue(0, 0, 1, 1.0);
    truth.SetValue(0, 0, 1, 1.0);
    // The region value at (1, 0, 1) is never set to 1, so this error of 50 must count neither in
    // slice 1 nor in the total.
    jz.SetValue(1, 0, 1, 50.0); // outside
    region.SetValue(0, 0, 0, 1.0);
    region.SetValue(1, 0, 0, 1.0);
    region.SetValue(0, 0, 1, 1.0);
    const cdiTruthError error = cdiTruthError::Of(jz, truth, region);
    ASSERT_EQ(error.slices.size(), 2u);
    EXPECT_EQ(error.slices[0].voxels, 2);
    ASSERT_TRUE(error.slices[0].relativeRms);
    EXPECT_DOUBLE_EQ(*error.slices[0].relativeRms, std::sqrt(5.0 / 25.0));
    EXPECT_DOUBLE_EQ(error.slices[0].maxAbsError, 2.0);
    EXPECT_EQ(error.slices[1].voxels, 1);
    ASSERT_TRUE(error.slices[1].relativeRms);
    EXPECT_EQ(*error.slices[1].relativeRms, 0.0);
    EXPECT_EQ(error.slices[1].maxAbsError, 0.0);
    EXPECT_EQ(error.all.voxels, 3);
    ASSERT_TRUE(error.all.relativeRms);
    EXPECT_DOUBLE_EQ(*error.all.relativeRms, std::sqrt(5.0 / 26.0));
    EXPECT_DOUBLE_EQ(error.all.maxAbsError, 2.0);
}

// With nothing to relate the error to, there is no relative error (not 0, not infinity);
// a truth with a value that is not finite among finite ones gives NaN.
TEST(cdiTruthError, NoTruthGivesNoRelativeError)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // voxels counts the voxels in the region, finiteTruth those of them with a finite truth; value
    // says whether a relative RMS exists at all and valueIsNan whether it is NaN.
    const struct {
        const char* name;
        double truth[2];
        double region[2];
        long long voxels, finiteTruth;
        bool value;
        bool valueIsNan;
    } cases[] = {
        {"no voxels in the region", {1.0, 2.0}, {0.0, 0.0}, 0, 0, false, false},
        {"a truth of 0 everywhere", {0.0, 0.0}, {1.0, 1.0}, 2, 2, false, false},
        {"no finite truth value", {nan, inf}, {1.0, 1.0}, 2, 0, false, false},
        {"one truth value not finite", {nan, 2.0}, {1.0, 1.0}, 2, 1, true, true},
        {"truth outside the region ignored", {nan, 2.0}, {0.0, 1.0}, 1, 1, true, false},
    };
    for (const auto& c : cases) {
        cdiScalarDataset jz(2, 1, 1), truth(2, 1, 1), region(2, 1, 1);
        for (int x = 0; x < 2; ++x) {
            jz.SetValue(x, 0, 0, 1.0);
            truth.SetValue(x, 0, 0, c.truth[x]);
            region.SetValue(x, 0, 0, c.region[x]);
        }
        const cdiTruthError error = cdiTruthError::Of(jz, truth, region);
        // The rows expect an all-zero truth to give no relative error rather than an infinity, and
        // a NaN truth outside the region to be ignored.
        EXPECT_EQ(error.all.voxels, c.voxels) << c.name;
        EXPECT_EQ(error.all.finiteTruth, c.finiteTruth) << c.name;
        ASSERT_EQ(error.all.relativeRms.has_value(), c.value) << c.name;
        if (c.value) {
            EXPECT_EQ(std::isnan(*error.all.relativeRms), c.valueIsNan) << c.name;
        }
        // With a single slice its result must match the total.
        ASSERT_EQ(error.slices.size(), 1u);
        EXPECT_EQ(error.slices[0].relativeRms.has_value(), c.value) << c.name;
    }
}

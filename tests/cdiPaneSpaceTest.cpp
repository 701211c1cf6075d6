// Voxel indices to millimetres and back, as NIfTI files and a run's layout give them.
#include "cdiPaneSpace.h"

#include <gtest/gtest.h>

TEST(cdiPaneSpace, CentredLayoutPutsTheMiddleAtTheOriginAndRowsDownwards)
{
    // Sizes 4 x 6 x 3 with spacings 2, 0.5 and 5 mm put the middle at voxel (1.5, 2.5, 1), which
    // is half of each size less one.
    const cdiPaneSpace space = cdiPaneSpace::Centred(4, 6, 3, 2.0, 0.5, 5.0);
    ASSERT_TRUE(space.Located());
    double mm[3];
    space.ToMm(1.5, 2.5, 1.0, mm); // the middle of the volume
    EXPECT_DOUBLE_EQ(mm[0], 0.0);
    EXPECT_DOUBLE_EQ(mm[1], 0.0);
    EXPECT_DOUBLE_EQ(mm[2], 0.0);
    // At voxel (0, 0, 0), x is (0 - 1.5) x 2 = -3 and z is (0 - 1) x 5 = -5, while y is -(0 - 2.5)
    // x 0.5 = +1.25 because rows count downwards.
    space.ToMm(0, 0, 0, mm);
    EXPECT_DOUBLE_EQ(mm[0], -3.0);
    EXPECT_DOUBLE_EQ(mm[1], 1.25); // row 0 at the top: +y
    EXPECT_DOUBLE_EQ(mm[2], -5.0);
}

TEST(cdiPaneSpace, ToVoxelUndoesToMmForTurnedAndFlippedAffines)
{
    // Each affine is three rows of a 3 x 4 matrix whose last column is the offset in mm; the round
    // trip from a fractional, negative index must come back within 1e-12.
    const double cases[][3][4] = {
        {{1.5, 0, 0, -10}, {0, -1.5, 0, 20}, {0, 0, 4, 3}},
        {{0, 2, 0, 1}, {-3, 0, 0, 2}, {0, 0, 1, -7}},          // rows and columns swapped
        {{0.6, -0.8, 0, 0}, {0.8, 0.6, 0, 0}, {0, 0, 2.5, 0}}, // turned by 53 degrees
    };
    for (const auto& affine : cases) {
        const cdiPaneSpace space = cdiPaneSpace::FromAffine(affine);
        ASSERT_TRUE(space.Located());
        double mm[3];
        space.ToMm(12.25, -3.0, 2.0, mm);
        double x = 0, y = 0, z = 0;
        ASSERT_TRUE(space.ToVoxel(mm, x, y, z));
        EXPECT_NEAR(x, 12.25, 1e-12);
        EXPECT_NEAR(y, -3.0, 1e-12);
        EXPECT_NEAR(z, 2.0, 1e-12);
    }
}

TEST(cdiPaneSpace, NoGeometryWithoutSizesOrWithASingularAffine)
{
    // A default space, a zero size, a zero or negative spacing, an affine with an all-zero third
    // row and a null affine all leave the space unlocated, and an unlocated space refuses ToVoxel.
    EXPECT_FALSE(cdiPaneSpace().Located());
    EXPECT_FALSE(cdiPaneSpace::Centred(0, 4, 1, 1, 1, 1).Located());
    EXPECT_FALSE(cdiPaneSpace::Centred(4, 4, 1, 0.0, 1, 1).Located());
    EXPECT_FALSE(cdiPaneSpace::Centred(4, 4, 1, 1, -2.0, 1).Located());
    const double flat[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}};
    EXPECT_FALSE(cdiPaneSpace::FromAffine(flat).Located());
    EXPECT_FALSE(cdiPaneSpace::FromAffine(nullptr).Located());
    const double mm[3] = {1, 2, 3};
    double x = 0, y = 0, z = 0;
    EXPECT_FALSE(cdiPaneSpace().ToVoxel(mm, x, y, z));
}

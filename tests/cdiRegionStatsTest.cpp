// Numbers from a region of a slice against values worked out by hand.
#include "cdiRegionStats.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// 4 x 3 x 2 voxels: slice 0 holds x + 10 y, slice 1 the negatives.
cdiScalarDataset Ramp()
{
    // Slice 0 runs from 0 at (0, 0) to 23 at (3, 2), and slice 1 holds the same values negated, so
    // any clipped rectangle's mean and extremes can be worked out by hand.
    cdiScalarDataset volume(4, 3, 2);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                volume.SetValue(x, y, z, (z == 0 ? 1 : -1) * (x + 10.0 * y));
    return volume;
}

} // namespace

// Each case gives two corners, a slice and a shape, and the expected count, mean, sample SD,
// minimum and maximum; a region with no voxels expects zeros throughout.
TEST(cdiRegionStats, CountMeanSdMinMaxOfRegions)
{
    const cdiScalarDataset volume = Ramp();
    struct Case {
        const char* what;
        int z;
        long long x0, y0, x1, y1;
        cdiRegionStats::Shape shape;
        long long voxels;
        double mean, sd, min, max;
    };
    const auto Rect = cdiRegionStats::Shape::Rectangle;
    const auto Ellipse = cdiRegionStats::Shape::Ellipse;
    // In "cut to the volume" the corners 9, 9 are clipped to x 2..3 and y 1..2, giving 12, 13, 22,
    // 23: mean 17.5, with the same spread as 0, 1, 10, 11. "one voxel" reads slice 1 at (2, 1),
    // which is -(2 + 10) = -12.
    const Case cases[] = {
        // Values 0, 1, 10, 11: mean 5.5, sample SD sqrt(((5.5^2 + 4.5^2) * 2) / 3).
        {"2 x 2 corner", 0, 0, 0, 1, 1, Rect, 4, 5.5, std::sqrt(101.0 / 3.0), 0, 11},
        {"corners in either order", 0, 1, 1, 0, 0, Rect, 4, 5.5, std::sqrt(101.0 / 3.0), 0, 11},
        {"one voxel", 1, 2, 1, 2, 1, Rect, 1, -12, 0, -12, -12},
        {"cut to the volume", 0, 2, 1, 9, 9, Rect, 4, 17.5, std::sqrt(101.0 / 3.0), 12, 23},
        {"wholly outside", 0, 5, 5, 9, 9, Rect, 0, 0, 0, 0, 0},
        {"slice the volume lacks", 2, 0, 0, 1, 1, Rect, 0, 0, 0, 0, 0},
        // The ellipse in the whole 4 x 3 slice leaves out its four corners:
        // 1, 2, 10, 11, 12, 13, 21, 22.
        {"ellipse", 0, 0, 0, 3, 2, Ellipse, 8, 11.5, std::sqrt(406.0 / 7.0), 1, 22},
    };
    // The SD is compared within 1e-12, so it must use the sample form (divided by n - 1); the
    // population form would give a visibly smaller value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const cdiRegionStats s = cdiRegionStats::Of(volume, c.z, c.x0, c.y0, c.x1, c.y1, c.shape);
        EXPECT_EQ(s.voxels, c.voxels);
        EXPECT_NEAR(s.mean, c.mean, 1e-12);
        EXPECT_NEAR(s.sd, c.sd, 1e-12);
        EXPECT_EQ(s.min, c.min);
        EXPECT_EQ(s.max, c.max);
    }
}

// The NaN in the middle is skipped, leaving 1e9 + 1 and 1e9 + 3: mean 1e9 + 2, sample SD sqrt((1 +
// 1) / 1) = sqrt(2). Near 1e9 the squares are about 1e18, where doubles lie 128 apart, so a spread
// of 2 survives only if it is worked out from the differences to the mean.
TEST(cdiRegionStats, NaNVoxelsAreLeftOutAndLargeValuesKeepTheirSpread)
{
    cdiScalarDataset volume(3, 1, 1);
    volume.SetValue(0, 0, 0, 1e9 + 1);
    volume.SetValue(1, 0, 0, std::numeric_limits<double>::quiet_NaN());
    volume.SetValue(2, 0, 0, 1e9 + 3);
    const cdiRegionStats s = cdiRegionStats::Of(volume, 0, 0, 0, 2, 0);
    EXPECT_EQ(s.voxels, 2);
    EXPECT_DOUBLE_EQ(s.mean, 1e9 + 2);
    EXPECT_NEAR(s.sd, std::sqrt(2.0), 1e-6);
}

// Row fields are pane, file, unit and stats, in that order. Numbers take six significant digits,
// so 1234567 prints as 1.23457e+06. A row with no voxels shows "-" for each statistic, and an
// empty unit still leaves its tab.
TEST(cdiRegionStats, TableHasOneLinePerPaneWithTabs)
{
    cdiRegionRow jz{1, "Jz.dat", "A/m²", {}};
    jz.stats.voxels = 4;
    jz.stats.mean = 5.5;
    jz.stats.sd = 0.25;
    jz.stats.min = -1e-7;
    jz.stats.max = 1234567;
    const cdiRegionRow empty{4, "small.dat", "", {}};
    EXPECT_EQ(cdiRegionTable({jz, empty}), "pane\tfile\tvoxels\tmean\tSD\tmin\tmax\tunit\n"
                                           "1\tJz.dat\t4\t5.5\t0.25\t-1e-07\t1.23457e+06\tA/m²\n"
                                           "4\tsmall.dat\t0\t-\t-\t-\t-\t\n");
}

// Each column but the last is padded to its longest field plus two spaces: "pane" is 4 wide, so
// "12" becomes "12" and four spaces. The last column, which holds the multibyte "²", is never
// padded. Text without tabs comes back unchanged.
TEST(cdiRegionStats, AlignedColumnsPadEveryFieldToItsColumnsWidth)
{
    EXPECT_EQ(cdiAlignColumns("pane\tfile\tunit\n1\tJz.dat\tA/m\u00b2\n12\ta\t\n"),
              "pane  file    unit\n"
              "1     Jz.dat  A/m\u00b2\n"
              "12    a       \n");
    EXPECT_EQ(cdiAlignColumns("no tabs\n"), "no tabs\n");
}

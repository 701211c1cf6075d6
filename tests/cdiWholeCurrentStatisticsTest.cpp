// The whole current's figures: RMS over the voxels where |J| was formed, and the
// divergence against its predicted noise over the voxels where it was formed.
#include "cdiWholeCurrentStatistics.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

cdiScalarDataset Filled(std::initializer_list<double> values)
{
    cdiScalarDataset volume(static_cast<int>(values.size()), 1, 1);
    int x = 0;
    for (double v : values)
        volume.SetValue(x++, 0, 0, v);
    return volume;
}

} // namespace

TEST(cdiWholeCurrentStatistics, ComponentsCountOnlyWhereTheMagnitudeWasFormed)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Voxel 0 outside (|J| = 0, though Jx is not), 3 NaN: neither counts.
    const cdiScalarDataset jx = Filled({5.0, 3.0, 0.0, 1.0});
    const cdiScalarDataset jy = Filled({0.0, 4.0, 0.0, 1.0});
    const cdiScalarDataset jz = Filled({0.0, 0.0, 2.0, 1.0});
    const cdiScalarDataset magnitude = Filled({0.0, 5.0, 2.0, nan});
    const cdiWholeCurrentStatistics s = cdiWholeCurrentStatistics::Of(jx, jy, jz, magnitude);
    EXPECT_EQ(s.voxels, 2);
    EXPECT_DOUBLE_EQ(s.rmsJx, std::sqrt(9.0 / 2));
    EXPECT_DOUBLE_EQ(s.rmsJy, std::sqrt(16.0 / 2));
    EXPECT_DOUBLE_EQ(s.rmsJz, std::sqrt(4.0 / 2));
    EXPECT_DOUBLE_EQ(s.rmsMagnitude, std::sqrt(29.0 / 2));
    EXPECT_DOUBLE_EQ(s.maxMagnitude, 5.0);
}

TEST(cdiWholeCurrentStatistics, DivergenceAgainstItsPredictedNoise)
{
    const cdiScalarDataset divergence = Filled({0.0, 3.0, -4.0, 7.0, 0.0});
    const cdiScalarDataset sigma = Filled({0.0, 2.0, 2.0, 0.0, 1.0});
    const struct {
        const char* what;
        const cdiScalarDataset* sigma;
        long long voxels;
        double rms;
        bool predicted;
        double predictedRms;
    } cases[] = {
        // Where sigma > 0: voxels 1, 2 and 4 (a divergence of exactly 0 counts there).
        {"with the noise map", &sigma, 3, std::sqrt(25.0 / 3), true, std::sqrt(9.0 / 3)},
        // Without it: where the divergence is not 0.
        {"without", nullptr, 3, std::sqrt(74.0 / 3), false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cdiWholeCurrentStatistics s;
        s.AddDivergence(divergence, c.sigma);
        EXPECT_EQ(s.divergenceVoxels, c.voxels);
        EXPECT_DOUBLE_EQ(s.divergenceRms, c.rms);
        EXPECT_EQ(s.havePredicted, c.predicted);
        EXPECT_DOUBLE_EQ(s.predictedRms, c.predictedRms);
        EXPECT_DOUBLE_EQ(s.Ratio(), c.predicted ? c.rms / c.predictedRms : 0.0);
    }
    // Nothing formed: no prediction and no ratio, rather than 0 / 0.
    cdiWholeCurrentStatistics none;
    none.AddDivergence(Filled({0.0, 0.0}), nullptr);
    EXPECT_EQ(none.divergenceVoxels, 0);
    EXPECT_EQ(none.Ratio(), 0.0);
}

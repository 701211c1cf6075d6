// Values along a line over a slice, their text and their plot.
#include "cdiLineProfile.h"

#include <cmath>

#include <gtest/gtest.h>

#include "cdiProfilePlot.h"
#include "cdiTestFont.h"

namespace {

// 8 x 6 x 2 voxels holding x + 10 y + 100 z.
cdiScalarDataset Ramp()
{
    // A value names its voxel: 23 is x 3, y 2, slice 0, and 143 is x 3, y 4, slice 1.
    cdiScalarDataset volume(8, 6, 2);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                volume.SetValue(x, y, z, x + 10.0 * y + 100.0 * z);
    return volume;
}

} // namespace

TEST(cdiLineProfile, SamplesOneValuePerVoxelStepOfTheNearestVoxel)
{
    const cdiScalarDataset volume = Ramp();
    struct Case {
        const char* what;
        int z;
        // The four numbers are start x, start y, end x, end y, as the row case {1, 2, 4, 2}
        // sampling 21 to 24 shows.
        cdiVoxelLine line;
        std::vector<double> values;
        double lastDistance;
    };
    const double nan = std::nan("");
    // The diagonal takes 4 steps along x and rounds halves up in y: x 1 falls on y 0.5 and reads
    // 11. Points past x 7 or in a missing slice still give a sample, as NaN. A zero-length line
    // gives one sample.
    const Case cases[] = {
        {"along a row", 0, {1, 2, 4, 2}, {21, 22, 23, 24}, 3.0},
        {"backwards along a column, slice 1", 1, {3, 4, 3, 1}, {143, 133, 123, 113}, 3.0},
        {"a diagonal: steps of the longer axis",
         0,
         {0, 0, 4, 2},
         {0, 11, 12, 23, 24},
         std::hypot(4.0, 2.0)},
        {"out of the slice", 0, {6, 0, 9, 0}, {6, 7, nan, nan}, 3.0},
        {"a slice the volume lacks", 2, {0, 0, 1, 0}, {nan, nan}, 1.0},
        {"one point", 0, {2, 3, 2, 3}, {32}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<cdiProfileSample> samples =
            cdiSampleProfile(volume, c.z, c.line, cdiPaneSpace());
        ASSERT_EQ(samples.size(), c.values.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (std::isnan(c.values[i]))
                EXPECT_TRUE(std::isnan(samples[i].value)) << i;
            else
                EXPECT_EQ(samples[i].value, c.values[i]) << i;
        }
        EXPECT_DOUBLE_EQ(samples.front().distance, 0.0);
        // Distance runs from the start point, so the last sample's distance is the line's length.
        EXPECT_DOUBLE_EQ(samples.back().distance, c.lastDistance);
    }
}

TEST(cdiLineProfile, DistancesAreInMillimetresWhenThePaneIsLocated)
{
    const cdiScalarDataset volume = Ramp();
    // The expected length hypot(4 × 2.5, 3 × 0.5) shows 2.5 and 0.5 act as millimetres per voxel
    // along x and y.
    const cdiPaneSpace space = cdiPaneSpace::Centred(8, 6, 2, 2.5, 0.5, 4.0);
    const std::vector<cdiProfileSample> samples = cdiSampleProfile(volume, 0, {0, 0, 4, 3}, space);
    ASSERT_EQ(samples.size(), 5u);
    EXPECT_NEAR(samples.back().distance, std::hypot(4 * 2.5, 3 * 0.5), 1e-12);
}

TEST(cdiLineProfile, TextHasOneLinePerSampleWithUnits)
{
    const std::vector<cdiProfileCurve> curves = {
        {1, "Jz.dat", "A/m\u00b2", {{0.0, 1.5}, {0.78125, -2.0}}},
        {3, "Jz_true.dat", "A/m\u00b2", {{0.0, std::nan("")}}},
    };
    // One tab-separated row per sample, numbers in shortest form (-2, 0.78125), NaN written as
    // "nan"; true puts millimetres in the heading.
    EXPECT_EQ(cdiProfileText(curves, true), "pane\tfile\tdistance (mm)\tvalue\tunit\n"
                                            "1\tJz.dat\t0\t1.5\tA/m\u00b2\n"
                                            "1\tJz.dat\t0.78125\t-2\tA/m\u00b2\n"
                                            "3\tJz_true.dat\t0\tnan\tA/m\u00b2\n");
    // Even with no curves the heading row is written; false labels distances in voxels.
    EXPECT_EQ(cdiProfileText({}, false), "pane\tfile\tdistance (voxels)\tvalue\tunit\n");
}

TEST(cdiProfilePlot, CurvesLieInsideTheFrameInTheirColours)
{
    const cdiFont& font = TestFont();
    ASSERT_TRUE(font.IsLoaded());
    // A rising and a falling curve over 10 mm.
    std::vector<cdiProfileCurve> curves(2);
    for (int i = 0; i <= 10; ++i) {
        curves[0].samples.push_back({static_cast<double>(i), 10.0 * i});
        curves[1].samples.push_back({static_cast<double>(i), 100.0 - 10.0 * i});
    }
    curves[0].pane = 1;
    curves[1].pane = 2;
    const int width = 400;
    const int height = 240;
    // Curve 0 rises from 0 to 100 and curve 1 falls from 100 to 0, so together they span the value
    // axis from 0 to 100.
    const cdiCanvas plot = cdiProfilePlot::Draw(curves, true, "A/m\u00b2", font, width, height);
    ASSERT_EQ(plot.Width(), width);
    // DataFrame computes the plotting rectangle from the font and canvas size alone, so the test
    // can find its corners without reading the image.
    const cdiProfilePlot::Frame frame = cdiProfilePlot::DataFrame(font, width, height);
    const auto is = [&](int x, int y, cdiRgb c) {
        const cdiRgb p = plot.At(x, y);
        return p.red == c.red && p.green == c.green && p.blue == c.blue;
    };
    // Curve 1 starts at the bottom left and ends at the top right; curve 2 the other way.
    const int right = frame.left + frame.width - 1;
    const int bottom = frame.top + frame.height - 1;
    // Each curve's ends fall on the frame's corners, which shows the axes fit the data's range
    // exactly.
    EXPECT_TRUE(is(frame.left, bottom, cdiProfilePlot::CurveColour(0)));
    EXPECT_TRUE(is(right, frame.top, cdiProfilePlot::CurveColour(0)));
    EXPECT_TRUE(is(frame.left, frame.top, cdiProfilePlot::CurveColour(1)));
    EXPECT_TRUE(is(right, bottom, cdiProfilePlot::CurveColour(1)));
    // No curve pixel outside the frame, apart from the legend's marks above it.
    for (int y = frame.top + frame.height + 1; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_FALSE(is(x, y, cdiProfilePlot::CurveColour(0)) ||
                         is(x, y, cdiProfilePlot::CurveColour(1)))
                << x << ", " << y;
    // The frame leaves room for the numbers and names at the given size.
    EXPECT_GT(frame.left, font.Width("100", cdiProfilePlot::FontSize));
    EXPECT_LE(frame.left + frame.width, width);
}

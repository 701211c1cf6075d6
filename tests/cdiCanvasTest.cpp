// The figure canvas: clipping at its edges, blending of glyph coverage, frames and panes.
#include "cdiCanvas.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Compares the three channels one by one, so a test can give the expected colour as a brace list.
bool Same(cdiRgb a, cdiRgb b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

} // namespace

TEST(cdiCanvas, DrawingOutsideIsCutOff)
{
    cdiCanvas canvas(4, 3, {10, 20, 30});
    // The 4 by 4 rectangle starts at -2, so it reaches only to 1 on each axis once cut to the
    // canvas.
    canvas.Fill(-2, -2, 4, 4, {200, 0, 0}); // covers (0..1, 0..1) only
    // Each of these writes lands one pixel past an edge (x = 4, x = -1, y = 3), so none may change
    // a pixel.
    canvas.Set(4, 0, {1, 1, 1});
    canvas.Set(-1, 1, {1, 1, 1});
    canvas.Blend(0, 3, {1, 1, 1}, 255);
    int red = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const cdiRgb c = canvas.At(x, y);
            const bool inFill = x < 2 && y < 2;
            EXPECT_TRUE(Same(c, inFill ? cdiRgb{200, 0, 0} : cdiRgb{10, 20, 30})) << x << "," << y;
            // Adding the bool counts the pixels in the fill: 2 by 2 gives the 4 checked below.
            red += inFill;
        }
    EXPECT_EQ(red, 4);
    // Three bytes per pixel: 4 x 3 pixels times 3 channels is 36.
    EXPECT_EQ(canvas.Rgb().size(), 4u * 3u * 3u);
}

TEST(cdiCanvas, BlendMixesByCoverageAndRounds)
{
    const struct {
        int coverage;
        int expected; // of a channel going from 0 to 255
    } cases[] = {{0, 0}, {1, 1}, {128, 128}, {254, 254}, {255, 255}};
    for (const auto& c : cases) {
        cdiCanvas canvas(1, 1, {0, 255, 100});
        canvas.Blend(0, 0, {255, 0, 100}, static_cast<std::uint8_t>(c.coverage));
        EXPECT_EQ(canvas.At(0, 0).red, c.expected) << c.coverage;
        EXPECT_EQ(canvas.At(0, 0).green, 255 - c.expected) << c.coverage;
        EXPECT_EQ(canvas.At(0, 0).blue, 100) << c.coverage; // unchanged at any coverage
    }
}

TEST(cdiCanvas, FrameIsOnePixelInsideItsRectangle)
{
    cdiCanvas canvas(5, 4, {255, 255, 255});
    // A rectangle of the canvas's own size, so its frame is the canvas's outer ring of pixels.
    canvas.Frame(0, 0, 5, 4, {0, 0, 0});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool edge = x == 0 || y == 0 || x == 4 || y == 3;
            EXPECT_EQ(canvas.At(x, y).red, edge ? 0 : 255) << x << "," << y;
        }
}

TEST(cdiCanvas, PlacedPaneLeavesItsBackgroundPixels)
{
    cdiScalarDataset volume(3, 1, 1);
    volume.SetValue(0, 0, 0, 1.0);
    volume.SetValue(1, 0, 0, std::nan(""));
    volume.SetValue(2, 0, 0, 2.0);
    const cdiPaneImage pane = cdiPaneImage::Render(volume, cdiPaneView());
    cdiCanvas canvas(5, 2, {7, 7, 7});
    // The pane's voxel x lands at canvas x + 1 on row 1, so the NaN voxel sits at canvas (2, 1).
    canvas.Place(pane, 1, 1);
    EXPECT_TRUE(Same(canvas.At(2, 1), {7, 7, 7})); // the NaN voxel
    EXPECT_TRUE(Same(canvas.At(1, 1), {pane.Red(0, 0), pane.Green(0, 0), pane.Blue(0, 0)}));
    EXPECT_TRUE(Same(canvas.At(3, 1), {255, 255, 255})); // the largest value
    EXPECT_TRUE(Same(canvas.At(1, 0), {7, 7, 7}));
}

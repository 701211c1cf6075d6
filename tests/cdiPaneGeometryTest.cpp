// Where a pane's voxels go: fit to pane and zoom against hand-worked values, and
// the pointer's voxel against the pixels that show it.
#include "cdiPaneGeometry.h"

#include <gtest/gtest.h>

#include "cdiPaneImage.h"

namespace {

struct Layout {
    const char* what;
    int paneWidth, paneHeight, nx, ny;
    bool fit;
    int zoom, centreX, centreY;
};

} // namespace

TEST(cdiPaneGeometry, ScaleAndOffsetOfFitAndZoom)
{
    struct Case {
        Layout layout;
        double scale, offsetX, offsetY;
    };
    const Case cases[] = {
        {{"128 square, fit off", 256, 256, 128, 128, false, 1, 64, 64}, 1.0, 0.0, 0.0},
        {{"128 square, fit on", 256, 256, 128, 128, true, 1, 64, 64}, 2.0, 0.0, 0.0},
        {{"512 square, fit off", 256, 256, 512, 512, false, 1, 256, 256}, 1.0, 0.0, 0.0},
        {{"512 square, fit on", 256, 256, 512, 512, true, 1, 256, 256}, 0.5, 0.0, 0.0},
        // Centre voxel 64 stays at pixel 64: voxel 0 moves to 64 - 2 * 64.
        {{"fit off, zoom 2 about 64", 256, 256, 128, 128, false, 2, 64, 32}, 2.0, -64.0, -32.0},
        // Fit on: voxel 64 sits at pixel 128 at zoom 1 and stays there.
        {{"128 fit, zoom 2 about 64", 256, 256, 128, 128, true, 2, 64, 32}, 4.0, -128.0, -64.0},
        {{"512 fit, zoom 3 about 100", 256, 256, 512, 512, true, 3, 100, 10}, 1.5, -100.0, -10.0},
        // Wide volume: the width limits the scale, the aspect ratio stays.
        {{"256 x 64 fit", 256, 256, 256, 64, true, 1, 0, 0}, 1.0, 0.0, 0.0},
        {{"64 x 32 fit in 256 x 100", 256, 100, 64, 32, true, 1, 0, 0}, 100.0 / 32, 0.0, 0.0},
        {{"zoom below 1 is 1", 256, 256, 128, 128, true, 0, 64, 64}, 2.0, 0.0, 0.0},
        {{"no volume: fit keeps 1", 256, 256, 0, 0, true, 1, 0, 0}, 1.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const Layout& l = c.layout;
        SCOPED_TRACE(l.what);
        const cdiPaneGeometry g(l.paneWidth, l.paneHeight, l.nx, l.ny, l.fit, l.zoom, l.centreX,
                                l.centreY);
        EXPECT_DOUBLE_EQ(g.Scale(), c.scale);
        EXPECT_DOUBLE_EQ(g.OffsetX(), c.offsetX);
        EXPECT_DOUBLE_EQ(g.OffsetY(), c.offsetY);
    }
}

TEST(cdiPaneGeometry, PixelsNameTheVoxelsTheyShow)
{
    struct Case {
        Layout layout;
        int px, py;
        bool inside;
        long long x, y;
    };
    const Case cases[] = {
        {{"128 fit on", 256, 256, 128, 128, true, 1, 64, 64}, 0, 0, true, 0, 0},
        {{"128 fit on", 256, 256, 128, 128, true, 1, 64, 64}, 255, 254, true, 127, 127},
        {{"128 fit on", 256, 256, 128, 128, true, 1, 64, 64}, 101, 100, true, 50, 50},
        {{"128 fit off: right half is empty", 256, 256, 128, 128, false, 1, 64, 64},
         200,
         10,
         false,
         200,
         10},
        {{"512 fit on", 256, 256, 512, 512, true, 1, 256, 256}, 100, 255, true, 200, 510},
        {{"512 fit off: top-left quarter", 256, 256, 512, 512, false, 1, 256, 256},
         255,
         255,
         true,
         255,
         255},
        {{"fit off, zoom 2 about 200", 256, 256, 256, 256, false, 2, 200, 100},
         100,
         100,
         true,
         150,
         100},
        {{"128 fit, zoom 2 about 64", 256, 256, 128, 128, true, 2, 64, 64}, 128, 131, true, 64, 64},
        {{"128 fit, zoom 2 about 64", 256, 256, 128, 128, true, 2, 64, 64}, 0, 255, true, 32, 95},
        {{"512 fit, zoom 2 about 256", 256, 256, 512, 512, true, 2, 256, 256},
         0,
         129,
         true,
         128,
         257},
        {{"outside the pane", 256, 256, 512, 512, false, 1, 0, 0}, 256, 3, false, 256, 3},
        {{"left of the pane", 256, 256, 512, 512, false, 1, 0, 0}, -1, 3, false, -1, 3},
        {{"wide volume, fit: below it", 256, 256, 256, 64, true, 1, 0, 0}, 10, 64, false, 10, 64},
        // Zoomed, a small volume's picture keeps its 64 x 48 place.
        {{"64 x 48 fit off, zoom 2", 256, 256, 64, 48, false, 2, 32, 24}, 63, 47, true, 47, 35},
        {{"64 x 48 fit off, zoom 2", 256, 256, 64, 48, false, 2, 32, 24}, 70, 10, false, 51, 17},
    };
    for (const Case& c : cases) {
        const Layout& l = c.layout;
        SCOPED_TRACE(std::string(l.what) + " at (" + std::to_string(c.px) + ", " +
                     std::to_string(c.py) + ")");
        const cdiPaneGeometry g(l.paneWidth, l.paneHeight, l.nx, l.ny, l.fit, l.zoom, l.centreX,
                                l.centreY);
        long long x = -7;
        long long y = -7;
        EXPECT_EQ(g.VoxelAt(c.px, c.py, x, y), c.inside);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(cdiPaneGeometry, EveryShownVoxelRoundTripsThroughItsFirstPixel)
{
    const Layout layouts[] = {
        {"128 fit off", 256, 256, 128, 128, false, 1, 64, 64},
        {"128 fit on", 256, 256, 128, 128, true, 1, 64, 64},
        {"512 fit on", 256, 256, 512, 512, true, 1, 256, 256},
        {"100 x 60 fit on", 256, 256, 100, 60, true, 1, 50, 30},
        {"128 fit on, zoom 3 about (70, 20)", 256, 256, 128, 128, true, 3, 70, 20},
        {"512 fit on, zoom 2 about (300, 400)", 256, 256, 512, 512, true, 2, 300, 400},
        {"256 fit off, zoom 4 about (17, 250)", 256, 256, 256, 256, false, 4, 17, 250},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.what);
        const cdiPaneGeometry g(l.paneWidth, l.paneHeight, l.nx, l.ny, l.fit, l.zoom, l.centreX,
                                l.centreY);
        // Each pixel's voxel starts at or before it, and the pixel before that
        // start shows an earlier voxel.
        for (int p = 0; p < l.paneWidth; ++p) {
            const long long v = g.VoxelX(p);
            if (v < 0 || v >= l.nx)
                continue;
            const long long first = g.PixelX(v);
            ASSERT_LE(first, p) << "pixel " << p;
            ASSERT_EQ(g.VoxelX(first), v) << "pixel " << p;
            ASSERT_LT(g.VoxelX(first - 1), v) << "pixel " << p;
        }
        // The pointer on the first pixel of a shown voxel (v, v) reads that voxel.
        for (long long v : {0LL, 1LL, 33LL, static_cast<long long>(l.centreX),
                            static_cast<long long>(l.ny) - 1}) {
            const long long px = g.PixelX(v);
            const long long py = g.PixelY(v);
            if (px < 0 || py < 0 || px >= l.paneWidth || py >= l.paneHeight || g.VoxelX(px) != v ||
                g.VoxelY(py) != v || v >= l.nx || v >= l.ny)
                continue; // not shown: outside the pane, or skipped when scaled down
            long long x = -1;
            long long y = -1;
            EXPECT_TRUE(g.VoxelAt(px, py, x, y)) << "voxel " << v;
            EXPECT_EQ(x, v);
            EXPECT_EQ(y, v);
        }
    }
}

TEST(cdiPaneGeometry, PictureTakesTheSlicesPlaceCutToThePane)
{
    struct Case {
        Layout layout;
        int width, height;
    };
    const Case cases[] = {
        {{"128 fit off", 256, 256, 128, 128, false, 1, 0, 0}, 128, 128},
        {{"128 fit off, zoom 3", 256, 256, 128, 128, false, 3, 64, 64}, 128, 128},
        {{"512 fit off", 256, 256, 512, 512, false, 1, 0, 0}, 256, 256},
        {{"300 x 40 fit off", 256, 256, 300, 40, false, 1, 0, 0}, 256, 40},
        {{"128 fit on", 256, 256, 128, 128, true, 1, 0, 0}, 256, 256},
        {{"512 fit on, zoom 2", 256, 256, 512, 512, true, 2, 9, 9}, 256, 256},
        {{"256 x 64 fit on", 256, 256, 256, 64, true, 1, 0, 0}, 256, 64},
        {{"100 x 60 fit on", 256, 256, 100, 60, true, 1, 0, 0}, 256, 153},
        {{"60 x 100 fit on", 256, 256, 60, 100, true, 1, 0, 0}, 153, 256},
        {{"no volume", 256, 256, 0, 0, true, 1, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        const Layout& l = c.layout;
        SCOPED_TRACE(l.what);
        const cdiPaneGeometry g(l.paneWidth, l.paneHeight, l.nx, l.ny, l.fit, l.zoom, l.centreX,
                                l.centreY);
        EXPECT_EQ(g.PictureWidth(), c.width);
        EXPECT_EQ(g.PictureHeight(), c.height);
    }
}

TEST(cdiPaneGeometry, FitOffIsTheViewersZoomAsBefore)
{
    // Pane pixels of a 256-voxel row under the zoom the viewer has always used.
    for (int factor : {1, 2, 3, 7})
        for (int centre : {0, 17, 128, 255}) {
            const cdiPaneGeometry g(256, 256, 256, 256, false, factor, centre, centre);
            for (int p = 0; p < 256; ++p)
                ASSERT_EQ(g.VoxelX(p), cdiPaneImage::SourceIndex(p, centre, factor))
                    << "factor " << factor << " centre " << centre << " pixel " << p;
        }
}

TEST(cdiPaneGeometry, FieldPositionCountsVoxelsFromThePaneEdge)
{
    EXPECT_EQ(cdiPaneGeometry(256, 256, 256, 256, false, 2, 200, 100).FieldX(100), 50);
    EXPECT_EQ(cdiPaneGeometry(256, 256, 128, 128, true, 1, 0, 0).FieldX(101), 50);
    EXPECT_EQ(cdiPaneGeometry(256, 256, 512, 512, true, 1, 0, 0).FieldY(101), 202);
    EXPECT_EQ(cdiPaneGeometry(256, 256, 512, 512, true, 3, 0, 0).FieldX(101), 67);
}

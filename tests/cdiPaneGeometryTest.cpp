// Where a pane's voxels go: fit to pane and zoom against hand-worked values, and
// the pointer's voxel against the pixels that show it.
#include "cdiPaneGeometry.h"

#include <gtest/gtest.h>

#include "cdiPaneImage.h"

namespace {

// One pane setup: a label for the trace, the pane size in pixels, the slice size in voxels,
// whether the slice is fitted to the pane, the zoom factor and the voxel the zoom is centred on.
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
        // Expected pixels per voxel and the pixel where voxel 0 lands.
        double scale, offsetX, offsetY;
    };
    // Without fit the scale is the zoom; with fit it is the smaller of pane width / nx and pane
    // height / ny, times the zoom, e.g. 100 / 32 = 3.125 beats 256 / 64 = 4. The offset keeps the
    // centre voxel where zoom 1 puts it: centre * fit scale - centre * scale, e.g. 100 * 0.5 - 100
    // * 1.5 = -100.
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
    // Each case gives a pixel, whether it shows a voxel, and the voxel floor((pixel - offset) /
    // scale). Zoom 2 about 64 with fit has scale 4 and offset -128, so pixel 131 gives 259 / 4 =
    // 64.75, voxel 64.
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
        // Starting at -7 shows VoxelAt writes both outputs in every case, the false ones included,
        // where they hold the unclamped voxel such as 200 or -1.
        long long x = -7;
        long long y = -7;
        // False for a pixel outside the pane or the picture, or for a voxel outside the slice: in
        // the 64 x 48 case pixel 70 maps to voxel 51, which exists, yet lies right of the 64-pixel
        // picture.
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
            // Pixels whose voxel lies outside the slice are not checked.
            const long long v = g.VoxelX(p);
            if (v < 0 || v >= l.nx)
                continue;
            const long long first = g.PixelX(v);
            ASSERT_LE(first, p) << "pixel " << p;
            ASSERT_EQ(g.VoxelX(first), v) << "pixel " << p;
            // When first is 0 this asks about pixel -1, which must still give a voxel below v.
            ASSERT_LT(g.VoxelX(first - 1), v) << "pixel " << p;
        }
        // The pointer on the first pixel of a shown voxel (v, v) reads that voxel.
        for (long long v : {0LL, 1LL, 33LL, static_cast<long long>(l.centreX),
                            static_cast<long long>(l.ny) - 1}) {
            // The diagonal voxel (v, v) is tried for a few v, including the zoom centre and the
            // last row.
            const long long px = g.PixelX(v);
            const long long py = g.PixelY(v);
            // At scale 0.5 pixel p shows voxel 2p, so odd voxels are never shown and fail the
            // VoxelX check.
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
        // Expected picture size in pixels.
        int width, height;
    };
    // The picture is the slice at the zoom-1 scale, cut to the pane; the zoom does not change it.
    // 100 x 60 fit on has scale 2.56, so 60 rows take 153.6 pixels, given as 154.
    const Case cases[] = {
        {{"128 fit off", 256, 256, 128, 128, false, 1, 0, 0}, 128, 128},
        {{"128 fit off, zoom 3", 256, 256, 128, 128, false, 3, 64, 64}, 128, 128},
        {{"512 fit off", 256, 256, 512, 512, false, 1, 0, 0}, 256, 256},
        {{"300 x 40 fit off", 256, 256, 300, 40, false, 1, 0, 0}, 256, 40},
        {{"128 fit on", 256, 256, 128, 128, true, 1, 0, 0}, 256, 256},
        {{"512 fit on, zoom 2", 256, 256, 512, 512, true, 2, 9, 9}, 256, 256},
        {{"256 x 64 fit on", 256, 256, 256, 64, true, 1, 0, 0}, 256, 64},
        {{"100 x 60 fit on", 256, 256, 100, 60, true, 1, 0, 0}, 256, 154},
        {{"60 x 100 fit on", 256, 256, 60, 100, true, 1, 0, 0}, 154, 256},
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
            // Without fit or reference, a 256 slice in a 256 pane maps pixels to voxels exactly as
            // cdiPaneImage::SourceIndex does, for every factor and centre tried.
            const cdiPaneGeometry g(256, 256, 256, 256, false, factor, centre, centre);
            for (int p = 0; p < 256; ++p)
                ASSERT_EQ(g.VoxelX(p), cdiPaneImage::SourceIndex(p, centre, factor))
                    << "factor " << factor << " centre " << centre << " pixel " << p;
        }
}

TEST(cdiPaneGeometry, FieldPositionCountsVoxelsFromThePaneEdge)
{
    // Field positions divide the pixel by the scale and drop the fraction, ignoring the offset:
    // 100 / 2 = 50 at zoom 2 about 200, 101 / 2 = 50.5 gives 50, 101 / 0.5 = 202, 101 / 1.5 = 67.3
    // gives 67.
    EXPECT_EQ(cdiPaneGeometry(256, 256, 256, 256, false, 2, 200, 100).FieldX(100), 50);
    EXPECT_EQ(cdiPaneGeometry(256, 256, 128, 128, true, 1, 0, 0).FieldX(101), 50);
    EXPECT_EQ(cdiPaneGeometry(256, 256, 512, 512, true, 1, 0, 0).FieldY(101), 202);
    EXPECT_EQ(cdiPaneGeometry(256, 256, 512, 512, true, 3, 0, 0).FieldX(101), 67);
}

TEST(cdiPaneGeometry, ReferenceSideScalesAPaneThatDoesNotFit)
{
    struct Case {
        const char* what;
        // pane is both the pane's width and height, nx both of the slice's dimensions.
        int pane, nx;
        bool fit;
        int reference;
        double scale;
        int picture;
    };
    // Without fit the scale is pane / reference, 384 / 256 = 1.5, and the picture is nx times that
    // cut to the pane: 512 gives 768, cut to 384, and 128 gives 192. Fit uses 384 / 128 = 3
    // instead, and a reference of 0 leaves 1.
    const Case cases[] = {
        {"pane of the reference side: one pixel per voxel", 256, 256, false, 256, 1.0, 256},
        {"pane twice the reference: two pixels per voxel", 512, 256, false, 256, 2.0, 512},
        {"smaller pane: shrunk", 192, 256, false, 256, 0.75, 192},
        {"512 volume in a 384 pane: cut at 3/4 of 512", 384, 512, false, 256, 1.5, 384},
        {"128 volume in a 384 pane: 192 pixels", 384, 128, false, 256, 1.5, 192},
        {"fit wins over the reference", 384, 128, true, 256, 3.0, 384},
        {"no reference: one pixel per voxel", 384, 128, false, 0, 1.0, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The ninth argument is the reference side.
        const cdiPaneGeometry g(c.pane, c.pane, c.nx, c.nx, c.fit, 1, 0, 0, c.reference);
        EXPECT_DOUBLE_EQ(g.Scale(), c.scale);
        EXPECT_EQ(g.PictureWidth(), c.picture);
        EXPECT_EQ(g.PictureHeight(), c.picture);
    }
    // Nearest neighbour: at 1.5 pixels per voxel, pixels 0, 1, 2 show voxels 0, 0, 1.
    const cdiPaneGeometry g(384, 384, 256, 256, false, 1, 0, 0, 256);
    EXPECT_EQ(g.VoxelX(0), 0);
    EXPECT_EQ(g.VoxelX(1), 0);
    EXPECT_EQ(g.VoxelX(2), 1);
    // Pixel 383 gives 383 / 1.5 = 255.3, the last voxel.
    EXPECT_EQ(g.VoxelX(383), 255);
}

TEST(cdiPaneGeometry, PanShiftsWhatThePictureShowsWithinItsLimits)
{
    // A 512 volume in a 256 pane without fit: the pan runs from the top-left
    // quarter (0) to the far quarter (256).
    const cdiPaneGeometry still(256, 256, 512, 512, false, 1, 256, 256);
    long long lowest = -1;
    long long highest = -1;
    // The range spans the picture's length in pixels minus the pane's: 512 - 256 = 256 here.
    still.PanLimitsX(lowest, highest);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 256);
    // The last three arguments are the reference side and the pan in x and y; the pan brings voxel
    // 100 to the left edge and voxel 256 to the top.
    const cdiPaneGeometry panned(256, 256, 512, 512, false, 1, 256, 256, 0, 100, 256);
    EXPECT_EQ(panned.VoxelX(0), 100);
    EXPECT_EQ(panned.VoxelY(255), 511);
    EXPECT_EQ(panned.PixelX(100), 0);
    long long x = 0;
    long long y = 0;
    // Pixel (10, 10) shows voxel (100 + 10, 256 + 10).
    EXPECT_TRUE(panned.VoxelAt(10, 10, x, y));
    EXPECT_EQ(x, 110);
    EXPECT_EQ(y, 266);
    // Zoom 2 about the middle of a 256 volume: voxel 0 starts 128 pixels
    // before the pane, and the pan reaches either edge.
    const cdiPaneGeometry zoomed(256, 256, 256, 256, false, 2, 128, 128);
    // At zoom 2 the 256 voxels take 512 pixels, so the range again spans 512 - 256 = 256, here
    // from -128 to 128.
    zoomed.PanLimitsY(lowest, highest);
    EXPECT_EQ(lowest, -128);
    EXPECT_EQ(highest, 128);
    // A slice that fits whole has nothing to pan.
    cdiPaneGeometry(256, 256, 128, 128, true, 1, 64, 64).PanLimitsX(lowest, highest);
    // A fitted 128 slice takes exactly the 256 pixels of the pane, so both limits are 0.
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 0);
}

TEST(cdiPaneGeometry, CroppedNamesTheEdgesThatAreCutOff)
{
    struct Case {
        const char* what;
        cdiPaneGeometry geometry;
        bool left, right, top, bottom;
    };
    // Cut flags name the edges of the slice that fall outside the pane: a pan of 256 in a 512
    // slice hides the left and top, zoom 2 about the middle hides all four, and a smaller slice in
    // its corner hides none.
    const Case cases[] = {
        {"256 in 256: whole", cdiPaneGeometry(256, 256, 256, 256, false, 1, 128, 128), false, false,
         false, false},
        {"512 fit off: right and bottom cut",
         cdiPaneGeometry(256, 256, 512, 512, false, 1, 256, 256), false, true, false, true},
        {"512 fit on: whole", cdiPaneGeometry(256, 256, 512, 512, true, 1, 256, 256), false, false,
         false, false},
        {"512 panned to the far corner",
         cdiPaneGeometry(256, 256, 512, 512, false, 1, 0, 0, 0, 256, 256), true, false, true,
         false},
        {"zoom 2 about the middle", cdiPaneGeometry(256, 256, 256, 256, false, 2, 128, 128), true,
         true, true, true},
        {"128 fit off: whole in its corner", cdiPaneGeometry(256, 256, 128, 128, false, 1, 64, 64),
         false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const cdiPaneGeometry::Cut cut = c.geometry.Cropped();
        EXPECT_EQ(cut.left, c.left);
        EXPECT_EQ(cut.right, c.right);
        EXPECT_EQ(cut.top, c.top);
        EXPECT_EQ(cut.bottom, c.bottom);
        // Any() must be true exactly when at least one edge is cut.
        EXPECT_EQ(cut.Any(), c.left || c.right || c.top || c.bottom);
    }
}

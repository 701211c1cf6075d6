// The crosshair, a region's outline and crop marks, drawn into a picture.
#include "cdiPaneOverlay.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

const cdiRgb Grey{100, 100, 100};

bool Is(const cdiImageArea& area, int x, int y, cdiRgb colour)
{
    const cdiRgb c = area.At(x, y);
    return c.red == colour.red && c.green == colour.green && c.blue == colour.blue;
}

// Pixels of the given colour in the picture.
int Count(const cdiImageArea& area, cdiRgb colour)
{
    int count = 0;
    for (int y = 0; y < area.Height(); ++y)
        for (int x = 0; x < area.Width(); ++x)
            count += Is(area, x, y, colour);
    return count;
}

cdiPaneOverlayPane Pane(int left, int top, int side, int n, bool fit = false, int zoom = 1)
{
    return {left, top, cdiPaneGeometry(side, side, n, n, fit, zoom, n / 2, n / 2)};
}

} // namespace

TEST(cdiPaneOverlay, CrosshairStaysInsideItsPanesPicture)
{
    cdiImageArea area(100, 60, Grey);
    // A 16 x 16 picture at (10, 5) in a 32-pixel pane (fit off): the lines
    // span the picture's 16 pixels, not the pane or the picture around it.
    const cdiPaneOverlayPane pane = Pane(10, 5, 32, 16);
    cdiPaneOverlay::Crosshair(area, pane, 3, 7);
    EXPECT_EQ(Count(area, cdiPaneOverlay::CrosshairColour), 16 + 16 - 1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(Is(area, 10 + i, 5 + 7, cdiPaneOverlay::CrosshairColour)) << i;
        EXPECT_TRUE(Is(area, 10 + 3, 5 + i, cdiPaneOverlay::CrosshairColour)) << i;
    }
    EXPECT_TRUE(Is(area, 9, 12, Grey));
    EXPECT_TRUE(Is(area, 26, 12, Grey));
    // A pointer outside the picture draws nothing.
    cdiImageArea other(100, 60, Grey);
    cdiPaneOverlay::Crosshair(other, pane, 20, 7);
    EXPECT_EQ(Count(other, cdiPaneOverlay::CrosshairColour), 0);
}

TEST(cdiPaneOverlay, SameVoxelUnderFitZoomAndMixedSizes)
{
    struct Case {
        const char* what;
        cdiPaneGeometry geometry;
        long long x, y;
        bool shown;
        int px, py;
    };
    const Case cases[] = {
        {"one pixel per voxel", cdiPaneGeometry(256, 256, 256, 256, false, 1, 0, 0), 40, 17, true,
         40, 17},
        {"128 fit: 2 x 2 pixels, the lower middle",
         cdiPaneGeometry(256, 256, 128, 128, true, 1, 0, 0), 40, 17, true, 80, 34},
        {"512 fit: half a pixel each", cdiPaneGeometry(256, 256, 512, 512, true, 1, 0, 0), 40, 16,
         true, 20, 8},
        {"zoom 3 about (40, 17)", cdiPaneGeometry(256, 256, 256, 256, false, 3, 40, 17), 40, 17,
         true, 41, 18},
        {"512 without fit: not shown", cdiPaneGeometry(256, 256, 512, 512, false, 1, 0, 0), 300, 17,
         false, 0, 0},
        {"beyond a small volume", cdiPaneGeometry(256, 256, 64, 64, false, 1, 0, 0), 100, 10, false,
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int px = -1;
        int py = -1;
        ASSERT_EQ(cdiPaneOverlay::VoxelCentre(c.geometry, c.x, c.y, px, py), c.shown);
        if (!c.shown)
            continue;
        EXPECT_EQ(px, c.px);
        EXPECT_EQ(py, c.py);
        long long x = -1;
        long long y = -1;
        ASSERT_TRUE(c.geometry.VoxelAt(px, py, x, y));
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(cdiPaneOverlay, RegionOutlineFramesItsVoxelsAndIsCut)
{
    cdiImageArea area(80, 80, Grey);
    // 2 pixels per voxel: voxels 2 ... 4 span pixels 4 ... 9.
    const cdiPaneOverlayPane pane{0, 0, cdiPaneGeometry(64, 64, 32, 32, true, 1, 0, 0)};
    cdiPaneOverlay::Region(area, pane, 4, 3, 2, 5); // corners in either order
    EXPECT_TRUE(Is(area, 4, 6, cdiPaneOverlay::RegionColour));
    EXPECT_TRUE(Is(area, 9, 11, cdiPaneOverlay::RegionColour));
    EXPECT_TRUE(Is(area, 6, 6, cdiPaneOverlay::RegionColour));
    EXPECT_TRUE(Is(area, 6, 8, Grey)); // inside
    EXPECT_TRUE(Is(area, 3, 6, Grey)); // outside
    EXPECT_EQ(Count(area, cdiPaneOverlay::RegionColour), 2 * 6 + 2 * 6 - 4);
    // A region running past the picture is cut at its edge.
    cdiImageArea cut(80, 80, Grey);
    cdiPaneOverlay::Region(cut, pane, 30, 30, 50, 50);
    for (int y = 0; y < 80; ++y)
        for (int x = 64; x < 80; ++x)
            ASSERT_TRUE(Is(cut, x, y, Grey)) << x << ", " << y;
    EXPECT_TRUE(Is(cut, 62, 63, Grey)); // no bottom edge: it lies outside
    EXPECT_TRUE(Is(cut, 60, 60, cdiPaneOverlay::RegionColour));
}

TEST(cdiPaneOverlay, CropMarksOnlyAlongCutEdges)
{
    cdiImageArea whole(40, 40, Grey);
    cdiPaneOverlay::CropMarks(whole, Pane(0, 0, 32, 32));
    EXPECT_EQ(Count(whole, cdiPaneOverlay::CropColour), 0);

    cdiImageArea cropped(40, 40, Grey);
    cdiPaneOverlay::CropMarks(cropped, Pane(0, 0, 32, 64)); // 64 in 32, fit off: right, bottom
    EXPECT_TRUE(Is(cropped, 31, 0, cdiPaneOverlay::CropColour));
    EXPECT_TRUE(Is(cropped, 0, 31, cdiPaneOverlay::CropColour));
    EXPECT_TRUE(Is(cropped, 0, 0, Grey));                         // left and top are whole
    EXPECT_TRUE(Is(cropped, 31, cdiPaneOverlay::CropDash, Grey)); // a dash's gap
    EXPECT_TRUE(Is(cropped, 35, 5, Grey));                        // outside the pane
}

TEST(cdiPaneOverlay, RegionOutlineEnclosesExactlyTheVoxelsCounted)
{
    // Rectangles and ellipses at several scales, zoomed and not: a voxel has
    // outline pixels only when it is counted, and every counted voxel next to
    // an uncounted one (or the slice's edge) has them.
    struct Case {
        const char* what;
        int side, n, zoom;
        bool fit;
        cdiVoxelRegion region;
    };
    const auto Ellipse = cdiVoxelRegion::Shape::Ellipse;
    const Case cases[] = {
        {"ellipse, 4 pixels per voxel", 64, 16, 1, true,
         cdiVoxelRegion::OfVoxels(2, 3, 12, 9, Ellipse)},
        {"ellipse, zoomed", 64, 16, 3, true, cdiVoxelRegion::OfVoxels(4, 4, 11, 11, Ellipse)},
        {"ellipse, one pixel per voxel", 40, 40, 1, false,
         cdiVoxelRegion::OfVoxels(5, 8, 30, 20, Ellipse)},
        {"rectangle", 64, 16, 1, true, cdiVoxelRegion::OfVoxels(3, 3, 7, 12)},
        {"ellipse reaching past the slice", 64, 16, 1, true,
         cdiVoxelRegion::OfVoxels(-4, -4, 6, 6, Ellipse)},
        {"a region mapped from another pane (edges between centres)",
         64,
         16,
         1,
         true,
         {Ellipse, 2.3, 1.75, 13.6, 10.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cdiImageArea area(c.side + 20, c.side + 20, Grey);
        const cdiPaneOverlayPane pane = Pane(10, 10, c.side, c.n, c.fit, c.zoom);
        cdiPaneOverlay::RegionOutline(area, pane, c.region);
        const cdiPaneGeometry& g = pane.geometry;
        std::vector<int> outlined(static_cast<std::size_t>(c.n * c.n), 0);
        for (int py = 0; py < g.PictureHeight(); ++py)
            for (int px = 0; px < g.PictureWidth(); ++px) {
                long long x = 0, y = 0;
                const bool shows = g.VoxelAt(px, py, x, y);
                const bool marked = Is(area, 10 + px, 10 + py, cdiPaneOverlay::RegionColour);
                if (!marked)
                    continue;
                ASSERT_TRUE(shows) << px << ", " << py;
                ASSERT_TRUE(c.region.Contains(x, y)) << "voxel " << x << ", " << y;
                outlined[static_cast<std::size_t>(y * c.n + x)] = 1;
            }
        // Nothing outside the pane's picture.
        EXPECT_EQ(Count(area, cdiPaneOverlay::RegionColour), [&] {
            int n = 0;
            for (int py = 0; py < g.PictureHeight(); ++py)
                for (int px = 0; px < g.PictureWidth(); ++px)
                    n += Is(area, 10 + px, 10 + py, cdiPaneOverlay::RegionColour);
            return n;
        }());
        // Counted voxels on the region's border, where the pane shows all of them.
        long long firstX = 0, firstY = 0, lastX = 0, lastY = 0;
        g.VoxelAt(0, 0, firstX, firstY);
        g.VoxelAt(g.PictureWidth() - 1, g.PictureHeight() - 1, lastX, lastY);
        int border = 0;
        for (long long y = firstY; y <= lastY; ++y)
            for (long long x = firstX; x <= lastX; ++x) {
                if (!c.region.Contains(x, y))
                    continue;
                const bool edge = x == firstX || y == firstY || x == lastX || y == lastY ||
                                  !c.region.Contains(x - 1, y) || !c.region.Contains(x + 1, y) ||
                                  !c.region.Contains(x, y - 1) || !c.region.Contains(x, y + 1);
                if (!edge)
                    continue;
                ++border;
                EXPECT_TRUE(outlined[static_cast<std::size_t>(y * c.n + x)])
                    << "voxel " << x << ", " << y << " is counted but not outlined";
            }
        EXPECT_GT(border, 4);
    }
}

TEST(cdiPaneOverlay, LineRunsBetweenTheVoxelCentresItJoins)
{
    cdiImageArea area(80, 80, Grey);
    // 4 pixels per voxel: voxel v's centre is at pixel 4 v + 2.
    const cdiPaneOverlayPane pane = Pane(10, 10, 64, 16, true);
    cdiPaneOverlay::Line(area, pane, {1.0, 2.0, 13.0, 2.0});
    EXPECT_TRUE(Is(area, 10 + 6, 10 + 10, cdiPaneOverlay::LineColour));
    EXPECT_TRUE(Is(area, 10 + 54, 10 + 10, cdiPaneOverlay::LineColour));
    EXPECT_FALSE(Is(area, 10 + 5, 10 + 10, cdiPaneOverlay::LineColour));
    EXPECT_FALSE(Is(area, 10 + 55, 10 + 10, cdiPaneOverlay::LineColour));
    EXPECT_EQ(Count(area, cdiPaneOverlay::LineColour), 49);
    // A line far beyond the pane draws nothing outside it.
    cdiImageArea other(80, 80, Grey);
    cdiPaneOverlay::Line(other, pane, {-1e9, -5.0, 1e9, -5.0});
    EXPECT_EQ(Count(other, cdiPaneOverlay::LineColour), 0);
}

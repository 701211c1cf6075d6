// Figures: tiles with the panes' pixels, one range under a colour bar, labels, mask outlines.
#include "cdiFigure.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdiTestFont.h"

#include "cdiImageArea.h"

namespace {

// Slice z holds values around z * 10, negative and positive, so each slice has its own range.
cdiScalarDataset Volume(int nx, int ny, int nz)
{
    cdiScalarDataset volume(nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                volume.SetValue(x, y, z, (x - nx / 2) * (z + 1) + 0.5 * y);
    return volume;
}

bool Same(cdiRgb a, cdiRgb b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Every pixel of the pane, colour or not, at (left, top) of the picture.
void ExpectTile(const cdiCanvas& picture, const cdiPaneImage& pane, int left, int top,
                cdiRgb background, const std::string& what)
{
    for (int j = 0; j < pane.Height(); ++j)
        for (int i = 0; i < pane.Width(); ++i) {
            const cdiRgb expected = pane.IsBackground(i, j)
                                        ? background
                                        : cdiRgb{pane.Red(i, j), pane.Green(i, j), pane.Blue(i, j)};
            ASSERT_TRUE(Same(picture.At(left + i, top + j), expected))
                << what << " pixel " << i << ", " << j;
        }
}

// Where the first tile of a figure with text begins: inside the first frame line as
// wide as a tile (anti-aliased text may hold single pixels of the frame's grey).
void FirstTile(const cdiCanvas& picture, int tileWidth, int& left, int& top)
{
    for (top = 0; top < picture.Height(); ++top)
        for (left = 0; left + tileWidth + 2 <= picture.Width(); ++left) {
            int run = 0;
            while (run < tileWidth + 2 && Same(picture.At(left + run, top), {170, 170, 170}))
                ++run;
            if (run == tileWidth + 2) {
                ++left;
                ++top;
                return;
            }
        }
    ADD_FAILURE() << "no tile frame";
}

} // namespace

TEST(cdiFigure, WithoutTextItIsTheViewersMontage)
{
    const cdiScalarDataset volume = Volume(5, 4, 5);
    cdiFigureOptions options;
    options.view.mapping = cdiPaneMapping::ZeroLevel;
    options.view.clipLevel = 120;
    cdiCanvas picture;
    std::string error;
    ASSERT_TRUE(cdiFigure::Draw(volume, options, nullptr, picture, error)) << error;
    // Five slices: three a row, two pixels apart, each scaled by its own range.
    std::vector<cdiPanePlacement> panes;
    for (int z = 0; z < 5; ++z) {
        cdiPaneView view = options.view;
        view.slice = z;
        panes.push_back({&volume, view, (z % 3) * 7, (z / 3) * 6});
    }
    const cdiImageArea area =
        cdiImageArea::Compose(3 * 5 + 2 * 2, 2 * 4 + 2, {192, 192, 192}, panes);
    ASSERT_EQ(picture.Width(), area.Width());
    ASSERT_EQ(picture.Height(), area.Height());
    EXPECT_EQ(picture.Rgb(), area.Rgb());
}

TEST(cdiFigure, AColourBarPutsEverySliceOnOneRange)
{
    ASSERT_TRUE(TestFont().IsLoaded());
    const cdiScalarDataset volume = Volume(6, 5, 4);
    cdiFigureOptions options;
    options.view.mapping = cdiPaneMapping::Grey;
    options.colourBar = true;
    options.unit = "A/m\u00b2";
    options.slices = {3, 1}; // the range is that of the slices shown
    const cdiColourScale scale = cdiFigure::Scale(volume, options);
    double lo1, hi1, lo3, hi3;
    cdiPaneImage::SliceRange(volume, 1, lo1, hi1);
    cdiPaneImage::SliceRange(volume, 3, lo3, hi3);
    EXPECT_DOUBLE_EQ(scale.lo, std::min(lo1, lo3));
    EXPECT_DOUBLE_EQ(scale.hi, std::max(hi1, hi3));

    cdiCanvas picture;
    std::string error;
    ASSERT_TRUE(cdiFigure::Draw(volume, options, &TestFont(), picture, error)) << error;
    int left = 0, top = 0;
    FirstTile(picture, 6, left, top);
    cdiPaneView view = options.view;
    view.fixedRange = true;
    view.rangeLo = scale.lo;
    view.rangeHi = scale.hi;
    view.slice = 3;
    ExpectTile(picture, cdiPaneImage::Render(volume, view), left, top, {192, 192, 192}, "first");
    view.slice = 1;
    ExpectTile(picture, cdiPaneImage::Render(volume, view), left + 6 + options.gap, top,
               {192, 192, 192}, "second");
    // The bar lies to the right of the tiles, in the figure.
    EXPECT_GT(picture.Width(), left + 2 * 6 + options.gap + cdiColourBar::StripeWidth);

    // A range given wins over the slices' own.
    options.view.fixedRange = true;
    options.view.rangeLo = -100.0;
    options.view.rangeHi = 50.0;
    const cdiColourScale given = cdiFigure::Scale(volume, options);
    EXPECT_DOUBLE_EQ(given.lo, -100.0);
    EXPECT_DOUBLE_EQ(given.hi, 50.0);
}

TEST(cdiFigure, TitleAndLabelsSitAboveTheTiles)
{
    ASSERT_TRUE(TestFont().IsLoaded());
    const cdiScalarDataset volume = Volume(40, 30, 2);
    cdiFigureOptions options;
    options.title = "Jz";
    options.sliceLabels = true;
    cdiCanvas picture;
    std::string error;
    ASSERT_TRUE(cdiFigure::Draw(volume, options, &TestFont(), picture, error)) << error;
    int left = 0, top = 0;
    FirstTile(picture, 40, left, top);
    // Ink (dark pixels that are not part of a tile) above the first tile: the title and label.
    int inkAbove = 0;
    for (int y = 0; y < top - 1; ++y)
        for (int x = 0; x < picture.Width(); ++x)
            inkAbove += picture.At(x, y).red < 128;
    EXPECT_GT(inkAbove, 30);
    // The tiles are the panes' own pixels, each slice on its own range (no bar).
    cdiPaneView view;
    view.zoomCenterX = 20; // the render centre matters only under zoom
    ExpectTile(picture, cdiPaneImage::Render(volume, view), left, top, {192, 192, 192}, "slice 0");
    view.slice = 1;
    ExpectTile(picture, cdiPaneImage::Render(volume, view), left + 40 + options.gap, top,
               {192, 192, 192}, "slice 1");
    // White around the tiles.
    EXPECT_TRUE(Same(picture.At(picture.Width() - 1, picture.Height() - 1), {255, 255, 255}));
}

TEST(cdiFigure, TilesOfAGivenSizeFitTheSlice)
{
    const cdiScalarDataset volume = Volume(16, 16, 4);
    cdiFigureOptions options;
    options.tileWidth = 8;
    options.tileHeight = 8;
    cdiCanvas picture;
    std::string error;
    ASSERT_TRUE(cdiFigure::Draw(volume, options, nullptr, picture, error)) << error;
    EXPECT_EQ(picture.Width(), 2 * 8 + 2);
    EXPECT_EQ(picture.Height(), 2 * 8 + 2);
    cdiPaneView view;
    view.fitToPane = true;
    view.slice = 3;
    ExpectTile(picture, cdiPaneImage::Render(volume, view, 8, 8), 10, 10, {192, 192, 192},
               "slice 4");
}

TEST(cdiFigure, OutlineMarksTheInsidePixelsNextToTheOutside)
{
    // A 4 x 3 block inside an 8 x 6 slice; at one pixel a voxel the outline is the
    // block's ring, its two middle voxels stay clear.
    cdiScalarDataset mask(8, 6, 1);
    for (int y = 1; y <= 3; ++y)
        for (int x = 2; x <= 5; ++x)
            mask.SetValue(x, y, 0, 1.0);
    mask.SetValue(0, 5, 0, 0.5); // not exactly 1: outside
    const cdiPaneGeometry plain(8, 6, 8, 6, false, 1, 4, 3);
    const std::vector<unsigned char> edge = cdiFigure::OutlinePixels(mask, 0, plain);
    const char* const expected[] = {
        "........", //
        "..####..", //
        "..#..#..", //
        "..####..", //
        "........", //
        "........",
    };
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(edge[static_cast<std::size_t>(y) * 8 + x] != 0, expected[y][x] == '#')
                << x << ", " << y;

    // At zoom 2 each voxel is 2 x 2 pixels; the line stays one pixel wide, on the inside.
    const cdiPaneGeometry zoomed(16, 12, 8, 6, true, 1, 0, 0);
    ASSERT_DOUBLE_EQ(zoomed.Scale(), 2.0);
    const std::vector<unsigned char> wide = cdiFigure::OutlinePixels(mask, 0, zoomed);
    EXPECT_TRUE(wide[2 * 16 + 4]);  // the block's top-left corner pixel
    EXPECT_FALSE(wide[3 * 16 + 5]); // the pixel diagonally inside it
    EXPECT_TRUE(wide[3 * 16 + 4]);  // still on the left edge
    EXPECT_FALSE(wide[2 * 16 + 3]); // outside

    // A mask filling the slice has no line along the picture's border.
    cdiScalarDataset full(4, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            full.SetValue(x, y, 0, 1.0);
    for (unsigned char pixel :
         cdiFigure::OutlinePixels(full, 0, cdiPaneGeometry(4, 4, 4, 4, false, 1, 2, 2)))
        EXPECT_FALSE(pixel);
}

TEST(cdiFigure, OutlineIsDrawnOverTheTiles)
{
    cdiScalarDataset volume(6, 6, 2);
    cdiScalarDataset mask(6, 6, 2);
    for (int y = 1; y <= 4; ++y)
        for (int x = 1; x <= 4; ++x) {
            volume.SetValue(x, y, 1, 5.0);
            mask.SetValue(x, y, 1, 1.0);
        }
    cdiFigureOptions options;
    options.outline = &mask;
    options.outlineColour = {255, 200, 0};
    cdiCanvas picture;
    std::string error;
    ASSERT_TRUE(cdiFigure::Draw(volume, options, nullptr, picture, error)) << error;
    // Slice 2 is the second tile: its ring in the outline colour, its middle not.
    EXPECT_TRUE(Same(picture.At(8 + 1, 1), {255, 200, 0}));
    EXPECT_TRUE(Same(picture.At(8 + 4, 4), {255, 200, 0}));
    EXPECT_FALSE(Same(picture.At(8 + 2, 2), {255, 200, 0}));
    // Slice 1 has an empty mask.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_FALSE(Same(picture.At(x, y), {255, 200, 0})) << x << ", " << y;
}

TEST(cdiFigure, ProblemsAreOneLineEach)
{
    const cdiScalarDataset volume = Volume(4, 4, 2);
    const cdiScalarDataset smallMask(4, 4, 1);
    const cdiFont unloaded;
    struct Case {
        const char* what;
        cdiFigureOptions options;
        const cdiFont* font;
        const char* message;
    };
    std::vector<Case> cases(4);
    cases[0] = {"slice", {}, nullptr, "the volume has no slice 2 (it has 2, from 0)"};
    cases[0].options.slices = {0, 2};
    cases[1] = {"mask", {}, nullptr, "the mask's sizes differ from the volume's"};
    cases[1].options.outline = &smallMask;
    cases[2] = {"no font", {}, nullptr, "a figure with text needs a font"};
    cases[2].options.title = "T";
    cases[3] = {"unloaded font", {}, &unloaded, "a figure with text needs a font"};
    cases[3].options.colourBar = true;
    for (const Case& c : cases) {
        cdiCanvas picture;
        std::string error;
        EXPECT_FALSE(cdiFigure::Draw(volume, c.options, c.font, picture, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
    // Too large: refused before anything is allocated.
    const cdiScalarDataset wide(1 << 15, 1, 1);
    cdiFigureOptions tiles;
    tiles.tileWidth = 1 << 15;
    tiles.tileHeight = 1 << 14;
    cdiCanvas picture;
    std::string error;
    EXPECT_FALSE(cdiFigure::Draw(wide, tiles, nullptr, picture, error));
    EXPECT_NE(error.find("pixels is too large"), std::string::npos) << error;
}

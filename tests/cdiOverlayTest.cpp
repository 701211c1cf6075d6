// One volume over another's pane: opacity, threshold, NaN, and panes of
// different sizes matched by position.
#include "cdiOverlay.h"

#include <limits>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb Pixel(const cdiPaneImage& image, int i, int j = 0)
{
    return {image.Red(i, j), image.Green(i, j), image.Blue(i, j)};
}

// A base of mid grey (50 on a 0 ... 100 scale: level 128) and an overlay one
// row long over it, both unlocated and drawn one pixel a voxel.
struct RowFixture {
    cdiScalarDataset base;
    cdiScalarDataset overlay;
    cdiPaneView baseView;
    cdiPaneView overlayView;
    cdiOverlayBase where;

    explicit RowFixture(const std::vector<double>& overlayValues)
        : base(static_cast<int>(overlayValues.size()), 1, 1),
          overlay(static_cast<int>(overlayValues.size()), 1, 1)
    {
        for (int x = 0; x < base.GetNx(); ++x) {
            base.SetValue(x, 0, 0, 50.0);
            overlay.SetValue(x, 0, 0, overlayValues[static_cast<std::size_t>(x)]);
        }
        baseView.fixedRange = true;
        baseView.rangeLo = 0.0;
        baseView.rangeHi = 100.0;
        overlayView.mapping = cdiPaneMapping::ZeroLevel;
        overlayView.fixedRange = true;
        overlayView.rangeLo = -10.0;
        overlayView.rangeHi = 10.0;
        where.geometry = cdiPaneImage::Geometry(base, baseView, base.GetNx(), 1);
    }

    cdiPaneImage Draw(double opacity, double threshold) const
    {
        cdiOverlayOptions options;
        options.opacity = opacity;
        options.threshold = threshold;
        return cdiOverlay::Draw(cdiPaneImage::Render(base, baseView), where, base, overlay,
                                overlayView, cdiPaneSpace(), options, {0, 0, 0});
    }
};

} // namespace

TEST(cdiOverlay, OpacityAndThresholdDecideEachPixel)
{
    // Overlay values: red at 10, blue at -10, 2 (weak), NaN, 0.
    const RowFixture fixture({10.0, -10.0, 2.0, NaN, 0.0});
    const Rgb grey{128, 128, 128};
    struct Case {
        double opacity;
        double threshold;
        Rgb expected[5];
    };
    const Case cases[] = {
        // Opacity 0: the base alone, whatever the overlay holds.
        {0.0, 0.0, {grey, grey, grey, grey, grey}},
        // Opacity 1, no threshold: the overlay's own colours; NaN stays transparent.
        {1.0, 0.0, {{255, 0, 0}, {0, 0, 255}, {255, 204, 204}, grey, {255, 255, 255}}},
        // A threshold of 5 lets the base through where |value| < 5.
        {1.0, 5.0, {{255, 0, 0}, {0, 0, 255}, grey, grey, grey}},
        // Half and half: (128 + 255) / 2 = 191.5 and 128 / 2 = 64.
        {0.5, 5.0, {{192, 64, 64}, {64, 64, 192}, grey, grey, grey}},
        // A threshold at the value itself still shows it.
        {1.0, 10.0, {{255, 0, 0}, {0, 0, 255}, grey, grey, grey}},
    };
    for (const Case& c : cases) {
        const cdiPaneImage drawn = fixture.Draw(c.opacity, c.threshold);
        ASSERT_EQ(drawn.Width(), 5);
        for (int x = 0; x < 5; ++x) {
            EXPECT_FALSE(drawn.IsBackground(x, 0));
            EXPECT_EQ(Pixel(drawn, x), c.expected[x])
                << "opacity " << c.opacity << ", threshold " << c.threshold << ", pixel " << x;
        }
    }
}

TEST(cdiOverlay, WhereTheBaseHasNoColourTheOverlayMixesWithWhatLiesUnder)
{
    cdiScalarDataset base(2, 1, 1);
    base.SetValue(0, 0, 0, NaN); // no colour: the pane leaves what lies under it
    base.SetValue(1, 0, 0, NaN);
    cdiScalarDataset overlay(2, 1, 1);
    overlay.SetValue(0, 0, 0, 4.0);
    overlay.SetValue(1, 0, 0, NaN);
    cdiPaneView view;
    cdiPaneView overlayView;
    overlayView.mapping = cdiPaneMapping::ZeroLevel;
    cdiOverlayBase where;
    where.geometry = cdiPaneImage::Geometry(base, view, 2, 1);
    cdiOverlayOptions options;
    options.opacity = 0.5;
    const cdiPaneImage drawn =
        cdiOverlay::Draw(cdiPaneImage::Render(base, view), where, base, overlay, overlayView,
                         cdiPaneSpace(), options, {100, 100, 100});
    EXPECT_FALSE(drawn.IsBackground(0, 0));
    EXPECT_EQ(Pixel(drawn, 0), (Rgb{178, 50, 50})); // red over grey 100
    EXPECT_TRUE(drawn.IsBackground(1, 0));          // neither has a colour
}

TEST(cdiOverlay, OptionsOutsideTheirRangesAreRefusedAndDrawNothing)
{
    struct Case {
        double opacity, threshold;
        bool valid;
    };
    const Case cases[] = {
        {0.0, 0.0, true},   {1.0, 3.5, true},
        {-0.1, 0.0, false}, {1.5, 0.0, false},
        {0.5, -1.0, false}, {NaN, 0.0, false},
        {0.5, NaN, false},  {0.5, std::numeric_limits<double>::infinity(), false}};
    const RowFixture fixture({10.0});
    for (const Case& c : cases) {
        cdiOverlayOptions options;
        options.opacity = c.opacity;
        options.threshold = c.threshold;
        EXPECT_EQ(options.Valid(), c.valid) << c.opacity << " " << c.threshold;
        if (!c.valid) {
            EXPECT_EQ(Pixel(fixture.Draw(c.opacity, c.threshold), 0), (Rgb{128, 128, 128}));
        }
    }
}

TEST(cdiOverlay, PanesOfDifferentSizesMeetByPositionInMm)
{
    // One field of view of 16 mm: a base of 8 x 8 voxels of 2 mm, an overlay
    // of 4 x 4 voxels of 4 mm holding its column plus 10 times its row.
    const cdiPaneSpace baseSpace = cdiPaneSpace::Centred(8, 8, 1, 2.0, 2.0, 5.0);
    const cdiPaneSpace overlaySpace = cdiPaneSpace::Centred(4, 4, 1, 4.0, 4.0, 5.0);
    cdiScalarDataset base(8, 8, 1);
    cdiScalarDataset overlay(4, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            overlay.SetValue(x, y, 0, x + 10.0 * y + 1.0);
    cdiOverlayBase where;
    where.space = baseSpace;
    where.geometry = cdiPaneImage::Geometry(base, cdiPaneView(), 8, 8);

    struct Case {
        long long x, y;
        int ox, oy; // the overlay voxel whose centre is nearest
    };
    // Base voxels 2k and 2k+1 lie in overlay voxel k, their centres 1 mm from
    // its centre (rows run downwards in both).
    const Case cases[] = {{1, 1, 0, 0}, {2, 0, 1, 0}, {5, 6, 2, 3}, {7, 7, 3, 3}, {6, 3, 3, 1}};
    for (const Case& c : cases) {
        int ox = -1, oy = -1, oz = -1;
        ASSERT_TRUE(cdiOverlay::Match(where, c.x, c.y, overlay, overlaySpace, ox, oy, oz));
        EXPECT_EQ(ox, c.ox) << c.x << "," << c.y;
        EXPECT_EQ(oy, c.oy) << c.x << "," << c.y;
        EXPECT_EQ(oz, 0);
    }

    // The layer shows, over every base pixel, the value of the overlay voxel
    // at its place: its colour equals that of the overlay drawn alone.
    cdiPaneView overlayView;
    overlayView.fixedRange = true;
    overlayView.rangeLo = 0.0;
    overlayView.rangeHi = 40.0;
    const cdiPaneImage layer =
        cdiOverlay::Layer(where, base, overlay, overlayView, overlaySpace, 0.0);
    const cdiPaneImage alone = cdiPaneImage::Render(overlay, overlayView);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int ox = 0, oy = 0, oz = 0;
            ASSERT_TRUE(cdiOverlay::Match(where, x, y, overlay, overlaySpace, ox, oy, oz));
            EXPECT_EQ(Pixel(layer, x, y), Pixel(alone, ox, oy)) << x << "," << y;
        }

    // Without geometry the panes meet by index: the overlay covers only its
    // own 4 x 4 columns and rows of the base.
    where.space = cdiPaneSpace();
    const cdiPaneImage byIndex =
        cdiOverlay::Layer(where, base, overlay, overlayView, cdiPaneSpace(), 0.0);
    EXPECT_EQ(Pixel(byIndex, 3, 2), Pixel(alone, 3, 2));
    EXPECT_FALSE(byIndex.IsBackground(3, 3));
    EXPECT_TRUE(byIndex.IsBackground(4, 3));
    EXPECT_TRUE(byIndex.IsBackground(0, 7));
}

TEST(cdiOverlay, ZoomedBasePanesFindTheOverlayUnderEachPixel)
{
    // A base of 4 x 4 zoomed by 2 about voxel (2, 2): pixel p shows voxel
    // (p + 2) / 2, and so does the layer, whose overlay is the base itself.
    cdiScalarDataset volume(4, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            volume.SetValue(x, y, 0, 10.0 * x + y);
    cdiPaneView view;
    view.zoomFactor = 2;
    view.zoomCenterX = 2;
    view.zoomCenterY = 2;
    view.fixedRange = true;
    view.rangeLo = 0.0;
    view.rangeHi = 40.0;
    cdiOverlayBase where;
    where.geometry = cdiPaneImage::Geometry(volume, view, 4, 4);
    const cdiPaneImage layer = cdiOverlay::Layer(where, volume, volume, view, cdiPaneSpace(), 0.0);
    const cdiPaneImage base = cdiPaneImage::Render(volume, view);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Pixel(layer, i, j), Pixel(base, i, j)) << i << "," << j;
}

TEST(cdiOverlay, BlendOfPicturesOfOtherSizesKeepsTheBase)
{
    const RowFixture fixture({10.0, 10.0});
    const cdiPaneImage base = cdiPaneImage::Render(fixture.base, fixture.baseView);
    const cdiPaneImage other = cdiPaneImage::Render(fixture.overlay, fixture.overlayView, 3, 1);
    const cdiPaneImage blended = cdiOverlay::Blend(base, other, 1.0, {0, 0, 0});
    EXPECT_EQ(Pixel(blended, 0), (Rgb{128, 128, 128}));
    EXPECT_EQ(cdiPaneImage::FromPixels(2, 1, {1, 2, 3}, {0, 0}).Width(), 0);
}

// Pixels of a viewer pane against hand-worked values: range, mappings, clip levels, zoom.
#include "cdiPaneImage.h"

#include <cmath>
#include <initializer_list>
#include <limits>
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

// A one-row volume holding the values given.
cdiScalarDataset Row(std::initializer_list<double> values)
{
    cdiScalarDataset volume(static_cast<int>(values.size()), 1, 1);
    int x = 0;
    for (double v : values)
        volume.SetValue(x++, 0, 0, v);
    return volume;
}

// Values 0 ... 255 along one row: the grey level of each pixel is its value
// (hi = 255, lo = 0), and under zoom it names the source column.
cdiScalarDataset Ramp()
{
    cdiScalarDataset volume(256, 1, 1);
    for (int x = 0; x < 256; ++x)
        volume.SetValue(x, 0, 0, x);
    return volume;
}

cdiPaneView View(cdiPaneMapping mapping, int clip = 255)
{
    cdiPaneView view;
    view.mapping = mapping;
    view.clipLevel = clip;
    return view;
}

} // namespace

TEST(cdiPaneImage, GreyRangeIncludesZeroAndRoundsHalfAwayFromZero)
{
    struct Case {
        const char* what;
        std::initializer_list<double> values;
        std::vector<int> grey;
    };
    const Case cases[] = {
        // lo stays 0 for positive data: 2 / 8 * 255 = 63.75, 4 / 8 * 255 = 127.5
        {"positive", {2, 4, 8}, {64, 128, 255}},
        // hi stays 0 for negative data: the least value is black, 0 would be white
        {"negative", {-4, -2, -1}, {0, 128, 191}},
        {"mixed", {-1, 0, 3}, {0, 64, 255}},
    };
    for (const Case& c : cases) {
        const cdiPaneImage image = cdiPaneImage::Render(Row(c.values), View(cdiPaneMapping::Grey));
        ASSERT_EQ(image.Width(), static_cast<int>(c.grey.size())) << c.what;
        for (int i = 0; i < image.Width(); ++i) {
            EXPECT_FALSE(image.IsBackground(i, 0)) << c.what << " pixel " << i;
            EXPECT_EQ(Pixel(image, i), (Rgb{c.grey[i], c.grey[i], c.grey[i]}))
                << c.what << " pixel " << i;
        }
    }
}

TEST(cdiPaneImage, ClipLevelEndsTheScaleInBothMappings)
{
    // The ramp's range is 0 ... 255, so clip level c is the value c: grey runs
    // from black at 0 to white at c, zero level from white to full red at c,
    // and values beyond take the end colour.
    struct Case {
        int clip;
        int value; // equals its plain level on the ramp
        int grey;  // grey mapping
        int zero;  // zero-level mapping: g, drawn as (255, 255 - g, 255 - g)
    };
    const Case cases[] = {
        {255, 0, 0, 0},       {255, 128, 128, 128}, {255, 255, 255, 255}, {200, 150, 191, 191},
        {200, 220, 255, 255}, {127, 127, 255, 255}, {127, 200, 255, 255}, {127, 30, 60, 60},
        {100, 40, 102, 102},  {100, 150, 255, 255}, {100, 99, 252, 252},  {85, 85, 255, 255},
        {85, 86, 255, 255},   {85, 40, 120, 120},   {1, 0, 0, 0},         {1, 1, 255, 255},
        {1, 2, 255, 255},     {1, 255, 255, 255},
    };
    const cdiScalarDataset ramp = Ramp();
    for (const Case& c : cases) {
        const cdiPaneImage grey = cdiPaneImage::Render(ramp, View(cdiPaneMapping::Grey, c.clip));
        EXPECT_EQ(Pixel(grey, c.value), (Rgb{c.grey, c.grey, c.grey}))
            << "clip " << c.clip << " value " << c.value;
        const cdiPaneImage zero =
            cdiPaneImage::Render(ramp, View(cdiPaneMapping::ZeroLevel, c.clip));
        const Rgb expected =
            c.value == 0 ? Rgb{255, 255, 255} : Rgb{255, 255 - c.zero, 255 - c.zero};
        EXPECT_EQ(Pixel(zero, c.value), expected) << "clip " << c.clip << " value " << c.value;
    }
}

TEST(cdiPaneImage, ZeroLevelRunsWhiteToBlueAndRedScaledByLargerMagnitude)
{
    // lo = -4, hi = 2: the magnitude is 4 for both signs.
    const cdiPaneImage wideNegative =
        cdiPaneImage::Render(Row({-4, -2, 0, 1, 2}), View(cdiPaneMapping::ZeroLevel));
    const Rgb expectedNegative[] = {
        {0, 0, 255}, {127, 127, 255}, {255, 255, 255}, {255, 191, 191}, {255, 127, 127}};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Pixel(wideNegative, i), expectedNegative[i]) << "pixel " << i;

    // The larger end positive: pure red there.
    const cdiPaneImage widePositive =
        cdiPaneImage::Render(Row({-1, 3}), View(cdiPaneMapping::ZeroLevel));
    EXPECT_EQ(Pixel(widePositive, 0), (Rgb{170, 170, 255}));
    EXPECT_EQ(Pixel(widePositive, 1), (Rgb{255, 0, 0}));
}

TEST(cdiPaneImage, NaNAndAllZeroGreySliceAreBackground)
{
    const cdiPaneImage grey = cdiPaneImage::Render(Row({NaN, 1, -1}), View(cdiPaneMapping::Grey));
    EXPECT_TRUE(grey.IsBackground(0, 0));
    EXPECT_EQ(Pixel(grey, 1), (Rgb{255, 255, 255}));
    EXPECT_EQ(Pixel(grey, 2), (Rgb{0, 0, 0}));

    const cdiPaneImage zero =
        cdiPaneImage::Render(Row({NaN, 1, -1}), View(cdiPaneMapping::ZeroLevel));
    EXPECT_TRUE(zero.IsBackground(0, 0));
    EXPECT_EQ(Pixel(zero, 1), (Rgb{255, 0, 0}));
    EXPECT_EQ(Pixel(zero, 2), (Rgb{0, 0, 255}));

    // 0 / 0 in the grey mapping: nothing drawn; the zero-level mapping shows white.
    const cdiScalarDataset zeros(3, 2, 1);
    const cdiPaneImage greyZeros = cdiPaneImage::Render(zeros, View(cdiPaneMapping::Grey));
    const cdiPaneImage whiteZeros = cdiPaneImage::Render(zeros, View(cdiPaneMapping::ZeroLevel));
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(greyZeros.IsBackground(i, j));
            EXPECT_FALSE(whiteZeros.IsBackground(i, j));
            EXPECT_EQ(Pixel(whiteZeros, i, j), (Rgb{255, 255, 255}));
        }
}

TEST(cdiPaneImage, ZoomKeepsCentreVoxelAndWidensEveryVoxel)
{
    struct Case {
        int factor;
        std::vector<int> sourceColumns; // shown at pixel columns 0, 1, 2, 127, 128, 129, 130, 255
    };
    const Case cases[] = {
        {1, {0, 1, 2, 127, 128, 129, 130, 255}},
        {2, {64, 64, 65, 127, 128, 128, 129, 191}},
        {3, {85, 85, 86, 127, 128, 128, 128, 170}},
    };
    const int pixels[] = {0, 1, 2, 127, 128, 129, 130, 255};
    const cdiScalarDataset ramp = Ramp();
    for (const Case& c : cases) {
        cdiPaneView view = View(cdiPaneMapping::Grey);
        view.zoomFactor = c.factor;
        view.zoomCenterX = 128;
        const cdiPaneImage image = cdiPaneImage::Render(ramp, view);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(image.Red(pixels[k], 0), c.sourceColumns[k])
                << "factor " << c.factor << " pixel " << pixels[k];
            EXPECT_EQ(cdiPaneImage::SourceIndex(pixels[k], 128, c.factor), c.sourceColumns[k]);
        }
    }
}

TEST(cdiPaneImage, RangeCoversWholeSliceUnderZoom)
{
    // Zoomed in on the small values, the grey levels still come from the whole slice.
    cdiPaneView view = View(cdiPaneMapping::Grey);
    view.zoomFactor = 4;
    view.zoomCenterX = 0;
    const cdiPaneImage image = cdiPaneImage::Render(Row({1, 2, 3, 4, 5, 6, 7, 255}), view);
    EXPECT_EQ(image.Red(0, 0), 1);
    EXPECT_EQ(image.Red(7, 0), 2); // column 7 shows voxel 7 / 4 = 1
}

TEST(cdiPaneImage, SizeFollowsVolumeAndOutsideReadsStayBackground)
{
    // Smaller than a pane: 4 x 3 pixels; larger: 300 x 2 pixels, nothing cut.
    cdiScalarDataset small(4, 3, 2);
    small.SetValue(3, 2, 1, 5.0);
    cdiPaneView view = View(cdiPaneMapping::Grey);
    view.slice = 1;
    const cdiPaneImage smallImage = cdiPaneImage::Render(small, view);
    EXPECT_EQ(smallImage.Width(), 4);
    EXPECT_EQ(smallImage.Height(), 3);
    EXPECT_EQ(Pixel(smallImage, 3, 2), (Rgb{255, 255, 255}));
    EXPECT_EQ(Pixel(smallImage, 0, 0), (Rgb{0, 0, 0}));

    cdiScalarDataset large(300, 2, 1);
    large.SetValue(299, 1, 0, 1.0);
    const cdiPaneImage largeImage = cdiPaneImage::Render(large, View(cdiPaneMapping::Grey));
    EXPECT_EQ(largeImage.Width(), 300);
    EXPECT_EQ(Pixel(largeImage, 299, 1), (Rgb{255, 255, 255}));

    // A slice the volume does not have: all background.
    view.slice = 2;
    const cdiPaneImage missingSlice = cdiPaneImage::Render(small, view);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(missingSlice.IsBackground(i, j));

    // A zoom centre from a larger volume: source columns past the edge stay background.
    cdiScalarDataset narrow(64, 64, 1);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            narrow.SetValue(x, y, 0, 1.0);
    cdiPaneView zoomed = View(cdiPaneMapping::Grey);
    zoomed.zoomFactor = 2;
    zoomed.zoomCenterX = 128;
    zoomed.zoomCenterY = 0;
    const cdiPaneImage clipped = cdiPaneImage::Render(narrow, zoomed);
    // Pixel column i shows (i + 128) / 2: columns 0 and 1 show 64, past the edge.
    EXPECT_TRUE(clipped.IsBackground(0, 0));
    EXPECT_TRUE(clipped.IsBackground(63, 5));
    // Rows show j / 2, inside; a centre beyond the edge leaves no column inside.
    zoomed.zoomCenterX = 0;
    const cdiPaneImage inside = cdiPaneImage::Render(narrow, zoomed);
    EXPECT_FALSE(inside.IsBackground(63, 63));
    EXPECT_EQ(Pixel(inside, 63, 63), (Rgb{255, 255, 255}));
}

TEST(cdiPaneImage, GivenRangeScalesInsteadOfTheSlicesOwn)
{
    // Slice 0 runs from 0 to 2, slice 1 from -4 to 4; 0 is always inside a range.
    cdiScalarDataset volume(3, 1, 2);
    const double values[] = {1.0, 2.0, NaN, -4.0, 0.5, 4.0};
    for (int k = 0; k < 6; ++k)
        volume.SetValue(k % 3, 0, k / 3, values[k]);
    double lo = 0.0;
    double hi = 0.0;
    cdiPaneImage::VolumeRange(volume, lo, hi);
    EXPECT_EQ(lo, -4.0);
    EXPECT_EQ(hi, 4.0);
    cdiPaneImage::SliceRange(volume, 0, lo, hi);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 2.0);

    cdiPaneView own = View(cdiPaneMapping::Grey);
    cdiPaneView given = own;
    given.fixedRange = true;
    given.rangeLo = 0.0;
    given.rangeHi = 2.0;
    // The slice's own range given explicitly: the same pixels.
    EXPECT_EQ(cdiPaneImage::Render(volume, own).Rgb(), cdiPaneImage::Render(volume, given).Rgb());
    // The volume's range: grey (v + 4) * 255 / 8.
    given.rangeLo = -4.0;
    given.rangeHi = 4.0;
    const cdiPaneImage wide = cdiPaneImage::Render(volume, given);
    EXPECT_EQ(Pixel(wide, 0), (Rgb{159, 159, 159}));
    EXPECT_EQ(Pixel(wide, 1), (Rgb{191, 191, 191}));
    EXPECT_TRUE(wide.IsBackground(2, 0));
    given.mapping = cdiPaneMapping::ZeroLevel; // 2 of at most 4: g = 128
    EXPECT_EQ(Pixel(cdiPaneImage::Render(volume, given), 1), (Rgb{255, 127, 127}));
    // No such slice: no range.
    given.slice = 2;
    EXPECT_FALSE(cdiPaneImage::Range(volume, given, lo, hi));
}

TEST(cdiPaneImage, FitToPaneShowsEachPixelsVoxelUnblended)
{
    // A volume whose grey levels name the voxel: (x + 3y) mod 250 + 1, so the
    // pixel's colour tells which voxel it shows, never a blend of two.
    const auto volumeOf = [](int n) {
        cdiScalarDataset volume(n, n, 1);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                volume.SetValue(x, y, 0, (x + 3 * y) % 250 + 1);
        volume.SetValue(n - 1, n - 1, 0, 255.0); // range 0 ... 255: level = value
        return volume;
    };
    struct Case {
        const char* what;
        int n;
        int zoom, centre;
        int (*voxel)(int p); // the voxel pixel p shows, along either axis
    };
    const Case cases[] = {
        {"128 doubled", 128, 1, 64, [](int p) { return p / 2; }},
        {"512 halved", 512, 1, 256, [](int p) { return 2 * p; }},
        {"256 as it is", 256, 1, 128, [](int p) { return p; }},
        {"128, zoom 2 about 64", 128, 2, 64, [](int p) { return (p + 128) / 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const cdiScalarDataset volume = volumeOf(c.n);
        cdiPaneView view;
        view.fitToPane = true;
        view.zoomFactor = c.zoom;
        view.zoomCenterX = view.zoomCenterY = c.centre;
        const cdiPaneImage image = cdiPaneImage::Render(volume, view, 256, 256);
        ASSERT_EQ(image.Width(), 256);
        ASSERT_EQ(image.Height(), 256);
        for (int j = 0; j < 256; ++j)
            for (int i = 0; i < 256; ++i) {
                ASSERT_FALSE(image.IsBackground(i, j)) << i << ", " << j;
                const int level = static_cast<int>(volume.GetValue(c.voxel(i), c.voxel(j), 0));
                ASSERT_EQ(Pixel(image, i, j), (Rgb{level, level, level})) << i << ", " << j;
            }
    }

    // Fit off, a 128 x 128 volume leaves the rest of a 256 x 256 pane undrawn.
    const cdiPaneImage unfitted = cdiPaneImage::Render(volumeOf(128), cdiPaneView(), 256, 256);
    EXPECT_FALSE(unfitted.IsBackground(127, 127));
    EXPECT_TRUE(unfitted.IsBackground(128, 0));
    EXPECT_TRUE(unfitted.IsBackground(0, 128));
}

TEST(cdiPaneImage, ColourBarIsThePanesMappingOfItsValues)
{
    // A slice with values -4.85 ... 212 and the bar over its range: each bar
    // pixel has the colour a voxel of the bar's value gets in the pane, for
    // both mappings and with the clip slider moved.
    for (cdiPaneMapping mapping : {cdiPaneMapping::Grey, cdiPaneMapping::ZeroLevel})
        for (int clip : {255, 134, 40}) {
            SCOPED_TRACE(std::to_string(clip));
            cdiPaneView view = View(mapping, clip);
            view.fixedRange = true;
            view.rangeLo = -4.85;
            view.rangeHi = 212;
            const int width = 50;
            const cdiPaneImage bar = cdiPaneImage::ColourBar(view, -4.85, 212, width);
            double low = 0;
            double high = 0;
            cdiPaneImage::ColourBarEnds(view, -4.85, 212, low, high);
            ASSERT_EQ(bar.Width(), width);
            for (int i = 0; i < width; ++i) {
                const double value = low + (high - low) * i / (width - 1);
                const cdiPaneImage pixel = cdiPaneImage::Render(Row({value}), view);
                ASSERT_EQ(Pixel(bar, i), Pixel(pixel, 0)) << "pixel " << i << " value " << value;
            }
            // One level beyond the clip value every value shares one colour; below it
            // they differ.
            const double clipValue = cdiPaneImage::ClipValue(view, -4.85, 212);
            const Rgb atClip =
                Pixel(cdiPaneImage::Render(Row({clipValue + (212 + 4.85) / 255.0}), view), 0);
            const Rgb atTop = Pixel(cdiPaneImage::Render(Row({212}), view), 0);
            EXPECT_EQ(atClip, atTop);
            if (clip < 255) {
                EXPECT_FALSE(Pixel(cdiPaneImage::Render(Row({clipValue * 0.5}), view), 0) == atTop);
            }
        }
}

TEST(cdiPaneImage, ValuesOutsideAGivenRangeTakeTheEndColours)
{
    cdiPaneView view = View(cdiPaneMapping::Grey);
    view.fixedRange = true;
    view.rangeLo = 10;
    view.rangeHi = 20;
    const cdiPaneImage image = cdiPaneImage::Render(Row({-100, 10, 15, 20, 1e9}), view);
    EXPECT_EQ(Pixel(image, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(Pixel(image, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(Pixel(image, 2), (Rgb{128, 128, 128}));
    EXPECT_EQ(Pixel(image, 3), (Rgb{255, 255, 255}));
    EXPECT_EQ(Pixel(image, 4), (Rgb{255, 255, 255}));
}

// Panes composed into one picture: background, order, undrawn pixels, cutting at the edges.
#include "cdiImageArea.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const cdiRgb Back{10, 20, 30};

bool Same(cdiRgb a, cdiRgb b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A volume of one value, with a NaN at (0, 0) that leaves its pixel undrawn: value 1
// is white in the grey mapping, -1 black in the grey and blue in the zero-level one.
cdiScalarDataset Block(int nx, int ny, double value)
{
    cdiScalarDataset volume(nx, ny, 1);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            volume.SetValue(x, y, 0, value);
    volume.SetValue(0, 0, 0, std::numeric_limits<double>::quiet_NaN());
    return volume;
}

// The picture worked out pixel by pixel: background, then every pane's drawn
// pixels in order, cut to the picture.
std::vector<cdiRgb> Expected(int width, int height, const std::vector<cdiPanePlacement>& panes)
{
    std::vector<cdiRgb> pixels(static_cast<std::size_t>(width) * height, Back);
    for (const cdiPanePlacement& placement : panes) {
        if (!placement.volume)
            continue;
        const cdiPaneImage pane = cdiPaneImage::Render(*placement.volume, placement.view);
        for (int j = 0; j < pane.Height(); ++j)
            for (int i = 0; i < pane.Width(); ++i) {
                const int x = placement.left + i;
                const int y = placement.top + j;
                if (x < 0 || y < 0 || x >= width || y >= height || pane.IsBackground(i, j))
                    continue;
                pixels[static_cast<std::size_t>(y) * width + x] = {pane.Red(i, j), pane.Green(i, j),
                                                                   pane.Blue(i, j)};
            }
    }
    return pixels;
}

} // namespace

TEST(cdiImageArea, ComposesPanesInOrderOverTheBackground)
{
    const cdiScalarDataset white = Block(4, 3, 1.0);
    const cdiScalarDataset black = Block(5, 5, -1.0);
    cdiPaneView zero;
    zero.mapping = cdiPaneMapping::ZeroLevel;
    const cdiPaneView grey;
    struct Case {
        const char* what;
        std::vector<cdiPanePlacement> panes;
    };
    const Case cases[] = {
        {"no panes: background only", {}},
        {"a pane not loaded is not drawn", {{nullptr, grey, 1, 1}}},
        {"one pane inside", {{&white, grey, 2, 1}}},
        {"later pane over earlier, NaN leaves what is below",
         {{&white, grey, 1, 1}, {&black, zero, 3, 2}}},
        {"cut at the right and bottom edges", {{&black, grey, 7, 4}}},
        {"cut at the left and top edges", {{&white, grey, -2, -1}}},
        {"wholly outside", {{&white, grey, 20, 20}, {&white, grey, -9, -9}}},
    };
    const int width = 9;
    const int height = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const cdiImageArea area = cdiImageArea::Compose(width, height, Back, c.panes);
        ASSERT_EQ(area.Width(), width);
        ASSERT_EQ(area.Height(), height);
        ASSERT_EQ(area.Rgb().size(), 3u * width * height);
        const std::vector<cdiRgb> expected = Expected(width, height, c.panes);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_TRUE(Same(area.At(x, y), expected[static_cast<std::size_t>(y) * width + x]))
                    << "pixel (" << x << ", " << y << ")";
    }
}

TEST(cdiImageArea, KnownPixelsOfTwoOverlappingPanes)
{
    const cdiScalarDataset white = Block(4, 3, 1.0);
    const cdiScalarDataset black = Block(5, 5, -1.0);
    const cdiPaneView grey;
    cdiPaneView zero;
    zero.mapping = cdiPaneMapping::ZeroLevel;
    const cdiImageArea area =
        cdiImageArea::Compose(9, 6, Back, {{&white, grey, 1, 1}, {&black, zero, 3, 2}});
    const struct {
        int x, y;
        cdiRgb colour;
    } pixels[] = {
        {0, 0, Back},            // background
        {1, 1, Back},            // the first pane's NaN
        {2, 1, {255, 255, 255}}, // the first pane, grey 255
        {3, 2, {255, 255, 255}}, // the second pane's NaN: the first pane below
        {4, 2, {0, 0, 255}},     // the second pane, zero-level blue
        {7, 5, {0, 0, 255}},
        {8, 1, Back},
    };
    for (const auto& p : pixels)
        EXPECT_TRUE(Same(area.At(p.x, p.y), p.colour)) << "(" << p.x << ", " << p.y << ")";

    // An all-zero grey slice draws nothing, so what lies below shows through.
    const cdiScalarDataset zeros = Block(5, 5, 0.0);
    const cdiImageArea hidden =
        cdiImageArea::Compose(9, 6, Back, {{&white, grey, 1, 1}, {&zeros, grey, 3, 2}});
    EXPECT_TRUE(Same(hidden.At(4, 2), {255, 255, 255}));
    EXPECT_TRUE(Same(hidden.At(7, 5), Back));
}

TEST(cdiImageArea, EveryPaneStaysInsideItsOwnRectangle)
{
    // The viewer's layout in small: 256 x 256 panes 270 apart across and 320
    // down. Pane 1 holds a 512 x 512 volume that would reach over pane 2, pane 4
    // and the strip between them; the neighbours hold small volumes with NaN
    // holes, so that a stray pixel of pane 1 would show through them.
    cdiScalarDataset large(512, 512, 1);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            large.SetValue(x, y, 0, 1.0 + (x * 7 + y * 3) % 200);
    const cdiScalarDataset right = Block(64, 300, -1.0);
    const cdiScalarDataset below = Block(300, 40, 1.0);
    cdiPaneView zero;
    zero.mapping = cdiPaneMapping::ZeroLevel;
    const cdiPaneView grey;
    cdiPaneView fit;
    fit.fitToPane = true;
    cdiPaneView zoomed;
    zoomed.zoomFactor = 2;
    zoomed.zoomCenterX = 200;
    zoomed.zoomCenterY = 300;
    const cdiPanePlacement second{&right, zero, 275, 20, 256, 256};
    const cdiPanePlacement fourth{&below, grey, 5, 340, 256, 256};
    struct Case {
        const char* what;
        cdiPaneView view;
        bool first; // pane 1 drawn before its neighbours, else after them
    };
    const Case cases[] = {
        {"fit off, drawn first", grey, true},    {"fit off, drawn last", grey, false},
        {"zero level, drawn last", zero, false}, {"fit on, drawn last", fit, false},
        {"zoom 2, drawn last", zoomed, false},
    };
    const int width = 560;
    const int height = 620;
    const struct {
        int left, top, width, height;
        bool Contains(int x, int y) const
        {
            return x >= left && y >= top && x < left + width && y < top + height;
        }
    } paneOne{5, 20, 256, 256};
    const cdiImageArea neighbours = cdiImageArea::Compose(width, height, Back, {second, fourth});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const cdiPanePlacement one{&large, c.view, 5, 20, 256, 256};
        const cdiImageArea area =
            cdiImageArea::Compose(width, height, Back,
                                  c.first ? std::vector<cdiPanePlacement>{one, second, fourth}
                                          : std::vector<cdiPanePlacement>{second, fourth, one});
        const cdiPaneImage pane = cdiPaneImage::Render(large, c.view, 256, 256);
        // The volume's own picture, as a pane of its size draws it: within the
        // pane, fit off, the same pixels.
        const cdiPaneImage whole = cdiPaneImage::Render(large, c.view);
        int differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const cdiRgb got = area.At(x, y);
                cdiRgb want = neighbours.At(x, y);
                if (paneOne.Contains(x, y)) {
                    const int i = x - paneOne.left;
                    const int j = y - paneOne.top;
                    want = {pane.Red(i, j), pane.Green(i, j), pane.Blue(i, j)};
                    if (!c.view.fitToPane &&
                        !Same(want, {whole.Red(i, j), whole.Green(i, j), whole.Blue(i, j)}))
                        ++differing;
                }
                if (!Same(got, want) && differing++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        EXPECT_EQ(differing, 0);
    }
}

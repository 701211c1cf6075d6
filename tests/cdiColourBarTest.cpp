// Colour bars: round tick values, their numbers and units, and a stripe in the panes' colours.
#include "cdiColourBar.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdiTestFont.h"

namespace {

// The colour a pane gives value on the scale.
cdiRgb PaneColour(const cdiColourScale& scale, double value)
{
    // A dataset of one voxel holding value, rendered through the scale's view, gives a one-pixel
    // pane whose colour at (0,0) is what a pane shows for that value; the stripe is checked
    // against this rendering rather than against a second copy of the colours.
    cdiScalarDataset one(1, 1, 1);
    one.SetValue(0, 0, 0, value);
    const cdiPaneImage pane = cdiPaneImage::Render(one, scale.View());
    return {pane.Red(0, 0), pane.Green(0, 0), pane.Blue(0, 0)};
}

// Each channel is checked on its own, so a failure tells which of red, green or blue differs, and
// what names the scale and the row in the message.
void ExpectColour(cdiRgb actual, cdiRgb expected, const std::string& what)
{
    EXPECT_EQ(actual.red, expected.red) << what;
    EXPECT_EQ(actual.green, expected.green) << what;
    EXPECT_EQ(actual.blue, expected.blue) << what;
}

} // namespace

TEST(cdiColourBar, TicksAreRoundValuesInsideTheRange)
{
    // Each case gives a range, the number of ticks to aim for, and the step and ticks Nice must
    // return; every tick lies inside the range, so for 0.3 to 0.72 with step 0.1 the ticks stop at
    // 0.7, since 0.8 is above the top.
    const struct {
        double bottom, top;
        int target;
        double step;
        std::vector<double> ticks;
    } cases[] = {
        {0.0, 10.0, 5, 2.0, {0, 2, 4, 6, 8, 10}},
        {-183.7, 183.7, 8, 50.0, {-150, -100, -50, 0, 50, 100, 150}},
        {0.3, 0.72, 5, 0.1, {0.3, 0.4, 0.5, 0.6, 0.7}},
        {-2.818e-6, 2.818e-6, 6, 1e-6, {-2e-6, -1e-6, 0, 1e-6, 2e-6}},
        {0.0, 8.255e5, 5, 2e5, {0, 2e5, 4e5, 6e5, 8e5}},
        {-1.0, 1.0, 2, 1.0, {-1, 0, 1}},
        {7.0, 7.0, 5, 0.0, {7}}, // an empty range: its one value
    };
    for (const auto& c : cases) {
        // Starts at -1, a step no case expects, so the check below fails if Nice leaves it
        // unwritten, the 0 of the empty range included.
        double step = -1.0;
        const std::vector<double> ticks = cdiTicks::Nice(c.bottom, c.top, c.target, step);
        EXPECT_DOUBLE_EQ(step, c.step) << c.bottom << " " << c.top;
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.bottom << " " << c.top;
        for (std::size_t k = 0; k < ticks.size(); ++k) {
            // The tolerance is a billionth of the range's width, about 5.6e-15 for the range of
            // width 5.636e-6; the added 1e-300 keeps it above zero for the range 7 to 7, whose
            // width is 0.
            EXPECT_NEAR(ticks[k], c.ticks[k], 1e-9 * std::fabs(c.top - c.bottom) + 1e-300)
                << c.bottom << " " << c.top << " tick " << k;
            EXPECT_GE(ticks[k], c.bottom);
            EXPECT_LE(ticks[k], c.top);
        }
    }
    double step = 0.0;
    // A range with an infinite or NaN end gives no ticks at all; the step written for it is not
    // checked.
    EXPECT_TRUE(cdiTicks::Nice(0.0, std::numeric_limits<double>::infinity(), 5, step).empty());
    EXPECT_TRUE(cdiTicks::Nice(std::nan(""), 1.0, 5, step).empty());
    // A tick computed as a tiny remainder is exactly 0 (no "-0" on the bar).
    const std::vector<double> ticks = cdiTicks::Nice(-0.3, 0.3, 6, step);
    bool zero = false;
    for (double tick : ticks)
        zero = zero || (tick == 0.0 && !std::signbit(tick));
    // signbit is needed because -0.0 == 0.0 is true, so equality alone would let a negative zero
    // pass.
    EXPECT_TRUE(zero);
}

TEST(cdiColourBar, NumbersTakeAPrefixOrAPowerOfTen)
{
    // Each case runs Format on a step, the largest tick's magnitude and a unit, checks the
    // divisor, decimals and shown unit it picks, then labels one value in that format. E.g. step
    // 5e-10, largest 2.5e-9 and unit T give divisor 1e-9 and one decimal, so 1.5e-9 is written 1.5
    // beside a prefixed unit; for a.u. the divisor 1e5 is named in the shown unit instead. The
    // last case, largest 0, keeps divisor 1 and no decimals.
    const struct {
        double step, largest;
        const char* unit;
        double divisor;
        int decimals;
        const char* shown;
        double value;
        const char* label;
    } cases[] = {
        {50.0, 150.0, "A/m\u00b2", 1.0, 0, "A/m\u00b2", -150.0, "\u2212150"},
        {0.5, 2.5, "A/m\u00b2", 1.0, 1, "A/m\u00b2", 2.5, "2.5"},
        {1e-6, 2e-6, "T", 1e-6, 0, "\u00b5T", -2e-6, "\u22122"},
        {5e-10, 2.5e-9, "T", 1e-9, 1, "nT", 1.5e-9, "1.5"},
        {0.5, 2.0, "T", 1.0, 1, "T", 0.5, "0.5"},
        {2e5, 8e5, "a.u.", 1e5, 0, "\u00d710\u2075 a.u.", 6e5, "6"},
        {2e-3, 8e-3, "", 1e-3, 0, "\u00d710\u207b\u00b3", 4e-3, "4"},
        {0.01, 0.05, "rad", 1.0, 2, "rad", 0.03, "0.03"},
        {1.0, 0.0, "rad", 1.0, 0, "rad", 0.0, "0"},
    };
    for (const auto& c : cases) {
        const cdiTickFormat format = cdiTicks::Format(c.step, c.largest, c.unit);
        EXPECT_DOUBLE_EQ(format.divisor, c.divisor) << c.largest << " " << c.unit;
        EXPECT_EQ(format.decimals, c.decimals) << c.largest << " " << c.unit;
        EXPECT_EQ(format.unit, c.shown) << c.largest << " " << c.unit;
        EXPECT_EQ(cdiTicks::Label(c.value, format), c.label) << c.value;
    }
    // Zero is never written with a sign.
    cdiTickFormat format;
    // A default-built format with one decimal: -0.01 rounds to 0.0 at that precision and, like
    // -0.0, is written with no sign.
    format.decimals = 1;
    EXPECT_EQ(cdiTicks::Label(-0.0, format), "0.0");
    EXPECT_EQ(cdiTicks::Label(-0.01, format), "0.0");
}

TEST(cdiColourBar, StripeHasThePanesColoursAndTicksAtTheirValues)
{
    // The bar lays out its numbers and unit with this font, so without it nothing below can be
    // checked.
    ASSERT_TRUE(TestFont().IsLoaded());
    cdiColourScale zeroLevel;
    zeroLevel.mapping = cdiPaneMapping::ZeroLevel;
    zeroLevel.lo = -3.0;
    // The checks below read the ends from Top() and Bottom() instead of lo and hi, so they hold
    // for this symmetric scale too.
    zeroLevel.hi = 2.0; // the zero-level mapping is symmetric: -3 ... 3
    cdiColourScale grey;
    grey.lo = 0.0;
    grey.hi = 800.0;
    cdiColourScale clipped = grey;
    // The same 0 to 800 grey scale with clipLevel set, so the stripe must follow the clipped
    // colours as a pane does.
    clipped.clipLevel = 100;
    for (const cdiColourScale& scale : {zeroLevel, grey, clipped}) {
        // An odd height puts row height / 2 = 150 at the exact middle of rows 0 to 300, which is
        // where (Top + Bottom) / 2 is checked.
        const int height = 301;
        const cdiColourBar bar(scale, "A/m\u00b2", TestFont(), 13, height);
        // Room for the bar, its head and foot text and a small margin, on a white background, so a
        // black tick mark stands out from the canvas around it.
        cdiCanvas canvas(bar.Width() + 20, height + bar.HeadHeight() + bar.FootHeight() + 4,
                         {255, 255, 255});
        const int left = 10;
        // The stripe's first row sits two rows below the head, so bar row r is canvas row top + r
        // throughout.
        const int top = bar.HeadHeight() + 2;
        bar.Draw(canvas, left, top);
        const std::string what = std::to_string(scale.lo) + " " + std::to_string(scale.clipLevel);
        // Ends and middle: the colour a pane gives the value of that row.
        ExpectColour(canvas.At(left + 3, top), PaneColour(scale, scale.Top()), what + " top");
        // Column left + 3 lies inside the stripe; its first row shows Top and its last row, top +
        // height - 1, shows Bottom.
        ExpectColour(canvas.At(left + 3, top + height - 1), PaneColour(scale, scale.Bottom()),
                     what + " bottom");
        const double middle = (scale.Top() + scale.Bottom()) / 2;
        // The stripe's last column, StripeWidth - 1, must carry the same colour as its inner
        // columns.
        ExpectColour(canvas.At(left + cdiColourBar::StripeWidth - 1, top + height / 2),
                     PaneColour(scale, middle), what + " middle");
        // Every tick has its mark on the row of its value, in black.
        ASSERT_GE(bar.Ticks().size(), 3u) << what;
        // At least three ticks are asserted first, so the loop cannot pass by having nothing to
        // check.
        for (double tick : bar.Ticks()) {
            // Row gives a fractional row from the bar's top; lround turns it into a canvas row,
            // and the mark is looked for one column right of the stripe's last column.
            const int row = top + static_cast<int>(std::lround(bar.Row(tick)));
            ExpectColour(canvas.At(left + cdiColourBar::StripeWidth + 1, row), {0, 0, 0},
                         what + " tick " + std::to_string(tick));
        }
        // Row puts Top on row 0 and Bottom on row height - 1, the same rows whose colours were
        // checked above.
        EXPECT_NEAR(bar.Row(scale.Top()), 0.0, 1e-9);
        EXPECT_NEAR(bar.Row(scale.Bottom()), height - 1, 1e-9);
    }
}

TEST(cdiColourBar, TallerBarsCarryMoreNumbers)
{
    ASSERT_TRUE(TestFont().IsLoaded());
    cdiColourScale scale;
    scale.lo = 0.0;
    scale.hi = 100.0;
    // Same scale and font size; only the stripe height differs, 100 rows against 700.
    const cdiColourBar shortBar(scale, "", TestFont(), 13, 100);
    const cdiColourBar tallBar(scale, "", TestFont(), 13, 700);
    EXPECT_LT(shortBar.Ticks().size(), tallBar.Ticks().size());
    // Even 700 rows carry at most 11 numbers on the scale 0 to 100.
    EXPECT_LE(tallBar.Ticks().size(), 11u);
    // A unit line needs room above the stripe; without one, only half a line.
    const cdiColourBar withUnit(scale, "A/m\u00b2", TestFont(), 13, 100);
    // The same 100-row bar with a unit is compared with the one without, so only the unit line
    // makes the head taller.
    EXPECT_GT(withUnit.HeadHeight(), shortBar.HeadHeight());
    // The bar is at least as wide as the unit text at size 13, so the unit line is not cut short.
    EXPECT_GE(withUnit.Width(), TestFont().Width("A/m\u00b2", 13));
}

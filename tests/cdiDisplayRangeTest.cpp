// Linked ranges by unit, window and level by dragging, typed range ends, the
// mapping a volume starts with.
#include "cdiDisplayRange.h"

#include <limits>

#include <gtest/gtest.h>

// Panes with the same unit string share the lowest low and the highest high among them. Both Jz
// panes give -1.46e6 to 2e6, and both magnitudes give -4.85 to 212. The mask with no unit keeps
// its own 0 to 1, and the empty pane gives false.
TEST(cdiDisplayRange, LinkedPanesShareARangeOnlyWithinTheirUnit)
{
    const std::vector<cdiRangeSource> panes = {
        {true, "A/m²", -1.46e6, 1.2e6}, // Jz
        {true, "a.u.", 0, 212},         // magnitude
        {true, "", 0, 1},               // a mask: no unit known
        {false, "", 0, 0},              // empty pane
        {true, "a.u.", -4.85, 180},     // another magnitude
        {true, "A/m²", -3e5, 2e6},      // another Jz
    };
    struct Case {
        std::size_t k;
        bool available;
        double lo, hi;
    };
    const Case cases[] = {
        {0, true, -1.46e6, 2e6}, {1, true, -4.85, 212}, {2, true, 0, 1},
        {3, false, 0, 0},        {4, true, -4.85, 212}, {5, true, -1.46e6, 2e6},
    };
    for (const Case& c : cases) {
        double lo = 0;
        double hi = 0;
        ASSERT_EQ(cdiDisplayRange::Linked(panes, c.k, lo, hi), c.available) << c.k;
        if (!c.available)
            continue;
        EXPECT_EQ(lo, c.lo) << c.k;
        EXPECT_EQ(hi, c.hi) << c.k;
    }
}

// From 0 to 256, each pixel right widens the range by one value, half on each side, and each pixel
// down lowers both ends by one. From -1 to 1, 128 pixels up raise the level by 1. A drag of -1000
// would make the width negative, so it stops at a millionth of the starting width, centred on
// level 128.
TEST(cdiDisplayRange, DragWidensWithRightAndLowersWithDown)
{
    struct Case {
        const char* what;
        double startLo, startHi;
        int dx, dy;
        double lo, hi;
    };
    const Case cases[] = {
        {"no move", 0, 256, 0, 0, 0, 256},
        {"right widens about the level", 0, 256, 64, 0, -32, 288},
        {"left narrows", 0, 256, -128, 0, 64, 192},
        {"down lowers the level", 0, 256, 0, 10, -10, 246},
        {"up raises it", -1, 1, 0, -128, 0, 2},
        {"never narrower than a millionth", 0, 256, -1000, 0, 128 - 128e-6, 128 + 128e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double lo = 0;
        double hi = 0;
        cdiDisplayRange::Drag(c.startLo, c.startHi, c.dx, c.dy, lo, hi);
        EXPECT_NEAR(lo, c.lo, 1e-9);
        EXPECT_NEAR(hi, c.hi, 1e-9);
    }
}

// Surrounding spaces are allowed. Trailing text, an empty string, infinity, NaN and a value that
// overflows a double are refused.
TEST(cdiDisplayRange, ParseTakesFiniteNumbersOnly)
{
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"12.5", true, 12.5}, {" -3e6 ", true, -3e6}, {"1e-7", true, 1e-7},
                 {"", false, 0},       {"abc", false, 0},      {"12x", false, 0},
                 {"inf", false, 0},    {"nan", false, 0},      {"1e999", false, 0}};
    for (const auto& c : cases) {
        // -99 fills the value beforehand; it is compared only when parsing succeeds.
        double value = -99;
        EXPECT_EQ(cdiDisplayRange::Parse(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// ZeroLevel comes only when the volume holds both negative and positive values. An all
// non-negative or all negative volume stays Grey.
TEST(cdiDisplayRange, SignedVolumesStartInZeroLevel)
{
    const struct {
        const char* what;
        double a, b;
        cdiPaneMapping mapping;
    } cases[] = {
        {"magnitude", 0.0, 212.0, cdiPaneMapping::Grey},
        {"mask", 0.0, 1.0, cdiPaneMapping::Grey},
        {"Jz", -3.0, 5.0, cdiPaneMapping::ZeroLevel},
        {"all negative", -3.0, -1.0, cdiPaneMapping::Grey},
    };
    for (const auto& c : cases) {
        cdiScalarDataset volume(2, 1, 1);
        volume.SetValue(0, 0, 0, c.a);
        volume.SetValue(1, 0, 0, c.b);
        EXPECT_EQ(cdiDisplayRange::MappingFor(volume), c.mapping) << c.what;
    }
}

// Where the viewer's panes go for a panel size, and the window for a screen.
#include "cdiPaneLayout.h"

#include <string>

#include <gtest/gtest.h>

TEST(cdiPaneLayout, ReferenceSideKeepsTheViewersPlaces)
{
    const cdiPaneLayout layout(256);
    const int left[] = {5, 275, 545, 5, 275, 545};
    const int top[] = {20, 20, 20, 340, 340, 340};
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(layout.Left(k), left[k - 1]) << k;
        EXPECT_EQ(layout.Top(k), top[k - 1]) << k;
    }
    EXPECT_EQ(layout.PaneAt(5, 20), 1);
    EXPECT_EQ(layout.PaneAt(260, 275), 1);
    EXPECT_EQ(layout.PaneAt(261, 100), 0); // the gap
    EXPECT_EQ(layout.PaneAt(545 + 30, 340 + 40), 6);
    EXPECT_EQ(layout.PaneAt(100, 300), 0); // the controls below pane 1
}

TEST(cdiPaneLayout, PanesGrowAndShrinkTogetherWithThePanel)
{
    struct Case {
        int width, height, side;
    };
    const Case cases[] = {
        {cdiPaneLayout::WidthFor(256), cdiPaneLayout::HeightFor(256), 256},
        {cdiPaneLayout::WidthFor(300), cdiPaneLayout::HeightFor(300), 300},
        {cdiPaneLayout::WidthFor(300) - 1, cdiPaneLayout::HeightFor(300), 299},
        {2000, cdiPaneLayout::HeightFor(200), 200}, // the height limits
        {cdiPaneLayout::WidthFor(180), 2000, 180},  // the width limits
        {100, 100, cdiPaneLayout::MinimumSide},     // never below the minimum
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cdiPaneLayout::SideFor(c.width, c.height), c.side)
            << c.width << " x " << c.height;
        const cdiPaneLayout layout(c.side);
        // Everything of the six panes lies inside the panel that fits them.
        if (c.side > cdiPaneLayout::MinimumSide) {
            EXPECT_LE(layout.Left(6) + c.side + cdiPaneLayout::Margin, c.width);
            EXPECT_LE(layout.ReadoutTop() + cdiPaneLayout::ReadoutHeight, c.height);
        }
    }
}

TEST(cdiPaneLayout, SpareWidthGoesToTheColumnsAlike)
{
    struct Case {
        int side, panelWidth, columnWidth;
    };
    const Case cases[] = {
        {256, cdiPaneLayout::WidthFor(256), 256},       // just wide enough: no spare
        {256, 0, 256},                                  // width not given
        {128, cdiPaneLayout::WidthFor(128) + 210, 198}, // a window held wide by its strip
        {128, cdiPaneLayout::WidthFor(128) + 2, 128},   // less than a pixel a column
        {200, 100, 200},                                // narrower than the panes: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + " in " + std::to_string(c.panelWidth));
        const cdiPaneLayout layout(c.side, c.panelWidth);
        EXPECT_EQ(layout.Side(), c.side);
        EXPECT_EQ(layout.ColumnWidth(), c.columnWidth);
        // Columns a column and a gap apart; the last column ends inside the panel.
        for (int k = 1; k <= 6; ++k)
            EXPECT_EQ(layout.Left(k), cdiPaneLayout::Margin +
                                          ((k - 1) % 3) * (c.columnWidth + cdiPaneLayout::GapX));
        if (c.panelWidth >= cdiPaneLayout::WidthFor(c.side)) {
            EXPECT_LE(layout.Left(3) + layout.ColumnWidth() + cdiPaneLayout::Margin, c.panelWidth);
        }
        // The pane is the column's left part: the spare width is no pane.
        const int right = layout.Left(2) + c.side;
        EXPECT_EQ(layout.PaneAt(right - 1, layout.Top(2)), 2);
        EXPECT_EQ(layout.PaneAt(right, layout.Top(2)), 0);
    }
}

TEST(cdiPaneLayout, WindowFitsTheScreen)
{
    struct Case {
        const char* what;
        int screenWidth, screenHeight;
        int side; // of the panes in the window chosen
    };
    // Chrome as a frame with menus, top strip and status bar has it.
    const int chromeWidth = 2;
    const int chromeHeight = 110;
    const Case cases[] = {
        {"large screen: the reference side", 1920, 1080, 256},
        {"1366 x 768 laptop", 1366, 768 - 40, 0},
        {"tiny screen: the minimum", 400, 300, cdiPaneLayout::MinimumSide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int width = 0;
        int height = 0;
        cdiPaneLayout::WindowSizeFor(c.screenWidth, c.screenHeight, chromeWidth, chromeHeight,
                                     width, height);
        const int side = cdiPaneLayout::SideFor(width - chromeWidth, height - chromeHeight);
        if (c.side != 0) {
            EXPECT_EQ(side, c.side);
        }
        if (c.side != cdiPaneLayout::MinimumSide) {
            EXPECT_LE(width, c.screenWidth);
            EXPECT_LE(height, c.screenHeight);
        }
    }
}

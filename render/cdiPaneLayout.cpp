// Where the viewer's panes go for a panel size, and the window size for a screen.
#include "cdiPaneLayout.h"

#include <algorithm>

// A panel of 806 x 668 gives 256 both ways; a narrower or lower one gives the smaller, but never
// below MinimumSide.
int cdiPaneLayout::SideFor(int width, int height)
{
    const int byWidth = (width - 2 * Margin - 2 * GapX) / 3;
    const int byHeight = (height - ReadoutHeight) / 2 - RowExtra;
    return std::max(MinimumSide, std::min(byWidth, byHeight));
}

int cdiPaneLayout::WidthFor(int side)
{
    return 2 * Margin + 3 * side + 2 * GapX;
}

int cdiPaneLayout::HeightFor(int side)
{
    return 2 * (side + RowExtra) + ReadoutHeight;
}

void cdiPaneLayout::WindowSizeFor(int screenWidth, int screenHeight, int chromeWidth,
                                  int chromeHeight, int& width, int& height)
{
    // Like SideFor, but on the screen less the chrome and capped at ReferenceSide, so a large
    // screen still gets 256-pixel panes.
    const int side =
        std::clamp(std::min((screenWidth - chromeWidth - 2 * Margin - 2 * GapX) / 3,
                            (screenHeight - chromeHeight - ReadoutHeight) / 2 - RowExtra),
                   MinimumSide, ReferenceSide);
    width = WidthFor(side) + chromeWidth;
    height = HeightFor(side) + chromeHeight;
}

cdiPaneLayout::cdiPaneLayout(int paneSide, int panelWidth)
    : side(std::max(paneSide, 1)), spare(std::max(0, (panelWidth - WidthFor(side)) / 3))
{
}

int cdiPaneLayout::Left(int k) const
{
    return Margin + ((k - 1) % 3) * (side + spare + GapX);
}

int cdiPaneLayout::Top(int k) const
{
    return CaptionHeight + ((k - 1) / 3) * (side + RowExtra);
}

int cdiPaneLayout::ReadoutTop() const
{
    return 2 * (side + RowExtra);
}

int cdiPaneLayout::PaneAt(int x, int y) const
{
    // Only each pane's square counts: captions, controls, gaps and spare width give 0.
    for (int k = 1; k <= 6; ++k)
        if (x >= Left(k) && x < Left(k) + side && y >= Top(k) && y < Top(k) + side)
            return k;
    return 0;
}

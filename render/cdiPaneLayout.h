// Where the viewer's six panes and their controls go in a panel of a given
// size: panes grow and shrink together with the window.
#pragma once

// Two rows of three square panes of side S. Above each pane a caption row,
// below it two rows of controls; under the six panes one row of readouts.
// Pane k (1 ... 6) lies in column (k - 1) % 3 and row (k - 1) / 3 with its
// drawing origin at
//
//     (Margin + column * (S + E + GapX), CaptionHeight + row * (S + RowExtra))
//
// with E each column's share of the width the panes do not need (0 in a
// panel just wide enough),
//
// so that with S = 256 the panes sit where the viewer always had them:
// (5, 20), (275, 20), ... 270 pixels apart across and 320 down.
class cdiPaneLayout {
  public:
    static constexpr int Margin = 5;
    static constexpr int GapX = 14;
    static constexpr int CaptionHeight = 20;
    // Below a pane: two rows of controls and the gap to the next caption row.
    static constexpr int RowExtra = 64;
    static constexpr int ReadoutHeight = 28;
    // The side the viewer's pictures are made for: a pane of this side shows
    // one pixel per voxel (without Fit to pane and zoom).
    static constexpr int ReferenceSide = 256;
    // Below this the panes stop shrinking and the window its minimum size.
    static constexpr int MinimumSide = 128;

    // The largest side that fits a panel of width x height pixels, at least MinimumSide.
    static int SideFor(int width, int height);
    // The panel size that panes of side S need.
    static int WidthFor(int side);
    static int HeightFor(int side);
    // The size of the viewer window for a screen area of screenWidth x
    // screenHeight, when the window adds chromeWidth x chromeHeight pixels
    // around the panel (frame, menus, top strip, status bar): panes of the
    // reference side if they fit, else the largest side that fits, but never
    // below the minimum side.
    static void WindowSizeFor(int screenWidth, int screenHeight, int chromeWidth, int chromeHeight,
                              int& width, int& height);

    // Panes of this side in a panel panelWidth pixels wide: width beyond what
    // the panes need (a window held wide by its top strip, or a wide screen)
    // goes to the three columns alike, so that captions, colour bars and clip
    // values get room; the panes keep their side. 0: no spare width.
    explicit cdiPaneLayout(int side, int panelWidth = 0);
    int Side() const { return side; }
    // A column's width: the pane's side and its share of the spare width.
    int ColumnWidth() const { return side + spare; }
    int Left(int k) const;
    int Top(int k) const;
    // The top of the row of readouts under the panes.
    int ReadoutTop() const;
    // The pane whose square holds (x, y), or 0.
    int PaneAt(int x, int y) const;

  private:
    int side;
    int spare = 0;
};

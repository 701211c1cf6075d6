// The viewer's window identifiers and its process-wide view and cursor state,
// shared by every viewer window.
#pragma once

#include <wx/colour.h>

enum {
    ID_SLICE_SLIDER = 100,
    ID_WIN_1_SLIDER = 110,
    ID_WIN_2_SLIDER = 111,
    ID_WIN_3_SLIDER = 112,
    ID_WIN_4_SLIDER = 113,
    ID_WIN_5_SLIDER = 114,
    ID_WIN_6_SLIDER = 115,
    ID_SLICE_TEXT = 200,
    ID_REFRESH_BUTTON = 300,
    ID_SIX_POINT_CROSSHAIR = 5007,
    ID_SAME_RANGE_ALL_SLICES = 5100,
    ID_SAME_RANGE_LINKED_PANES = 5101,
    ID_SAVE_IMAGE = 5102,
    ID_FIT_TO_PANE = 5103
};

// Width and height of the panes' image area, in main-panel pixels; also the
// lengths of the crosshair's saved lines.
constexpr int cdivImageAreaWidth = 840;
constexpr int cdivImageAreaHeight = 770;

// Zoom factor of the panes: 0 until the first viewer window is built, then 1 or more.
extern int ZoomFactor;
// Zoom centre, as volume column and row.
extern int ZoomCenterX;
extern int ZoomCenterY;
// Main-panel position of the crosshair centre saved last.
extern int prevX;
extern int prevY;
// Colours saved from under the crosshair lines: rows prevY and prevY + 320,
// columns prevX, prevX + 270 and prevX + 540.
extern wxColour prevHoriz[cdivImageAreaWidth];
extern wxColour prevHoriz2[cdivImageAreaWidth];
extern wxColour prevVert[cdivImageAreaHeight];
extern wxColour prevVert2[cdivImageAreaHeight];
extern wxColour prevVert3[cdivImageAreaHeight];
// Crosshair state: 'y' after a repaint request, then '1', '2' and 'n' on the
// following pointer motions; saved pixels are restored only in state 'n'.
extern char performedRefresh;
// 'y' while the six-point crosshair is on.
extern char sixPointCrossHair;

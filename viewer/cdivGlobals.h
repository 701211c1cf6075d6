// The viewer's window identifiers and its process-wide view and cursor state,
// shared by every viewer window.
#pragma once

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
    ID_FIT_TO_PANE = 5103,
    ID_COPY_REGION = 5104,
    ID_TOOL_RECTANGLE = 5105,
    ID_TOOL_ELLIPSE = 5106,
    ID_TOOL_LINE = 5107,
    ID_OVERLAY = 5120,
    ID_CURRENT_ARROWS = 5140
};

// Zoom factor of the panes: 0 until the first viewer window is built, then 1 or more.
extern int ZoomFactor;
// Zoom centre, as volume column and row.
extern int ZoomCenterX;
extern int ZoomCenterY;
// Pan of every pane, in pane pixels (cdiPaneGeometry): dragged with the middle
// button or with Shift and the left button; 0 after a load and a zoom reset.
extern long long PanX;
extern long long PanY;
// 'y' while the six-point crosshair is on: the crosshair at the same voxel in
// every pane; 'n' for the single one in the pane under the pointer.
extern char sixPointCrossHair;

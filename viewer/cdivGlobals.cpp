// The viewer's process-wide view and cursor state.
#include "cdivGlobals.h"

int ZoomFactor = 0;
int ZoomCenterX = 0;
int ZoomCenterY = 0;
int prevX = 0;
int prevY = 0;
wxColour prevHoriz[cdivImageAreaWidth];
wxColour prevHoriz2[cdivImageAreaWidth];
wxColour prevVert[cdivImageAreaHeight];
wxColour prevVert2[cdivImageAreaHeight];
wxColour prevVert3[cdivImageAreaHeight];
char performedRefresh = 'y';
char sixPointCrossHair = 'y';

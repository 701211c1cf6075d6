// The viewer's process-wide view and cursor state.
#include "cdivGlobals.h"

int ZoomFactor = 0;
int ZoomCenterX = 0;
int ZoomCenterY = 0;
long long PanX = 0;
long long PanY = 0;
char sixPointCrossHair = 'y';

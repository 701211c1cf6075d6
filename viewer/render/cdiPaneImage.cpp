// Pixels of one viewer pane (to be written with the viewer).
#include "viewer/render/cdiPaneImage.h"

// Entry point of the desktop program.
#include "gui/cdiApp.h"

wxIMPLEMENT_APP(cdiApp);

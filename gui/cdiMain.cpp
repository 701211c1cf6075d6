// Entry point of the desktop program.
#include "cdiApp.h"

wxIMPLEMENT_APP(cdiApp);

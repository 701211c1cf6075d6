// The first size and place of a window: within the display's free area,
// centred, never below its minimum size.
#include "cdiWindowPlacement.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/toplevel.h>

namespace {

// One side: its length and its start within [areaStart, areaStart + areaLength).
void FitSide(int areaStart, int areaLength, int wanted, int minimum, int& start, int& length)
{
    length = std::max(std::min(wanted, areaLength), std::max(minimum, 0));
    start = areaStart + std::max(0, (areaLength - length) / 2);
}

} // namespace

wxRect cdiFitToArea(const wxRect& area, const wxSize& wanted, const wxSize& minimum)
{
    wxRect fitted;
    FitSide(area.x, area.width, wanted.x, minimum.x, fitted.x, fitted.width);
    FitSide(area.y, area.height, wanted.y, minimum.y, fitted.y, fitted.height);
    return fitted;
}

void cdiPlaceOnDisplay(wxTopLevelWindow& window, const wxWindow* near)
{
    int display = near ? wxDisplay::GetFromWindow(near) : wxNOT_FOUND;
    if (display == wxNOT_FOUND)
        display = wxDisplay::GetFromWindow(&window);
    const wxRect area =
        wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    window.SetSize(cdiFitToArea(area, window.GetSize(), window.GetMinSize()));
}

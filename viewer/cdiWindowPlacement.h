// The first size and place of a top-level window on the display it opens on.
#pragma once

#include <wx/gdicmn.h>

class wxTopLevelWindow;
class wxWindow;

// The rectangle of a window that asks for `wanted` on a display whose free
// area (without task bars) is `area`: each side cut to the area's but never
// below the minimum's (a side of the minimum below 0 counts as 0), centred in
// the area. A side still longer than the area's starts at the area's left or
// top edge, so that the title and the menus stay within reach.
wxRect cdiFitToArea(const wxRect& area, const wxSize& wanted, const wxSize& minimum);

// Gives the window that rectangle for its present size and minimum size, on
// the display that holds `near` (else the window itself, else the first).
void cdiPlaceOnDisplay(wxTopLevelWindow& window, const wxWindow* near = nullptr);

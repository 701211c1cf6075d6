// The image data viewer window (skeleton; panes, panels and loading come with the viewer work).
#pragma once

#include <wx/frame.h>

class cdiViewerFrame : public wxFrame {
public:
    cdiViewerFrame(const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style = wxDEFAULT_FRAME_STYLE);
};

// The image data viewer window (skeleton).
#include "viewer/cdiViewerFrame.h"

cdiViewerFrame::cdiViewerFrame(const wxString& title, const wxPoint& pos, const wxSize& size,
                               long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style)
{
}

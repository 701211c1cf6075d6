// The main window (skeleton; menus and handlers are filled in by the main-window work).
#include "gui/cdiFrame.h"

#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "viewer/cdiViewerFrame.h"

wxBEGIN_EVENT_TABLE(cdiFrame, wxFrame)
wxEND_EVENT_TABLE()

cdiFrame::cdiFrame(const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style, "frame")
{
    logText = new wxTextCtrl(this, wxID_ANY, "Velkor Current Density Imaging\n", wxDefaultPosition,
                             wxSize(100, 100), wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator,
                             "text");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(logText, 1, wxEXPAND);
    SetSizer(sizer);
}

void cdiFrame::OnOpen(wxCommandEvent&) {}
void cdiFrame::OnQuit(wxCommandEvent&) { Close(true); }
void cdiFrame::OnRun(wxCommandEvent&) {}
void cdiFrame::OnAlign(wxCommandEvent&) {}
void cdiFrame::OnViewer(wxCommandEvent&)
{
    auto* viewer = new cdiViewerFrame("RUZOZIDUV Image Data Viewer", wxPoint(250, 150),
                                      wxSize(840, 770));
    viewer->Show(true);
}
void cdiFrame::OnAbout(wxCommandEvent&) {}

// The main window: menus, the log, Open and Run of the processing pipeline.
#pragma once

#include <wx/frame.h>
#include <wx/string.h>

class wxTextCtrl;

class cdiFrame : public wxFrame {
public:
    cdiFrame(const wxString& title, const wxPoint& pos, const wxSize& size,
             long style = wxDEFAULT_FRAME_STYLE);

    void OnOpen(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnRun(wxCommandEvent& event);
    void OnAlign(wxCommandEvent& event);
    void OnViewer(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);

    wxTextCtrl* logText = nullptr;
    wxString cdiFileName;
    wxString workingDirectory;

private:
    wxDECLARE_EVENT_TABLE();
};

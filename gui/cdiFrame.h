// The main window: menus, the log, Open and Run of the processing pipeline.
#pragma once

#include <wx/datetime.h>
#include <wx/frame.h>
#include <wx/string.h>

class wxTextCtrl;

// Command identifiers of the Process menu (File and Help use the standard ones).
enum {
    ID_RUN = 5007,
    ID_ALIGN = 5008,
    ID_VIEWER = 5009,
};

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

    // Splits the full path of a chosen parameter file into its folder and its
    // bare name "name.extension" (a name without extension keeps the dot).
    static void SplitCdiPath(const wxString& path, wxString& folder, wxString& fileName);
    // A clock reading as the run's start and finish lines show it: "%c" in the
    // fixed zone UTC-5, whatever the machine's own zone.
    static wxString FormatClock(const wxDateTime& time);
    // The window icon's file name, looked up in the current working directory.
    // The product and library version shown in the status bar and the about box.
    static const char* const Version;

  private:
    // Takes a chosen parameter file: stores its name and folder, makes the
    // folder the working directory and logs both.
    void SelectCdiFile(const wxString& path);
    void BuildMenus();

    wxDECLARE_EVENT_TABLE();
};

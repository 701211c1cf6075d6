// The application object: builds and shows the main window.
#pragma once

#include <wx/app.h>
#include <wx/string.h>

class cdiFrame;
class wxCmdLineParser;

class cdiApp : public wxApp {
  public:
    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;

    // The main window as start-up builds it (title, position, size), not yet shown.
    static cdiFrame* CreateMainFrame();

  private:
    // "cdi-gui FILE.cdi" opens that parameter file as File, Open would.
    wxString parameterFile;
};

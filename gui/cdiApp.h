// The application object: builds and shows the main window.
#pragma once

#include <wx/app.h>

class cdiFrame;

class cdiApp : public wxApp {
  public:
    bool OnInit() override;

    // The main window as start-up builds it (title, position, size), not yet shown.
    static cdiFrame* CreateMainFrame();
};

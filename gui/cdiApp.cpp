// The application object: builds and shows the main window.
#include "cdiApp.h"

#include "cdiFrame.h"

bool cdiApp::OnInit()
{
    if (!wxApp::OnInit())
        return false;
    CreateMainFrame()->Show(true);
    return true;
}

cdiFrame* cdiApp::CreateMainFrame()
{
    return new cdiFrame("Velkor Current Density Imaging", wxPoint(200, 100), wxSize(600, 400));
}

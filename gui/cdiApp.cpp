// The application object: builds and shows the main window.
#include "cdiApp.h"

#include <wx/arrstr.h>
#include <wx/cmdline.h>
#include <wx/filename.h>

#include "cdiFrame.h"
#include "cdiViewerFrame.h"
#include "cdiWindowPlacement.h"

bool cdiApp::OnInit()
{
    // "cdi-gui --viewer FILE...": a viewer with those files, and no main window.
    if (argc >= 2 && argv[1] == "--viewer") {
        wxArrayString files;
        for (int i = 2; i < argc; ++i) {
            wxFileName file(argv[i]);
            file.MakeAbsolute();
            files.Add(file.GetFullPath());
        }
        cdiFrame::ViewerWith(files);
        return true;
    }
    if (!wxApp::OnInit())
        return false;
    cdiFrame* frame = CreateMainFrame();
    frame->Show(true);
    if (!parameterFile.empty()) {
        wxFileName file(parameterFile);
        file.MakeAbsolute();
        frame->OpenCdiFile(file.GetFullPath());
    }
    return true;
}

void cdiApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    wxApp::OnInitCmdLine(parser);
    parser.AddParam("FILE.cdi", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
}

bool cdiApp::OnCmdLineParsed(wxCmdLineParser& parser)
{
    if (parser.GetParamCount() > 0)
        parameterFile = parser.GetParam(0);
    return wxApp::OnCmdLineParsed(parser);
}

cdiFrame* cdiApp::CreateMainFrame()
{
    auto* frame =
        new cdiFrame("Velkor Current Density Imaging", wxDefaultPosition, wxSize(600, 400));
    // Within the screen's free area and centred, a small screen included.
    cdiPlaceOnDisplay(*frame);
    return frame;
}

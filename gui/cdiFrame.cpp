// The main window: menus, the log, Open and Run of the processing pipeline.
#include "cdiFrame.h"

#include <exception>
#include <iostream>

#include <wx/bitmap.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "cdiLogStreamBuf.h"
#include "cdiProcessor.h"
#include "cdiVersion.h"
#include "cdiViewerFrame.h"
#include "cdiWindowIcon.h"

namespace {

const char* const ProductTitle = "Velkor Current Density Imaging";
const char* const LibraryName = "CDI Library";
// Run times are shown in the scanner site's zone, UTC-5, without daylight saving.
const wxDateTime::TimeZone RunTimeZone(-5 * 3600);

} // namespace

const char* const cdiFrame::Version = cdiVersion::Full;

// clang-format off
wxBEGIN_EVENT_TABLE(cdiFrame, wxFrame)
    EVT_MENU(wxID_OPEN, cdiFrame::OnOpen)
    EVT_MENU(wxID_EXIT, cdiFrame::OnQuit)
    EVT_MENU(ID_RUN, cdiFrame::OnRun)
    EVT_MENU(ID_ALIGN, cdiFrame::OnAlign)
    EVT_MENU(ID_VIEWER, cdiFrame::OnViewer)
    EVT_MENU(wxID_ABOUT, cdiFrame::OnAbout)
wxEND_EVENT_TABLE()
    // clang-format on

    cdiFrame::cdiFrame(const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style, "frame")
{
    cdiSetWindowIcon(this);
    BuildMenus();

    CreateStatusBar(2, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
    SetStatusText(Version, 0);

    logText = new wxTextCtrl(this, wxID_ANY,
                             wxString::Format("%s - %s %s\n", ProductTitle, LibraryName, Version),
                             wxDefaultPosition, wxSize(100, 100), wxTE_MULTILINE | wxTE_READONLY,
                             wxDefaultValidator, "text");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(logText, 1, wxEXPAND);
    SetSizer(sizer);
}

void cdiFrame::BuildMenus()
{
    auto* fileMenu = new wxMenu;
    fileMenu->Append(wxID_OPEN, "O&pen\tAlt-O", "Open a file");
    fileMenu->AppendSeparator();
    fileMenu->Append(wxID_EXIT, "E&xit\tAlt-X", "Quit this program");

    auto* processMenu = new wxMenu;
    processMenu->Append(ID_RUN, "&Run\tAlt-R", "Run process");
    processMenu->Append(ID_ALIGN, "&Alignment\tAlt-A", "Align datasets");
    processMenu->AppendSeparator();
    processMenu->Append(ID_VIEWER, "&Viewer\tAlt-V", "View image data");

    auto* helpMenu = new wxMenu;
    helpMenu->Append(wxID_ABOUT, "&About...\tF1", "Show about dialog");

    auto* menuBar = new wxMenuBar;
    menuBar->Append(fileMenu, "&File");
    menuBar->Append(processMenu, "&Process");
    menuBar->Append(helpMenu, "&Help");
    SetMenuBar(menuBar);
}

void cdiFrame::SplitCdiPath(const wxString& path, wxString& folder, wxString& fileName)
{
    wxString name, extension;
    wxFileName::SplitPath(path, &folder, &name, &extension);
    fileName = name + "." + extension;
}

wxString cdiFrame::FormatClock(const wxDateTime& time)
{
    return time.Format("%c", RunTimeZone);
}

void cdiFrame::OnOpen(wxCommandEvent&)
{
    cdiLogStreamBuf log(logText);
    wxFileDialog dialog(this, "Select file to open...", workingDirectory, wxEmptyString,
                        "CDI file (*.cdi) |*.cdi|All files (*.*)|*.*", wxFD_OPEN);
    if (dialog.ShowModal() != wxID_OK)
        return;
    // GetPath() can be empty when the chooser was never realised (the testing
    // hooks answer without showing it); directory and name are then set.
    wxString path = dialog.GetPath();
    if (path.empty())
        path = wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
    SelectCdiFile(path);
}

void cdiFrame::SelectCdiFile(const wxString& path)
{
    SplitCdiPath(path, workingDirectory, cdiFileName);
    bool changed = false;
    {
        wxLogNull quiet; // a failure is reported in the log, not in an error window
        changed = !workingDirectory.empty() && wxSetWorkingDirectory(workingDirectory);
    }
    if (!changed)
        std::cout << "Error: Could not set working directory\n";
    std::cout << "\nWorking Directory:  " << workingDirectory.utf8_string() << "\n"
              << "Selected CDI File:  " << cdiFileName.utf8_string() << "\n\n";
}

void cdiFrame::OnQuit(wxCommandEvent&)
{
    Close(true);
}

void cdiFrame::OnRun(wxCommandEvent&)
{
    cdiLogStreamBuf log(logText);
    const wxDateTime start = wxDateTime::UNow();
    std::cout << "\nStart time: " << FormatClock(start).utf8_string() << "\n\n" << std::flush;

    try {
        cdiProcessor processor;
        processor.Run(cdiFileName.fn_str());
    } catch (const std::exception& error) {
        // An exception must not take the window down with the run (out of
        // memory for the sizes of a bad parameter file, for instance).
        std::cout << "\nERROR: " << error.what() << "\n";
    }

    const wxDateTime end = wxDateTime::UNow();
    std::cout << "Duration (Hours:Minutes:Seconds): "
              << (end - start).Format("%H:%M:%S").utf8_string() << "\n";
    const wxDateTime finish = wxDateTime::UNow();
    std::cout << "Finish time: " << FormatClock(finish).utf8_string() << "\n\n";
}

void cdiFrame::OnAlign(wxCommandEvent&) {}

void cdiFrame::OnViewer(wxCommandEvent&)
{
    auto* viewer =
        new cdiViewerFrame("RUZOZIDUV Image Data Viewer", wxPoint(250, 150), wxSize(840, 770));
    viewer->Show(true);
}

void cdiFrame::OnAbout(wxCommandEvent&)
{
    const wxString message = wxString::Format("%s\n%s %s\n\nRunning under %s.", ProductTitle,
                                              LibraryName, Version, wxGetOsDescription());
    wxMessageBox(message, wxString::Format("About RUZOZIDUV %s", LibraryName),
                 wxOK | wxICON_INFORMATION, this);
}

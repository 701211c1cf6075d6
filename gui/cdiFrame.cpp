// The main window: menus, the log, Open and Run of the processing pipeline.
#include "cdiFrame.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/icon.h>
#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <wx/display.h>

#include "cdiAlignment.h"
#include "cdiAtomicFile.h"
#include "cdiLog.h"
#include "cdiLogStreamBuf.h"
#include "cdiModal.h"
#include "cdiPaneLayout.h"
#include "cdiRunPlan.h"
#include "cdiRunRecord.h"
#include "cdiRunSizes.h"
#include "cdiRunThread.h"
#include "cdiVariables.h"
#include "cdiVersion.h"
#include "cdiViewerFrame.h"
#include "cdiWindowIcon.h"
#include "cdiWindowPlacement.h"
#include "cdivMainPanel.h"

namespace {

const char* const ProductTitle = "Velkor Current Density Imaging";
const char* const LibraryName = "CDI Library";
// Run times are shown in the scanner site's zone, UTC-5, without daylight saving.
const wxDateTime::TimeZone RunTimeZone(-5 * 3600);
// The gauge takes the right end of the status bar's second field.
constexpr int GaugeWidth = 120;
// Until the run reports its steps the gauge pulses, a few times a second.
constexpr int PulseMilliseconds = 100;
// Room between the log's border and its text.
constexpr int LogPadding = 6;

} // namespace

// The whole text of a file; empty when it cannot be read.
static std::string cdiFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char* const cdiFrame::Version = cdiVersion::Full;

// clang-format off
wxBEGIN_EVENT_TABLE(cdiFrame, wxFrame)
    EVT_MENU(wxID_OPEN, cdiFrame::OnOpen)
    EVT_MENU(wxID_EXIT, cdiFrame::OnQuit)
    EVT_MENU(ID_RUN, cdiFrame::OnRun)
    EVT_MENU(ID_STOP, cdiFrame::OnStop)
    EVT_MENU(ID_ALIGN, cdiFrame::OnAlign)
    EVT_MENU(ID_VIEWER, cdiFrame::OnViewer)
    EVT_MENU(wxID_ABOUT, cdiFrame::OnAbout)
    EVT_CLOSE(cdiFrame::OnClose)
wxEND_EVENT_TABLE()
    // clang-format on

    cdiFrame::cdiFrame(const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style, "frame"), pulseTimer(this)
{
    cdiSetWindowIcon(this);
    BuildMenus();

    wxStatusBar* status = CreateStatusBar(2, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
    const int widths[] = {-1, -2}; // room for the stage and the gauge
    SetStatusWidths(2, widths);
    SetStatusText(Version, 0);
    progressGauge = new wxGauge(status, wxID_ANY, 1, wxDefaultPosition, wxDefaultSize,
                                wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator, "progress");
    progressGauge->Hide();
    status->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        PlaceGauge();
        event.Skip();
    });
    PlaceGauge();
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { progressGauge->Pulse(); });

    // The run's thread only posts to this window; everything it shows is done here.
    cdiRunThread::Callbacks callbacks;
    callbacks.logReady = [this] { CallAfter(&cdiFrame::DrainRunLog); };
    callbacks.progress = [this](const cdiRunProgress& progress) {
        CallAfter([this, progress] { ShowProgress(progress); });
    };
    callbacks.ended = [this](bool) {
        CallAfter([this] {
            if (IsRunning())
                FinishRun();
        });
    };
    run = std::make_unique<cdiRunThread>(callbacks);

    // GTK's multi-line control ignores SetMargins: a panel in the text's own
    // colour draws the border and holds the borderless control a few pixels in.
    logFrame = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                           wxBORDER_SIMPLE | wxTAB_TRAVERSAL, "log_frame");
    logText = new wxTextCtrl(
        logFrame, wxID_ANY, wxString::Format("%s - %s %s\n", ProductTitle, LibraryName, Version),
        wxDefaultPosition, wxSize(100, 100), wxTE_MULTILINE | wxTE_READONLY | wxBORDER_NONE,
        wxDefaultValidator, "text");
    logFrame->SetBackgroundColour(logText->GetBackgroundColour());
    auto* padded = new wxBoxSizer(wxVERTICAL);
    padded->Add(logText, 1, wxEXPAND | wxALL, LogPadding);
    logFrame->SetSizer(padded);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(logFrame, 1, wxEXPAND);
    SetSizer(sizer);
}

cdiFrame::~cdiFrame()
{
    // The close handler has ended any run; this catches a window destroyed
    // without one. The thread must be gone while this window can take its posts.
    run.reset();
}

void cdiFrame::BuildMenus()
{
    auto* fileMenu = new wxMenu;
    fileMenu->Append(wxID_OPEN, "O&pen\tAlt-O", "Open a file");
    fileMenu->AppendSeparator();
    fileMenu->Append(wxID_EXIT, "E&xit\tAlt-X", "Quit this program");

    auto* processMenu = new wxMenu;
    processMenu->Append(ID_RUN, "&Run\tAlt-R", "Run process");
    // Nothing to run until File, Open has chosen a parameter file.
    processMenu->Enable(ID_RUN, false);
    processMenu->Append(ID_STOP, "&Stop\tEsc", "Stop the run");
    processMenu->Enable(ID_STOP, false);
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
    // The zone is fixed (logs of earlier runs are compared with these), and said.
    return time.Format("%c", RunTimeZone) + wxString::FromUTF8(" (UTC\u22125)");
}

void cdiFrame::OnOpen(wxCommandEvent&)
{
    if (IsRunning())
        return; // the run works in the folder it was started in
    wxFileDialog dialog(this, "Select file to open...", workingDirectory, wxEmptyString,
                        "CDI file (*.cdi) |*.cdi|All files (*.*)|*.*", wxFD_OPEN);
    if (cdiShowModal(dialog) != wxID_OK)
        return;
    // GetPath() can be empty when the chooser was never realised (the testing
    // hooks answer without showing it); directory and name are then set.
    wxString path = dialog.GetPath();
    if (path.empty())
        path = wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
    OpenCdiFile(path);
}

void cdiFrame::OpenCdiFile(const wxString& path)
{
    SplitCdiPath(path, workingDirectory, cdiFileName);
    bool changed = false;
    {
        wxLogNull quiet; // a failure is reported in the log, not in an error window
        changed = !workingDirectory.empty() && wxSetWorkingDirectory(workingDirectory);
    }
    std::ostringstream lines;
    if (!changed)
        lines << "Error: Could not set working directory\n";
    lines << "\nWorking Directory:  " << workingDirectory.utf8_string() << "\n"
          << "Selected CDI File:  " << cdiFileName.utf8_string() << "\n\n";
    AppendLog(lines.str());
    GetMenuBar()->Enable(ID_RUN, !IsRunning() && !cdiFileName.empty());
}

void cdiFrame::AppendLog(const std::string& bytes)
{
    if (!bytes.empty())
        logText->AppendText(cdiLogStreamBuf::ToText(bytes));
}

void cdiFrame::OnQuit(wxCommandEvent&)
{
    if (IsRunning() && !ConfirmStopForClose())
        return;
    Close(true);
}

void cdiFrame::OnClose(wxCloseEvent& event)
{
    if (IsRunning()) {
        if (event.CanVeto() && !ConfirmStopForClose()) {
            event.Veto();
            return;
        }
        // The run's thread needs nothing from this thread to end, so waiting
        // for it here cannot hold up what it waits for.
        run->RequestStop();
        ShowStage("Stopping the run...");
        wxBusyCursor busy;
        Refresh();
        Update(); // shown before the wait, which holds up this window's events
        FinishRun();
    }
    event.Skip(); // the default handler destroys the window
}

bool cdiFrame::ConfirmStopForClose()
{
    wxMessageDialog question(this, "A run is going. Stop it and close the window?", "Stop the run",
                             wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    question.SetYesNoLabels("&Stop and close", "&Keep running");
    return cdiShowModal(question) == wxID_YES;
}

std::string cdiFrame::RunStartLines(const wxDateTime& start)
{
    return "\nStart time: " + FormatClock(start).utf8_string() + "\n\n";
}

std::string cdiFrame::RunEndLines(const wxDateTime& start, const wxDateTime& end,
                                  const wxDateTime& finish)
{
    return "Duration (Hours:Minutes:Seconds): " + (end - start).Format("%H:%M:%S").utf8_string() +
           "\nFinish time: " + FormatClock(finish).utf8_string() + "\n\n";
}

wxString cdiFrame::ProgressText(const cdiRunProgress& progress)
{
    wxString text = wxString::FromUTF8(progress.stage);
    if (!progress.step.empty())
        text += (text.empty() ? "" : ": ") + wxString::FromUTF8(progress.step);
    return text;
}

bool cdiFrame::IsRunning() const
{
    return run->Running();
}

void cdiFrame::OnRun(wxCommandEvent&)
{
    // The menu item is disabled during a run and before a parameter file is
    // chosen; a command sent anyway is ignored.
    if (!IsRunning() && !cdiFileName.empty())
        StartRun();
}

void cdiFrame::StartRun()
{
    runStart = wxDateTime::UNow();
    AppendLog(RunStartLines(runStart));
    std::string error;
    // The name in the file system's encoding, as the file was chosen.
    const std::string name = static_cast<const char*>(cdiFileName.fn_str());
    if (!run->Start(name, error)) {
        AppendLog("ERROR: " + error + "\n");
        AppendLog(RunEndLines(runStart, wxDateTime::UNow(), wxDateTime::UNow()));
        return;
    }
    ShowRunState(true);
}

void cdiFrame::OnStop(wxCommandEvent&)
{
    if (!IsRunning() || run->StopRequested())
        return;
    run->RequestStop();
    GetMenuBar()->Enable(ID_STOP, false);
    ShowStage("Stopping the run...");
}

void cdiFrame::DrainRunLog()
{
    AppendLog(run->TakeLog());
}

void cdiFrame::FinishRun()
{
    run->Wait();
    const wxDateTime end = wxDateTime::UNow();
    DrainRunLog();
    AppendLog(RunEndLines(runStart, end, wxDateTime::UNow()));
    ShowRunState(false);
    // Beside the log, whose text stays the run's own.
    const cdiRecordedRunResult& outcome = run->Outcome();
    if (!outcome.recorded)
        SetStatusText(wxString::FromUTF8(std::string("Run record ") + cdiRunRecords::FileName +
                                         " not written: " + outcome.recordError),
                      1);
}

void cdiFrame::ShowProgress(const cdiRunProgress& progress)
{
    if (!IsRunning())
        return; // a report posted just before the run ended
    if (!progressKnown) {
        progressKnown = true;
        pulseTimer.Stop();
    }
    if (!run->StopRequested())
        ShowStage(ProgressText(progress));
    const int total = std::max(progress.total, 1);
    progressGauge->SetRange(total);
    progressGauge->SetValue(std::clamp(progress.done, 0, total));
}

void cdiFrame::ShowRunState(bool running)
{
    wxMenuBar* menus = GetMenuBar();
    menus->Enable(wxID_OPEN, !running);
    menus->Enable(ID_RUN, !running && !cdiFileName.empty());
    menus->Enable(ID_STOP, running);
    progressKnown = false;
    if (running) {
        ShowStage("Running " + cdiFileName);
        progressGauge->SetRange(1);
        progressGauge->SetValue(0);
        progressGauge->Show();
        pulseTimer.Start(PulseMilliseconds);
    } else {
        pulseTimer.Stop();
        progressGauge->Hide();
        ShowStage("");
    }
}

void cdiFrame::PlaceGauge()
{
    wxStatusBar* status = GetStatusBar();
    wxRect field;
    if (!status || !progressGauge || !status->GetFieldRect(1, field))
        return;
    const int width = std::min(GaugeWidth, field.width / 2);
    progressGauge->SetSize(field.GetRight() - width, field.y, width, field.height);
    ShowStage(stageText);
}

void cdiFrame::ShowStage(const wxString& text)
{
    stageText = text;
    wxStatusBar* status = GetStatusBar();
    wxRect field;
    if (!status || !progressGauge || !status->GetFieldRect(1, field))
        return;
    // The text starts a few pixels into the field; the gauge takes its right end.
    constexpr int TextInset = 8;
    const int room = field.width - progressGauge->GetSize().x - 2 * TextInset;
    const wxString shown =
        wxControl::Ellipsize(text, wxClientDC(status), wxELLIPSIZE_END, std::max(room, 0));
    if (status->GetStatusText(1) != shown)
        SetStatusText(shown, 1);
}

std::string cdiFrame::AlignmentLines(const std::string& folder, const std::string& fileName,
                                     std::string& rewritten)
{
    rewritten.clear();
    const std::string path = (std::filesystem::path(folder) / fileName).string();
    std::string text = "\nAligning the datasets of " + fileName + " with Bx...\n";
    cdiVariables vars;
    {
        // The parameter reader's own line would say less than the one below.
        std::ostringstream ignored;
        cdiLog quiet(ignored);
        const cdiLogScope scope(quiet);
        if (!vars.Read(path.c_str()))
            return text + "ERROR: Cannot read the parameter file '" + fileName + "'.\n\n";
    }
    const cdiRunPlan plan = cdiRunPlan::Make(vars, false, false, folder);
    const std::vector<std::string> problems = plan.Problems();
    for (const std::string& problem : problems)
        text += "ERROR: " + problem + "\n";
    if (!problems.empty())
        return text + "\n";
    const cdiAlignment alignment = cdiAlignment::Find(vars, plan);
    for (const std::string& line : alignment.Lines())
        text += line + "\n";
    if (alignment.AnyFound())
        rewritten = alignment.Rewrite(cdiFileText(path));
    return text + "\n";
}

void cdiFrame::OnAlign(wxCommandEvent&)
{
    if (IsRunning())
        return; // the run may be writing the k-space files the alignment would read
    if (cdiFileName.empty()) {
        AppendLog("\nAlignment: open a parameter file first (File, Open).\n\n");
        return;
    }
    std::string rewritten;
    {
        wxBusyCursor busy;
        AppendLog(
            AlignmentLines(workingDirectory.utf8_string(), cdiFileName.utf8_string(), rewritten));
    }
    if (rewritten.empty())
        return;
    // The keys go into a copy unless the user picks the file itself (and confirms).
    const wxFileName original(workingDirectory, cdiFileName);
    wxFileDialog dialog(this, "Save the parameters with the keys found as...", workingDirectory,
                        original.GetName() + "-aligned.cdi",
                        "CDI file (*.cdi) |*.cdi|All files (*.*)|*.*",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (cdiShowModal(dialog) != wxID_OK)
        return;
    wxString target = dialog.GetPath();
    if (target.empty())
        target = wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
    cdiAtomicFile file(static_cast<const char*>(target.fn_str()));
    file.Stream() << rewritten;
    if (file.Commit())
        AppendLog("Wrote " + target.utf8_string() + ".\n\n");
    else
        AppendLog("ERROR: Cannot write " + target.utf8_string() +
                  (file.Error().empty() ? "" : ": " + file.Error()) + ".\n\n");
}

wxSize cdiFrame::ViewerSize(const wxRect& screen, const wxSize& chrome)
{
    int width = 0;
    int height = 0;
    cdiPaneLayout::WindowSizeFor(screen.width, screen.height, chrome.x, chrome.y, width, height);
    return wxSize(width, height);
}

cdiViewerFrame* cdiFrame::NewViewer(const wxWindow* near)
{
    // As large as the screen's free area allows, up to panes of their usual size.
    const int display = near ? wxDisplay::GetFromWindow(near) : wxNOT_FOUND;
    const wxRect screen =
        wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    auto* viewer =
        new cdiViewerFrame("RUZOZIDUV Image Data Viewer", screen.GetPosition(), ViewerSize(screen));
    // Sized again by what the window really adds around its panes, then kept
    // within the free area (but not below its minimum size) and centred.
    viewer->SetSize(ViewerSize(screen, viewer->GetSize() - viewer->mainPanel->GetClientSize()));
    cdiPlaceOnDisplay(*viewer, near);
    return viewer;
}

cdiViewerFrame* cdiFrame::ViewerWith(const wxArrayString& files)
{
    cdiViewerFrame* viewer = NewViewer();
    viewer->Show(true);
    viewer->LoadFiles(files);
    viewer->FitWhenNotFilling();
    return viewer;
}

cdiViewerFrame* cdiFrame::OpenViewer()
{
    cdiViewerFrame* viewer = NewViewer(this);
    viewer->SetStartFolder(workingDirectory);
    viewer->Show(true);
    // After a run: its Jz, magnitudes and masks, with the run's sizes.
    if (!cdiFileName.empty() && !IsRunning()) {
        wxArrayString files;
        for (const std::string& file : cdiRunViewerFiles(std::string(workingDirectory.fn_str())))
            files.Add(wxString(file.c_str(), wxConvFile));
        viewer->LoadFiles(files);
        // Whole slices first, whatever the run's matrix.
        viewer->FitWhenNotFilling();
    }
    return viewer;
}

void cdiFrame::OnViewer(wxCommandEvent&)
{
    OpenViewer();
}

void cdiFrame::OnAbout(wxCommandEvent&)
{
    const wxString message = wxString::Format("%s\n%s %s\n\nRunning under %s.", ProductTitle,
                                              LibraryName, Version, wxGetOsDescription());
    cdiMessageBox(message, wxString::Format("About RUZOZIDUV %s", LibraryName),
                  wxOK | wxICON_INFORMATION, this);
}

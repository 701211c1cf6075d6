// The main window: menus, the log, Open and Run of the processing pipeline.
#pragma once

#include <memory>
#include <string>

#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/frame.h>
#include <wx/string.h>
#include <wx/timer.h>

class cdiRunThread;
class cdiViewerFrame;
struct cdiRunProgress;
class wxGauge;
class wxPanel;
class wxTextCtrl;

// Command identifiers of the Process menu (File and Help use the standard ones).
enum {
    ID_RUN = 5007,
    ID_ALIGN = 5008,
    ID_VIEWER = 5009,
    ID_STOP = 5010,
};

class cdiFrame : public wxFrame {
  public:
    cdiFrame(const wxString& title, const wxPoint& pos, const wxSize& size,
             long style = wxDEFAULT_FRAME_STYLE);
    ~cdiFrame() override;

    void OnOpen(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnRun(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnAlign(wxCommandEvent& event);
    void OnViewer(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    wxTextCtrl* logText = nullptr;
    wxPanel* logFrame = nullptr;      // the log's border, a few pixels around its text
    wxGauge* progressGauge = nullptr; // in the status bar while a run goes
    wxString cdiFileName;
    wxString workingDirectory;

    // Splits the full path of a chosen parameter file into its folder and its
    // bare name "name.extension" (a name without extension keeps the dot).
    static void SplitCdiPath(const wxString& path, wxString& folder, wxString& fileName);
    // A clock reading as the run's start and finish lines show it: "%c" in the
    // fixed zone UTC-5, whatever the machine's own zone, followed by "(UTC−5)".
    static wxString FormatClock(const wxDateTime& time);
    // The product and library version shown in the status bar and the about box.
    static const char* const Version;

    // The log lines before and after a run: its start; its duration (end minus
    // start) and finish.
    static std::string RunStartLines(const wxDateTime& start);
    static std::string RunEndLines(const wxDateTime& start, const wxDateTime& end,
                                   const wxDateTime& finish);
    // The status bar's text for a step of the run: the stage and what it works on.
    static wxString ProgressText(const cdiRunProgress& progress);
    // Shows a run's stage in the status bar's second field, cut with "…" where
    // it would run under the gauge (the whole text is kept for a resize).
    void ShowStage(const wxString& text);

    // Process, Alignment: the log text of the translate keys that align the datasets
    // of the parameter file fileName in folder with Bx (or why they cannot be found);
    // rewritten receives the file's text with the keys found, empty when none was.
    static std::string AlignmentLines(const std::string& folder, const std::string& fileName,
                                      std::string& rewritten);

    // Takes a chosen parameter file as File, Open does: stores its name and
    // folder, makes the folder the working directory and logs both.
    void OpenCdiFile(const wxString& path);
    // Process, Viewer: a new viewer window that fits the screen, starting File,
    // Open in the working folder; after a run its Jz, magnitudes and masks.
    cdiViewerFrame* OpenViewer();
    // cdi-gui --viewer FILE...: a shown viewer window with the files, their
    // slices fitted to the panes when they would not fill them, as after a run.
    static cdiViewerFrame* ViewerWith(const wxArrayString& files);
    // A viewer window, not shown yet, that fits the screen near holds (or the first).
    static cdiViewerFrame* NewViewer(const wxWindow* near = nullptr);
    // The viewer window's size for a screen's free area, when the window adds
    // chrome (frame, menus, top strip, status bar) around its panes.
    static wxSize ViewerSize(const wxRect& screen, const wxSize& chrome = wxSize(10, 150));
    // A run was started and has not yet ended (its end lines are not yet logged).
    bool IsRunning() const;
    // Shows where the run stands (called on this window's thread).
    void ShowProgress(const cdiRunProgress& progress);

  private:
    void BuildMenus();
    void AppendLog(const std::string& bytes);
    void StartRun();
    // Takes the run's log text that is ready and appends it.
    void DrainRunLog();
    // Waits for the run's thread, logs what is left, the duration and the
    // finish time, and gives the menus back.
    void FinishRun();
    // Asks whether a run that is going may be stopped so that the window closes.
    bool ConfirmStopForClose();
    void ShowRunState(bool running);
    void PlaceGauge();
    wxString stageText;

    std::unique_ptr<cdiRunThread> run;
    wxDateTime runStart;
    bool progressKnown = false; // a progress report arrived for this run
    wxTimer pulseTimer;         // moves the gauge until the first report

    wxDECLARE_EVENT_TABLE();
};

// Tests of the main window: built for real, driven through its menu commands,
// with file dialogs and message boxes answered by wx's testing hooks.
#include "cdiFrame.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include "cdiApp.h"
#include "cdiPaneLayout.h"
#include "cdiPhantom.h"
#include "cdiProcessor.h"
#include "cdiRunControl.h"
#include "cdiTestUtil.h"
#include "cdiVTKWriter.h"
#include "cdiViewerFrame.h"
#include "cdivGlobals.h"
#include "cdivMainPanel.h"

namespace fs = std::filesystem;

namespace frame_test {

// Sets TZ for the life of the object and restores the previous value.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* current = std::getenv("TZ"))
            previous = current;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (previous)
            ::setenv("TZ", previous->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<std::string> previous;
};

// Records every error and warning logged while it is the active log target.
class LogCollector : public wxLog {
  public:
    LogCollector() : previous(wxLog::SetActiveTarget(this)) {}
    ~LogCollector() override { wxLog::SetActiveTarget(previous); }
    std::vector<std::string> messages;

  protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Warning)
            messages.push_back(msg.utf8_string());
    }

  private:
    wxLog* previous;
};

// Answers the Open dialog with a path, or cancels it, and records how the
// dialog was set up.
struct OpenDialogSeen {
    wxString message, directory, wildcard;
    long style = 0;
    int filterIndex = -1;
};

class ExpectOpenDialog : public wxExpectModalBase<wxFileDialog, ExpectOpenDialog> {
  public:
    ExpectOpenDialog(const wxString& path_, int answer_, OpenDialogSeen* seen_ = nullptr)
        : path(path_), answer(answer_), seen(seen_)
    {
    }

  protected:
    int OnInvoked(wxFileDialog* dialog) const override
    {
        if (seen) {
            seen->message = dialog->GetMessage();
            seen->directory = dialog->GetDirectory();
            seen->wildcard = dialog->GetWildcard();
            seen->style = dialog->GetWindowStyle();
            seen->filterIndex = dialog->GetFilterIndex();
        }
        if (answer == wxID_OK)
            dialog->SetPath(path);
        return answer;
    }

  private:
    wxString path;
    int answer;
    OpenDialogSeen* seen;
};

// Answers a message box (OK unless told otherwise) and records its caption,
// message and style.
struct MessageSeen {
    wxString caption, message;
    long style = 0;
};

class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
  public:
    explicit ExpectMessage(MessageSeen* seen_, int answer_ = wxID_OK) : seen(seen_), answer(answer_)
    {
    }

  protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        seen->caption = dialog->GetCaption();
        seen->message = dialog->GetMessage();
        seen->style = dialog->GetMessageDialogStyle();
        return answer;
    }

  private:
    MessageSeen* seen;
    int answer;
};

// "%c" in UTC-5 computed without wx, from the C library in UTC.
std::string ClockInUtcMinusFive(std::time_t t)
{
    const std::time_t shifted = t - 5 * 3600;
    std::tm parts{};
    ::gmtime_r(&shifted, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%c", &parts);
    return std::string(text) + " (UTC\u22125)";
}

// The test suite carries the class's name; inside this namespace it is the fixture.
class cdiFrame : public ::testing::Test {
  protected:
    void SetUp() override
    {
        startDirectory = fs::current_path();
        frame = cdiApp::CreateMainFrame();
        frame->Show(true);
    }

    void TearDown() override
    {
        if (frame && !wxPendingDelete.Member(frame))
            frame->Destroy();
        wxTheApp->ProcessIdle(); // deletes the windows destroyed above
        fs::current_path(startDirectory);
    }

    void Command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }

    std::string Log() const { return frame->logText->GetValue().utf8_string(); }

    // Lets the window's events run until the condition holds or the limit has
    // passed; true when it holds.
    template <typename Condition>
    bool WaitUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(300))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            wxTheApp->Yield(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Lets the window's events run for a while.
    void Settle(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        WaitUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }

    bool WaitForRunEnd()
    {
        return WaitUntil([&] { return !frame->IsRunning(); });
    }

    // Waits until the run's log shows text (after the log's first size bytes).
    bool WaitForLog(const std::string& text, std::size_t from)
    {
        return WaitUntil([&] { return Log().find(text, from) != std::string::npos; });
    }

    bool Enabled(int id) const { return frame->GetMenuBar()->IsEnabled(id); }

    // The log control as it is on the screen.
    wxImage LogPicture() const
    {
        const wxSize size = frame->logText->GetClientSize();
        wxClientDC screen(frame->logText);
        wxBitmap bitmap(size.x, size.y, 24);
        {
            wxMemoryDC memory(bitmap);
            memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
        }
        return bitmap.ConvertToImage();
    }

    // Runs a command (to the run's end, for Run) and returns what it appended
    // to the log.
    std::string LogOf(int id)
    {
        const std::string before = Log();
        Command(id);
        EXPECT_TRUE(WaitForRunEnd()) << "the run did not end";
        const std::string after = Log();
        EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the log lost text";
        return after.substr(before.size());
    }

    std::string OpenAnswered(const std::string& path, OpenDialogSeen* seen = nullptr)
    {
        std::string appended;
        wxTEST_DIALOG(appended = LogOf(wxID_OPEN), ExpectOpenDialog(path, wxID_OK, seen));
        return appended;
    }

    ::cdiFrame* frame = nullptr;
    fs::path startDirectory;
};

// A phantom whose run takes a few seconds, at the most detailed log level.
void WriteSlowPhantom(const TempDir& folder, int slices = 32)
{
    cdiPhantom::Options options;
    options.nx = 256;
    options.ny = 256;
    options.nz = slices;
    options.messageLevel = 'a';
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
}

std::string FileText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether a log ends as a stopped run does in the window: the pipeline's two
// lines, then the duration and finish lines.
bool EndsAsStopped(const std::string& log)
{
    const std::string stopped = "\nERROR: Stopped by the user.\nProcess stopped.\n";
    const std::size_t at = log.rfind(stopped);
    if (at == std::string::npos)
        return false;
    return std::regex_match(
        log.substr(at + stopped.size()),
        std::regex("Duration \\(Hours:Minutes:Seconds\\): \\d\\d:\\d\\d:\\d\\d\n"
                   "Finish time: [^\n]+\n\n"));
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(cdiFrame, MainWindowHasTitlePositionSizeAndName)
{
    EXPECT_EQ(frame->GetTitle(), "Velkor Current Density Imaging");
    EXPECT_EQ(frame->GetName(), "frame");
    // Centred in the screen's free area.
    const wxRect area = wxDisplay(0u).GetClientArea();
    EXPECT_EQ(frame->GetPosition(),
              wxPoint(area.x + (area.width - 600) / 2, area.y + (area.height - 400) / 2));
    EXPECT_EQ(frame->GetSize(), wxSize(600, 400));
    EXPECT_EQ(frame->GetWindowStyleFlag() & wxDEFAULT_FRAME_STYLE, wxDEFAULT_FRAME_STYLE);
}

TEST_F(cdiFrame, MenusHaveLabelsHelpStringsIdentifiersAndAccelerators)
{
    struct Item {
        int menu;
        int id;
        const char* label;
        const char* help;
        int accelFlags;
        int accelKey;
    };
    const Item items[] = {
        {0, 5000, "O&pen\tAlt-O", "Open a file", wxACCEL_ALT, 'O'},
        {0, 5006, "E&xit\tAlt-X", "Quit this program", wxACCEL_ALT, 'X'},
        {1, 5007, "&Run\tAlt-R", "Run process", wxACCEL_ALT, 'R'},
        {1, 5010, "&Stop\tEsc", "Stop the run", wxACCEL_NORMAL, WXK_ESCAPE},
        {1, 5008, "&Alignment\tAlt-A", "Align datasets", wxACCEL_ALT, 'A'},
        {1, 5009, "&Viewer\tAlt-V", "View image data", wxACCEL_ALT, 'V'},
        {2, 5014, "&About...\tF1", "Show about dialog", wxACCEL_NORMAL, WXK_F1},
    };
    EXPECT_EQ(wxID_OPEN, 5000);
    EXPECT_EQ(wxID_EXIT, 5006);
    EXPECT_EQ(wxID_ABOUT, 5014);

    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Process");
    EXPECT_EQ(bar->GetMenuLabel(2), "&Help");

    for (const Item& item : items) {
        SCOPED_TRACE(item.label);
        wxMenu* menu = nullptr;
        wxMenuItem* found = bar->FindItem(item.id, &menu);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(menu, bar->GetMenu(item.menu));
        EXPECT_EQ(found->GetItemLabel(), item.label);
        EXPECT_EQ(found->GetHelp(), item.help);
        EXPECT_EQ(found->GetKind(), wxITEM_NORMAL);
        std::unique_ptr<wxAcceleratorEntry> accel(found->GetAccel());
        ASSERT_NE(accel, nullptr);
        EXPECT_EQ(accel->GetFlags(), item.accelFlags);
        EXPECT_EQ(accel->GetKeyCode(), item.accelKey);
    }

    // Item order, separators included.
    auto kinds = [](wxMenu* menu) {
        std::vector<int> ids;
        for (wxMenuItem* item : menu->GetMenuItems())
            ids.push_back(item->IsSeparator() ? -1 : item->GetId());
        return ids;
    };
    EXPECT_EQ(kinds(bar->GetMenu(0)), (std::vector<int>{5000, -1, 5006}));
    EXPECT_EQ(kinds(bar->GetMenu(1)), (std::vector<int>{5007, 5010, 5008, -1, 5009}));

    // Stop has nothing to stop until a run starts, Run nothing to run until a
    // parameter file is open.
    for (int id : {5000, 5006, 5008, 5009, 5014})
        EXPECT_TRUE(bar->IsEnabled(id)) << id;
    EXPECT_FALSE(bar->IsEnabled(5007));
    EXPECT_FALSE(bar->IsEnabled(5010));
    EXPECT_EQ(kinds(bar->GetMenu(2)), (std::vector<int>{5014}));
}

TEST_F(cdiFrame, StatusBarHasTwoFieldsWithTheVersion)
{
    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetName(), "status_line");
    EXPECT_EQ(status->GetFieldsCount(), 2);
    EXPECT_EQ(status->GetStatusText(0), "0.2.000");
    EXPECT_EQ(status->GetStatusText(1), "");
    ASSERT_NE(frame->progressGauge, nullptr);
    EXPECT_EQ(frame->progressGauge->GetParent(), status);
    EXPECT_FALSE(frame->progressGauge->IsShown()) << "the gauge shows during a run only";
}

TEST_F(cdiFrame, StageTextEndsBeforeTheGauge)
{
    wxStatusBar* status = frame->GetStatusBar();
    const wxString stage = "Current density stage: the whole current of three datasets, slice 12 "
                           "of 16, with its noise maps and divergence";
    for (int width : {420, 700, 1400}) {
        SCOPED_TRACE(width);
        frame->SetClientSize(width, 300);
        Settle(std::chrono::milliseconds(50));
        frame->ShowStage(stage);
        wxRect field;
        ASSERT_TRUE(status->GetFieldRect(1, field));
        const wxString shown = status->GetStatusText(1);
        const int textRight = field.x + wxClientDC(status).GetTextExtent(shown).x;
        EXPECT_LT(textRight, frame->progressGauge->GetPosition().x) << shown;
        // Whole where there is room, else cut with an ellipsis.
        if (shown != stage) {
            EXPECT_TRUE(shown.EndsWith(wxString::FromUTF8("\u2026")) || shown.EndsWith("..."))
                << shown;
        }
    }
    frame->ShowStage("");
    EXPECT_EQ(status->GetStatusText(1), "");
}

TEST_F(cdiFrame, LogIsReadOnlyAndFillsTheClientArea)
{
    wxTextCtrl* log = frame->logText;
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->GetParent(), frame->logFrame);
    EXPECT_EQ(frame->logFrame->GetParent(), frame);
    EXPECT_EQ(log->GetName(), "text");
    EXPECT_TRUE(log->IsMultiLine());
    EXPECT_FALSE(log->IsEditable());
    const std::string welcome = Log();
    EXPECT_NE(welcome.find("Velkor Current Density Imaging"), std::string::npos);
    EXPECT_EQ(welcome.back(), '\n');
    EXPECT_EQ(welcome.find('\n'), welcome.size() - 1) << "one welcome line";

    frame->SetSize(wxSize(700, 500));
    frame->Layout();
    EXPECT_EQ(frame->logFrame->GetRect(), wxRect(wxPoint(0, 0), frame->GetClientSize()));
    // The text control fills its border's inside but for an even padding.
    const wxSize inside = frame->logFrame->GetClientSize();
    const wxRect text = log->GetRect();
    EXPECT_GE(text.x, 4);
    EXPECT_EQ(text.y, text.x);
    EXPECT_EQ(inside.x - text.GetRight() - 1, text.x);
    EXPECT_EQ(inside.y - text.GetBottom() - 1, text.y);
}

TEST_F(cdiFrame, LogTextStandsClearOfItsBorder)
{
    Settle(std::chrono::milliseconds(200));
    // The log with its border and a few pixels around it, as on the screen.
    constexpr int Around = 4;
    const wxRect rect = frame->logFrame->GetScreenRect().Inflate(Around);
    wxBitmap bitmap(rect.width, rect.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    const wxImage picture = bitmap.ConvertToImage();
    const auto pixel = [&picture](int x, int y) {
        return wxColour(picture.GetRed(x, y), picture.GetGreen(x, y), picture.GetBlue(x, y));
    };
    // The background, from the empty lower right of the log.
    const wxColour background = pixel(rect.width - 30, rect.height - 30);
    const auto differs = [&](int x, int y) {
        const wxColour c = pixel(x, y);
        // Clearly another colour: text or a border line, not a shade of smoothing
        // nor the window's light grey around the log.
        return std::abs(c.Red() - background.Red()) + std::abs(c.Green() - background.Green()) +
                   std::abs(c.Blue() - background.Blue()) >
               60;
    };
    // The border: from outside in, the first run of columns (rows) that differ
    // from the background in the log's empty middle row (its empty right part).
    const auto borderEnd = [](int limit, auto differsAt) {
        int at = 0;
        while (at < limit && !differsAt(at))
            ++at;
        if (at == limit)
            return -1;
        while (at + 1 < limit && differsAt(at + 1))
            ++at;
        return at;
    };
    const int borderRight =
        borderEnd(rect.width / 2, [&](int x) { return differs(x, rect.height / 2); });
    const int borderBottom =
        borderEnd(rect.height / 2, [&](int y) { return differs(rect.width - 30, y); });
    ASSERT_GE(borderRight, 0) << "no border at the left";
    ASSERT_GE(borderBottom, 0) << "no border at the top";
    // The welcome line's first column and its first row.
    int textLeft = rect.width;
    int textTop = rect.height;
    for (int y = borderBottom + 1; y < rect.height / 2; ++y)
        for (int x = borderRight + 1; x < rect.width / 2; ++x)
            if (differs(x, y)) {
                textLeft = std::min(textLeft, x);
                textTop = std::min(textTop, y);
            }
    ASSERT_LT(textLeft, rect.width) << "no text in the log";
    constexpr int Clearance = 4;
    EXPECT_GE(textLeft - borderRight - 1, Clearance) << "text at column " << textLeft;
    EXPECT_GE(textTop - borderBottom - 1, Clearance) << "text at row " << textTop;
}

TEST_F(cdiFrame, IconComesFromTheWorkingDirectoryWhenPresent)
{
    const fs::path icon = fs::path(CDI_SOURCE_DIR) / "resources" / "rurereved.ive";
    ASSERT_TRUE(fs::exists(icon));
    struct Case {
        const char* name;
        int kind; // 0 no file, 1 the real icon, 2 not an icon
        bool expectIcon;
    };
    for (const Case& c :
         {Case{"missing", 0, false}, Case{"present", 1, true}, Case{"garbage", 2, false}}) {
        SCOPED_TRACE(c.name);
        TempDir folder(true);
        if (c.kind == 1)
            fs::copy_file(icon, folder.File("rurereved.ive"));
        if (c.kind == 2)
            std::ofstream(folder.File("rurereved.ive")) << "not an icon\n";
        LogCollector errors;
        ::cdiFrame* other = cdiApp::CreateMainFrame();
        const wxIconBundle& icons = other->GetIcons();
        EXPECT_EQ(icons.GetIconCount(), c.expectIcon ? 1u : 0u);
        if (c.expectIcon && icons.GetIconCount() == 1) {
            EXPECT_TRUE(icons.GetIconByIndex(0).IsOk());
            EXPECT_EQ(icons.GetIconByIndex(0).GetSize(), wxSize(16, 16));
        }
        EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
        other->Destroy();
        wxTheApp->ProcessIdle(); // deletes the windows destroyed above
    }
}

TEST_F(cdiFrame, OpenStoresBareNameAndFolderAndLogsThem)
{
    struct Case {
        const char* file;
        const char* expectedName;
    };
    const Case cases[] = {
        {"scan.cdi", "scan.cdi"},
        {"scan", "scan."}, // no extension: the name keeps a single dot
        {"study.v2.cdi", "study.v2.cdi"},
    };
    TempDir folder;
    const fs::path sub = folder.Path() / "with space";
    fs::create_directory(sub);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (sub / c.file).string();
        std::ofstream(path) << "\n";
        const std::string appended = OpenAnswered(path);
        EXPECT_EQ(frame->cdiFileName, c.expectedName);
        EXPECT_EQ(frame->workingDirectory, sub.string());
        EXPECT_EQ(fs::current_path(), sub);
        EXPECT_EQ(appended, "\nWorking Directory:  " + sub.string() +
                                "\nSelected CDI File:  " + c.expectedName + "\n\n");
    }
}

TEST_F(cdiFrame, OpenDialogStartsInTheLastFolderWithTheCdiFilter)
{
    TempDir folder;
    OpenDialogSeen first, second;
    OpenAnswered(folder.File("a.cdi"), &first);
    OpenAnswered(folder.File("b.cdi"), &second);

    EXPECT_EQ(first.message, "Select file to open...");
    EXPECT_EQ(first.directory, "");
    EXPECT_EQ(first.wildcard, "CDI file (*.cdi) |*.cdi|All files (*.*)|*.*");
    EXPECT_EQ(first.filterIndex, 0);
    EXPECT_TRUE(first.style & wxFD_OPEN);
    EXPECT_FALSE(first.style & wxFD_FILE_MUST_EXIST);
    EXPECT_EQ(second.directory, folder.Path().string());
}

TEST_F(cdiFrame, CancelledOpenChangesNothing)
{
    TempDir folder;
    OpenAnswered(folder.File("first.cdi"));
    const fs::path directory = fs::current_path();

    std::string appended;
    wxTEST_DIALOG(appended = LogOf(wxID_OPEN), ExpectOpenDialog("", wxID_CANCEL));
    EXPECT_EQ(appended, "");
    EXPECT_EQ(frame->cdiFileName, "first.cdi");
    EXPECT_EQ(frame->workingDirectory, folder.Path().string());
    EXPECT_EQ(fs::current_path(), directory);
}

TEST_F(cdiFrame, OpenInAFolderThatCannotBeEnteredLogsTheErrorAndKeepsTheNames)
{
    TempDir folder;
    const fs::path missing = folder.Path() / "gone";
    const fs::path before = fs::current_path();
    LogCollector errors;
    const std::string appended = OpenAnswered((missing / "scan.cdi").string());
    EXPECT_EQ(appended, "Error: Could not set working directory\n\nWorking Directory:  " +
                            missing.string() + "\nSelected CDI File:  scan.cdi\n\n");
    EXPECT_EQ(frame->cdiFileName, "scan.cdi");
    EXPECT_EQ(frame->workingDirectory, missing.string());
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_TRUE(errors.messages.empty()) << "an error window would pop up";
}

TEST_F(cdiFrame, RunIsDisabledUntilAParameterFileIsOpenAndAMissingOneLogsItsError)
{
    TempDir folder(true);
    // Nothing to run: the item is greyed out, and a command sent anyway does
    // nothing, writing no stray record into the start folder.
    EXPECT_FALSE(Enabled(ID_RUN));
    EXPECT_EQ(LogOf(ID_RUN), "");
    EXPECT_TRUE(fs::is_empty(folder.Path()));

    // A parameter file chosen that is then missing: the run logs why and stops.
    OpenAnswered(folder.File("gone.cdi"));
    EXPECT_TRUE(Enabled(ID_RUN));
    const std::string appended = LogOf(ID_RUN);
    const std::regex shape(
        "\nStart time: [^\n]+ \\(UTC\u22125\\)\n\n"
        "CDI Processor Version 0.2\n\n"
        "Running CDI Process...\n"
        "Reading System Variables from gone.cdi...File I/O Error: Error opening .cdi file\n"
        "[\\s\\S]*"
        "Process stopped.\n"
        "Duration \\(Hours:Minutes:Seconds\\): 00:00:0[0-9]\n"
        "Finish time: [^\n]+ \\(UTC\u22125\\)\n\n");
    EXPECT_TRUE(std::regex_match(appended, shape)) << appended;
    // A run whose parameter file cannot be opened writes no file, not even a record:
    // the folder's run.json would be that of another parameter file's run.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>());
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1),
              "Run record run.json not written: The parameter file cannot be opened; the "
              "folder's run.json stays as it is.");
}

TEST_F(cdiFrame, RunWhoseRecordCannotBeWrittenSaysSoInTheStatusBarNotInTheLog)
{
    TempDir folder(true);
    fs::create_directory(folder.Path() / "run.json"); // no file can take its name
    // A parameter file the run can read, and stops on at once.
    std::ofstream(folder.File("bad.cdi")) << "B_Nx 6\n";
    OpenAnswered(folder.File("bad.cdi"));
    const std::string appended = LogOf(ID_RUN);
    EXPECT_EQ(appended.find("run.json"), std::string::npos) << appended;
    EXPECT_NE(appended.find("\nProcess stopped.\nDuration "), std::string::npos) << appended;
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1),
              "Run record run.json not written: Cannot write the file run.json: Is a "
              "directory.");

    // The next run starts with the status of a run.
    fs::remove(folder.Path() / "run.json");
    Command(ID_RUN);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1).Find("Run record"), wxNOT_FOUND);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "");
    EXPECT_TRUE(fs::is_regular_file(folder.Path() / "run.json"));
}

TEST_F(cdiFrame, RunLooksForTheFileInTheCurrentFolder)
{
    // The viewer's Open may change the folder after the main window's Open:
    // Run then looks for the parameter file there.
    TempDir chosen, elsewhere;
    std::ofstream(chosen.File("scan.cdi")) << "\n";
    OpenAnswered(chosen.File("scan.cdi"));
    const std::string inChosen = LogOf(ID_RUN);
    EXPECT_EQ(inChosen.find("File I/O Error"), std::string::npos) << inChosen;

    fs::current_path(elsewhere.Path());
    const std::string inElsewhere = LogOf(ID_RUN);
    EXPECT_NE(inElsewhere.find("Reading System Variables from scan.cdi...File I/O Error: "
                               "Error opening .cdi file"),
              std::string::npos)
        << inElsewhere;
}

TEST_F(cdiFrame, RunOnAPhantomLogsTheWholePipelineBetweenStartAndDuration)
{
    TempDir folder;
    cdiPhantom::Options options;
    options.nx = 64;
    options.ny = 64;
    options.nz = 4;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
    OpenAnswered(folder.File(cdiPhantom::ParameterFile));

    const std::string appended = LogOf(ID_RUN);
    const fs::path jz = folder.Path() / "Jz.dat";
    ASSERT_TRUE(fs::exists(jz));
    EXPECT_EQ(fs::file_size(jz), 64u * 64u * 4u * sizeof(double));

    // The same run straight from the pipeline gives the text between the lines.
    std::string direct;
    {
        CoutCapture capture;
        cdiProcessor().Run(cdiPhantom::ParameterFile);
        direct = capture.Text();
    }
    ASSERT_NE(direct.find("Process completed.\n"), std::string::npos) << direct;
    // (Plain searches: std::regex recurses per character on a long log.)
    const std::string startLabel = "\nStart time: ";
    ASSERT_EQ(appended.compare(0, startLabel.size(), startLabel), 0) << appended;
    const std::size_t logStart = appended.find("\n\n", startLabel.size());
    const std::size_t logEnd = appended.rfind("Duration (Hours:Minutes:Seconds): ");
    ASSERT_NE(logStart, std::string::npos);
    ASSERT_NE(logEnd, std::string::npos);
    EXPECT_EQ(appended.substr(logStart + 2, logEnd - logStart - 2), direct);
    EXPECT_TRUE(std::regex_match(appended.substr(logEnd),
                                 std::regex("Duration \\(Hours:Minutes:Seconds\\): "
                                            "\\d\\d:\\d\\d:\\d\\d\n"
                                            "Finish time: [^\n]+\n\n")))
        << appended.substr(logEnd);
}

TEST_F(cdiFrame, RunTimesAreInUtcMinusFiveWhateverTheMachineZone)
{
    for (const char* zone : {"JST-9", "EST5EDT,M3.2.0,M11.1.0", "UTC0"}) {
        SCOPED_TRACE(zone);
        ScopedTimeZone tz(zone);
        TempDir folder(true);
        OpenAnswered(folder.File("missing.cdi"));
        const std::time_t before = std::time(nullptr);
        const std::string appended = LogOf(ID_RUN);
        // time() reads a coarse clock that can lag the precise one by a few
        // milliseconds, so a reading just after a second boundary may show the
        // next second already.
        const std::time_t after = std::time(nullptr) + 1;

        std::smatch start, finish;
        ASSERT_TRUE(std::regex_search(appended, start, std::regex("Start time: ([^\n]+)\n")));
        ASSERT_TRUE(std::regex_search(appended, finish, std::regex("Finish time: ([^\n]+)\n")));
        auto within = [&](const std::string& shown) {
            for (std::time_t t = before; t <= after; ++t)
                if (shown == ClockInUtcMinusFive(t))
                    return true;
            return false;
        };
        EXPECT_TRUE(within(start[1])) << start[1] << " vs " << ClockInUtcMinusFive(before);
        EXPECT_TRUE(within(finish[1])) << finish[1] << " vs " << ClockInUtcMinusFive(after);
    }
}

TEST_F(cdiFrame, RunGoesOnWhileTheWindowShowsItsLogAndAnswersMenus)
{
    // The run must still go on two seconds after its first lines: on one thread, and
    // with more slices where the build is not slowed down by a sanitizer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int Slices = 32;
#else
    constexpr int Slices = 48;
#endif
    const ThreadCount oneThread(1);
    TempDir folder;
    WriteSlowPhantom(folder, Slices);
    OpenAnswered(folder.File(cdiPhantom::ParameterFile));
    Settle(std::chrono::milliseconds(200)); // the window is drawn before the run
    const std::string before = Log();
    const wxImage beforeRun = LogPicture();

    Command(ID_RUN);
    ASSERT_TRUE(frame->IsRunning());
    EXPECT_FALSE(Enabled(wxID_OPEN));
    EXPECT_FALSE(Enabled(ID_RUN));
    EXPECT_TRUE(Enabled(ID_STOP));
    EXPECT_TRUE(Enabled(ID_VIEWER));
    EXPECT_TRUE(frame->progressGauge->IsShown());
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "Running phantom.cdi");
    Command(ID_RUN); // sent anyway: no second run

    // The run's first lines show while it goes on.
    ASSERT_TRUE(WaitForLog("Running CDI Process...\n", before.size()));
    EXPECT_TRUE(frame->IsRunning()) << "the log showed only when the run had ended";

    // Two pictures of the log a second apart differ, the run still going.
    Settle(std::chrono::milliseconds(100));
    const std::string earlier = Log();
    const wxImage earlierPicture = LogPicture();
    const int earlierStep = frame->progressGauge->GetValue();
    Settle(std::chrono::seconds(1));
    ASSERT_TRUE(WaitUntil([&] { return Log() != earlier || !frame->IsRunning(); }));
    Settle(std::chrono::milliseconds(100));
    const std::string later = Log();
    const wxImage laterPicture = LogPicture();
    ASSERT_TRUE(frame->IsRunning()) << "the run ended before the second picture";
    // The run reports its steps: the status bar names the stage and the gauge
    // counts the steps of the whole run.
    EXPECT_NE(frame->GetStatusBar()->GetStatusText(1).Find(": "), wxNOT_FOUND)
        << frame->GetStatusBar()->GetStatusText(1);
    EXPECT_GT(frame->progressGauge->GetRange(), 1);
    EXPECT_GE(frame->progressGauge->GetValue(), earlierStep);
    EXPECT_GT(later.size(), earlier.size());
    EXPECT_EQ(later.compare(0, earlier.size(), earlier), 0) << "the log lost text";
    ASSERT_TRUE(earlierPicture.IsOk() && laterPicture.IsOk());
    EXPECT_NE(std::string(reinterpret_cast<const char*>(earlierPicture.GetData()),
                          earlierPicture.GetWidth() * earlierPicture.GetHeight() * 3),
              std::string(reinterpret_cast<const char*>(laterPicture.GetData()),
                          laterPicture.GetWidth() * laterPicture.GetHeight() * 3))
        << "the log control was not repainted during the run";
    EXPECT_NE(std::string(reinterpret_cast<const char*>(beforeRun.GetData()),
                          beforeRun.GetWidth() * beforeRun.GetHeight() * 3),
              std::string(reinterpret_cast<const char*>(earlierPicture.GetData()),
                          earlierPicture.GetWidth() * earlierPicture.GetHeight() * 3));

    // A menu command queued as a click would be is handled during the run.
    auto viewers = [] {
        std::vector<wxWindow*> found;
        for (wxWindow* window : wxTopLevelWindows) {
            auto* top = dynamic_cast<wxTopLevelWindow*>(window);
            if (top && top->GetTitle() == "RUZOZIDUV Image Data Viewer" && !top->IsBeingDeleted())
                found.push_back(top);
        }
        return found;
    };
    const std::size_t viewersBefore = viewers().size();
    wxCommandEvent openViewer(wxEVT_MENU, ID_VIEWER);
    openViewer.SetEventObject(frame);
    frame->GetEventHandler()->AddPendingEvent(openViewer);
    ASSERT_TRUE(WaitUntil([&] { return viewers().size() > viewersBefore || !frame->IsRunning(); }));
    EXPECT_TRUE(frame->IsRunning()) << "the viewer opened only after the run";
    for (wxWindow* viewer : viewers())
        viewer->Destroy();

    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_TRUE(Enabled(wxID_OPEN));
    EXPECT_TRUE(Enabled(ID_RUN));
    EXPECT_FALSE(Enabled(ID_STOP));
    EXPECT_FALSE(frame->progressGauge->IsShown());
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "");

    // The text is what it would be had the run been waited for: the run's own
    // log between the start and the duration lines, once.
    const std::string appended = Log().substr(before.size());
    EXPECT_EQ(Count(appended, "Start time: "), 1u);
    std::ostringstream direct;
    ASSERT_TRUE(cdiProcessor().Run(cdiPhantom::ParameterFile, direct));
    const std::size_t logStart = appended.find("\n\n", 1);
    const std::size_t logEnd = appended.rfind("Duration (Hours:Minutes:Seconds): ");
    ASSERT_NE(logStart, std::string::npos);
    ASSERT_NE(logEnd, std::string::npos);
    EXPECT_EQ(appended.substr(logStart + 2, logEnd - logStart - 2), direct.str());
}

TEST_F(cdiFrame, StopEndsTheRunAndLeavesWhatItHasNotWrittenUntouched)
{
    TempDir folder;
    WriteSlowPhantom(folder);
    // Results of an earlier run in the folder; a stopped run must not spoil
    // those it has not written in full.
    const char* const outputs[] = {"magBxc1.dat",  "magBxc2.dat", "phasBxc1.dat", "phasBxc2.dat",
                                   "bmaskBx.dat",  "magByc1.dat", "magByc2.dat",  "phasByc1.dat",
                                   "phasByc2.dat", "bmaskBy.dat", "magBxc1.vtk",  "Jz.dat"};
    for (const char* name : outputs)
        std::ofstream(folder.File(name)) << "earlier " << name << "\n";
    std::vector<std::string> namesBefore;
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        namesBefore.push_back(entry.path().filename().string());
    OpenAnswered(folder.File(cdiPhantom::ParameterFile));
    const std::string before = Log();

    Command(ID_RUN);
    ASSERT_TRUE(WaitForLog("Running CDI Process...\n", before.size()));
    Command(ID_STOP);
    EXPECT_FALSE(Enabled(ID_STOP)) << "asked once is enough";
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "Stopping the run...");
    ASSERT_TRUE(WaitForRunEnd());

    const std::string appended = Log().substr(before.size());
    EXPECT_TRUE(EndsAsStopped(appended)) << appended;
    EXPECT_EQ(appended.find("Process completed."), std::string::npos);
    EXPECT_TRUE(Enabled(ID_RUN));

    // The last output is never reached; the others are the earlier ones or
    // whole new volumes, never a part of one.
    EXPECT_EQ(FileText(folder.Path() / "Jz.dat"), "earlier Jz.dat\n");
    const std::uintmax_t volumeBytes = 256u * 256u * 32u * sizeof(double);
    for (const char* name : outputs) {
        SCOPED_TRACE(name);
        const fs::path path = folder.Path() / name;
        if (FileText(path) != std::string("earlier ") + name + "\n") {
            EXPECT_GE(fs::file_size(path), volumeBytes);
        }
    }
    // No file is left half-written under another name.
    const std::vector<std::string> kspace = {"kspcBxr1.dat", "kspcBxi1.dat", "kspcBxr2.dat",
                                             "kspcBxi2.dat", "kspcByr1.dat", "kspcByi1.dat",
                                             "kspcByr2.dat", "kspcByi2.dat"};
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
        const std::string name = entry.path().filename().string();
        const bool known =
            std::find(namesBefore.begin(), namesBefore.end(), name) != namesBefore.end() ||
            std::find(kspace.begin(), kspace.end(), name) != kspace.end() || name == "run.json";
        EXPECT_TRUE(known) << "left behind: " << name;
        if (std::find(kspace.begin(), kspace.end(), name) != kspace.end()) {
            EXPECT_EQ(fs::file_size(entry.path()), volumeBytes) << name;
        }
    }
}

TEST_F(cdiFrame, ClosingDuringARunAsksAndStopsTheRunWhenAllowed)
{
    TempDir folder;
    WriteSlowPhantom(folder);
    OpenAnswered(folder.File(cdiPhantom::ParameterFile));
    const std::string before = Log();
    Command(ID_RUN);
    ASSERT_TRUE(WaitForLog("Running CDI Process...\n", before.size()));

    // Declined, from File, Exit and from the window's close box: the run goes on.
    MessageSeen exitQuestion, closeQuestion, stopQuestion;
    wxTEST_DIALOG(Command(wxID_EXIT), ExpectMessage(&exitQuestion, wxID_NO));
    wxTEST_DIALOG(EXPECT_FALSE(frame->Close()), ExpectMessage(&closeQuestion, wxID_NO));
    EXPECT_TRUE(frame->IsRunning());
    EXPECT_FALSE(wxPendingDelete.Member(frame));
    for (const MessageSeen* seen : {&exitQuestion, &closeQuestion}) {
        EXPECT_EQ(seen->message, "A run is going. Stop it and close the window?");
        EXPECT_TRUE(seen->style & wxYES_NO);
    }

    // Allowed: the run is stopped and waited for before the window goes.
    wxTEST_DIALOG(EXPECT_TRUE(frame->Close()), ExpectMessage(&stopQuestion, wxID_YES));
    EXPECT_FALSE(frame->IsRunning());
    EXPECT_TRUE(wxPendingDelete.Member(frame));
    const std::string appended = Log().substr(before.size());
    EXPECT_TRUE(EndsAsStopped(appended)) << appended;
    EXPECT_FALSE(fs::exists(folder.Path() / "Jz.dat"));
}

TEST_F(cdiFrame, KeysDuringARunStopItButStartNoSecondOne)
{
    TempDir folder;
    WriteSlowPhantom(folder);
    OpenAnswered(folder.File(cdiPhantom::ParameterFile));
    frame->Raise();
    frame->logText->SetFocus();
    Settle(std::chrono::milliseconds(300));
    const std::string before = Log();
    wxUIActionSimulator keys;

    // Alt-R starts the run; pressed again during it, nothing happens.
    keys.Char('r', wxMOD_ALT);
    ASSERT_TRUE(WaitForLog("Running CDI Process...\n", before.size()));
    keys.Char('r', wxMOD_ALT);
    Settle(std::chrono::milliseconds(300));
    // Escape stops it.
    keys.Char(WXK_ESCAPE);
    ASSERT_TRUE(WaitForRunEnd());
    Settle(std::chrono::milliseconds(300)); // a queued second start would come now
    const std::string appended = Log().substr(before.size());
    EXPECT_FALSE(frame->IsRunning());
    EXPECT_EQ(Count(appended, "Start time: "), 1u) << appended;
    EXPECT_TRUE(EndsAsStopped(appended)) << appended;
}

TEST_F(cdiFrame, ProgressReportsShowTheStageAndMoveTheGauge)
{
    struct Case {
        cdiRunProgress progress;
        const char* text;
        int range;
        int value;
    };
    const Case cases[] = {
        {{"Acquisition", "Bx", 0, 12}, "Acquisition: Bx", 12, 0},
        {{"Reconstruction", "By, phase cycle 2", 7, 12},
         "Reconstruction: By, phase cycle 2",
         12,
         7},
        {{"Current density", "", 12, 12}, "Current density", 12, 12},
        {{"Current density", "Jz", 14, 12}, "Current density: Jz", 12, 12}, // past the end
        {{"", "", 0, 0}, "", 1, 0},
    };
    // A run that stops at once: it ends on the window's thread only when the
    // events below are let run, so the reports are taken as a run's.
    TempDir folder(true);
    std::ofstream(folder.File("bad.cdi")) << "B_Nx 6\n";
    OpenAnswered(folder.File("bad.cdi"));
    Command(ID_RUN);
    ASSERT_TRUE(frame->IsRunning());
    wxStatusBar* status = frame->GetStatusBar();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(::cdiFrame::ProgressText(c.progress), c.text);
        frame->ShowProgress(c.progress);
        EXPECT_EQ(status->GetStatusText(1), c.text);
        EXPECT_EQ(frame->progressGauge->GetRange(), c.range);
        EXPECT_EQ(frame->progressGauge->GetValue(), c.value);
    }
    ASSERT_TRUE(WaitForRunEnd());
    // A report that arrives after the end changes nothing.
    frame->ShowProgress(cases[1].progress);
    EXPECT_EQ(status->GetStatusText(1), "");
    EXPECT_FALSE(frame->progressGauge->IsShown());
}

TEST_F(cdiFrame, FormatClockShowsUtcMinusFiveWithoutDaylightSaving)
{
    struct Case {
        std::time_t utc;
        const char* expected;
    };
    const Case cases[] = {
        // The fixed zone is said after the time.
        {1736190187, "Mon Jan  6 14:03:07 2025 (UTC\u22125)"}, // 19:03:07 UTC
        {1720000000, "Wed Jul  3 04:46:40 2024 (UTC\u22125)"}, // summer: still UTC-5
        {1735707599, "Tue Dec 31 23:59:59 2024 (UTC\u22125)"}, // New Year's Day in UTC
    };
    for (const char* zone : {"UTC0", "JST-9", "EST5EDT,M3.2.0,M11.1.0", "NPT-5:45"}) {
        ScopedTimeZone tz(zone);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.expected);
            EXPECT_EQ(::cdiFrame::FormatClock(wxDateTime(c.utc)), wxString::FromUTF8(c.expected));
        }
    }
}

TEST_F(cdiFrame, SplitCdiPathGivesFolderAndBareName)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/data/scan/phantom.cdi", "/data/scan", "phantom.cdi"},
        {"/data/scan/phantom", "/data/scan", "phantom."},
        {"/data/scan.d/phantom.v2.cdi", "/data/scan.d", "phantom.v2.cdi"},
        {"/phantom.cdi", "/", "phantom.cdi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        wxString folder, name;
        ::cdiFrame::SplitCdiPath(c.path, folder, name);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(name, c.name);
    }
}

TEST_F(cdiFrame, AboutShowsProductLibraryVersionAndSystem)
{
    MessageSeen seen;
    const std::string before = Log();
    wxTEST_DIALOG(Command(wxID_ABOUT), ExpectMessage(&seen));
    EXPECT_TRUE(seen.caption.StartsWith("About RUZOZIDUV ")) << seen.caption;
    EXPECT_GT(seen.caption.length(), wxString("About RUZOZIDUV ").length());
    const std::string message = seen.message.utf8_string();
    const std::regex shape("Velkor Current Density Imaging\n[^\n]*0\\.2\\.000[^\n]*\n\n"
                           "Running under [^\n]+\\.");
    EXPECT_TRUE(std::regex_match(message, shape)) << message;
    EXPECT_NE(message.find(wxGetOsDescription().utf8_string()), std::string::npos);
    EXPECT_TRUE(seen.style & wxOK);
    EXPECT_TRUE(seen.style & wxICON_INFORMATION);
    EXPECT_EQ(Log(), before);
}

TEST_F(cdiFrame, AlignmentBeforeAnyFileAsksForOne)
{
    const fs::path directory = fs::current_path();
    EXPECT_EQ(LogOf(ID_ALIGN), "\nAlignment: open a parameter file first (File, Open).\n\n");
    EXPECT_EQ(fs::current_path(), directory);
    EXPECT_EQ(frame->cdiFileName, "");
}

TEST_F(cdiFrame, AlignmentLogsTheKeysFoundAndSavesThemInACopy)
{
    TempDir folder;
    cdiPhantom::Options options;
    options.nx = options.ny = 64;
    options.noise = 0.01;
    options.shiftBy[0] = 4;
    options.shiftBy[1] = -6;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;
    const fs::path parameters = folder.Path() / cdiPhantom::ParameterFile;
    const std::string original = FileText(parameters);
    OpenAnswered(parameters.string());

    const fs::path copy = folder.Path() / "aligned.cdi";
    OpenDialogSeen seen;
    std::string appended;
    wxTEST_DIALOG(appended = LogOf(ID_ALIGN), ExpectOpenDialog(copy.string(), wxID_OK, &seen));
    EXPECT_NE(appended.find("By1_translate_x -4.0"), std::string::npos) << appended;
    EXPECT_NE(appended.find("By1_translate_y 6.0"), std::string::npos) << appended;
    EXPECT_NE(appended.find("# By matches Bx with confidence"), std::string::npos) << appended;
    EXPECT_NE(appended.find("Wrote " + copy.string() + "."), std::string::npos) << appended;
    EXPECT_TRUE(seen.style & wxFD_SAVE);
    EXPECT_TRUE(seen.style & wxFD_OVERWRITE_PROMPT);
    // The original is left as it was; the copy holds the keys found.
    EXPECT_EQ(FileText(parameters), original);
    const std::string written = FileText(copy);
    EXPECT_NE(written.find("\nBy1_translate_x -4.0"), std::string::npos) << written;
    EXPECT_NE(written.find("\nBy1_translate_y 6.0"), std::string::npos) << written;

    // A cancelled save writes nothing.
    fs::remove(copy);
    wxTEST_DIALOG(appended = LogOf(ID_ALIGN), ExpectOpenDialog("", wxID_CANCEL));
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(cdiFrame, ExitClosesTheWindowEvenIfACloseHandlerWouldVeto)
{
    bool sawVetoable = false;
    frame->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
        if (event.CanVeto()) {
            sawVetoable = true;
            event.Veto();
            return;
        }
        event.Skip();
    });
    Command(wxID_EXIT);
    EXPECT_FALSE(sawVetoable);
    EXPECT_TRUE(wxPendingDelete.Member(frame)) << "the window is to be destroyed";
}

TEST_F(cdiFrame, ViewerOpensANewViewerWindowEachTime)
{
    auto viewers = [] {
        std::vector<wxWindow*> found;
        for (wxWindow* window : wxTopLevelWindows) {
            auto* top = dynamic_cast<wxTopLevelWindow*>(window);
            if (top && top->GetTitle() == "RUZOZIDUV Image Data Viewer" && !top->IsBeingDeleted())
                found.push_back(top);
        }
        return found;
    };
    const std::size_t before = viewers().size();
    Command(ID_VIEWER);
    Command(ID_VIEWER);
    const std::vector<wxWindow*> after = viewers();
    ASSERT_EQ(after.size(), before + 2);
    for (wxWindow* viewer : after) {
        EXPECT_TRUE(viewer->IsShown());
        // Centred in the screen's free area (here 1280 x 1024), panes of their usual size.
        const wxRect area = wxDisplay(0u).GetClientArea();
        const wxSize size = viewer->GetSize();
        EXPECT_EQ(viewer->GetPosition(),
                  wxPoint(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2));
        EXPECT_EQ(static_cast<cdiViewerFrame*>(viewer)->mainPanel->PaneSize().x, 256);
        viewer->Destroy();
    }
}

TEST_F(cdiFrame, ViewerWindowFitsTheScreenItOpensOn)
{
    struct Case {
        wxRect screen; // the screen's free area
        int side;      // the panes the window then has room for, at most 256
    };
    const Case cases[] = {
        {wxRect(0, 0, 1366, 768 - 32), 0}, // a laptop with a task bar
        {wxRect(0, 0, 1920, 1080), 256},
        {wxRect(0, 0, 1024, 600), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen.width);
        const wxSize size = ::cdiFrame::ViewerSize(c.screen);
        EXPECT_LE(size.x, c.screen.width);
        EXPECT_LE(size.y, c.screen.height);
        if (c.side != 0) {
            EXPECT_EQ(size.x, cdiPaneLayout::WidthFor(c.side) + 10);
        }
    }
    // And the window built at that size has its panes fit in it, as large as it allows.
    auto* viewer = new cdiViewerFrame("RUZOZIDUV Image Data Viewer", wxPoint(0, 0),
                                      ::cdiFrame::ViewerSize(wxRect(0, 0, 1366, 736)));
    viewer->Show();
    Settle(std::chrono::milliseconds(100));
    const wxSize panel = viewer->mainPanel->GetClientSize();
    const int side = viewer->mainPanel->PaneSize().x;
    EXPECT_LE(cdiPaneLayout::WidthFor(side), panel.x);
    EXPECT_LE(cdiPaneLayout::HeightFor(side), panel.y);
    EXPECT_GE(side, cdiPaneLayout::MinimumSide);
    EXPECT_LE(viewer->GetSize().y, 736);
    viewer->Destroy();
}

TEST_F(cdiFrame, ViewerAfterARunOpensItsJzMagnitudesAndMasksWithItsSizes)
{
    // A run's folder as a run leaves it: its parameter file and its outputs.
    TempDir folder;
    {
        std::ofstream parameters(folder.File("scan.cdi"));
        parameters << "B_Nx 32\nB_Ny 16\nB_Nz 3\n";
    }
    const char* const outputs[] = {"Jz.dat", "magBxc1.dat", "magByc1.dat", "bmaskBx.dat",
                                   "bmaskBy.dat"};
    double value = 1.0;
    for (const char* name : outputs) {
        cdiScalarDataset volume(32, 16, 3);
        volume.SetValue(31, 15, 2, value++);
        cdiVTKWriter writer;
        writer.SetSize(32, 16, 3);
        writer.SetFilename(folder.File(name).c_str());
        writer.WriteRawBinary(volume);
    }
    OpenAnswered(folder.File("scan.cdi"));
    // The nz box of a new viewer is empty: the sizes come from the run.
    Command(ID_VIEWER);
    cdiViewerFrame* viewer = nullptr;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* candidate = dynamic_cast<cdiViewerFrame*>(window))
            if (!candidate->IsBeingDeleted())
                viewer = candidate;
    ASSERT_NE(viewer, nullptr);
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE(outputs[k - 1]);
        EXPECT_TRUE(viewer->mainPanel->IsPaneLoaded(k));
        EXPECT_EQ(viewer->mainPanel->ImageLabel(k)->GetLabelText(), outputs[k - 1]);
        EXPECT_EQ(viewer->Volume(k).GetNx(), 32);
        EXPECT_EQ(viewer->Volume(k).GetNy(), 16);
        EXPECT_EQ(viewer->Volume(k).GetNz(), 3);
        EXPECT_EQ(viewer->Volume(k).GetValue(31, 15, 2), static_cast<double>(k));
    }
    EXPECT_FALSE(viewer->mainPanel->IsPaneLoaded(6));
    // 32 x 16 slices would sit small in a corner: the first view fits them to their panes.
    EXPECT_TRUE(viewer->GetMenuBar()->IsChecked(ID_FIT_TO_PANE));
    // Its File, Open starts in the run's folder.
    EXPECT_EQ(fs::current_path(), folder.Path());
    viewer->Destroy();
}

TEST_F(cdiFrame, ViewerOfFilesGivenAtStartFitsSmallSlicesToThePanes)
{
    // cdi-gui --viewer small.vtk: a 96 x 80 slice would sit in a corner of its pane.
    TempDir folder;
    cdiScalarDataset volume(96, 80, 2);
    volume.SetValue(95, 79, 1, 3.0);
    cdiVTKWriter writer;
    writer.SetSize(96, 80, 2);
    writer.SetFilename(folder.File("small.vtk").c_str());
    writer.WriteFile(volume);
    wxArrayString files;
    files.Add(folder.File("small.vtk"));
    cdiViewerFrame* viewer = ::cdiFrame::ViewerWith(files);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->IsShown());
    EXPECT_TRUE(viewer->mainPanel->IsPaneLoaded(1));
    EXPECT_EQ(viewer->Volume(1).GetValue(95, 79, 1), 3.0);
    EXPECT_TRUE(viewer->GetMenuBar()->IsChecked(ID_FIT_TO_PANE));
    viewer->Destroy();
}

} // namespace frame_test

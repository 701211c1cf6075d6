// Viewer settings kept between sessions under a virtual display: the Options
// menu, the Zero Level boxes, File, Open's folder and the recent files; and the
// readout's unit from a file's sidecar.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/filehistory.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "cdivViewerTestUtil.h"

namespace {

const int Options[] = {ID_SAME_RANGE_ALL_SLICES, ID_SAME_RANGE_LINKED_PANES, ID_FIT_TO_PANE,
                       ID_SIX_POINT_CROSSHAIR, ID_CURRENT_ARROWS};

// A file dialog answered with a path, that notes the folder it was opened in.
class ExpectOpenIn : public wxExpectModalBase<wxFileDialog, ExpectOpenIn> {
  public:
    ExpectOpenIn(const wxString& chosen, wxString& startFolder) : path(chosen), folder(&startFolder)
    {
    }

  protected:
    int OnInvoked(wxFileDialog* dialog) const override
    {
        *folder = dialog->GetDirectory();
        dialog->SetPath(path);
        return wxID_OK;
    }

  private:
    wxString path;
    wxString* folder;
};

class cdiViewerSettingsTest : public cdivtest::ViewerTest {
  protected:
    // Closes the viewer as its Exit command does and opens a new one.
    void Reopen()
    {
        Menu(wxID_EXIT);
        cdivtest::Settle(50);
        frame =
            new cdiViewerFrame("RUZOZIDUV Image Data Viewer", wxPoint(250, 150), wxSize(840, 770));
        frame->Show(true);
        top = frame->topPanel;
        main = frame->mainPanel;
        cdivtest::Settle(50);
    }

    void SetOption(int id, bool on)
    {
        frame->GetMenuBar()->Check(id, on);
        Menu(id);
    }

    void TickZeroLevel(int k)
    {
        main->ZeroLevelCheck(k)->SetValue(!main->ZeroLevelCheck(k)->IsChecked());
        wxCommandEvent clicked(wxEVT_CHECKBOX, main->ZeroLevelCheck(k)->GetId());
        clicked.SetEventObject(main->ZeroLevelCheck(k));
        main->ZeroLevelCheck(k)->ProcessWindowEvent(clicked);
    }

    void ExpectDefaults()
    {
        for (int id : Options)
            EXPECT_FALSE(frame->GetMenuBar()->IsChecked(id)) << id;
        for (int k = 1; k <= 6; ++k)
            EXPECT_FALSE(main->ZeroLevelCheck(k)->IsChecked()) << k;
        EXPECT_EQ(frame->LastFolder(), "");
        EXPECT_EQ(frame->RecentFiles()->GetCount(), 0u);
        EXPECT_FALSE(frame->Overlay().Active());
    }
};

} // namespace

TEST_F(cdiViewerSettingsTest, OptionsFolderAndRecentFilesComeBackInTheNextViewer)
{
    // The user's own settings are never touched: a home folder of the test's.
    TempDir home;
    const char* realHome = std::getenv("HOME");
    const bool hadHome = realHome != nullptr;
    const std::string savedHome = hadHome ? realHome : "";
    setenv("HOME", home.Path().c_str(), 1);

    ExpectDefaults(); // a fresh settings file
    const std::filesystem::path data = dir.Path() / "data";
    std::filesystem::create_directory(data);
    cdiScalarDataset volume(4, 3, 2);
    cdivtest::WriteVolume(volume, (data / "a.vtk").string(), true);
    cdivtest::WriteVolume(volume, (data / "b.vtk").string(), true);

    EXPECT_EQ(top->keptOptions->GetLabel(), "");
    SetOption(ID_SAME_RANGE_LINKED_PANES, true);
    SetOption(ID_FIT_TO_PANE, true);
    SetOption(ID_SIX_POINT_CROSSHAIR, true);
    TickZeroLevel(2);
    TickZeroLevel(5);
    Open((data / "a.vtk").string());
    Open((data / "b.vtk").string());
    Reopen();

    EXPECT_FALSE(frame->GetMenuBar()->IsChecked(ID_SAME_RANGE_ALL_SLICES));
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_SAME_RANGE_LINKED_PANES));
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_FIT_TO_PANE));
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_SIX_POINT_CROSSHAIR));
    EXPECT_EQ(sixPointCrossHair, 'y');
    EXPECT_TRUE(frame->PaneView(1).fitToPane); // and the panes follow it
    // The viewer says which kept options change what it shows.
    // Three are too long for the strip beside the slider: counted, and named
    // in the tooltip.
    EXPECT_EQ(top->keptOptions->GetLabel(), "Kept: 3 options");
    EXPECT_NE(top->keptOptions->GetToolTipText().Find(
                  "same range for linked panes, fit to pane, six-point crosshair"),
              wxNOT_FOUND);
    EXPECT_TRUE(top->keptOptions->IsShown());
    // Zero Level belongs to the volume a pane shows, not to the pane: not kept.
    for (int k = 1; k <= 6; ++k)
        EXPECT_FALSE(main->ZeroLevelCheck(k)->IsChecked()) << k;
    EXPECT_EQ(frame->LastFolder(), wxString(data.string()));
    ASSERT_EQ(frame->RecentFiles()->GetCount(), 2u);
    EXPECT_EQ(frame->RecentFiles()->GetHistoryFile(0), wxString((data / "b.vtk").string()));
    EXPECT_EQ(frame->RecentFiles()->GetHistoryFile(1), wxString((data / "a.vtk").string()));

    // File, Open starts in the folder of the last file chosen.
    wxString startFolder;
    wxTEST_DIALOG(OpenCommand(), ExpectOpenIn((data / "a.vtk").string(), startFolder));
    EXPECT_EQ(startFolder, wxString(data.string()));
    EXPECT_TRUE(main->IsPaneLoaded(1));

    // Options switched off stay off, and the rest stays on.
    SetOption(ID_FIT_TO_PANE, false);
    SetOption(ID_SIX_POINT_CROSSHAIR, false);
    Reopen();
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_SAME_RANGE_LINKED_PANES));
    EXPECT_FALSE(frame->GetMenuBar()->IsChecked(ID_FIT_TO_PANE));
    EXPECT_FALSE(frame->GetMenuBar()->IsChecked(ID_SIX_POINT_CROSSHAIR));
    EXPECT_EQ(top->keptOptions->GetLabel(), "Kept: same range for linked panes");

    // Everything went into the folder the settings were pointed at, no file into
    // the home folder (the toolkit may make an empty cache folder there).
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "settings" / "viewer.conf"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path()))
        EXPECT_TRUE(entry.is_directory() && entry.path().filename() != "cdi") << entry.path();
    if (hadHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");

    // Another folder of settings is fresh again.
    cdivtest::SettingsFolder fresh(dir.Path() / "other");
    Reopen();
    ExpectDefaults();
}

TEST_F(cdiViewerSettingsTest, ArrowsAndOverlayComeBackInTheNextViewer)
{
    ExpectDefaults();
    SetOption(ID_CURRENT_ARROWS, true);
    const cdiOverlayChoice chosen{4, 1, {0.35, 12.5}};
    frame->SetOverlay(chosen);
    Reopen();
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_CURRENT_ARROWS));
    EXPECT_TRUE(frame->ArrowsShown());
    const cdiOverlayChoice kept = frame->Overlay();
    EXPECT_EQ(kept.basePane, chosen.basePane);
    EXPECT_EQ(kept.overlayPane, chosen.overlayPane);
    EXPECT_EQ(kept.options.opacity, chosen.options.opacity);
    EXPECT_EQ(kept.options.threshold, chosen.options.threshold);
    // Both change what the panes show: the strip names or counts them.
    EXPECT_NE(top->keptOptions->GetToolTipText().Find("in-plane arrows, overlay"), wxNOT_FOUND);
    const wxString label = top->keptOptions->GetLabel();
    EXPECT_TRUE(label == "Kept: in-plane arrows, overlay" || label == "Kept: 2 options") << label;

    // Switched off, they stay off.
    SetOption(ID_CURRENT_ARROWS, false);
    frame->SetOverlay(cdiOverlayChoice());
    Reopen();
    ExpectDefaults();
    EXPECT_EQ(top->keptOptions->GetLabel(), "");

    // An overlay value the viewer could not have written gives none.
    std::ofstream(dir.Path() / "settings" / "viewer.conf") << "[Options]\nOverlay=2 2 0.5 0\n";
    Reopen();
    ExpectDefaults();
}

TEST_F(cdiViewerSettingsTest, BrokenSettingsFileGivesTheDefaults)
{
    std::filesystem::create_directories(dir.Path() / "settings");
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"binary garbage", "\x01\x02[[[\n=\xff\xfe\n"},
        {"values that are no booleans", "[Options]\nFitToPane=perhaps\nZeroLevel1=\n"},
        {"an empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir.Path() / "settings" / "viewer.conf", std::ios::binary) << c.text;
        Reopen(); // no message box: the test main fails on any
        ExpectDefaults();
    }
    // And a viewer with such a file still keeps what is chosen from now on.
    SetOption(ID_FIT_TO_PANE, true);
    Reopen();
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_FIT_TO_PANE));
}

TEST_F(cdiViewerSettingsTest, ReadoutTakesTheUnitFromTheFilesSidecar)
{
    cdiScalarDataset volume(8, 8, 1);
    volume.SetValue(3, 2, 0, 1.5);
    const struct {
        const char* file;
        const char* sidecar; // NAME.json beside the file, or null
        const char* unit;    // what follows the value
    } cases[] = {
        {"phase.vtk", R"j({"Quantity": "phase", "Units": "rad"})j", " rad"},
        {"Jz.vtk", R"j({"Units": "A/(m*mm)"})j", " A/(m*mm)"},
        {"Jz_true.vtk", nullptr, " A/m\u00b2"},
        {"other.vtk", R"j({"Units": )j", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        cdivtest::WriteVolume(volume, File(c.file), true);
        if (c.sidecar) {
            const std::string name(c.file);
            std::ofstream(File(name.substr(0, name.find('.')) + ".json")) << c.sidecar;
        }
        main->SelectPane(1);
        Open(File(c.file));
        Mouse(wxEVT_MOTION, 5 + 3, 20 + 2);
        EXPECT_EQ(
            frame->GetStatusBar()->GetStatusText(0),
            wxString::FromUTF8((std::string("Image 1  x 3  y 2  z 0 (from 0):  1.5") + c.unit)));
    }
}

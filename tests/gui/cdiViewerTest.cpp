// The viewer window under a virtual display: construction, menus, loading files
// into panes with their errors, and the painted panes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "cdiMemory.h"
#include "cdiPaneImage.h"
#include "cdiPaneOverlay.h"
#include "cdivViewerTestUtil.h"

using cdivtest::ViewerTest;

namespace {

// A small volume whose values tell which file it came from.
cdiScalarDataset Marked(int nx, int ny, int nz, double mark)
{
    cdiScalarDataset volume(nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                volume.SetValue(x, y, z, mark + x - y + 0.5 * z);
    return volume;
}

wxString Caption(const std::string& path)
{
    return wxString(std::filesystem::path(path).filename().string());
}

class cdiViewerFrameTest : public ViewerTest {
  protected:
    void TypeSize(const char* nx, const char* ny, const char* nz)
    {
        top->nxCombo->SetValue(nx);
        top->nyCombo->SetValue(ny);
        top->nzText->ChangeValue(nz);
    }
};

} // namespace

TEST(cdiViewerGlobals, StartValuesThenResetByEveryNewViewer)
{
    if (ZoomFactor != 0)
        GTEST_SKIP() << "a viewer was built earlier in this process";
    EXPECT_EQ(sixPointCrossHair, 'y');
    EXPECT_EQ(ID_SLICE_SLIDER, 100);
    EXPECT_EQ(ID_WIN_1_SLIDER, 110);
    EXPECT_EQ(ID_WIN_6_SLIDER, 115);
    EXPECT_EQ(ID_SLICE_TEXT, 200);
    EXPECT_EQ(ID_REFRESH_BUTTON, 300);
    EXPECT_EQ(ID_SIX_POINT_CROSSHAIR, 5007);

    // Settings of the test's own, never the user's.
    TempDir settingsDir;
    cdivtest::SettingsFolder settings(settingsDir.Path());
    auto* first =
        new cdiViewerFrame("RUZOZIDUV Image Data Viewer", wxPoint(250, 150), wxSize(840, 770));
    EXPECT_EQ(ZoomFactor, 1);
    EXPECT_EQ(sixPointCrossHair, 'n');

    // The first viewer magnified and in six-point mode; a second one resets the
    // zoom, and takes the six-point crosshair as the option kept from the first.
    first->GetMenuBar()->Check(ID_SIX_POINT_CROSSHAIR, true);
    wxCommandEvent toggle(wxEVT_MENU, ID_SIX_POINT_CROSSHAIR);
    first->ProcessWindowEvent(toggle);
    ZoomFactor = 3;
    ASSERT_EQ(sixPointCrossHair, 'y');
    auto* second =
        new cdiViewerFrame("RUZOZIDUV Image Data Viewer", wxPoint(250, 150), wxSize(840, 770));
    EXPECT_EQ(ZoomFactor, 1);
    EXPECT_EQ(sixPointCrossHair, 'y');
    EXPECT_TRUE(first->GetMenuBar()->IsChecked(ID_SIX_POINT_CROSSHAIR));
    EXPECT_TRUE(second->GetMenuBar()->IsChecked(ID_SIX_POINT_CROSSHAIR));
    second->Destroy();
    first->Destroy();
    cdivtest::Settle(20);
}

TEST_F(cdiViewerFrameTest, NewViewerHasItsMenusAndControls)
{
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "Op&tions"); // Alt-O is File, Open
    EXPECT_EQ(bar->GetMenuLabel(2), "&Help");
    struct Item {
        int id;
        int value;
        const char* label;
        const char* help;
    };
    const Item items[] = {
        {wxID_OPEN, 5000, "O&pen\tAlt-O", "Open a file"},
        {wxID_EXIT, 5006, "E&xit\tAlt-X", "Quit this program"},
        {ID_SIX_POINT_CROSSHAIR, 5007, "Six Point &Crosshair", "Toggle six point crosshair cursor"},
        {wxID_ABOUT, 5014, "&About...\tF1", "Show about dialog"},
    };
    for (const Item& item : items) {
        EXPECT_EQ(item.id, item.value);
        wxMenuItem* menuItem = bar->FindItem(item.id);
        ASSERT_NE(menuItem, nullptr) << item.label;
        EXPECT_EQ(menuItem->GetItemLabel(), item.label);
        EXPECT_EQ(menuItem->GetHelp(), item.help);
    }
    EXPECT_TRUE(bar->FindItem(ID_SIX_POINT_CROSSHAIR)->IsCheckable());
    EXPECT_FALSE(bar->IsChecked(ID_SIX_POINT_CROSSHAIR));
    // Open, Recent files, Save image..., Copy region statistics, separator, Exit
    EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 6u);
    ASSERT_NE(frame->GetStatusBar(), nullptr);
    EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 2);

    // Layout: the strip on top across the width, as tall as its tallest
    // control, the panes' panel below it.
    EXPECT_EQ(top->GetPosition(), wxPoint(0, 1));
    EXPECT_GE(top->GetSize().y, top->nxCombo->GetBestSize().y);
    EXPECT_EQ(main->GetPosition(), wxPoint(1, top->GetRect().GetBottom() + 2));
    EXPECT_EQ(main->GetSize().x, frame->GetClientSize().x - 2);

    // Top panel: nothing clipped, each control at least its best height.
    EXPECT_EQ(top->refreshButton->GetLabel(), "Refresh");
    EXPECT_EQ(top->refreshButton->GetId(), ID_REFRESH_BUTTON);
    EXPECT_EQ(top->sliceSlider->GetId(), ID_SLICE_SLIDER);
    EXPECT_EQ(top->sliceSlider->GetValue(), 0); // slices count from 0
    EXPECT_EQ(top->sliceSlider->GetMin(), 0);
    EXPECT_EQ(top->sliceSlider->GetMax(), 63);
    EXPECT_EQ(top->nxCombo->GetValue(), "256");
    EXPECT_EQ(top->nyCombo->GetValue(), "256");
    ASSERT_EQ(top->nxCombo->GetCount(), 3u);
    EXPECT_EQ(top->nxCombo->GetString(0), "128");
    EXPECT_EQ(top->nyCombo->GetString(2), "512");
    EXPECT_EQ(top->nzText->GetValue(), "");
    EXPECT_EQ(top->sliceText->GetValue(), "0");
    EXPECT_EQ(top->sliceText->GetId(), ID_SLICE_TEXT);
    EXPECT_EQ(top->nxLabel->GetLabel(), "Nx:");
    EXPECT_EQ(top->nyLabel->GetLabel(), "Ny:");
    EXPECT_EQ(top->nzLabel->GetLabel(), "Nz:");
    EXPECT_EQ(top->sliceLabel->GetLabel(), "Slice:");
    // Left to right, each label before its field, each as wide as its text
    // needs: none runs into the next (the strip flows with the font).
    wxWindow* const inOrder[] = {top->refreshButton, top->nxLabel,  top->nxCombo, top->nyLabel,
                                 top->nyCombo,       top->nzLabel,  top->nzText,  top->sliceLabel,
                                 top->sliceSlider,   top->sliceText};
    EXPECT_EQ(top->refreshButton->GetPosition().x, 2);
    for (std::size_t i = 1; i < std::size(inOrder); ++i)
        EXPECT_GT(inOrder[i]->GetPosition().x, inOrder[i - 1]->GetRect().GetRight()) << i;
    for (wxStaticText* label : {top->nxLabel, top->nyLabel, top->nzLabel, top->sliceLabel})
        EXPECT_GE(label->GetSize().x, label->GetTextExtent(label->GetLabel()).x);
    for (wxWindow* child : top->GetChildren()) {
        SCOPED_TRACE(child->GetClassInfo()->GetClassName());
        EXPECT_GE(child->GetSize().y, child->GetBestSize().y);
        EXPECT_TRUE(wxRect(top->GetClientSize()).Contains(child->GetRect()));
    }

    // Main panel: per pane a check box, a radio button, a slider and a caption,
    // where the layout of 256-pixel panes has always put them.
    const wxPoint checks[] = {{2, 278}, {272, 278}, {542, 278}, {2, 598}, {272, 598}, {542, 598}};
    const wxPoint radios[] = {{2, 300}, {272, 300}, {542, 300}, {1, 620}, {272, 620}, {542, 620}};
    const wxPoint repaintOrigins[] = {{6, 48},  {276, 48},  {546, 48},
                                      {6, 368}, {276, 368}, {546, 368}};
    const wxPoint* origins[] = {main->paneOrigin1, main->paneOrigin2, main->paneOrigin3,
                                main->paneOrigin4, main->paneOrigin5, main->paneOrigin6};
    const wxSize* sizes[] = {main->paneSize1, main->paneSize2, main->paneSize3,
                             main->paneSize4, main->paneSize5, main->paneSize6};
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        const wxPoint o = main->DrawingOrigin(k);
        EXPECT_EQ(main->ZeroLevelCheck(k)->GetLabel(), "Zero Level");
        EXPECT_FALSE(main->ZeroLevelCheck(k)->IsChecked());
        EXPECT_EQ(main->ZeroLevelCheck(k)->GetPosition(), checks[k - 1]);
        EXPECT_EQ(main->SelectRadio(k)->GetLabel(), "Select");
        EXPECT_EQ(main->SelectRadio(k)->GetValue(), k == 1);
        EXPECT_EQ(main->SelectRadio(k)->GetPosition(), radios[k - 1]);
        EXPECT_EQ(main->WinSlider(k)->GetValue(), 255);
        EXPECT_EQ(main->WinSlider(k)->GetMin(), 1);
        EXPECT_EQ(main->WinSlider(k)->GetMax(), 255);
        EXPECT_EQ(main->WinSlider(k)->GetId(), ID_WIN_1_SLIDER + k - 1);
        EXPECT_EQ(main->WinSlider(k)->GetPosition().y, checks[k - 1].y);
        EXPECT_EQ(main->ImageLabel(k)->GetLabel(), wxString::Format("Image %d", k));
        // The caption sits in the row above its pane, whole and not over it.
        const wxRect caption = main->ImageLabel(k)->GetRect();
        EXPECT_EQ(caption.x, o.x);
        EXPECT_GE(caption.y, o.y - cdiPaneLayout::CaptionHeight);
        EXPECT_LT(caption.GetBottom(), o.y);
        EXPECT_GE(caption.height, main->ImageLabel(k)->GetBestSize().y);
        EXPECT_EQ(*origins[k - 1], repaintOrigins[k - 1]);
        EXPECT_EQ(*sizes[k - 1], wxSize(256, 256));
    }
    // The readouts share one row under all six panes, labels and values in
    // order, none running into the next, and none over a pane's controls.
    const struct {
        wxStaticText* text;
        const char* label;
    } readouts[] = {
        {main->fovXLabel, "FOV X:"},       {main->fovXValue, "X"},
        {main->fovYLabel, "FOV Y:"},       {main->fovYValue, "Y"},
        {main->globalXLabel, "Global X:"}, {main->globalXValue, "X"},
        {main->globalYLabel, "Global Y:"}, {main->globalYValue, "Y"},
        {main->zoomLabel, "Zoom:"},        {main->zoomValue, "1"},
    };
    const int readoutTop = main->Layout().ReadoutTop();
    for (std::size_t i = 0; i < std::size(readouts); ++i) {
        SCOPED_TRACE(readouts[i].label);
        EXPECT_EQ(readouts[i].text->GetLabel(), readouts[i].label);
        EXPECT_GE(readouts[i].text->GetPosition().y, readoutTop);
        if (i > 0) {
            EXPECT_LT(readouts[i - 1].text->GetRect().GetRight(),
                      readouts[i].text->GetPosition().x);
        }
    }
    EXPECT_FALSE(main->spareXValue->IsShown());
    EXPECT_FALSE(main->spareYValue->IsShown());
    EXPECT_EQ(main->LoadedPanes(), 0);
    EXPECT_EQ(main->SliceRangeSet(), 'n');

    // Choosing pane 4 switches pane 1 off.
    main->selectRadio4->SetValue(true);
    EXPECT_FALSE(main->selectRadio1->GetValue());
    EXPECT_EQ(SelectedPane(), 4);
}

TEST_F(cdiViewerFrameTest, LoadsFillPanesInOrderAndWrapToPaneOne)
{
    for (int k = 1; k <= 7; ++k)
        cdivtest::WriteVolume(Marked(4, 3, 2, 10.0 * k), File("p" + std::to_string(k) + ".dat"));
    TypeSize("4", "3", "2");
    ZoomCenterX = ZoomCenterY = 77;
    for (int k = 1; k <= 7; ++k) {
        const std::string path = File("p" + std::to_string(k) + ".dat");
        Open(path);
        const int pane = (k - 1) % 6 + 1;
        SCOPED_TRACE(path);
        EXPECT_EQ(main->ImageLabel(pane)->GetLabelText(), Caption(path));
        EXPECT_EQ(SelectedPane(), pane % 6 + 1);
        EXPECT_EQ(frame->Volume(pane).GetValue(3, 0, 1), 10.0 * k + 3 + 0.5);
        EXPECT_EQ(ZoomCenterX, 2);
        EXPECT_EQ(ZoomCenterY, 1);
        EXPECT_EQ(std::filesystem::current_path(), dir.Path());
    }
    EXPECT_EQ(main->LoadedPanes(), 0x3f);
    EXPECT_EQ(frame->volume1.GetValue(0, 0, 0), 70.0); // the seventh file replaced the first
    EXPECT_EQ(frame->volume2.GetValue(0, 0, 0), 20.0);

    // A chosen pane receives the next file; the selection moves on from there.
    main->selectRadio4->SetValue(true);
    Open(File("p1.dat"));
    EXPECT_EQ(frame->volume4.GetValue(0, 0, 0), 10.0);
    EXPECT_EQ(SelectedPane(), 5);
}

TEST_F(cdiViewerFrameTest, SliceRangeIsTheLargestNzOfTheLoadedVolumes)
{
    cdivtest::WriteVolume(Marked(4, 3, 5, 1.0), File("five.dat"));
    cdivtest::WriteVolume(Marked(4, 3, 9, 1.0), File("nine.dat"));
    cdivtest::WriteVolume(Marked(4, 3, 2, 1.0), File("two.dat"));
    top->sliceSlider->SetValue(30);
    // Each load, the slider range and value after it, and the slice field.
    const struct {
        const char* file;
        const char* nz;
        int pane;
        int sliderBefore; // moved there before the load; 0: left alone
        int max;
        int value;
    } steps[] = {
        {"five.dat", "5", 1, 0, 4, 0}, // the first load starts at slice 0
        {"nine.dat", "9", 2, 4, 8, 4}, // a deeper volume widens the range, keeps the slice
        {"two.dat", "2", 3, 8, 8, 8},  // a shallower one changes nothing
        {"two.dat", "2", 2, 8, 4, 4},  // replacing the deepest narrows it to the next
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.file + std::string(" into pane ") + std::to_string(step.pane));
        if (step.sliderBefore)
            top->sliceSlider->SetValue(step.sliderBefore);
        main->SelectPane(step.pane);
        TypeSize("4", "3", step.nz);
        Open(File(step.file));
        EXPECT_EQ(top->sliceSlider->GetMin(), 0);
        EXPECT_EQ(top->sliceSlider->GetMax(), step.max);
        EXPECT_EQ(top->sliceSlider->GetValue(), step.value);
        EXPECT_EQ(top->sliceText->GetValue(), wxString::Format("%d", step.value));
        EXPECT_EQ(main->SliceRangeSet(), 'y');
    }
}

TEST_F(cdiViewerFrameTest, VtkLoadTakesSizesFromHeaderAndShowsThem)
{
    const cdiScalarDataset volume = Marked(255, 4, 3, 5.0);
    cdivtest::WriteVolume(volume, File("mag.vtk"), true);
    TypeSize("128", "128", "");
    Open(File("mag.vtk"));
    EXPECT_EQ(top->nxCombo->GetValue(), "255");
    EXPECT_EQ(top->nyCombo->GetValue(), "4");
    EXPECT_EQ(top->nzText->GetValue(), "3");
    ASSERT_EQ(frame->volume1.GetNx(), 255);
    ASSERT_EQ(frame->volume1.GetNy(), 4);
    ASSERT_EQ(frame->volume1.GetNz(), 3);
    EXPECT_EQ(frame->volume1.GetValue(254, 3, 2), volume.GetValue(254, 3, 2));
    EXPECT_EQ(top->sliceSlider->GetMax(), 2);
    EXPECT_EQ(ZoomCenterX, 127);
    EXPECT_EQ(ZoomCenterY, 2);
    EXPECT_EQ(main->imageLabel1->GetLabelText(), Caption(File("mag.vtk")));
    EXPECT_EQ(main->LoadedPanes(), 0x01);
}

TEST_F(cdiViewerFrameTest, RefusedLoadsShowOneErrorAndChangeNothing)
{
    cdivtest::WriteVolume(Marked(4, 3, 2, 1.0), File("small.dat"));
    cdivtest::WriteVolume(Marked(4, 3, 2, 1.0), File("caps.DAT"));
    cdivtest::WriteVolume(Marked(4, 3, 2, 1.0), File("short.vtk"), true);
    std::filesystem::resize_file(File("short.vtk"), 100);
    {
        std::ofstream noDimensions(File("nodims.vtk"));
        noDimensions << "# vtk DataFile Version 3.0 \nvtk output\nBINARY\n";
    }
    struct Case {
        const char* nx;
        const char* ny;
        const char* nz;
        const char* file;
        const char* message; // the whole text, or its start
    };
    const Case cases[] = {
        {"4", "3", "", "small.dat",
         "Error: Could not load small.dat: Nz must be a whole number, not \"\""},
        {"4", "3", "abc", "small.dat",
         "Error: Could not load small.dat: Nz must be a whole number, not \"abc\""},
        {"4", "3", "0", "small.dat", "Error: Nx, Ny and Nz must be positive, not 4 x 3 x 0"},
        {"-4", "3", "2", "small.dat", "Error: Nx, Ny and Nz must be positive, not -4 x 3 x 2"},
        {"100000", "100000", "1", "small.dat",
         "Error: A volume of 100000 x 100000 x 1 values is too large (at most 2147483647 "
         "values)"},
        {"4", "3", "5", "small.dat",
         "Error: small.dat holds 24 values, fewer than Nx x Ny x Nz = 4 x 3 x 5 = 60"},
        {"4", "3", "2", "caps.DAT",
         "Error: Only .dat, .vtk, .nii and .nii.gz files can be loaded, not \"caps.DAT\""},
        {"4", "3", "2", "nodims.vtk", "Error: nodims.vtk has no usable DIMENSIONS line"},
        {"4", "3", "2", "short.vtk",
         "Error: short.vtk holds fewer than the 4 x 3 x 2 values of its DIMENSIONS line"},
    };
    ZoomCenterX = ZoomCenterY = 77;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(" with Nz '") + c.nz + "'");
        TypeSize(c.nx, c.ny, c.nz);
        CoutCapture out;
        EXPECT_EQ(OpenWithError(File(c.file)), c.message);
        if (std::string(c.message).find("whole number") != std::string::npos) {
            EXPECT_EQ(out.Text(), std::string(c.message) + "\n");
        }
        EXPECT_EQ(main->LoadedPanes(), 0);
        EXPECT_EQ(main->imageLabel1->GetLabel(), "Image 1");
        EXPECT_EQ(SelectedPane(), 1);
        EXPECT_EQ(ZoomCenterX, 77);
        EXPECT_EQ(main->SliceRangeSet(), 'n');
        EXPECT_EQ(frame->volume1.GetNx(), 1);
    }

    // All three sizes wrong: three boxes, three lines.
    TypeSize("x", "y", "z");
    CoutCapture out;
    wxTEST_DIALOG(OpenCommand(), wxExpectModal<wxFileDialog>(File("small.dat")),
                  cdivtest::ExpectMessageBox(
                      "Error: Could not load small.dat: Nx must be a whole number, not \"x\""),
                  cdivtest::ExpectMessageBox(
                      "Error: Could not load small.dat: Ny must be a whole number, not \"y\""),
                  cdivtest::ExpectMessageBox(
                      "Error: Could not load small.dat: Nz must be a whole number, not \"z\""));
    EXPECT_EQ(out.Text(),
              "Error: Could not load small.dat: Nx must be a whole number, not \"x\"\n"
              "Error: Could not load small.dat: Ny must be a whole number, not \"y\"\n"
              "Error: Could not load small.dat: Nz must be a whole number, not \"z\"\n");
    EXPECT_EQ(main->LoadedPanes(), 0);

    // A cancelled dialog changes nothing either.
    wxTEST_DIALOG(OpenCommand(), wxExpectModal<wxFileDialog>(File("small.dat"), wxID_CANCEL));
    EXPECT_EQ(main->LoadedPanes(), 0);
}

TEST_F(cdiViewerFrameTest, RefusedReloadKeepsThePanesEarlierVolume)
{
    cdivtest::WriteVolume(Marked(4, 3, 2, 10.0), File("good.dat"));
    cdivtest::WriteVolume(Marked(4, 3, 2, 20.0), File("short.vtk"), true);
    std::filesystem::resize_file(File("short.vtk"), 150);
    cdivtest::WriteVolume(Marked(200, 200, 4, 30.0), File("large.dat"));
    TypeSize("4", "3", "2");
    Open(File("good.dat"));
    const wxString caption = main->imageLabel1->GetLabelText();

    // Each refused load into pane 1 again leaves its volume, caption and selection.
    struct Case {
        const char* file;
        const char* nx;
        const char* ny;
        const char* nz;
        const char* memoryCap; // MiB, or null
        const char* message;
    };
    const Case cases[] = {
        {"short.vtk", "4", "3", "2", nullptr,
         "Error: short.vtk holds fewer than the 4 x 3 x 2 values of its DIMENSIONS line"},
        {"good.dat", "4", "3", "9", nullptr,
         "Error: good.dat holds 24 values, fewer than Nx x Ny x Nz = 4 x 3 x 9 = 108"},
        {"large.dat", "200", "200", "4", "1",
         "Error: Not enough memory for a volume of 200 x 200 x 4: about 1.2 MiB is needed, but "
         "only 1.0 MiB is available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        main->selectRadio1->SetValue(true);
        TypeSize(c.nx, c.ny, c.nz);
        if (c.memoryCap)
            setenv(cdiMemory::LimitVariable, c.memoryCap, 1);
        EXPECT_EQ(OpenWithError(File(c.file)), c.message);
        unsetenv(cdiMemory::LimitVariable);
        EXPECT_EQ(frame->volume1.GetNx(), 4);
        EXPECT_EQ(frame->volume1.GetValue(3, 0, 1), 10.0 + 3 + 0.5);
        EXPECT_EQ(main->imageLabel1->GetLabelText(), caption);
        EXPECT_EQ(SelectedPane(), 1);
    }
}

TEST_F(cdiViewerFrameTest, MissingDatFileStillFillsPaneWithZeros)
{
    TypeSize("4", "3", "2");
    // The caption shows the file name as it is, "&" included.
    // The box names the file and the reason.
    EXPECT_EQ(OpenWithError(File("absent&1.dat")),
              "Error: Could not open the file absent&1.dat: No such file or directory");
    EXPECT_EQ(main->LoadedPanes(), 0x01);
    EXPECT_EQ(main->imageLabel1->GetLabelText(), Caption(File("absent&1.dat")));
    EXPECT_EQ(SelectedPane(), 2);
    ASSERT_EQ(frame->volume1.GetNx(), 4);
    ASSERT_EQ(frame->volume1.GetNz(), 2);
    EXPECT_EQ(frame->volume1.GetValue(3, 2, 1), 0.0);
}

TEST_F(cdiViewerFrameTest, FolderThatCannotBeEnteredIsReportedAndTheFileReadByItsPath)
{
    // A file of the same name in the working folder is not taken for it.
    cdivtest::WriteVolume(Marked(4, 3, 2, 7.0), File("here.dat"));
    std::filesystem::current_path(dir.Path());
    TypeSize("4", "3", "2");
    const std::string path = "/no-such-folder-for-cdi/here.dat";
    wxTEST_DIALOG(OpenCommand(), wxExpectModal<wxFileDialog>(path),
                  cdivtest::ExpectMessageBox("Error: Could not make /no-such-folder-for-cdi the "
                                             "working folder: No such file or directory. The "
                                             "file is read by its full path."),
                  cdivtest::ExpectMessageBox("Error: Could not open the file " + path +
                                             ": No such file or directory"));
    EXPECT_EQ(std::filesystem::current_path(), dir.Path());
    EXPECT_EQ(frame->volume1.GetValue(0, 0, 0), 0.0);
    EXPECT_EQ(main->imageLabel1->GetLabelText(), "here.dat");
    EXPECT_EQ(main->imageLabel1->GetToolTipText(), path);
}

TEST_F(cdiViewerFrameTest, MenuCommandsToggleCrosshairShowAboutAndQuit)
{
    frame->GetMenuBar()->Check(ID_SIX_POINT_CROSSHAIR, true);
    Menu(ID_SIX_POINT_CROSSHAIR);
    EXPECT_EQ(sixPointCrossHair, 'y');
    frame->GetMenuBar()->Check(ID_SIX_POINT_CROSSHAIR, false);
    Menu(ID_SIX_POINT_CROSSHAIR);
    EXPECT_EQ(sixPointCrossHair, 'n');

    const wxString expected = "RUZOZIDUV Image Data Viewer\nVersion 0.2.000\n\nRunning under " +
                              wxGetOsDescription() + ".";
    wxTEST_DIALOG(Menu(wxID_ABOUT),
                  cdivtest::ExpectMessageBox(expected, "About RUZOZIDUV Image Data Viewer"));

    // Exit closes only this window.
    wxWindow* const viewer = frame;
    Menu(wxID_EXIT);
    cdivtest::Settle(50);
    EXPECT_EQ(wxTopLevelWindows.Find(viewer), nullptr);
    // The fixture's TearDown destroys a window that is already gone: make a fresh one.
    frame = new cdiViewerFrame("RUZOZIDUV Image Data Viewer", wxPoint(250, 150), wxSize(840, 770));
}

namespace {

// The image area as the paint must draw it, worked out from the pane pixels and
// the pane layout alone: the button-face colour, then the loaded panes 1 to 6
// at their drawing origins, each cut to its 256 x 256 pane, undrawn pixels
// leaving what lies below, and the crop marks of panes that cut their slice.
wxImage ExpectedImageArea(const cdiViewerFrame& frame, const cdiPaneView views[6],
                          const wxSize& size)
{
    const wxColour face = cdivtest::Face();
    cdiImageArea area(size.x, size.y, {face.Red(), face.Green(), face.Blue()});
    for (int k = 1; k <= 6; ++k) {
        if (!(frame.mainPanel->IsPaneLoaded(k)))
            continue;
        const cdiPaneImage pane = cdiPaneImage::Render(frame.Volume(k), views[k - 1]);
        const int left = 5 + 270 * ((k - 1) % 3);
        const int top = 20 + 320 * ((k - 1) / 3);
        cdiImageArea::Clip clip{left, top, 256, 256};
        for (int j = 0; j < pane.Height(); ++j)
            for (int i = 0; i < pane.Width(); ++i)
                if (!pane.IsBackground(i, j))
                    area.Set(left + i, top + j, {pane.Red(i, j), pane.Green(i, j), pane.Blue(i, j)},
                             clip);
        cdiPaneOverlay::CropMarks(
            area, {left, top, cdiPaneImage::Geometry(frame.Volume(k), views[k - 1], 256, 256)});
    }
    wxImage expected(size, false);
    std::copy(area.Rgb().begin(), area.Rgb().end(), expected.GetData());
    return expected;
}

void Fill(cdiScalarDataset& volume, int nx, int ny, int nz, double (*value)(int, int, int))
{
    volume.SetSize(nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                volume.SetValue(x, y, z, value(x, y, z));
}

} // namespace

TEST_F(cdiViewerFrameTest, PaintedPanesEqualPanePixels)
{
    // Six panes that cover the cases: grey, zero-level with a clip level, NaN
    // and negative values, a volume wider than its pane cut at the pane's edge,
    // a volume without the shown slice, and an all-zero slice.
    Fill(frame->volume1, 256, 256, 2, [](int x, int y, int z) { return x * 1.0 * y - 900.0 * z; });
    Fill(frame->volume2, 256, 200, 2, [](int x, int y, int) { return (x - 128.0) * (y + 1); });
    Fill(frame->volume3, 120, 256, 2, [](int x, int y, int) {
        return x == y ? std::numeric_limits<double>::quiet_NaN() : -1.0 * x - y;
    });
    Fill(frame->volume4, 300, 40, 2, [](int x, int y, int) { return 1.0 * (x % 50) + y; });
    Fill(frame->volume5, 10, 10, 1, [](int x, int, int) { return 1.0 * x; });
    Fill(frame->volume6, 64, 64, 2, [](int x, int, int z) { return z == 1 ? 0.0 : 1.0 * x; });
    for (int k = 1; k <= 6; ++k)
        main->MarkPaneLoaded(k);
    main->zeroLevelCheck2->SetValue(true);
    main->winSlider2->SetValue(100);
    main->winSlider1->SetValue(127);
    top->sliceSlider->SetValue(1); // slice 1, counted from 0
    ZoomFactor = 2;
    ZoomCenterX = 100;
    ZoomCenterY = 60;

    cdiPaneView views[6];
    for (cdiPaneView& view : views) {
        view.slice = 1;
        view.zoomFactor = 2;
        view.zoomCenterX = 100;
        view.zoomCenterY = 60;
    }
    views[0].clipLevel = 127;
    views[1].clipLevel = 100;
    views[1].mapping = cdiPaneMapping::ZeroLevel;

    const long before = main->GetPaintCount();
    frame->RequestRepaint();
    ASSERT_TRUE(cdivtest::WaitForPaint(main, before));
    cdivtest::Settle(50);

    // The retained copy holds the whole image area exactly.
    const wxImage& retained = main->GetImageArea();
    ASSERT_GE(retained.GetWidth(), cdiPaneLayout::WidthFor(256));
    ASSERT_GE(retained.GetHeight(), cdiPaneLayout::HeightFor(256));
    const wxImage expected = ExpectedImageArea(*frame, views, retained.GetSize());
    ASSERT_EQ(memcmp(retained.GetData(), expected.GetData(),
                     3 * static_cast<std::size_t>(expected.GetWidth()) * expected.GetHeight()),
              0);

    // On screen, every pixel that no control covers is the same.
    const wxImage screen = cdivtest::Grab(main);
    std::vector<wxRect> controls;
    for (wxWindow* child : main->GetChildren())
        controls.push_back(child->GetRect());
    // Pane 5 has no slice 1 and says so in a text drawn over it; the pane
    // frames are drawn around the panes.
    controls.push_back(wxRect(main->DrawingOrigin(5), main->PaneSize()));
    for (int k = 1; k <= 6; ++k) {
        const wxRect pane(main->DrawingOrigin(k), main->PaneSize());
        const wxRect ring = wxRect(pane).Inflate(1);
        controls.push_back(wxRect(ring.x, ring.y, ring.width, 1));
        controls.push_back(wxRect(ring.x, ring.GetBottom(), ring.width, 1));
        controls.push_back(wxRect(ring.x, ring.y, 1, ring.height));
        controls.push_back(wxRect(ring.GetRight(), ring.y, 1, ring.height));
    }
    long compared = 0;
    long differing = 0;
    for (int y = 0; y < screen.GetHeight(); ++y)
        for (int x = 0; x < screen.GetWidth(); ++x) {
            if (std::any_of(controls.begin(), controls.end(),
                            [&](const wxRect& r) { return r.Contains(x, y); }))
                continue;
            ++compared;
            if (cdivtest::PixelOf(screen, x, y) != cdivtest::PixelOf(expected, x, y) &&
                differing++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(compared, 6 * 200 * 200);
}

TEST_F(cdiViewerFrameTest, ScreenshotWithProcessedPhantom)
{
    // A processed synthetic dataset: magnitude and Jz of the demo.
    const std::string folder = File("phantom");
    const std::string commands = std::string(CDI_EXE) + " phantom " + folder + " >/dev/null && " +
                                 CDI_EXE + " process " + folder + "/phantom.cdi >/dev/null";
    ASSERT_EQ(std::system(commands.c_str()), 0) << commands;

    Open(folder + "/magBxc1.vtk");  // pane 1, sets Nx, Ny, Nz from its header
    Open(folder + "/Jz.dat");       // pane 2
    Open(folder + "/Jz_true.dat");  // pane 3
    Open(folder + "/magByc1.dat");  // pane 4
    Open(folder + "/phasBxc1.dat"); // pane 5
    main->zeroLevelCheck2->SetValue(true);
    main->zeroLevelCheck3->SetValue(true);
    EXPECT_EQ(main->LoadedPanes(), 0x1f);
    EXPECT_EQ(top->nxCombo->GetValue(), "128");

    const long before = main->GetPaintCount();
    frame->RequestRepaint();
    ASSERT_TRUE(cdivtest::WaitForPaint(main, before));
    cdivtest::Settle(100);

    // Jz's pane: red where the current flows, white elsewhere.
    const wxImage& painted = main->GetImageArea();
    EXPECT_EQ(cdivtest::PixelOf(painted, 275 + 2, 20 + 2), wxColour(255, 255, 255));
    int red = 0;
    for (int y = 20; y < 20 + 128; ++y)
        for (int x = 275; x < 275 + 128; ++x)
            red += painted.GetRed(x, y) == 255 && painted.GetGreen(x, y) < 128;
    EXPECT_GT(red, 50);

    wxInitAllImageHandlers();
    const wxString shot =
        (std::filesystem::path(CDI_EXE).parent_path() / "viewer-screenshot.png").string();
    EXPECT_TRUE(cdivtest::GrabWindow(frame).SaveFile(shot, wxBITMAP_TYPE_PNG));
}

TEST_F(cdiViewerFrameTest, SingleSliceVolumeSetsSliderToItsOnlySlice)
{
    cdivtest::WriteVolume(Marked(4, 3, 1, 1.0), File("one.dat"));
    TypeSize("4", "3", "1");
    Open(File("one.dat"));
    EXPECT_EQ(top->sliceSlider->GetMin(), 0);
    EXPECT_EQ(top->sliceSlider->GetValue(), 0);
    EXPECT_EQ(frame->PaneView(1).slice, 0);
}

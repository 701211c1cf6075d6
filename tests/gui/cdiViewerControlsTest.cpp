// The viewer driven as a person would: typed slices, Zero Level, keys, wheel and
// clicks, each checked against what the panes then show; the value readout.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include "cdiImageArea.h"
#include "cdiPaneOverlay.h"
#include "cdivColourBar.h"
#include "cdivViewerTestUtil.h"

namespace {

// Values that differ in every voxel and slice, with both signs.
cdiScalarDataset Ramp(int nx, int ny, int nz, double offset)
{
    cdiScalarDataset volume(nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                volume.SetValue(x, y, z, offset + x - 0.5 * y + 10.0 * z);
    return volume;
}

class cdiViewerControlsTest : public cdivtest::ViewerTest {
  protected:
    // Pane 1: 64 x 48 x 4 "a.dat"; pane 2: 32 x 32 x 8 "Jz.dat".
    void LoadTwo()
    {
        cdivtest::WriteVolume(Ramp(64, 48, 4, -20.0), File("a.dat"));
        cdivtest::WriteVolume(Ramp(32, 32, 8, -5.0), File("Jz.dat"));
        TypeSize("64", "48", "4");
        Open(File("a.dat"));
        TypeSize("32", "32", "8");
        Open(File("Jz.dat"));
        // Both hold signed values and start in the zero-level mapping; the
        // tests below start from grey.
        EXPECT_TRUE(main->ZeroLevelCheck(1)->IsChecked());
        EXPECT_TRUE(main->ZeroLevelCheck(2)->IsChecked());
        main->ZeroLevelCheck(1)->SetValue(false);
        main->ZeroLevelCheck(2)->SetValue(false);
        Repaint();
        // A click on free space of the panes' panel: the keys come to the panes.
        Click(100, 300);
    }

    void TypeSize(const char* nx, const char* ny, const char* nz)
    {
        top->nxCombo->SetValue(nx);
        top->nyCombo->SetValue(ny);
        top->nzText->ChangeValue(nz);
    }

    void Repaint()
    {
        const long before = main->GetPaintCount();
        frame->RequestRepaint();
        ASSERT_TRUE(cdivtest::WaitForPaint(main, before));
    }

    void Key(int code)
    {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = code;
        key.SetEventObject(frame);
        frame->ProcessWindowEvent(key);
    }

    void Wheel(int rotation, int x, int y)
    {
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        wheel.SetPosition(wxPoint(x, y));
        wheel.m_wheelRotation = rotation;
        wheel.m_wheelDelta = 120;
        wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
        wheel.SetEventObject(main);
        main->ProcessWindowEvent(wheel);
    }

    void EnterSlice(const char* text)
    {
        top->sliceText->ChangeValue(text);
        wxCommandEvent entered(wxEVT_TEXT_ENTER, ID_SLICE_TEXT);
        entered.SetEventObject(top->sliceText);
        top->sliceText->ProcessWindowEvent(entered);
    }

    void TickZeroLevel(int k)
    {
        main->ZeroLevelCheck(k)->SetValue(!main->ZeroLevelCheck(k)->IsChecked());
        wxCommandEvent clicked(wxEVT_CHECKBOX, main->ZeroLevelCheck(k)->GetId());
        clicked.SetEventObject(main->ZeroLevelCheck(k));
        clicked.SetInt(main->ZeroLevelCheck(k)->IsChecked());
        main->ZeroLevelCheck(k)->ProcessWindowEvent(clicked);
    }

    // The painted image area must be the panes with these views, pixel for pixel.
    void ExpectPanes(int slice, const cdiPaneMapping mappings[2], int zoom)
    {
        cdiPaneView views[2];
        for (int k = 1; k <= 2; ++k) {
            views[k - 1].slice = slice;
            views[k - 1].mapping = mappings[k - 1];
            views[k - 1].zoomFactor = zoom;
            views[k - 1].zoomCenterX = ZoomCenterX;
            views[k - 1].zoomCenterY = ZoomCenterY;
        }
        ExpectPanes(views);
    }

    void ExpectPanes(const cdiPaneView views[2])
    {
        const wxImage& painted = main->GetImageArea();
        const wxColour face = cdivtest::Face();
        std::vector<cdiPanePlacement> panes;
        for (int k = 1; k <= 2; ++k) {
            const wxPoint origin = main->DrawingOrigin(k);
            panes.push_back({&frame->Volume(k), views[k - 1], origin.x, origin.y, 256, 256});
        }
        cdiImageArea expected =
            cdiImageArea::Compose(painted.GetWidth(), painted.GetHeight(),
                                  {face.Red(), face.Green(), face.Blue()}, panes);
        for (const cdiPanePlacement& pane : panes)
            cdiPaneOverlay::CropMarks(
                expected,
                {pane.left, pane.top, cdiPaneImage::Geometry(*pane.volume, pane.view, 256, 256)});
        EXPECT_EQ(std::memcmp(painted.GetData(), expected.Rgb().data(), expected.Rgb().size()), 0);
    }
};

} // namespace

TEST_F(cdiViewerControlsTest, EachActionRepaintsThePanesAtOnce)
{
    LoadTwo();
    ASSERT_EQ(top->sliceSlider->GetMax(), 7);
    const auto grey = cdiPaneMapping::Grey;
    const auto zero = cdiPaneMapping::ZeroLevel;
    struct Step {
        const char* action;
        std::function<void()> act;
        int slice;               // the slice the panes then show
        cdiPaneMapping mapping1; // pane 1's mapping
        int zoom;                // zoom factor
        const char* paneOneNote; // the note drawn in pane 1, or ""
    };
    // Slices count from 0: pane 1 has 0 ... 3, pane 2 0 ... 7.
    const char* const noSlice4 = "No slice 4: slices 0 to 3";
    const char* const noSlice7 = "No slice 7: slices 0 to 3";
    const char* const noSlice6 = "No slice 6: slices 0 to 3";
    const Step steps[] = {
        {"slice 2 typed", [&] { EnterSlice("2"); }, 2, grey, 1, ""},
        {"Zero Level ticked", [&] { TickZeroLevel(1); }, 2, zero, 1, ""},
        {"Page Up", [&] { Key(WXK_PAGEUP); }, 3, zero, 1, ""},
        {"wheel up", [&] { Wheel(120, 100, 100); }, 4, zero, 1, noSlice4},
        {"Page Down", [&] { Key(WXK_PAGEDOWN); }, 3, zero, 1, ""},
        {"End", [&] { Key(WXK_END); }, 7, zero, 1, noSlice7},
        {"wheel down", [&] { Wheel(-120, 100, 100); }, 6, zero, 1, noSlice6},
        {"Home", [&] { Key(WXK_HOME); }, 0, zero, 1, ""},
        {"Zero Level unticked", [&] { TickZeroLevel(1); }, 0, grey, 1, ""},
        {"slice 99 typed", [&] { EnterSlice("99"); }, 7, grey, 1, noSlice7},
        {"+", [&] { Key('+'); }, 7, grey, 2, noSlice7},
        {"-", [&] { Key('-'); }, 7, grey, 1, noSlice7},
        {"+ twice", [&] { Key('+'), Key('+'); }, 7, grey, 3, noSlice7},
        {"Escape", [&] { Key(WXK_ESCAPE); }, 7, grey, 1, noSlice7},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        const long before = main->GetPaintCount();
        step.act();
        ASSERT_TRUE(cdivtest::WaitForPaint(main, before));
        EXPECT_EQ(top->sliceSlider->GetValue(), step.slice);
        EXPECT_EQ(top->sliceText->GetValue(), wxString::Format("%d", step.slice));
        EXPECT_EQ(ZoomFactor, step.zoom);
        EXPECT_EQ(main->zoomValue->GetLabel(), wxString::Format("%d", step.zoom));
        // The caption keeps the file's name past the last slice; the pane says it.
        EXPECT_EQ(main->ImageLabel(1)->GetLabelText(), "a.dat");
        EXPECT_EQ(main->PaneNote(1), step.paneOneNote);
        const cdiPaneMapping mappings[2] = {step.mapping1, grey};
        ExpectPanes(step.slice, mappings, step.zoom);
    }
}

TEST_F(cdiViewerControlsTest, OnlyAClickOnAPanesImageZoomsAndTheCentreStaysInItsVolume)
{
    LoadTwo(); // pane 1 is 64 x 48, pane 2 is 32 x 32
    const struct {
        const char* where;
        int x, y;
        int zoom;
        int centreX, centreY;
    } clicks[] = {
        {"between the panes", 265, 100, 1, 16, 16},
        {"below the upper panes", 100, 300, 1, 16, 16},
        {"pane 1 right of its image", 5 + 64, 20 + 10, 1, 16, 16},
        {"pane 1 below its image", 5 + 10, 20 + 48, 1, 16, 16},
        {"pane 3, empty", 545 + 10, 20 + 10, 1, 16, 16},
        {"pane 1, last voxel", 5 + 63, 20 + 47, 2, 63, 47},
        // Pixel (0, 0) of pane 2 at factor 2 about (63, 47) shows voxel (31, 23).
        {"pane 2, first pixel", 275 + 0, 20 + 0, 3, 31, 23},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.where);
        Click(click.x, click.y);
        EXPECT_EQ(ZoomFactor, click.zoom);
        EXPECT_EQ(ZoomCenterX, click.centreX);
        EXPECT_EQ(ZoomCenterY, click.centreY);
    }
    // Zoomed about a voxel of pane 2, its image is no blank pane.
    Repaint();
    const wxImage& painted = main->GetImageArea();
    const wxColour face = cdivtest::Face();
    EXPECT_NE(cdivtest::PixelOf(painted, 275 + 5, 20 + 5), face);
}

TEST_F(cdiViewerControlsTest, ValueReadoutShowsTheVoxelUnderThePointerWithItsUnit)
{
    LoadTwo();
    EnterSlice("1");
    Repaint();
    const struct {
        int x, y;
        const char* text;
    } points[] = {
        {5 + 10, 20 + 4, "Image 1  x 10  y 4  z 1 (from 0):  -2"},     // -20 + 10 - 2 + 10
        {275 + 3, 20 + 31, "Image 2  x 3  y 31  z 1 (from 0):  -7.5"}, // -5 + 3 - 15.5 + 10
    };
    for (const auto& point : points) {
        Mouse(wxEVT_MOTION, point.x, point.y);
        const wxString readout = frame->GetStatusBar()->GetStatusText(0);
        EXPECT_TRUE(readout.StartsWith(point.text)) << readout;
    }
    // Jz is a current density: its unit follows the value.
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0),
              wxString::FromUTF8("Image 2  x 3  y 31  z 1 (from 0):  -7.5 A/m\u00b2"));
    // The readout follows the slice without a motion: Page Up, wheel, End, typed.
    Key(WXK_PAGEUP);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0),
              wxString::FromUTF8("Image 2  x 3  y 31  z 2 (from 0):  2.5 A/m\u00b2"));
    Wheel(120, 100, 100);
    EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).StartsWith(
        "Image 2  x 3  y 31  z 3 (from 0):  12.5"));
    Key(WXK_END);
    EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).StartsWith(
        "Image 2  x 3  y 31  z 7 (from 0):  52.5"));
    // Slice 7 exists in pane 2 only.
    Mouse(wxEVT_MOTION, 5 + 10, 20 + 4);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");
}

TEST_F(cdiViewerControlsTest, RawFileLargerThanItsSizesLoadsWithAWarning)
{
    cdivtest::WriteVolume(Ramp(16, 16, 8, 0.0), File("deep.dat"));
    TypeSize("16", "16", "4");
    Open(File("deep.dat"));
    EXPECT_TRUE(main->IsPaneLoaded(1));
    EXPECT_EQ(frame->Volume(1).GetNz(), 4);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1),
              "Warning: deep.dat holds 2048 values, more than 16 x 16 x 4 = 1024; "
              "would fit: 16 x 16 x 8");
    // A load that fits clears it.
    TypeSize("16", "16", "8");
    Open(File("deep.dat"));
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "");
}

TEST_F(cdiViewerControlsTest, AltOOpensFileOpen)
{
    cdivtest::WriteVolume(Ramp(16, 16, 2, 0.0), File("k.dat"));
    TypeSize("16", "16", "2");
    frame->Raise();
    frame->SetFocus();
    wxUIActionSimulator keys;
    // Without a window manager the keys go to the window under the pointer:
    // the status bar, which has nothing to show on hover.
    keys.MouseMove(frame->GetStatusBar()->GetScreenRect().GetPosition() + wxPoint(5, 5));
    cdivtest::Settle(100);
    wxTEST_DIALOG(
        {
            keys.Char('o', wxMOD_ALT);
            cdivtest::Settle(300);
        },
        wxExpectModal<wxFileDialog>(File("k.dat")));
    EXPECT_TRUE(main->IsPaneLoaded(1));
    EXPECT_EQ(top->nzText->GetValue(), "2"); // nothing typed into the Nz box
}

TEST_F(cdiViewerControlsTest, ColourBarsClipNumbersAndSameRangeOptions)
{
    LoadTwo();
    // Slice 1 of pane 1 runs from -20 - 23.5 to -20 + 63, of pane 2 from -20.5 to 26.
    EXPECT_TRUE(main->ColourBar(1)->IsShown());
    EXPECT_EQ(main->ColourBar(1)->LowText(), "-43.5");
    EXPECT_EQ(main->ColourBar(1)->HighText(), "43");
    EXPECT_EQ(main->ColourBar(2)->HighText(), wxString::FromUTF8("26 A/m\u00b2")); // with its unit
    EXPECT_FALSE(main->ColourBar(3)->IsShown()); // nothing loaded there
    {
        // Where a small pane leaves no room for the colours, one line instead of two
        // numbers drawn over each other, cut to the width.
        wxClientDC dc(main->ColourBar(2));
        EXPECT_EQ(main->ColourBar(2)->TextWithoutBar(dc, 300), "");
        // Just the two numbers' width: they would touch, with no colours between.
        const int numbers = dc.GetTextExtent(main->ColourBar(2)->LowText()).x +
                            dc.GetTextExtent(main->ColourBar(2)->HighText()).x;
        const wxString line = main->ColourBar(2)->TextWithoutBar(dc, numbers);
        EXPECT_TRUE(line.StartsWith("-20.5")) << line;
        EXPECT_LE(dc.GetTextExtent(line).x, numbers) << line;
    }
    TickZeroLevel(1);
    EXPECT_EQ(main->ColourBar(1)->LowText(), "-43.5"); // symmetric about zero
    EXPECT_EQ(main->ColourBar(1)->HighText(), "43.5");
    TickZeroLevel(1);

    main->winSlider2->SetValue(100);
    wxCommandEvent moved(wxEVT_SLIDER, ID_WIN_2_SLIDER);
    moved.SetEventObject(main->winSlider2);
    main->winSlider2->ProcessWindowEvent(moved);
    // The clip level in the data's units: -20.5 + 46.5 * 100 / 255.
    EXPECT_EQ(main->ClipValue(2)->GetLabel(), wxString::FromUTF8("\u2264-2.26"));
    EXPECT_EQ(main->ClipValue(1)->GetLabel(), wxString::FromUTF8("\u226443"));

    // Each option on its own and both: the range each pane is scaled by.
    const struct {
        const char* options;
        bool allSlices;
        bool linked;
        double lo1, hi1, lo2, hi2;
    } cases[] = {
        // a.dat has no known unit, Jz.dat is in A/m²: never linked.
        {"all slices", true, false, -43.5, 73.0, -20.5, 96.0},
        {"linked panes", false, true, -43.5, 43.0, -20.5, 26.0},
        {"both", true, true, -43.5, 73.0, -20.5, 96.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        frame->GetMenuBar()->Check(ID_SAME_RANGE_ALL_SLICES, c.allSlices);
        frame->GetMenuBar()->Check(ID_SAME_RANGE_LINKED_PANES, c.linked);
        const long before = main->GetPaintCount();
        Menu(ID_SAME_RANGE_ALL_SLICES);
        ASSERT_TRUE(cdivtest::WaitForPaint(main, before));
        cdiPaneView views[2];
        const double ranges[2][2] = {{c.lo1, c.hi1}, {c.lo2, c.hi2}};
        for (int k = 0; k < 2; ++k) {
            views[k].zoomCenterX = ZoomCenterX;
            views[k].zoomCenterY = ZoomCenterY;
            views[k].clipLevel = k == 1 ? 100 : 255;
            views[k].fixedRange = true;
            views[k].rangeLo = ranges[k][0];
            views[k].rangeHi = ranges[k][1];
        }
        ExpectPanes(views);
        EXPECT_EQ(main->ColourBar(2)->LowText(), wxString::Format("%.3g", c.lo2));
        // Pane 2's clip at 100 ends its scale, and so its bar.
        EXPECT_EQ(main->ColourBar(2)->HighText(),
                  wxString::Format("%.3g", c.lo2 + (c.hi2 - c.lo2) * 100 / 255.0) +
                      wxString::FromUTF8(" A/m\u00b2"));
    }
}

TEST_F(cdiViewerControlsTest, FilesFromARunsFolderAndDroppedFilesLoadIntoTheNextPanes)
{
    // A run's folder: its .cdi file gives the sizes of its .dat files.
    std::filesystem::create_directory(File("run"));
    {
        std::ofstream parameters(File("run/run.cdi"));
        parameters << "B_Nx 12\nB_Ny 10\nB_Nz 3\n";
    }
    cdivtest::WriteVolume(Ramp(12, 10, 3, 1.0), File("run/Jz.dat"));
    cdivtest::WriteVolume(Ramp(12, 10, 3, 2.0), File("run/Jz_true.dat"));
    cdivtest::WriteVolume(Ramp(5, 4, 2, 3.0), File("mag.vtk"), true);
    TypeSize("256", "256", "");

    wxArrayString dropped;
    dropped.Add(File("run/Jz.dat"));
    dropped.Add(File("mag.vtk"));
    dropped.Add(File("run/Jz_true.dat"));
    auto* target = dynamic_cast<wxFileDropTarget*>(main->GetDropTarget());
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->OnDropFiles(10, 10, dropped));
    cdivtest::Settle(100);

    const struct {
        int pane;
        int nx, ny, nz;
        double first;
    } loaded[] = {{1, 12, 10, 3, 1.0}, {2, 5, 4, 2, 3.0}, {3, 12, 10, 3, 2.0}};
    for (const auto& l : loaded) {
        SCOPED_TRACE(l.pane);
        EXPECT_TRUE(main->IsPaneLoaded(l.pane));
        EXPECT_EQ(frame->Volume(l.pane).GetNx(), l.nx);
        EXPECT_EQ(frame->Volume(l.pane).GetNy(), l.ny);
        EXPECT_EQ(frame->Volume(l.pane).GetNz(), l.nz);
        EXPECT_EQ(frame->Volume(l.pane).GetValue(0, 0, 0), l.first);
    }
    EXPECT_EQ(main->SelectedPane(), 4);
    // The boxes show the sizes the last load took, and where they came from.
    EXPECT_EQ(top->nxCombo->GetValue(), "12");
    EXPECT_EQ(top->nzText->GetValue(), "3");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "Sizes from run.cdi");
}

TEST_F(cdiViewerControlsTest, SaveImageErrorsAndRecentFilesWithTheirPaths)
{
    LoadTwo();
    // A folder that does not exist: one error box, nothing written.
    wxTEST_DIALOG(Menu(ID_SAVE_IMAGE), wxExpectModal<wxFileDialog>(File("none/shot.png")),
                  wxExpectModal<wxMessageDialog>(wxID_OK));
    ASSERT_NE(frame->errorDialog, nullptr);
    EXPECT_TRUE(frame->errorDialog->GetMessage().StartsWith("Error: "));

    // File, Recent files: the latest first, each with its whole path, numbered.
    wxMenuItem* recent = frame->GetMenuBar()->FindItem(wxID_FILE2);
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->GetItemLabelText(), "2 " + File("a.dat"));
    // The second is a.dat, loaded again into pane 4.
    main->SelectPane(4);
    TypeSize("64", "48", "4");
    Menu(wxID_FILE2);
    EXPECT_TRUE(main->IsPaneLoaded(4));
    EXPECT_EQ(frame->Volume(4).GetNx(), 64);
    EXPECT_EQ(frame->Volume(4).GetValue(1, 0, 0), frame->Volume(1).GetValue(1, 0, 0));
}

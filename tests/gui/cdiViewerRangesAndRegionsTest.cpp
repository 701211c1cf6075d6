// Looking at data in the viewer: ranges in data units, window and level, linked
// ranges by unit, pan and crop marks, region statistics, Save image with the
// panes' names and colour bars, and the first steps (File, Open's folder and
// filter, empty panes, tooltips, the mapping a volume starts with).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>

#include "cdiNiftiFile.h"
#include "cdiPaneOverlay.h"
#include "cdiRegionStats.h"
#include "cdivColourBar.h"
#include "cdivViewerTestUtil.h"

namespace {

const wxColour Yellow(255, 200, 0);
const wxColour Orange(255, 128, 0);

// nx x ny x nz voxels of offset + x + 2 y + 100 z.
cdiScalarDataset Ramp(int nx, int ny, int nz, double offset)
{
    cdiScalarDataset volume(nx, ny, nz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                volume.SetValue(x, y, z, offset + x + 2.0 * y + 100.0 * z);
    return volume;
}

// The open dialog as the viewer shows it: where it starts and what it filters.
class ExpectOpenDialog : public wxExpectModalBase<wxFileDialog, ExpectOpenDialog> {
  public:
    ExpectOpenDialog(wxString& folder, wxString& wildcard, int& filter)
        : folderSeen(folder), wildcardSeen(wildcard), filterSeen(filter)
    {
    }

  protected:
    int OnInvoked(wxFileDialog* dialog) const override
    {
        folderSeen = dialog->GetDirectory();
        wildcardSeen = dialog->GetWildcard();
        filterSeen = dialog->GetFilterIndex();
        return wxID_CANCEL;
    }

  private:
    wxString& folderSeen;
    wxString& wildcardSeen;
    int& filterSeen;
};

// The range dialog a click on a colour bar shows, answered with a text.
class AnswerRange : public wxExpectModalBase<wxTextEntryDialog, AnswerRange> {
  public:
    AnswerRange(const wxString& answer, wxString& shown) : text(answer), offered(shown) {}

  protected:
    int OnInvoked(wxTextEntryDialog* dialog) const override
    {
        offered = dialog->GetValue();
        dialog->SetValue(text);
        return wxID_OK;
    }

  private:
    wxString text;
    wxString& offered;
};

class cdiViewerRangesAndRegionsTest : public cdivtest::ViewerTest {
  protected:
    void TypeSize(int nx, int ny, int nz)
    {
        top->nxCombo->SetValue(wxString::Format("%d", nx));
        top->nyCombo->SetValue(wxString::Format("%d", ny));
        top->nzText->ChangeValue(wxString::Format("%d", nz));
    }

    // Writes the volume as a .dat file and loads it into the selected pane.
    void Load(const cdiScalarDataset& volume, const std::string& name)
    {
        cdivtest::WriteVolume(volume, File(name));
        TypeSize(volume.GetNx(), volume.GetNy(), volume.GetNz());
        Open(File(name));
    }

    void Repaint()
    {
        const long before = main->GetPaintCount();
        frame->RequestRepaint();
        ASSERT_TRUE(cdivtest::WaitForPaint(main, before));
        cdivtest::Settle(30);
    }

    wxColour Painted(int k, int px, int py)
    {
        const wxPoint o = main->DrawingOrigin(k);
        return cdivtest::PixelOf(main->GetImageArea(), o.x + px, o.y + py);
    }

    // Pixels of this colour in pane k's square of the painted picture.
    int CountIn(int k, const wxColour& colour)
    {
        const wxPoint o = main->DrawingOrigin(k);
        int count = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                count += cdivtest::PixelOf(main->GetImageArea(), o.x + x, o.y + y) == colour;
        return count;
    }
};

} // namespace

TEST_F(cdiViewerRangesAndRegionsTest, RightDragSetsWindowAndLevelInDataUnitsAndTheBarFollows)
{
    // Values 0 ... 255 + 2 * 255 along the diagonal: a grey ramp.
    Load(Ramp(256, 256, 1, 0.0), "ramp.dat");
    ASSERT_FALSE(main->ZeroLevelCheck(1)->IsChecked()); // no negative values: grey
    double lo = 0;
    double hi = 0;
    ASSERT_TRUE(frame->PaneRange(1, lo, hi));
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 765.0);

    // Drag 64 pixels left (narrower window) and 32 up (higher level).
    cdivtest::ViewerTest::DragWith(wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, 100, 100, 36, 68);
    ASSERT_TRUE(frame->PaneRange(1, lo, hi));
    const double step = 765.0 / 256.0;
    EXPECT_NEAR(hi - lo, 765.0 - 64 * step, 1e-9);
    EXPECT_NEAR((hi + lo) / 2, 382.5 + 32 * step, 1e-9);
    EXPECT_EQ(ZoomFactor, 1); // a drag is no click: no zoom out
    Repaint();
    // Values below the window are black, above it white: the end colours.
    EXPECT_EQ(Painted(1, 0, 0), wxColour(0, 0, 0));
    EXPECT_EQ(Painted(1, 255, 255), wxColour(255, 255, 255));
    // The colour bar names the new ends, in the data's units.
    EXPECT_EQ(main->ColourBar(1)->LowText(), wxString::Format("%.3g", lo));
    EXPECT_EQ(main->ColourBar(1)->HighText(), wxString::Format("%.3g", hi));

    // Typed on a click on the colour bar: the dialog offers the range drawn.
    wxString offered;
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetEventObject(main->ColourBar(1));
    wxTEST_DIALOG(main->ColourBar(1)->ProcessWindowEvent(click), AnswerRange("100 200", offered));
    EXPECT_EQ(offered, wxString::Format("%.6g %.6g", lo, hi));
    ASSERT_TRUE(frame->PaneRange(1, lo, hi));
    EXPECT_EQ(lo, 100.0);
    EXPECT_EQ(hi, 200.0);
    Repaint();
    // Voxel (150, 0) holds 150, the middle of the range: grey 128.
    EXPECT_EQ(Painted(1, 150, 0), wxColour(128, 128, 128));
    EXPECT_EQ(Painted(1, 99, 0), wxColour(0, 0, 0));
    EXPECT_EQ(Painted(1, 201, 0), wxColour(255, 255, 255));
    // The bar's colours are the pixels' colours for the same values.
    const cdiPaneImage bar = cdiPaneImage::ColourBar(frame->PaneView(1), 100, 200, 101);
    EXPECT_EQ(wxColour(bar.Red(50, 0), bar.Green(50, 0), bar.Blue(50, 0)), Painted(1, 150, 0));

    // A bad range says why and changes nothing; an empty one gives the slice's own back.
    wxTEST_DIALOG(frame->TypePaneRange(1, "200 100"),
                  cdivtest::ExpectMessageBox(
                      "Error: Could not take \"200 100\" as the range of pane 1: type the lowest "
                      "and the highest value, the lowest first, e.g. \"-5 212\"."));
    ASSERT_TRUE(frame->PaneRange(1, lo, hi));
    EXPECT_EQ(lo, 100.0);
    EXPECT_TRUE(frame->TypePaneRange(1, ""));
    ASSERT_TRUE(frame->PaneRange(1, lo, hi));
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 765.0);
}

TEST_F(cdiViewerRangesAndRegionsTest, LinkedRangesJoinOnlyPanesOfOneUnit)
{
    // Jz in A/m² from its name, twice; a magnitude without a unit.
    Load(Ramp(16, 16, 1, -1000.0), "Jz.dat");
    Load(Ramp(16, 16, 1, 0.0), "mag.dat");
    Load(Ramp(16, 16, 1, -10.0), "Jz_true.dat");
    frame->GetMenuBar()->Check(ID_SAME_RANGE_LINKED_PANES, true);
    Menu(ID_SAME_RANGE_LINKED_PANES);
    double lo = 0;
    double hi = 0;
    ASSERT_TRUE(frame->PaneRange(1, lo, hi));
    EXPECT_EQ(lo, -1000.0);
    EXPECT_EQ(hi, 35.0); // Jz_true's highest: -10 + 15 + 30
    ASSERT_TRUE(frame->PaneRange(3, lo, hi));
    EXPECT_EQ(lo, -1000.0);
    EXPECT_EQ(hi, 35.0);
    ASSERT_TRUE(frame->PaneRange(2, lo, hi)); // the magnitude keeps its own
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 45.0);
    // So the magnitude is not drawn flat: its brightest voxel is white.
    Repaint();
    EXPECT_EQ(Painted(2, 15, 15), wxColour(255, 255, 255));
    EXPECT_EQ(top->keptOptions->GetLabel(), "Kept: same range for linked panes");
}

TEST_F(cdiViewerRangesAndRegionsTest, PanByDraggingMovesACroppedPaneAndItsMarks)
{
    Load(Ramp(512, 512, 1, 0.0), "large.dat");
    Repaint();
    // The top-left quarter, cut at the right and the bottom, marked there.
    EXPECT_EQ(Painted(1, 255, 0), Orange);
    EXPECT_EQ(Painted(1, 0, 255), Orange);
    EXPECT_NE(Painted(1, 0, 0), Orange);
    const wxColour voxel100 = Painted(1, 100, 40);

    // A middle drag 60 pixels to the left and 20 up shows what lay right and below.
    DragWith(wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, 200, 150, 140, 130);
    EXPECT_EQ(PanX, 60);
    EXPECT_EQ(PanY, 20);
    Repaint();
    EXPECT_EQ(Painted(1, 40, 20), voxel100);
    // Now cut on all four sides.
    EXPECT_EQ(Painted(1, 0, 100), Orange);
    EXPECT_EQ(Painted(1, 100, 0), Orange);
    Mouse(wxEVT_MOTION, 5 + 40, 20 + 20);
    EXPECT_EQ(main->globalXValue->GetLabel(), "100");
    EXPECT_EQ(main->globalYValue->GetLabel(), "40");

    // Shift and the left button pan too, never past the slice's far edge.
    DragWith(wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, 250, 250, 30, 30, wxMOD_SHIFT);
    EXPECT_EQ(PanX, 256);
    EXPECT_EQ(PanY, 240);
    EXPECT_EQ(ZoomFactor, 1);
    EXPECT_EQ(main->CurrentRegion().pane, 0); // no region either
    // A right double click puts everything back.
    Mouse(wxEVT_RIGHT_DCLICK, 100, 100);
    EXPECT_EQ(PanX, 0);
    EXPECT_EQ(PanY, 0);
}

// A quick flick of the mouse may reach the panel as a press and a release far apart
// with no motion between: it is a drag all the same, never a click.
TEST_F(cdiViewerRangesAndRegionsTest, DragWithoutMotionEventsIsStillADrag)
{
    Load(Ramp(256, 256, 1, 0.0), "ramp.dat");
    double lo = 0;
    double hi = 0;

    Mouse(wxEVT_RIGHT_DOWN, 100, 100);
    Mouse(wxEVT_RIGHT_UP, 36, 68);
    EXPECT_EQ(ZoomFactor, 1); // no zoom out
    ASSERT_TRUE(frame->PaneRange(1, lo, hi));
    const double step = 765.0 / 256.0;
    EXPECT_NEAR(hi - lo, 765.0 - 64 * step, 1e-9);

    Mouse(wxEVT_LEFT_DOWN, 5 + 10, 20 + 20);
    Mouse(wxEVT_LEFT_UP, 5 + 30, 20 + 25);
    EXPECT_EQ(ZoomFactor, 1); // no zoom in
    const cdivMainPanel::Region& region = main->CurrentRegion();
    EXPECT_EQ(region.pane, 1);
    EXPECT_EQ(std::max(region.x0, region.x1), 30);
    EXPECT_EQ(std::max(region.y0, region.y1), 25);
    ASSERT_NE(frame->RegionWindow(), nullptr);
}

TEST_F(cdiViewerRangesAndRegionsTest, RegionDraggedGivesItsNumbersInEveryPaneAndIsDrawnInEach)
{
    const cdiScalarDataset jz = Ramp(64, 64, 2, -50.0);
    const cdiScalarDataset mag = Ramp(64, 64, 2, 7.0);
    Load(jz, "Jz.dat");
    Load(mag, "mag.dat");
    Load(Ramp(8, 8, 1, 0.0), "small.dat"); // the region lies beyond it
    top->sliceSlider->SetValue(1);
    wxCommandEvent moved(wxEVT_SLIDER, ID_SLICE_SLIDER);
    top->sliceSlider->ProcessWindowEvent(moved);

    // Voxels (10, 20) to (30, 25) of pane 1, dragged from corner to corner.
    DragWith(wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, 5 + 10, 20 + 20, 5 + 30, 20 + 25);
    EXPECT_EQ(ZoomFactor, 1); // a drag is no click
    const cdivMainPanel::Region& region = main->CurrentRegion();
    EXPECT_EQ(region.pane, 1);
    EXPECT_EQ(std::min(region.x0, region.x1), 10);
    EXPECT_EQ(std::max(region.x0, region.x1), 30);
    EXPECT_EQ(std::max(region.y0, region.y1), 25);
    ASSERT_NE(frame->RegionWindow(), nullptr);
    EXPECT_TRUE(frame->RegionWindow()->IsShown());

    const cdiRegionStats inJz = cdiRegionStats::Of(jz, 1, 10, 20, 30, 25);
    const cdiRegionStats inMag = cdiRegionStats::Of(mag, 1, 10, 20, 30, 25);
    EXPECT_EQ(inJz.voxels, 21 * 6);
    const wxString expected =
        wxString::FromUTF8(("Region x 10 to 30, y 20 to 25, slice 1 (from 0)\n" +
                            cdiRegionTable({{1, "Jz.dat", "A/m\u00b2", inJz},
                                            {2, "mag.dat", "", inMag},
                                            {3, "small.dat", "", cdiRegionStats()}}))
                               .c_str());
    EXPECT_EQ(frame->RegionTable(), expected);
    // The mean of Jz's region by hand: -50 + 20 + 2 * 22.5 + 100.
    EXPECT_NE(frame->RegionTable().Find("\t115\t"), wxNOT_FOUND) << frame->RegionTable();

    // The outline in the dragged pane and at the same voxels in the other one
    // (the pointer off the panes, so that no crosshair lies over it).
    Mouse(wxEVT_MOTION, 400, 650);
    Repaint();
    EXPECT_EQ(Painted(1, 10, 20), Yellow);
    EXPECT_EQ(Painted(1, 30, 25), Yellow);
    EXPECT_EQ(Painted(2, 20, 20), Yellow);
    EXPECT_NE(Painted(2, 20, 22), Yellow);

    // The numbers follow the slice.
    top->sliceSlider->SetValue(0);
    top->sliceSlider->ProcessWindowEvent(moved);
    EXPECT_NE(frame->RegionTable().Find("slice 0 (from 0)"), wxNOT_FOUND);
    EXPECT_NE(frame->RegionTable().Find("\t15\t"), wxNOT_FOUND) << frame->RegionTable();

    // Copied as they are shown.
    ASSERT_TRUE(frame->CopyRegion());
    if (wxTheClipboard->Open()) {
        wxTextDataObject text;
        if (wxTheClipboard->GetData(text)) {
            EXPECT_EQ(text.GetText(), frame->RegionTable());
        }
        wxTheClipboard->Close();
    }
}

TEST_F(cdiViewerRangesAndRegionsTest, SaveImageWritesPanesWithNamesColourBarsUnitsAndSlice)
{
    Load(Ramp(256, 256, 3, -300.0), "Jz.dat");
    Load(Ramp(128, 128, 3, 0.0), "mag.dat");
    TypeSize(256, 256, 3);
    Open(File("Jz.dat")); // the same file again, in pane 3
    top->sliceSlider->SetValue(2);
    Repaint();
    wxTEST_DIALOG(Menu(ID_SAVE_IMAGE), wxExpectModal<wxFileDialog>(File("shot.png")));
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, File("shot.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> saved(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, saved.data(), 0, nullptr));
    const int width = static_cast<int>(image.width);
    ASSERT_EQ(width, cdiPaneLayout::WidthFor(256));
    ASSERT_EQ(static_cast<int>(image.height), main->Layout().ReadoutTop());
    const auto at = [&](int x, int y) {
        const unsigned char* p = saved.data() + 3 * (static_cast<std::size_t>(y) * width + x);
        return wxColour(p[0], p[1], p[2]);
    };
    // The panes' pixels as painted.
    for (int k : {1, 2})
        for (int p : {0, 50, 127, 255}) {
            const wxPoint o = main->DrawingOrigin(k);
            ASSERT_EQ(at(o.x + p, o.y + p), Painted(k, p, p)) << k << ", " << p;
        }
    // The colour bar of each pane, where it is on screen, with the pane's colours.
    for (int k : {1, 2}) {
        SCOPED_TRACE(k);
        const wxRect bar = main->ColourBar(k)->GetRect();
        const wxRect colours = main->ColourBar(k)->ColourRect();
        double lo = 0;
        double hi = 0;
        ASSERT_TRUE(frame->PaneRange(k, lo, hi));
        const cdiPaneImage expected =
            cdiPaneImage::ColourBar(frame->PaneView(k), lo, hi, colours.width);
        for (int i : {0, colours.width / 2, colours.width - 1})
            EXPECT_EQ(at(bar.x + colours.x + i, bar.y + colours.y + colours.height / 2),
                      wxColour(expected.Red(i, 0), expected.Green(i, 0), expected.Blue(i, 0)))
                << i;
        // The numbers at its ends are drawn: dark text pixels left of the colours.
        int text = 0;
        for (int y = bar.y; y < bar.GetBottom(); ++y)
            for (int x = bar.x; x < bar.x + colours.x - 3; ++x)
                text += at(x, y).Red() < 100;
        EXPECT_GT(text, 5);
    }
    // The captions' file names are drawn in the caption row, and the slice under the panes.
    const auto darkIn = [&](const wxRect& rect) {
        int count = 0;
        for (int y = rect.y; y <= rect.GetBottom(); ++y)
            for (int x = rect.x; x <= rect.GetRight(); ++x)
                count += at(x, y).Red() < 100;
        return count;
    };
    EXPECT_GT(darkIn(main->ImageLabel(1)->GetRect()), 10);
    EXPECT_GT(darkIn(main->ImageLabel(2)->GetRect()), 10);
    // One name, one font: pane 3's caption is drawn as pane 1's, pixel for pixel.
    const wxRect first = main->ImageLabel(1)->GetRect();
    const wxRect third = main->ImageLabel(3)->GetRect();
    ASSERT_EQ(main->ImageLabel(3)->GetLabelText(), main->ImageLabel(1)->GetLabelText());
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < std::min(first.width, third.width); ++x)
            ASSERT_EQ(at(first.x + x, first.y + y), at(third.x + x, third.y + y)) << x << "," << y;
    const int below = main->DrawingOrigin(4).y + 256 + 4;
    EXPECT_GT(darkIn(wxRect(5, below, 200, 16)), 10);
    // Empty panes carry their hint, as on screen.
    int hint = 0;
    const wxColour face = cdivtest::Face();
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            hint += at(main->DrawingOrigin(4).x + x, main->DrawingOrigin(4).y + y) != face;
    EXPECT_GT(hint, 50);
}

TEST_F(cdiViewerRangesAndRegionsTest, FirstStepsOpenDialogEmptyPanesTooltipsAndNothingClipped)
{
    // File, Open starts in the folder the main window gave, on every volume type.
    const std::filesystem::path runFolder = dir.Path() / "run";
    std::filesystem::create_directory(runFolder);
    frame->SetStartFolder(runFolder.string());
    wxString folder;
    wxString wildcard;
    int filter = -1;
    wxTEST_DIALOG(OpenCommand(), ExpectOpenDialog(folder, wildcard, filter));
    EXPECT_EQ(folder, wxString(runFolder.string()));
    EXPECT_EQ(filter, 0);
    EXPECT_TRUE(wildcard.StartsWith(
        "Volume files (*.dat, *.vtk, *.nii, *.nii.gz)|*.dat;*.vtk;*.nii;*.nii.gz|"))
        << wildcard;

    // Empty panes say how to load a file: text drawn over the pane.
    Repaint();
    const wxImage screen = cdivtest::Grab(main);
    int text = 0;
    const wxColour face = cdivtest::Face();
    const wxPoint o = main->DrawingOrigin(5);
    for (int y = o.y; y < o.y + 256; ++y)
        for (int x = o.x; x < o.x + 256; ++x)
            text += cdivtest::PixelOf(screen, x, y) != face;
    EXPECT_GT(text, 50);

    // No recent files yet: the submenu is greyed out, not an empty list.
    wxMenuItem* recent = nullptr;
    for (wxMenuItem* item : frame->GetMenuBar()->GetMenu(0)->GetMenuItems())
        if (item->IsSubMenu())
            recent = item;
    ASSERT_NE(recent, nullptr);
    EXPECT_FALSE(recent->IsEnabled());

    // Every control says what it does, and none is cut: each as tall as it needs.
    for (wxWindow* panel : {static_cast<wxWindow*>(top), static_cast<wxWindow*>(main)})
        for (wxWindow* child : panel->GetChildren()) {
            if (!child->IsShown() && child != main->ColourBar(1) && child != main->ClipValue(1))
                continue;
            const wxString kind = child->GetClassInfo()->GetClassName();
            SCOPED_TRACE(std::string(kind.utf8_str()) + " " +
                         std::string(child->GetLabel().utf8_str()));
            EXPECT_FALSE(child->GetToolTipText().empty());
            if (child->IsShown() && kind != "wxSlider") {
                EXPECT_GE(child->GetSize().y, child->GetBestSize().y);
            }
        }
    // And no control of the panes' panel lies over another or over a pane.
    Load(Ramp(16, 16, 1, 0.0), "one.dat"); // colour bar and clip value shown
    std::vector<wxWindow*> shown;
    for (wxWindow* child : main->GetChildren())
        if (child->IsShown())
            shown.push_back(child);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->GetRect().Intersects(shown[j]->GetRect()))
                << shown[i]->GetLabel() << " | " << shown[j]->GetLabel();
        for (int k = 1; k <= 6; ++k)
            EXPECT_FALSE(
                shown[i]->GetRect().Intersects(wxRect(main->DrawingOrigin(k), main->PaneSize())))
                << shown[i]->GetLabel() << " over pane " << k;
    }
}

TEST_F(cdiViewerRangesAndRegionsTest, ZeroLevelBelongsToTheVolumeLoaded)
{
    main->ZeroLevelCheck(1)->SetValue(true);
    Load(Ramp(32, 32, 1, 0.0), "mag.dat"); // magnitudes: no negative values
    EXPECT_FALSE(main->ZeroLevelCheck(1)->IsChecked());
    Repaint();
    const wxColour pixel = Painted(1, 31, 31);
    EXPECT_EQ(pixel.Red(), pixel.Green());
    EXPECT_EQ(pixel.Green(), pixel.Blue());
    main->SelectPane(1);
    Load(Ramp(32, 32, 1, -60.0), "Jz.dat"); // signed: white at zero, red and blue
    EXPECT_TRUE(main->ZeroLevelCheck(1)->IsChecked());
    Repaint();
    EXPECT_EQ(Painted(1, 0, 0), wxColour(0, 0, 255));      // -60, the largest magnitude
    EXPECT_EQ(Painted(1, 0, 30), wxColour(255, 255, 255)); // -60 + 60 = 0
}

TEST_F(cdiViewerRangesAndRegionsTest, NiftiReadoutGivesThePositionInMm)
{
    cdiScalarDataset volume(4, 4, 2);
    volume.SetValue(3, 0, 1, 2.5);
    cdiNiftiGeometry geometry;
    geometry.voxelMm[0] = geometry.voxelMm[1] = 1.5;
    geometry.voxelMm[2] = 5.0;
    std::string error;
    ASSERT_TRUE(cdiWriteNifti(File("phase.nii.gz"), volume, geometry, error)) << error;
    Open(File("phase.nii.gz"));
    top->sliceSlider->SetValue(1);
    Mouse(wxEVT_MOTION, 5 + 3, 20 + 0);
    // The middle of the field of view at 0, rows running to -y (as cdi writes them).
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0),
              "Image 1  x 3  y 0  z 1 (from 0):  2.5  at (2.25, 2.25, 2.5) mm");
}

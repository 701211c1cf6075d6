// Panes of 128², 256² and 512² voxels of one field of view in a real viewer:
// the crosshair, an ellipse region (Ctrl and drag) and a profile line fall on
// the same place in every pane; linked ranges follow every way of setting one.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "cdiNiftiFile.h"
#include "cdiPaneOverlay.h"
#include "cdiRegionStats.h"
#include "cdivColourBar.h"
#include "cdivViewerTestUtil.h"

namespace {

constexpr double FieldOfViewMm = 200.0;
const wxColour Green(0, 204, 0);
const wxColour Yellow(255, 200, 0);

// A disc of radius 60 mm with values rising along x, on a background of 0.
cdiScalarDataset Disc(int n)
{
    cdiScalarDataset volume(n, n, 1);
    const double d = FieldOfViewMm / n;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double mx = (x - (n - 1) / 2.0) * d;
            const double my = -(y - (n - 1) / 2.0) * d;
            volume.SetValue(x, y, 0, std::hypot(mx - 10.0, my) <= 60.0 ? 50.0 + mx : 0.0);
        }
    return volume;
}

class cdiViewerPositionTest : public cdivtest::ViewerTest {
  protected:
    // Jz128.nii.gz, Jz256.nii.gz and Jz512.nii.gz in panes 1 to 3, fitted to their panes.
    void LoadThreeSizes()
    {
        for (int n : {128, 256, 512}) {
            cdiNiftiGeometry geometry;
            geometry.voxelMm[0] = geometry.voxelMm[1] = FieldOfViewMm / n;
            geometry.voxelMm[2] = 5.0;
            std::string error;
            const std::string path = File("Jz" + std::to_string(n) + ".nii.gz");
            ASSERT_TRUE(cdiWriteNifti(path, Disc(n), geometry, error)) << error;
            Open(path);
        }
        frame->GetMenuBar()->Check(ID_FIT_TO_PANE, true);
        Menu(ID_FIT_TO_PANE);
        Repaint();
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
};

} // namespace

TEST_F(cdiViewerPositionTest, CrosshairFallsOnTheSamePlaceInPanesOfThreeSizes)
{
    LoadThreeSizes();
    EXPECT_EQ(main->matchValue->GetLabel(), "Panes matched by position (mm)");
    frame->GetMenuBar()->Check(ID_SIX_POINT_CROSSHAIR, true);
    Menu(ID_SIX_POINT_CROSSHAIR);
    // Voxel (56, 62) of the 128² pane: pixels 112 and 113 across, 124 and 125 down.
    const wxPoint o = main->DrawingOrigin(1);
    Mouse(wxEVT_MOTION, o.x + 113, o.y + 125);
    EXPECT_EQ(main->globalXValue->GetLabel(), "56");
    EXPECT_EQ(main->globalYValue->GetLabel(), "62");
    Repaint();
    // The same place, about 113 pixels from the left and 125 from the top, in all three.
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        int column = -1;
        for (int x = 100; x < 130; ++x)
            if (Painted(k, x, 5) == Green)
                column = x;
        EXPECT_NEAR(column, 113, 1);
        int row = -1;
        for (int y = 110; y < 140; ++y)
            if (Painted(k, 5, y) == Green)
                row = y;
        EXPECT_NEAR(row, 125, 1);
    }
}

TEST_F(cdiViewerPositionTest, CtrlDragGivesAnEllipseCountedAndDrawnAtOnePlaceInEveryPane)
{
    LoadThreeSizes();
    const wxPoint o = main->DrawingOrigin(2);
    // Pixels 90 ... 170 across and 100 ... 150 down of the 256² pane: inside the disc.
    DragWith(wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, o.x + 90, o.y + 100, o.x + 170, o.y + 150,
             wxMOD_CONTROL);
    EXPECT_EQ(ZoomFactor, 1);
    ASSERT_NE(frame->RegionWindow(), nullptr);
    EXPECT_NE(frame->RegionTable().Find(", ellipse"), wxNOT_FOUND) << frame->RegionTable();
    EXPECT_NE(frame->RegionTable().Find("the same place in mm"), wxNOT_FOUND);

    const cdiViewerState& state = main->ViewState();
    cdiRegionStats stats[3];
    for (int k = 1; k <= 3; ++k) {
        cdiVoxelRegion region;
        ASSERT_TRUE(state.RegionIn(k, region));
        stats[k - 1] = cdiRegionStats::Of(frame->Volume(k), 0, region);
    }
    const double area = static_cast<double>(stats[1].voxels);
    EXPECT_NEAR(4.0 * stats[0].voxels, area, 0.08 * area);
    EXPECT_NEAR(stats[2].voxels / 4.0, area, 0.03 * area);
    for (const cdiRegionStats& s : stats) {
        EXPECT_NEAR(s.mean, stats[1].mean, 0.01 * stats[1].mean);
        EXPECT_GT(s.min, 0.0); // no background counted
    }

    // Drawn as an ellipse: the bounding box's corner is not outlined, the
    // middle of its left edge is, in every pane.
    Mouse(wxEVT_MOTION, 5, main->GetClientSize().y - 5);
    Repaint();
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NE(Painted(k, 91, 101), Yellow);
        bool edge = false;
        for (int x = 88; x <= 93; ++x)
            edge = edge || Painted(k, x, 125) == Yellow;
        EXPECT_TRUE(edge);
    }
}

TEST_F(cdiViewerPositionTest, ProfileLineIsPlottedForEveryPaneOfTheUnit)
{
    LoadThreeSizes();
    Menu(ID_TOOL_LINE);
    frame->GetMenuBar()->Check(ID_TOOL_LINE, true);
    const wxPoint o = main->DrawingOrigin(3);
    DragWith(wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, o.x + 20, o.y + 128, o.x + 230, o.y + 128);
    ASSERT_NE(frame->ProfileWindow(), nullptr);
    EXPECT_TRUE(frame->ProfileWindow()->IsShown());
    const wxString text = frame->ProfileText();
    EXPECT_TRUE(text.StartsWith("pane\tfile\tdistance (mm)\tvalue\tunit\n")) << text;
    for (const char* name : {"\tJz128.nii.gz\t", "\tJz256.nii.gz\t", "\tJz512.nii.gz\t"})
        EXPECT_NE(text.Find(name), wxNOT_FOUND) << name;
    EXPECT_NE(text.Find(wxString::FromUTF8("A/m\u00b2")), wxNOT_FOUND);
    EXPECT_EQ(frame->ProfileImage().GetWidth(), 640);
    Mouse(wxEVT_MOTION, 5, main->GetClientSize().y - 5);
    Repaint();
    // The line in every pane, at the same height.
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(Painted(k, 128, 128), wxColour(0, 200, 255)) << k;
}

TEST_F(cdiViewerPositionTest, LinkedPanesShareEveryRangeSetByHandAndTheClip)
{
    LoadThreeSizes();
    frame->GetMenuBar()->Check(ID_SAME_RANGE_LINKED_PANES, true);
    Menu(ID_SAME_RANGE_LINKED_PANES);
    // Window and level dragged on pane 1, typed on pane 2, the clip on pane 3:
    // each time all three panes (one unit) take it.
    double lo[3], hi[3];
    DragWith(wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, main->DrawingOrigin(1).x + 100,
             main->DrawingOrigin(1).y + 100, main->DrawingOrigin(1).x + 60,
             main->DrawingOrigin(1).y + 80);
    for (int k = 1; k <= 3; ++k)
        ASSERT_TRUE(frame->PaneRange(k, lo[k - 1], hi[k - 1]));
    EXPECT_EQ(lo[0], lo[2]);
    EXPECT_EQ(hi[0], hi[2]);
    EXPECT_EQ(lo[1], lo[0]);

    EXPECT_TRUE(frame->TypePaneRange(2, "0 100"));
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(frame->PaneRange(k, lo[k - 1], hi[k - 1]));
        EXPECT_EQ(lo[k - 1], 0.0) << k;
        EXPECT_EQ(hi[k - 1], 100.0) << k;
    }

    main->WinSlider(3)->SetValue(51); // a fifth of the way
    wxCommandEvent moved(wxEVT_SLIDER, ID_WIN_3_SLIDER);
    moved.SetEventObject(main->WinSlider(3));
    main->WinSlider(3)->ProcessWindowEvent(moved);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(main->WinSlider(k)->GetValue(), 51) << k;
        ASSERT_TRUE(frame->PaneRange(k, lo[k - 1], hi[k - 1]));
        EXPECT_NEAR(hi[k - 1], 20.0, 1e-9) << k; // the clip ends the range
    }
    Repaint();
    // The bar ends where the clip does.
    EXPECT_TRUE(main->ColourBar(1)->HighText().StartsWith("20")) << main->ColourBar(1)->HighText();
}

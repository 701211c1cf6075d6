// The viewer's panes panel: zoom clicks, readouts, pane sliders and the crosshair overlay.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include "cdiPaneImage.h"
#include "cdivViewerTestUtil.h"

namespace {

const wxColour Green(0, 204, 0);

class cdivMainPanelTest : public cdivtest::ViewerTest {
  protected:
    // A 256 x 256 volume in every pane, painted, zoom 1 centred at (128, 128).
    void LoadAndPaint()
    {
        for (int k = 1; k <= 6; ++k) {
            cdiScalarDataset& volume = frame->Volume(k);
            volume.SetSize(256, 256, 1);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    volume.SetValue(x, y, 0, (x + 2 * y + 40 * k) % 256);
        }
        for (int k = 1; k <= 6; ++k)
            main->MarkPaneLoaded(k);
        ZoomFactor = 1;
        ZoomCenterX = ZoomCenterY = 128;
        Repaint();
    }

    void Repaint()
    {
        const long before = main->GetPaintCount();
        frame->RequestRepaint();
        ASSERT_TRUE(cdivtest::WaitForPaint(main, before));
        cdivtest::Settle(30);
    }

    void Move(int x, int y) { Mouse(wxEVT_MOTION, x, y); }

    // Waits for the paint that a motion asked for.
    wxImage MoveAndGrab(int x, int y)
    {
        const long before = main->GetPaintCount();
        Move(x, y);
        cdivtest::WaitForPaint(main, before);
        cdivtest::Settle(20);
        return cdivtest::Grab(main);
    }

    // Green pixels on screen in the rectangle.
    int GreenIn(const wxImage& screen, const wxRect& rect)
    {
        int count = 0;
        for (int y = rect.GetTop(); y <= rect.GetBottom(); ++y)
            for (int x = rect.GetLeft(); x <= rect.GetRight(); ++x)
                count += cdivtest::PixelOf(screen, x, y) == Green;
        return count;
    }

    void ExpectReadouts(const char* fovX, const char* fovY, const char* globalX,
                        const char* globalY)
    {
        EXPECT_EQ(main->fovXValue->GetLabel(), fovX);
        EXPECT_EQ(main->fovYValue->GetLabel(), fovY);
        EXPECT_EQ(main->globalXValue->GetLabel(), globalX);
        EXPECT_EQ(main->globalYValue->GetLabel(), globalY);
    }
};

} // namespace

TEST_F(cdivMainPanelTest, ReadoutsAndZoomFollowWorkedExamples)
{
    LoadAndPaint();
    Move(205, 120); // pane 1, px = 200, py = 100
    ExpectReadouts("200", "100", "200", "100");

    Click(205, 120);
    EXPECT_EQ(ZoomCenterX, 200);
    EXPECT_EQ(ZoomCenterY, 100);
    EXPECT_EQ(ZoomFactor, 2);
    EXPECT_EQ(main->zoomValue->GetLabel(), "2");
    // Pixel column 200 of the pane shows volume column 200.
    EXPECT_EQ(cdiPaneImage::SourceIndex(200, ZoomCenterX, ZoomFactor), 200);

    Move(105, 120); // px = 100, py = 100
    ExpectReadouts("50", "50", "150", "100");
    Move(5 + 100 + 270, 120 + 320); // the same point in pane 5
    ExpectReadouts("50", "50", "150", "100");

    // The gap between panes and the space below them leave the readouts alone.
    Move(265, 120);
    Move(100, 300);
    ExpectReadouts("50", "50", "150", "100");

    // A left click off every pane's image does not zoom; one on the voxel at
    // the centre zooms in about it.
    Click(265, 120);
    EXPECT_EQ(ZoomFactor, 2);
    Click(205, 120);
    EXPECT_EQ(ZoomFactor, 3);
    EXPECT_EQ(ZoomCenterX, 200);
    EXPECT_EQ(ZoomCenterY, 100);

    // Right clicks zoom out and recentre, never below 1.
    RightClick(5 + 10, 20 + 250); // px = 10, py = 250 at factor 3
    EXPECT_EQ(ZoomFactor, 2);
    EXPECT_EQ(ZoomCenterX, (10 - 200 + 200 * 3) / 3);
    EXPECT_EQ(ZoomCenterY, (250 - 100 + 100 * 3) / 3);
    RightClick(545 + 0, 340 + 0);
    RightClick(545 + 30, 340 + 40);
    EXPECT_EQ(ZoomFactor, 1);
    EXPECT_EQ(main->zoomValue->GetLabel(), "1");
    EXPECT_EQ(ZoomCenterX, 30); // at factor 1 the centre is the voxel under the pointer
    EXPECT_EQ(ZoomCenterY, 40);

    // A right double click resets the factor and keeps the centre.
    Click(5 + 60, 20 + 70);
    Click(5 + 60, 20 + 70);
    ASSERT_EQ(ZoomFactor, 3);
    const long paints = main->GetPaintCount();
    Mouse(wxEVT_RIGHT_DCLICK, 400, 650);
    EXPECT_EQ(ZoomFactor, 1);
    EXPECT_EQ(main->zoomValue->GetLabel(), "1");
    EXPECT_EQ(ZoomCenterX, 60);
    EXPECT_EQ(ZoomCenterY, 70);
    EXPECT_TRUE(cdivtest::WaitForPaint(main, paints));
}

TEST_F(cdivMainPanelTest, PaneSliderRepaintsOnlyItsWholePane)
{
    LoadAndPaint();
    const wxImage before = cdivtest::Grab(main);
    // Pane 1's slider changes without an event, pane 2's with one: only pane 2
    // is repainted, down to its last row.
    main->winSlider1->SetValue(10);
    main->winSlider2->SetValue(10);
    const long paints = main->GetPaintCount();
    wxCommandEvent moved(wxEVT_SLIDER, ID_WIN_2_SLIDER);
    moved.SetEventObject(main->winSlider2);
    main->winSlider2->ProcessWindowEvent(moved);
    ASSERT_TRUE(cdivtest::WaitForPaint(main, paints));
    cdivtest::Settle(30);
    const wxImage after = cdivtest::Grab(main);
    const wxImage& painted = main->GetImageArea();
    for (int y : {20, 150, 275}) {
        SCOPED_TRACE(y);
        for (int x : {30, 100, 200})
            EXPECT_EQ(cdivtest::PixelOf(after, x, y), cdivtest::PixelOf(before, x, y));
        for (int x : {300, 400, 530})
            EXPECT_EQ(cdivtest::PixelOf(after, x, y), cdivtest::PixelOf(painted, x, y));
    }
    EXPECT_NE(cdivtest::PixelOf(after, 530, 275), cdivtest::PixelOf(before, 530, 275));
}

TEST_F(cdivMainPanelTest, SingleCrosshairIsDrawnInItsPaneOnlyAndLeavesNothingBehind)
{
    LoadAndPaint();
    ASSERT_EQ(sixPointCrossHair, 'n');
    const wxImage plain = cdivtest::Grab(main);
    // At once, on the first motion: a cross through (120, 130) across pane 1 only.
    wxImage screen = MoveAndGrab(120, 130);
    EXPECT_EQ(cdivtest::PixelOf(screen, 120, 60), Green);
    EXPECT_EQ(cdivtest::PixelOf(screen, 60, 130), Green);
    EXPECT_EQ(cdivtest::PixelOf(screen, 5, 130), Green);   // the pane's first column
    EXPECT_EQ(cdivtest::PixelOf(screen, 260, 130), Green); // and its last
    EXPECT_EQ(cdivtest::PixelOf(screen, 120, 20), Green);
    EXPECT_EQ(cdivtest::PixelOf(screen, 120, 275), Green);
    // Not past the pane: not in the gap, the other panes, the controls or the margins.
    EXPECT_EQ(GreenIn(screen, wxRect(0, 0, 5, screen.GetHeight())), 0);
    EXPECT_EQ(GreenIn(screen, wxRect(261, 0, screen.GetWidth() - 261, screen.GetHeight())), 0);
    EXPECT_EQ(GreenIn(screen, wxRect(0, 0, screen.GetWidth(), 20)), 0);
    EXPECT_EQ(GreenIn(screen, wxRect(0, 276, screen.GetWidth(), screen.GetHeight() - 276)), 0);

    // Moved on: only the new cross differs from the panes as painted (and the
    // readouts, which are controls).
    screen = MoveAndGrab(160, 200);
    const auto onControl = [this](int x, int y) {
        for (wxWindow* child : main->GetChildren())
            if (child->IsShown() && child->GetRect().Contains(x, y))
                return true;
        return false;
    };
    int differing = 0;
    for (int y = 0; y < plain.GetHeight(); ++y)
        for (int x = 0; x < plain.GetWidth(); ++x)
            if (!(x == 160 && y >= 20 && y <= 275) && !(y == 200 && x >= 5 && x <= 260) &&
                !onControl(x, y) &&
                cdivtest::PixelOf(screen, x, y) != cdivtest::PixelOf(plain, x, y) &&
                differing++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
    EXPECT_EQ(differing, 0);

    // Off the panes (on the controls below pane 1): no cross anywhere.
    screen = MoveAndGrab(30, 290);
    EXPECT_EQ(GreenIn(screen, wxRect(screen.GetSize())), 0);
}

TEST_F(cdivMainPanelTest, SixPointCrosshairMarksTheSameVoxelUnderFitAndMixedSizes)
{
    LoadAndPaint();
    // Pane 2 holds a 128 x 128 volume, pane 3 a 512 x 512 one; Fit to pane on.
    frame->Volume(2).SetSize(128, 128, 1);
    frame->Volume(3).SetSize(512, 512, 1);
    frame->GetMenuBar()->Check(ID_FIT_TO_PANE, true);
    Menu(ID_FIT_TO_PANE);
    frame->GetMenuBar()->Check(ID_SIX_POINT_CROSSHAIR, true);
    Menu(ID_SIX_POINT_CROSSHAIR);
    ASSERT_EQ(sixPointCrossHair, 'y');
    Repaint();
    // Voxel (40, 30) of pane 1.
    const wxImage screen = MoveAndGrab(5 + 40, 20 + 30);
    struct Mark {
        int pane, px, py; // the voxel's middle in that pane
    };
    const Mark marks[] = {
        {1, 40, 30}, {2, 80, 60}, {3, 20, 15}, {4, 40, 30}, {5, 40, 30}, {6, 40, 30},
    };
    for (const Mark& m : marks) {
        SCOPED_TRACE(m.pane);
        const wxPoint o = main->DrawingOrigin(m.pane);
        long long x = -1;
        long long y = -1;
        ASSERT_TRUE(main->Geometry(m.pane).VoxelAt(m.px, m.py, x, y));
        EXPECT_EQ(x, 40);
        EXPECT_EQ(y, 30);
        // A row and a column through the voxel, across the pane.
        EXPECT_EQ(cdivtest::PixelOf(screen, o.x + m.px, o.y + 3), Green);
        EXPECT_EQ(cdivtest::PixelOf(screen, o.x + m.px, o.y + 250), Green);
        EXPECT_EQ(cdivtest::PixelOf(screen, o.x + 3, o.y + m.py), Green);
        EXPECT_EQ(cdivtest::PixelOf(screen, o.x + 250, o.y + m.py), Green);
        EXPECT_NE(cdivtest::PixelOf(screen, o.x + m.px + 1, o.y + 3), Green);
    }
    // Nothing between the panes.
    EXPECT_EQ(GreenIn(screen, wxRect(261, 0, 14, screen.GetHeight())), 0);
    EXPECT_EQ(GreenIn(screen, wxRect(0, 276, screen.GetWidth(), 64)), 0);
}

TEST_F(cdivMainPanelTest, RealPointerDrivesCrosshairReadoutsAndZoom)
{
    LoadAndPaint();
    frame->Raise();
    cdivtest::Settle(50);
    wxUIActionSimulator pointer;
    const wxPoint panelOnScreen = main->ClientToScreen(wxPoint(0, 0));
    for (int m = 0; m < 2; ++m) {
        pointer.MouseMove(panelOnScreen + wxPoint(205 - 1 + m, 120));
        cdivtest::Settle(40);
    }
    EXPECT_EQ(main->fovXValue->GetLabel(), "200");
    EXPECT_EQ(main->fovYValue->GetLabel(), "100");
    EXPECT_EQ(cdivtest::PixelOf(cdivtest::Grab(main), 205, 60), Green);

    pointer.MouseClick(wxMOUSE_BTN_LEFT);
    cdivtest::Settle(100);
    EXPECT_EQ(ZoomFactor, 2);
    EXPECT_EQ(ZoomCenterX, 200);
    EXPECT_EQ(ZoomCenterY, 100);
    EXPECT_EQ(main->zoomValue->GetLabel(), "2");
}

TEST_F(cdivMainPanelTest, PanesGrowWithTheWindowVoxelForVoxel)
{
    LoadAndPaint();
    const wxImage small = main->GetImageArea().Copy();
    SizePanes(360); // 1.40625 pixels per voxel
    Repaint();
    const wxImage& large = main->GetImageArea();
    for (int k : {1, 6}) {
        SCOPED_TRACE(k);
        const wxPoint o256(cdiPaneLayout(256).Left(k), cdiPaneLayout(256).Top(k));
        const wxPoint o360 = main->DrawingOrigin(k);
        // Nearest neighbour: pixel p shows voxel floor(p * 256 / 360), as at 256 pixel v does.
        for (int p : {0, 1, 2, 100, 359}) {
            const int v = p * 256 / 360;
            EXPECT_EQ(cdivtest::PixelOf(large, o360.x + p, o360.y + p),
                      cdivtest::PixelOf(small, o256.x + v, o256.y + v))
                << p;
        }
    }
    // The crosshair follows: through the voxel under the pointer, inside pane 1 only.
    const wxImage screen = MoveAndGrab(5 + 150, 20 + 60);
    EXPECT_EQ(main->globalXValue->GetLabel(), "106");
    EXPECT_EQ(main->globalYValue->GetLabel(), "42");
    // Voxel row 42 covers pixel row 60 alone.
    EXPECT_EQ(cdivtest::PixelOf(screen, 5 + 359, 20 + 60), Green);
    EXPECT_NE(cdivtest::PixelOf(screen, 5 + 360 + 2, 20 + 60), Green);
}

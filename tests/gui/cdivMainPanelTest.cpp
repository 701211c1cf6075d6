// The viewer's panes panel: zoom clicks, readouts, pane sliders and the crosshair.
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

    Mouse(wxEVT_LEFT_DOWN, 205, 120);
    EXPECT_EQ(ZoomCenterX, 200);
    EXPECT_EQ(ZoomCenterY, 100);
    EXPECT_EQ(ZoomFactor, 2);
    EXPECT_EQ(main->zoomValue->GetLabel(), "2");
    EXPECT_EQ(performedRefresh, 'y');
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
    Mouse(wxEVT_LEFT_DOWN, 265, 120);
    EXPECT_EQ(ZoomFactor, 2);
    Mouse(wxEVT_LEFT_DOWN, 205, 120);
    EXPECT_EQ(ZoomFactor, 3);
    EXPECT_EQ(ZoomCenterX, 200);
    EXPECT_EQ(ZoomCenterY, 100);

    // Right clicks zoom out and recentre, never below 1.
    Mouse(wxEVT_RIGHT_DOWN, 5 + 10, 20 + 250); // px = 10, py = 250 at factor 3
    EXPECT_EQ(ZoomFactor, 2);
    EXPECT_EQ(ZoomCenterX, (10 - 200 + 200 * 3) / 3);
    EXPECT_EQ(ZoomCenterY, (250 - 100 + 100 * 3) / 3);
    Mouse(wxEVT_RIGHT_DOWN, 545 + 0, 340 + 0);
    Mouse(wxEVT_RIGHT_DOWN, 545 + 30, 340 + 40);
    EXPECT_EQ(ZoomFactor, 1);
    EXPECT_EQ(main->zoomValue->GetLabel(), "1");
    EXPECT_EQ(ZoomCenterX, 30); // at factor 1 the centre is the voxel under the pointer
    EXPECT_EQ(ZoomCenterY, 40);

    // A right double click resets the factor and keeps the centre.
    Mouse(wxEVT_LEFT_DOWN, 5 + 60, 20 + 70);
    Mouse(wxEVT_LEFT_DOWN, 5 + 60, 20 + 70);
    ASSERT_EQ(ZoomFactor, 3);
    performedRefresh = 'n';
    Mouse(wxEVT_RIGHT_DCLICK, 400, 650);
    EXPECT_EQ(ZoomFactor, 1);
    EXPECT_EQ(main->zoomValue->GetLabel(), "1");
    EXPECT_EQ(ZoomCenterX, 60);
    EXPECT_EQ(ZoomCenterY, 70);
    EXPECT_EQ(performedRefresh, 'y');
}

TEST_F(cdivMainPanelTest, PaneSliderRepaintsOnlyItsWholePane)
{
    LoadAndPaint();
    const wxImage before = cdivtest::Grab(main);
    // Pane 1's slider changes without an event, pane 2's with one: only pane 2
    // is repainted, down to its last row.
    main->winSlider1->SetValue(10);
    main->winSlider2->SetValue(10);
    performedRefresh = 'n';
    const long paints = main->GetPaintCount();
    wxCommandEvent moved(wxEVT_SLIDER, ID_WIN_2_SLIDER);
    moved.SetEventObject(main->winSlider2);
    main->winSlider2->ProcessWindowEvent(moved);
    EXPECT_EQ(performedRefresh, 'y');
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

TEST_F(cdivMainPanelTest, CrosshairHiddenForThreeMotionsThenDrawnAndRestored)
{
    LoadAndPaint();
    for (const char mode : {'n', 'y'}) {
        SCOPED_TRACE(mode);
        frame->GetMenuBar()->Check(ID_SIX_POINT_CROSSHAIR, mode == 'y');
        Menu(ID_SIX_POINT_CROSSHAIR);
        ASSERT_EQ(sixPointCrossHair, mode);
        ASSERT_EQ(performedRefresh, 'y');
        Repaint();
        const wxImage& painted = main->GetImageArea();

        const char states[] = {'1', '2', 'n'};
        for (int m = 0; m < 3; ++m) {
            Move(100 + m, 120);
            EXPECT_EQ(performedRefresh, states[m]);
            EXPECT_EQ(cdivtest::PixelOf(cdivtest::Grab(main), 100 + m, 60),
                      cdivtest::PixelOf(painted, 100 + m, 60))
                << "no crosshair after motion " << m + 1;
        }
        Move(120, 130);
        EXPECT_EQ(performedRefresh, 'n');
        EXPECT_EQ(prevX, 120);
        EXPECT_EQ(prevY, 130);
        // The saved lines are what was painted there.
        for (int i = 0; i < cdivImageAreaWidth; i += 7)
            ASSERT_EQ(prevHoriz[i], cdivtest::PixelOf(painted, i, 130)) << i;
        for (int i = 0; i < cdivImageAreaHeight; i += 7)
            ASSERT_EQ(prevVert[i], cdivtest::PixelOf(painted, 120, i)) << i;
        if (mode == 'y') {
            EXPECT_EQ(prevHoriz2[200], cdivtest::PixelOf(painted, 200, 450));
            EXPECT_EQ(prevVert2[200], cdivtest::PixelOf(painted, 390, 200));
            EXPECT_EQ(prevVert3[200], cdivtest::PixelOf(painted, 660, 200));
        }

        wxImage screen = cdivtest::Grab(main);
        EXPECT_EQ(cdivtest::PixelOf(screen, 120, 60), Green);
        EXPECT_EQ(cdivtest::PixelOf(screen, 60, 130), Green);
        EXPECT_EQ(cdivtest::PixelOf(screen, 200, 130), Green);
        // The lines run to the panel's edges, both ends in full colour.
        EXPECT_EQ(cdivtest::PixelOf(screen, 0, 130), Green);
        EXPECT_EQ(cdivtest::PixelOf(screen, screen.GetWidth() - 1, 130), Green);
        EXPECT_EQ(cdivtest::PixelOf(screen, 120, 0), Green);
        EXPECT_EQ(cdivtest::PixelOf(screen, 120, screen.GetHeight() - 1), Green);
        const bool six = mode == 'y';
        // Six-point mode: the same point in every pane.
        EXPECT_EQ(cdivtest::PixelOf(screen, 390, 60) == Green, six);
        EXPECT_EQ(cdivtest::PixelOf(screen, 660, 200) == Green, six);
        EXPECT_EQ(cdivtest::PixelOf(screen, 60, 450) == Green, six);
        EXPECT_EQ(cdivtest::PixelOf(screen, 390, 450) == Green, six);

        // The next motion puts back exactly what was painted under the old lines.
        Move(160, 200);
        screen = cdivtest::Grab(main);
        for (int y : {30, 60, 250, 380, 500})
            EXPECT_EQ(cdivtest::PixelOf(screen, 120, y), cdivtest::PixelOf(painted, 120, y))
                << "old vertical line at y = " << y;
        for (int x : {10, 60, 300, 650})
            EXPECT_EQ(cdivtest::PixelOf(screen, x, 130), cdivtest::PixelOf(painted, x, 130))
                << "old horizontal line at x = " << x;
        if (six) {
            EXPECT_EQ(cdivtest::PixelOf(screen, 390, 60), cdivtest::PixelOf(painted, 390, 60));
            EXPECT_EQ(cdivtest::PixelOf(screen, 60, 450), cdivtest::PixelOf(painted, 60, 450));
        }
        EXPECT_EQ(cdivtest::PixelOf(screen, 160, 60), Green);

        // Any repaint request hides it again for three motions.
        wxCommandEvent click(wxEVT_BUTTON, ID_REFRESH_BUTTON);
        top->ProcessWindowEvent(click);
        EXPECT_EQ(performedRefresh, 'y');
        Move(170, 210);
        EXPECT_EQ(performedRefresh, '1');
    }
}

TEST_F(cdivMainPanelTest, RealPointerDrivesCrosshairReadoutsAndZoom)
{
    LoadAndPaint();
    frame->Raise();
    cdivtest::Settle(50);
    wxUIActionSimulator pointer;
    const wxPoint panelOnScreen = main->ClientToScreen(wxPoint(0, 0));
    for (int m = 0; m < 4; ++m) {
        pointer.MouseMove(panelOnScreen + wxPoint(205 - 3 + m, 120));
        cdivtest::Settle(40);
    }
    EXPECT_EQ(performedRefresh, 'n');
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

TEST_F(cdivMainPanelTest, CrosshairLeavesControlsAsTheyWere)
{
    LoadAndPaint();
    // The readouts show the point the cross ends at, so that only the cross changes.
    Move(160, 200);
    cdivtest::Settle(30);
    const wxImage before = cdivtest::Grab(main);
    // The vertical line at x = 30 runs through pane 1's "Zero Level" box and
    // "Select" button, the horizontal one at y = 290 through the controls
    // below the upper panes.
    for (int m = 0; m < 3; ++m)
        Move(28 + m, 290);
    Move(30, 290);
    ASSERT_EQ(performedRefresh, 'n');
    const wxImage drawn = cdivtest::Grab(main);
    EXPECT_EQ(cdivtest::PixelOf(drawn, 30, 150), Green);
    // A column at y = 290 away from the panel's edge that no control covers.
    const auto covered = [this](int x) {
        for (wxWindow* child : main->GetChildren())
            if (child->GetRect().Contains(x, 290))
                return true;
        return false;
    };
    int free = 10;
    while (covered(free))
        ++free;
    EXPECT_EQ(cdivtest::PixelOf(drawn, free, 290), Green) << free;
    const wxRect check = main->zeroLevelCheck1->GetRect();
    for (int y = check.GetTop(); y <= check.GetBottom(); ++y)
        ASSERT_EQ(cdivtest::PixelOf(drawn, 30, y), cdivtest::PixelOf(before, 30, y)) << y;

    // Once the lines have moved on, only the new cross differs from the start.
    Move(160, 200);
    const wxImage after = cdivtest::Grab(main);
    int differing = 0;
    for (int y = 0; y < before.GetHeight(); ++y)
        for (int x = 0; x < before.GetWidth(); ++x)
            if (x != 160 && y != 200 &&
                cdivtest::PixelOf(after, x, y) != cdivtest::PixelOf(before, x, y) &&
                differing++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
    EXPECT_EQ(differing, 0);
}

TEST_F(cdivMainPanelTest, CrosshairStaysInImageAreaOfLargerPanel)
{
    frame->SetClientSize(1100, 950);
    cdivtest::Settle(100);
    ASSERT_GT(main->GetClientSize().x, 1000);
    ASSERT_GT(main->GetClientSize().y, 800);
    LoadAndPaint();
    const wxImage& painted = main->GetImageArea();
    for (int m = 0; m < 4; ++m)
        Move(120 + m, 130);
    ASSERT_EQ(performedRefresh, 'n');
    wxImage screen = cdivtest::Grab(main);
    // The saved lines end at x = 839 and y = 769: so do the drawn ones.
    EXPECT_EQ(cdivtest::PixelOf(screen, 839, 130), Green);
    EXPECT_EQ(cdivtest::PixelOf(screen, 123, 769), Green);
    EXPECT_EQ(cdivtest::PixelOf(screen, 950, 130), cdivtest::PixelOf(painted, 950, 130));
    EXPECT_EQ(cdivtest::PixelOf(screen, 123, 790), cdivtest::PixelOf(painted, 123, 790));

    // After the next motion nothing of the old lines is left anywhere.
    Move(160, 200);
    screen = cdivtest::Grab(main);
    for (int x : {10, 839, 840, 950})
        EXPECT_EQ(cdivtest::PixelOf(screen, x, 130), cdivtest::PixelOf(painted, x, 130)) << x;
    // (Row 19 lies between pane 1's colour bar and its image.)
    for (int y : {19, 769, 770, 790})
        EXPECT_EQ(cdivtest::PixelOf(screen, 123, y), cdivtest::PixelOf(painted, 123, y)) << y;
}

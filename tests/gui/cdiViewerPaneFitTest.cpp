// Panes under a virtual display: a large volume stays inside its own pane, and
// Fit to pane fills the pane with any volume while zoom and readout keep to it.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "cdiPaneImage.h"
#include "cdiPaneOverlay.h"
#include "cdivViewerTestUtil.h"

namespace {

// Values that name their voxel, 1 ... 200 in every slice of every size, so that
// any two of these volumes share their slice range and colours.
void Pattern(cdiScalarDataset& volume, int nx, int ny)
{
    volume.SetSize(nx, ny, 1);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            volume.SetValue(x, y, 0, 1.0 + (x * 7 + y * 3) % 200);
}

class cdiViewerPaneFitTest : public cdivtest::ViewerTest {
  protected:
    void Repaint()
    {
        const long before = main->GetPaintCount();
        frame->RequestRepaint();
        ASSERT_TRUE(cdivtest::WaitForPaint(main, before));
        cdivtest::Settle(50);
    }

    void SetFit(bool on)
    {
        frame->GetMenuBar()->Check(ID_FIT_TO_PANE, on);
        Menu(ID_FIT_TO_PANE);
    }

    void Key(int code)
    {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = code;
        key.SetEventObject(frame);
        frame->ProcessWindowEvent(key);
    }

    // Pixels of the pane at (left, upper) in the painted image area against the
    // pane image with the crop marks of the view; returns how many differ.
    long CompareWithPane(const wxImage& painted, const cdiScalarDataset& volume,
                         const cdiPaneView& view, int left, int upper)
    {
        const cdiPaneImage rendered = cdiPaneImage::Render(volume, view, 256, 256);
        const wxColour face = cdivtest::Face();
        cdiImageArea marked(256, 256, {face.Red(), face.Green(), face.Blue()});
        marked.Place(rendered, 0, 0);
        cdiPaneOverlay::CropMarks(marked, {0, 0, cdiPaneImage::Geometry(volume, view, 256, 256)});
        const struct {
            const cdiImageArea& area;
            int Width() const { return area.Width(); }
            int Height() const { return area.Height(); }
            bool IsBackground(int, int) const { return false; }
            int Red(int i, int j) const { return area.At(i, j).red; }
            int Green(int i, int j) const { return area.At(i, j).green; }
            int Blue(int i, int j) const { return area.At(i, j).blue; }
        } pane{marked};
        long differing = 0;
        for (int j = 0; j < pane.Height(); ++j)
            for (int i = 0; i < pane.Width(); ++i) {
                const wxColour want =
                    pane.IsBackground(i, j)
                        ? face
                        : wxColour(pane.Red(i, j), pane.Green(i, j), pane.Blue(i, j));
                if (cdivtest::PixelOf(painted, left + i, upper + j) != want && differing++ < 3)
                    ADD_FAILURE() << "pane pixel (" << i << ", " << j << ")";
            }
        return differing;
    }
};

} // namespace

TEST_F(cdiViewerPaneFitTest, LargeVolumeLeavesNeighboursAndControlsAsTheyWere)
{
    // Pane 1 with a 256 x 256 volume, panes 2 and 4 (right of it and below it)
    // with volumes of their own, photographed; then pane 1 with a 512 x 512
    // volume whose top-left quarter is the same: nothing on screen may change.
    Pattern(frame->volume1, 256, 256);
    Pattern(frame->volume2, 100, 256);
    Pattern(frame->volume4, 256, 60);
    for (int k : {1, 2, 4})
        main->MarkPaneLoaded(k);
    ZoomFactor = 1;
    ZoomCenterX = ZoomCenterY = 128;
    Repaint();
    const wxImage before = cdivtest::Grab(main);

    Pattern(frame->volume1, 512, 512);
    Repaint();
    const wxImage after = cdivtest::Grab(main);
    ASSERT_EQ(before.GetSize(), after.GetSize());
    // Only the marks along pane 1's right and bottom edges, where the 512
    // volume is cut, are new.
    const int band = cdiPaneOverlay::CropMarkWidth;
    const wxRect right(5 + 256 - band, 20, band, 256);
    const wxRect bottom(5, 20 + 256 - band, 256, band);
    EXPECT_EQ(cdivtest::PixelOf(after, 5 + 255, 20), wxColour(255, 128, 0));
    EXPECT_EQ(cdivtest::PixelOf(after, 5, 20 + 255), wxColour(255, 128, 0));
    long differing = 0;
    for (int y = 0; y < after.GetHeight(); ++y)
        for (int x = 0; x < after.GetWidth(); ++x)
            if (!right.Contains(x, y) && !bottom.Contains(x, y) &&
                cdivtest::PixelOf(before, x, y) != cdivtest::PixelOf(after, x, y) &&
                differing++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") changed";
    EXPECT_EQ(differing, 0);

    // Pane 1 is drawn, and the controls under it and the gap to pane 2 are not
    // drawn over in the picture either.
    const wxImage& painted = main->GetImageArea();
    const wxColour face = cdivtest::Face();
    EXPECT_NE(cdivtest::PixelOf(painted, 5 + 255, 20 + 255), face);
    for (const wxPoint& outside : {wxPoint(5 + 256, 20), wxPoint(5 + 269, 100), wxPoint(100, 276),
                                   wxPoint(5 + 100, 20 + 300)})
        EXPECT_EQ(cdivtest::PixelOf(painted, outside.x, outside.y), face)
            << outside.x << ", " << outside.y;
}

TEST_F(cdiViewerPaneFitTest, FitToPaneFillsThePaneAndTheReadoutNamesTheVoxel)
{
    // 128 x 128 in pane 1, 512 x 512 in pane 2, loaded from files.
    cdiScalarDataset small;
    Pattern(small, 128, 128);
    cdiScalarDataset large;
    Pattern(large, 512, 512);
    cdivtest::WriteVolume(small, File("small.vtk"), true);
    cdivtest::WriteVolume(large, File("large.vtk"), true);
    Open(File("small.vtk"));
    Open(File("large.vtk"));
    ASSERT_EQ(main->LoadedPanes(), 0x03);
    EXPECT_FALSE(frame->GetMenuBar()->IsChecked(ID_FIT_TO_PANE));

    // Fit off: the small volume takes its 128 x 128 corner, the large one is cut.
    Repaint();
    const wxColour face = cdivtest::Face();
    EXPECT_NE(cdivtest::PixelOf(main->GetImageArea(), 5 + 127, 20 + 127), face);
    EXPECT_EQ(cdivtest::PixelOf(main->GetImageArea(), 5 + 128, 20 + 128), face);

    SetFit(true);
    Repaint();
    const wxImage& painted = main->GetImageArea();
    // Every pixel of both panes shows a voxel: voxel (i, j) of the small volume
    // covers pixels 2i, 2i + 1; the large one shows every other voxel.
    const cdiPaneImage smallAsIs = cdiPaneImage::Render(small, cdiPaneView());
    const cdiPaneImage largeAsIs = cdiPaneImage::Render(large, cdiPaneView());
    long differing = 0;
    for (int j = 0; j < 256; ++j)
        for (int i = 0; i < 256; ++i) {
            const wxColour one = cdivtest::PixelOf(painted, 5 + i, 20 + j);
            const wxColour two = cdivtest::PixelOf(painted, 275 + i, 20 + j);
            const int si = i / 2;
            const int sj = j / 2;
            const int li = 2 * i;
            const int lj = 2 * j;
            if ((one != wxColour(smallAsIs.Red(si, sj), smallAsIs.Green(si, sj),
                                 smallAsIs.Blue(si, sj)) ||
                 two != wxColour(largeAsIs.Red(li, lj), largeAsIs.Green(li, lj),
                                 largeAsIs.Blue(li, lj))) &&
                differing++ < 5)
                ADD_FAILURE() << "pane pixel (" << i << ", " << j << ")";
        }
    EXPECT_EQ(differing, 0);
    // What the paint put on screen is that picture.
    cdiPaneView fitted = frame->PaneView(1);
    ASSERT_TRUE(fitted.fitToPane);
    const wxImage screen = cdivtest::Grab(main);
    EXPECT_EQ(CompareWithPane(screen, small, fitted, 5, 20), 0);

    // The pointer over pixel (101, 61) of pane 1 reads voxel (50, 30), over the
    // same pixel of pane 2 voxel (202, 122).
    const auto readout = [](int k, int x, int y, double value) {
        return wxString::Format("Image %d  x %d  y %d  z 0 (from 0):  %.6g", k, x, y, value);
    };
    Mouse(wxEVT_MOTION, 5 + 101, 20 + 61);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0),
              readout(1, 50, 30, small.GetValue(50, 30, 0)));
    EXPECT_EQ(main->globalXValue->GetLabel(), "50");
    EXPECT_EQ(main->globalYValue->GetLabel(), "30");
    Mouse(wxEVT_MOTION, 275 + 101, 20 + 61);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0),
              readout(2, 202, 122, large.GetValue(202, 122, 0)));

    // A click zooms in about the voxel under it, which stays where it is: the
    // pointer still reads it, and the pane shows the zoomed picture.
    Click(5 + 101, 20 + 61);
    EXPECT_EQ(ZoomFactor, 2);
    EXPECT_EQ(ZoomCenterX, 50);
    EXPECT_EQ(ZoomCenterY, 30);
    Mouse(wxEVT_MOTION, 5 + 101, 20 + 61);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0),
              readout(1, 50, 30, small.GetValue(50, 30, 0)));
    // Four pixels per voxel now: 8 pixels to the right is 2 voxels on.
    Mouse(wxEVT_MOTION, 5 + 101 + 8, 20 + 61);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0),
              readout(1, 52, 30, small.GetValue(52, 30, 0)));
    Mouse(wxEVT_MOTION, 400, 650); // off the panes: no crosshair in the picture
    Repaint();
    fitted = frame->PaneView(1);
    EXPECT_EQ(fitted.zoomFactor, 2);
    EXPECT_EQ(CompareWithPane(main->GetImageArea(), small, fitted, 5, 20), 0);
    EXPECT_EQ(cdivtest::PixelOf(main->GetImageArea(), 5 + 100, 20 + 60),
              wxColour(smallAsIs.Red(50, 30), smallAsIs.Green(50, 30), smallAsIs.Blue(50, 30)));

    // Escape goes back to the whole volume filling the pane.
    Key(WXK_ESCAPE);
    EXPECT_EQ(ZoomFactor, 1);
    Mouse(wxEVT_MOTION, 5 + 255, 20 + 255);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0),
              readout(1, 127, 127, small.GetValue(127, 127, 0)));

    // Fit off again: the pane is as before, its far corner empty.
    SetFit(false);
    Repaint();
    EXPECT_EQ(cdivtest::PixelOf(main->GetImageArea(), 5 + 200, 20 + 200), face);
    Mouse(wxEVT_MOTION, 5 + 101, 20 + 61);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0),
              readout(1, 101, 61, small.GetValue(101, 61, 0)));
}

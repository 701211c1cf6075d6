// Options, Overlay in a real viewer: a current of 16² voxels drawn over a
// magnitude of 32² of one field of view, at the same place, with its opacity,
// threshold and colour bar; the dialog that chooses it.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "cdiNiftiFile.h"
#include "cdiOverlay.h"
#include "cdivColourBar.h"
#include "cdivOverlayDialog.h"
#include "cdivViewerTestUtil.h"

namespace {

constexpr double FieldOfViewMm = 64.0;
constexpr double Strong = 8.0; // |Jz| of the current's right half
constexpr double Weak = 1.0;   // elsewhere

// The dialog answered: the overlay pane over the base pane, opacity in
// percent, a threshold as typed, then the button given.
class AnswerOverlay : public wxExpectModalBase<cdivOverlayDialog, AnswerOverlay> {
  public:
    AnswerOverlay(int baseEntry, int overlayEntry, int percent, const wxString& threshold,
                  int button = wxID_OK)
        : base(baseEntry), over(overlayEntry), opacity(percent), typed(threshold), answer(button)
    {
    }

  protected:
    int OnInvoked(cdivOverlayDialog* dialog) const override
    {
        EXPECT_EQ(dialog->basePane->GetCount(), 2u);
        EXPECT_EQ(dialog->basePane->GetString(0), "Pane 1: mag.nii.gz");
        dialog->basePane->SetSelection(base);
        dialog->overlayPane->SetSelection(over);
        dialog->opacity->SetValue(opacity);
        dialog->threshold->SetValue(typed);
        return answer;
    }

  private:
    int base, over, opacity;
    wxString typed;
    int answer;
};

class cdiViewerOverlayTest : public cdivtest::ViewerTest {
  protected:
    // mag.nii.gz (32², ramp) in pane 1 and jz.nii.gz (16²) in pane 2, fitted to their panes.
    void LoadMagnitudeAndCurrent()
    {
        cdiScalarDataset magnitude(32, 32, 2);
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    magnitude.SetValue(x, y, z, 20.0 + x + y);
        cdiScalarDataset jz(16, 16, 2);
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    jz.SetValue(x, y, z, x < 8 ? Weak : (y % 2 ? -Strong : Strong));
        Write(magnitude, 32, "mag.nii.gz");
        Write(jz, 16, "jz.nii.gz");
        frame->GetMenuBar()->Check(ID_FIT_TO_PANE, true);
        Menu(ID_FIT_TO_PANE);
        Repaint();
    }

    void Write(const cdiScalarDataset& volume, int n, const std::string& name)
    {
        cdiNiftiGeometry geometry;
        geometry.voxelMm[0] = geometry.voxelMm[1] = FieldOfViewMm / n;
        geometry.voxelMm[2] = 5.0;
        std::string error;
        ASSERT_TRUE(cdiWriteNifti(File(name), volume, geometry, error)) << error;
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
};

} // namespace

TEST_F(cdiViewerOverlayTest, CurrentIsDrawnOverTheMagnitudeAtTheSamePlace)
{
    LoadMagnitudeAndCurrent();
    // Each current voxel is 16 pixels of the fitted pane, each magnitude voxel 8.
    const int side = main->PaneSize().x;
    ASSERT_EQ(side, 256);
    wxColour alone[16][16];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            alone[y][x] = Painted(1, 16 * x + 8, 16 * y + 8);

    cdiOverlayChoice choice;
    choice.basePane = 1;
    choice.overlayPane = 2;
    choice.options.opacity = 1.0;
    choice.options.threshold = 3.0;
    frame->SetOverlay(choice);
    Repaint();
    // Opaque: where |Jz| reaches the threshold pane 1 shows pane 2's colour
    // at the same place; elsewhere its own magnitude.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const wxColour seen = Painted(1, 16 * x + 8, 16 * y + 8);
            if (x >= 8) {
                EXPECT_EQ(seen, Painted(2, 16 * x + 8, 16 * y + 8)) << x << "," << y;
            } else {
                EXPECT_EQ(seen, alone[y][x]) << x << "," << y;
            }
        }
    EXPECT_EQ(Painted(2, 200, 8), wxColour(255, 0, 0)); // +8: the zero level's red end

    // Half opaque: the two colours mixed half and half.
    choice.options.opacity = 0.5;
    frame->SetOverlay(choice);
    Repaint();
    const wxColour grey = alone[0][12];
    const wxColour mixed = Painted(1, 16 * 12 + 8, 8);
    EXPECT_EQ(mixed.Red(), std::lround(0.5 * grey.Red() + 0.5 * 255));
    EXPECT_EQ(mixed.Green(), std::lround(0.5 * grey.Green()));
    EXPECT_EQ(mixed.Blue(), std::lround(0.5 * grey.Blue()));

    // The overlay's colour bar stands beside pane 1's own, with Jz's range.
    cdivColourBar* bar = main->OverlayBar();
    ASSERT_TRUE(bar->IsShown());
    EXPECT_EQ(main->OverlayBarPane(), 1);
    EXPECT_EQ(bar->LowText(), main->ColourBar(2)->LowText());
    EXPECT_EQ(bar->HighText(), main->ColourBar(2)->HighText());
    const wxRect own = main->ColourBar(1)->GetRect();
    EXPECT_GT(bar->GetRect().GetLeft(), own.GetRight());
    EXPECT_EQ(bar->GetRect().GetTop(), own.GetTop());
    EXPECT_LE(bar->GetRect().GetRight(), main->DrawingOrigin(1).x + side);

    // No overlay: pane 1 as before, its bar whole again.
    frame->SetOverlay(cdiOverlayChoice());
    Repaint();
    EXPECT_FALSE(bar->IsShown());
    EXPECT_EQ(Painted(1, 16 * 12 + 8, 8), grey);
    EXPECT_GT(main->ColourBar(1)->GetRect().GetWidth(), own.GetWidth());
    EXPECT_EQ(main->ColourBar(1)->GetRect().GetRight(),
              main->DrawingOrigin(1).x + main->Layout().ColumnWidth() - 1);
}

TEST_F(cdiViewerOverlayTest, DialogChoosesThePanesOpacityAndThresholdAndRefusesBadOnes)
{
    LoadMagnitudeAndCurrent();
    // Entry 0 is pane 1, entry 1 pane 2: Jz over the magnitude, 70 %, 2.5.
    wxTEST_DIALOG(Menu(ID_OVERLAY), AnswerOverlay(0, 1, 70, "2.5"));
    EXPECT_TRUE(frame->Overlay().Active());
    EXPECT_EQ(frame->Overlay().basePane, 1);
    EXPECT_EQ(frame->Overlay().overlayPane, 2);
    EXPECT_DOUBLE_EQ(frame->Overlay().options.opacity, 0.7);
    EXPECT_DOUBLE_EQ(frame->Overlay().options.threshold, 2.5);

    // A threshold that is no number, or one pane over itself: one error box,
    // and the overlay drawn before stays.
    wxTEST_DIALOG(Menu(ID_OVERLAY), AnswerOverlay(0, 1, 70, "-1"),
                  cdivtest::ExpectMessageBox("The threshold must be a number of 0 or more, not "
                                             "'-1'."));
    wxTEST_DIALOG(
        Menu(ID_OVERLAY), AnswerOverlay(1, 1, 70, "1"),
        cdivtest::ExpectMessageBox("An overlay needs two loaded panes: one drawn over the other."));
    EXPECT_EQ(frame->Overlay().overlayPane, 2);
    EXPECT_DOUBLE_EQ(frame->Overlay().options.threshold, 2.5);

    // Cancel keeps it; No overlay removes it.
    wxTEST_DIALOG(Menu(ID_OVERLAY), AnswerOverlay(1, 0, 10, "0", wxID_CANCEL));
    EXPECT_EQ(frame->Overlay().basePane, 1);
    wxTEST_DIALOG(Menu(ID_OVERLAY), AnswerOverlay(0, 1, 70, "0", wxID_NO));
    EXPECT_FALSE(frame->Overlay().Active());
    EXPECT_FALSE(main->OverlayBar()->IsShown());
}

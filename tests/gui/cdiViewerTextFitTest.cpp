// Every text of the viewer whole, at the size a 1366 x 768 screen gives it and
// at its minimum size: each label's text extent fits its control, the colour
// bars keep their numbers and units, the status bar its readout and warnings,
// the region window every row; two panes of one file name differ by folder.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "cdiNiftiFile.h"
#include "cdivColourBar.h"
#include "cdivViewerTestUtil.h"

namespace {

// Pixels a status field's text keeps from its edges (GTK's label padding).
constexpr int StatusTextInset = 28;
constexpr int StatusGripWidth = 16;

class cdiViewerTextFitTest : public cdivtest::ViewerTest {
  protected:
    // Six files as a run leaves them: magnitudes of large values, current
    // densities in A/m², a mask, and two Jz.dat of two runs.
    void LoadSix()
    {
        cdiScalarDataset magnitude(32, 32, 2), jz(32, 32, 2), mask(32, 32, 2);
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    magnitude.SetValue(x, y, z, 3.98e5 * (x + y) / 62.0);
                    jz.SetValue(x, y, z, 175.25 * (x - 15.5) / 15.5);
                    mask.SetValue(x, y, z, x > 8 && y > 8 ? 1.0 : 0.0);
                }
        cdiNiftiGeometry geometry;
        geometry.voxelMm[0] = geometry.voxelMm[1] = 6.25;
        geometry.voxelMm[2] = 5.0;
        std::string error;
        ASSERT_TRUE(cdiWriteNifti(File("magBxc1.nii.gz"), magnitude, geometry, error)) << error;
        ASSERT_TRUE(cdiWriteNifti(File("Jz.nii.gz"), jz, geometry, error)) << error;
        ASSERT_TRUE(cdiWriteNifti(File("bmaskBx.nii.gz"), mask, geometry, error)) << error;
        {
            std::ofstream sidecar(File("magBxc1.json"));
            sidecar << "{\"Units\": \"a.u.\"}\n";
        }
        for (const char* run : {"run1", "run2"}) {
            std::filesystem::create_directory(dir.Path() / run);
            cdivtest::WriteVolume(jz, File(std::string(run) + "/Jz.dat"));
        }
        cdivtest::WriteVolume(jz, File("Jz_true.dat"));
        top->nxCombo->SetValue("32");
        top->nyCombo->SetValue("32");
        top->nzText->ChangeValue("2");
        for (const char* name : {"magBxc1.nii.gz", "Jz.nii.gz", "Jz_true.dat", "bmaskBx.nii.gz",
                                 "run1/Jz.dat", "run2/Jz.dat"})
            Open(File(name));
        main->ZeroLevelCheck(2)->SetValue(true); // "-175 … 175 A/m²": the longest bar
        Repaint();
    }

    void Repaint()
    {
        const long before = main->GetPaintCount();
        frame->RequestRepaint();
        ASSERT_TRUE(cdivtest::WaitForPaint(main, before));
        cdivtest::Settle(30);
    }

    // Every label, box, button and bar of the two panels, and the status bar.
    void ExpectEveryTextWhole()
    {
        for (wxWindow* panel : {static_cast<wxWindow*>(top), static_cast<wxWindow*>(main)})
            for (wxWindow* child : panel->GetChildren()) {
                if (!child->IsShown())
                    continue;
                const wxString label = child->GetLabel();
                SCOPED_TRACE(wxString(child->GetClassInfo()->GetClassName()).utf8_string() + " '" +
                             std::string(label.utf8_str()) + "'");
                // Inside the panel.
                EXPECT_LE(child->GetRect().GetRight(), panel->GetClientSize().x - 1);
                if (auto* bar = dynamic_cast<cdivColourBar*>(child)) {
                    EXPECT_TRUE(bar->TextWhole()) << bar->LowText() << " … " << bar->HighText()
                                                  << " in " << bar->GetClientSize().x;
                } else if (dynamic_cast<wxStaticText*>(child)) {
                    const wxSize extent = child->GetTextExtent(label);
                    EXPECT_LE(extent.x, child->GetClientSize().x);
                    EXPECT_LE(extent.y, child->GetClientSize().y);
                } else if (dynamic_cast<wxCheckBox*>(child) ||
                           dynamic_cast<wxRadioButton*>(child) || dynamic_cast<wxButton*>(child)) {
                    EXPECT_LE(child->GetBestSize().x, child->GetSize().x);
                }
            }
        wxStatusBar* status = frame->GetStatusBar();
        for (int field = 0; field < 2; ++field) {
            wxRect rect;
            ASSERT_TRUE(status->GetFieldRect(field, rect));
            const wxString text = status->GetStatusText(field);
            if (text.empty())
                continue;
            // The last field also holds the size grip.
            const int grip = field == 1 ? StatusGripWidth : 0;
            EXPECT_LE(status->GetTextExtent(text).x, rect.width - StatusTextInset - grip)
                << "status field " << field << ": " << text;
        }
    }

    // Six files loaded, the window at its default or its minimum size: every
    // text whole, with the pointer's readout and a region's table shown.
    void ExpectWholeAt(bool smallest)
    {
        LoadSix();
        // Two files of one name are told apart by their folders, in the captions
        // and in the region table.
        EXPECT_EQ(main->ImageLabel(5)->GetLabelText(), "run1/Jz.dat");
        EXPECT_EQ(main->ImageLabel(6)->GetLabelText(), "run2/Jz.dat");
        EXPECT_EQ(main->ImageLabel(2)->GetLabelText(), "Jz.nii.gz");
        SCOPED_TRACE(smallest ? "minimum size" : "default size");
        if (smallest) {
            frame->SetSize(frame->GetMinSize());
            for (int i = 0; i < 100 && main->PaneSize().x != cdiPaneLayout::MinimumSide; ++i)
                cdivtest::Settle(10);
            ASSERT_EQ(main->PaneSize().x, cdiPaneLayout::MinimumSide);
            // The width the panes do not need goes to their columns.
            // (but for the pixels a share in three leaves)
            EXPECT_NEAR(main->Layout().Left(3) + main->Layout().ColumnWidth() +
                            cdiPaneLayout::Margin,
                        main->GetClientSize().x, 2);
        }
        Repaint();
        PointAtPaneOne();
        ExpectEveryTextWhole();

        // A region over pane 1: every row of the table in view.
        const wxPoint o = main->DrawingOrigin(1);
        DragWith(wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, o.x + 10, o.y + 10, o.x + 60, o.y + 60);
        ASSERT_NE(frame->RegionWindow(), nullptr);
        cdivtest::Settle(50);
        wxTextCtrl* table = nullptr;
        for (wxWindow* child : frame->RegionWindow()->GetChildren())
            if (auto* text = dynamic_cast<wxTextCtrl*>(child))
                table = text;
        ASSERT_NE(table, nullptr);
        const int lines = table->GetNumberOfLines();
        EXPECT_GE(lines, 8); // heading, column names, six panes
        EXPECT_NE(table->GetValue().Find("run2/Jz.dat"), wxNOT_FOUND);
        wxClientDC dc(table);
        dc.SetFont(table->GetFont());
        EXPECT_GE(table->GetClientSize().y, lines * dc.GetCharHeight()) << table->GetValue();
        frame->RegionWindow()->Hide();
    }

    // The pointer over pane 1, so that the status bar reads a voxel and its place in mm.
    void PointAtPaneOne()
    {
        const wxPoint o = main->DrawingOrigin(1);
        Mouse(wxEVT_MOTION, o.x + 5, o.y + 5);
        ASSERT_NE(frame->GetStatusBar()->GetStatusText(0).Find(" mm"), wxNOT_FOUND);
    }
};

} // namespace

TEST_F(cdiViewerTextFitTest, EveryTextIsWholeAtTheDefaultSize)
{
    ExpectWholeAt(false);
}

TEST_F(cdiViewerTextFitTest, EveryTextIsWholeAtTheMinimumSize)
{
    ExpectWholeAt(true);
}

TEST_F(cdiViewerTextFitTest, WarningOfMoreValuesThanTheSizesIsWhole)
{
    // A file of 32 x 32 x 3 values read as 32 x 32 x 2.
    cdiScalarDataset volume(32, 32, 3);
    cdivtest::WriteVolume(volume, File("Jz.dat"));
    top->nxCombo->SetValue("32");
    top->nyCombo->SetValue("32");
    top->nzText->ChangeValue("2");
    Open(File("Jz.dat"));
    const wxString warning = frame->GetStatusBar()->GetStatusText(1);
    EXPECT_NE(warning.Find("more than"), wxNOT_FOUND) << warning;
    for (bool smallest : {false, true}) {
        SCOPED_TRACE(smallest ? "minimum size" : "default size");
        if (smallest) {
            frame->SetSize(frame->GetMinSize());
            cdivtest::Settle(100);
        }
        wxRect rect;
        ASSERT_TRUE(frame->GetStatusBar()->GetFieldRect(1, rect));
        EXPECT_LE(frame->GetStatusBar()->GetTextExtent(warning).x,
                  rect.width - StatusTextInset - StatusGripWidth)
            << warning;
    }
}

// The viewer's in-plane arrows: drawn over the pane showing |J| from the panes showing Jx
// and Jy when the option is on, and nowhere else.
#include <algorithm>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/menu.h>

#include "cdiQuiver.h"
#include "cdivViewerTestUtil.h"

namespace {

constexpr int Side = 32;

class cdiViewerArrowsTest : public cdivtest::ViewerTest {
  protected:
    // A run's folder: its sizes, a uniform current along +x over the left half
    // (Jx = 2, Jy = 0, |J| = 2) and the files named as a run names them.
    void WriteRun()
    {
        std::ofstream(File("scan.cdi")) << "B_Nx " << Side << "\nB_Ny " << Side << "\nB_Nz 2\n";
        cdiScalarDataset jx(Side, Side, 2), jy(Side, Side, 2), magnitude(Side, Side, 2);
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side / 2; ++x) {
                    jx.SetValue(x, y, z, 2.0);
                    magnitude.SetValue(x, y, z, 2.0);
                }
        cdivtest::WriteVolume(magnitude, File("Jmag.dat"));
        cdivtest::WriteVolume(jx, File("Jx.dat"));
        cdivtest::WriteVolume(jy, File("Jy.dat"));
    }

    // Pixels of the arrows' colour inside pane k of the composed image area.
    long ArrowPixels(int k) const
    {
        const wxSize size = main->GetClientSize();
        const cdiImageArea area = frame->ComposeImageArea(size.x, size.y);
        const wxPoint origin = main->DrawingOrigin(k);
        const wxSize pane = main->PaneSize();
        long count = 0;
        for (int j = std::max(origin.y, 0); j < std::min(origin.y + pane.y, area.Height()); ++j)
            for (int i = std::max(origin.x, 0); i < std::min(origin.x + pane.x, area.Width());
                 ++i) {
                const cdiRgb c = area.At(i, j);
                count += c.red == cdiQuiver::Colour.red && c.green == cdiQuiver::Colour.green &&
                         c.blue == cdiQuiver::Colour.blue;
            }
        return count;
    }

    void SetArrows(bool on)
    {
        frame->GetMenuBar()->Check(ID_CURRENT_ARROWS, on);
        Menu(ID_CURRENT_ARROWS);
    }
};

TEST_F(cdiViewerArrowsTest, OptionDrawsArrowsOverJmagFromTheLoadedJxAndJy)
{
    WriteRun();
    wxArrayString files;
    for (const char* name : {"Jmag.dat", "Jx.dat", "Jy.dat"})
        files.Add(File(name));
    frame->LoadFiles(files);
    ASSERT_TRUE(main->IsPaneLoaded(1) && main->IsPaneLoaded(2) && main->IsPaneLoaded(3));
    // As after a run: 32 x 32 slices fill their panes, 8 pixels a voxel.
    frame->FitWhenNotFilling();
    // Off at start: the panes as they always were.
    ASSERT_NE(frame->GetMenuBar()->FindItem(ID_CURRENT_ARROWS), nullptr);
    EXPECT_FALSE(frame->ArrowsShown());
    EXPECT_EQ(ArrowPixels(1), 0);

    SetArrows(true);
    EXPECT_TRUE(frame->ArrowsShown());
    EXPECT_GT(ArrowPixels(1), 20);
    // Only over |J|: Jx and Jy themselves stay as they are.
    EXPECT_EQ(ArrowPixels(2), 0);
    EXPECT_EQ(ArrowPixels(3), 0);
    // The arrows stand over the left half, where the current is, pointing right
    // (the longest reaching at most half a step, 8 pixels, past it); the legend
    // lies in the lowest quarter.
    const wxSize size = main->GetClientSize();
    const cdiImageArea area = frame->ComposeImageArea(size.x, size.y);
    const wxPoint origin = main->DrawingOrigin(1);
    const wxSize pane = main->PaneSize();
    long right = 0;
    for (int j = origin.y; j < origin.y + pane.y * 3 / 4; ++j)
        for (int i = origin.x + pane.x / 2 + 8; i < origin.x + pane.x; ++i) {
            const cdiRgb c = area.At(i, j);
            right += c.red == cdiQuiver::Colour.red && c.green == cdiQuiver::Colour.green &&
                     c.blue == cdiQuiver::Colour.blue;
        }
    EXPECT_EQ(right, 0);

    SetArrows(false);
    EXPECT_EQ(ArrowPixels(1), 0);
}

TEST_F(cdiViewerArrowsTest, NoArrowsWithoutBothComponents)
{
    WriteRun();
    wxArrayString files;
    files.Add(File("Jmag.dat"));
    files.Add(File("Jx.dat"));
    frame->LoadFiles(files);
    SetArrows(true);
    EXPECT_EQ(ArrowPixels(1), 0);
}

} // namespace

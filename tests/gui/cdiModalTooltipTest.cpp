// Modal dialogs shown through cdiShowModal: with real X input, a tooltip shown
// over a viewer control is gone while a dialog opened by key is up, and the
// control has its tooltip again afterwards.
#include <cstdio>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/modalhook.h>

#include "cdiModal.h"
#include "cdivViewerTestUtil.h"

namespace {

// The output of a shell command ("" when it cannot run).
std::string Output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        ::pclose(pipe);
    }
    return text;
}

// How many tooltips are on the screen: windows of this process that are
// mapped and bypass the window manager (popups; no menu is open in the test).
int TooltipsShown()
{
    std::istringstream windows(Output("xdotool search --onlyvisible --maxdepth 1 --pid " +
                                      std::to_string(::getpid()) + " '' 2>/dev/null"));
    int count = 0;
    std::string window;
    while (windows >> window)
        if (Output("xwininfo -id " + window).find("Override Redirect State: yes") !=
            std::string::npos)
            ++count;
    return count;
}

// Lets the events run until the count of tooltips is `wanted` or a few seconds passed.
bool WaitForTooltips(int wanted)
{
    for (int i = 0; i < 60; ++i) {
        if (TooltipsShown() == wanted)
            return true;
        cdivtest::Settle(50);
    }
    return false;
}

// Every modal dialog in turn: shown (not modal, so that the test keeps the
// event loop), the tooltips on the screen counted while it is up, then closed.
class CountTooltipsOverDialogs : public wxModalDialogHook {
  public:
    int dialogs = 0;
    int tooltipsOverDialogs = 0;

  protected:
    int Enter(wxDialog* dialog) override
    {
        ++dialogs;
        dialog->Show();
        cdivtest::Settle(300);
        tooltipsOverDialogs += TooltipsShown();
        dialog->Hide();
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

class cdiModalTooltipTest : public cdivtest::ViewerTest {
  protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        wxToolTip::Enable(true); // the fixture turns them off for pixel reads
        if (std::system("command -v xdotool >/dev/null && command -v xwininfo >/dev/null") != 0)
            GTEST_SKIP() << "xdotool or xwininfo is not installed";
    }
    void TearDown() override
    {
        wxUIActionSimulator().MouseMove(0, 0);
        ViewerTest::TearDown();
    }
};

} // namespace

TEST_F(cdiModalTooltipTest, NoTooltipStaysOverADialogOpenedByKey)
{
    cdiScalarDataset volume(32, 32, 2);
    volume.SetValue(3, 4, 0, 10.0);
    cdivtest::WriteVolume(volume, File("a.vtk"), true);
    Open(File("a.vtk"));
    frame->Raise();
    cdivtest::Settle(100);
    ASSERT_TRUE(WaitForTooltips(0));

    // The pointer rests on pane 1's clip slider until its tooltip shows.
    wxSlider* slider = main->WinSlider(1);
    const wxString tip = slider->GetToolTipText();
    ASSERT_FALSE(tip.empty());
    wxUIActionSimulator input;
    input.MouseMove(slider->GetScreenRect().GetLeftTop() + wxPoint(10, 6));
    ASSERT_TRUE(WaitForTooltips(1)) << "no tooltip showed over the slider";

    // F1 opens the About box, while the pointer stays where it was.
    CountTooltipsOverDialogs hook;
    hook.Register();
    input.Char(WXK_F1);
    for (int i = 0; i < 100 && hook.dialogs == 0; ++i)
        cdivtest::Settle(20);
    hook.Unregister();
    EXPECT_EQ(hook.dialogs, 1);
    EXPECT_EQ(hook.tooltipsOverDialogs, 0) << "a tooltip stayed above the dialog";
    // The control has its tooltip again.
    EXPECT_EQ(slider->GetToolTipText(), tip);
}

// Under a window manager that takes Alt-drag to move windows (openbox, as
// Debian installs it): a Ctrl-drag over a pane still gives an ellipse region,
// with real X input events.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cdivViewerTestUtil.h"

extern char** environ;

namespace {

// openbox on this display for the test's length; none when it is not installed.
class WindowManager {
  public:
    WindowManager()
    {
        if (std::system("command -v openbox >/dev/null 2>&1") != 0)
            return;
        char name[] = "openbox";
        char noSession[] = "--sm-disable";
        char* argv[] = {name, noSession, nullptr};
        if (posix_spawnp(&pid, "openbox", nullptr, nullptr, argv, environ) != 0)
            pid = 0;
        // It takes over the windows shown already; give it the time.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    ~WindowManager()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool Running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid = 0;
};

class cdiViewerWindowManagerTest : public cdivtest::ViewerTest {};

} // namespace

TEST_F(cdiViewerWindowManagerTest, CtrlDragGivesAnEllipseWhereAltDragMovesTheWindow)
{
    WindowManager manager;
    if (!manager.Running())
        GTEST_SKIP() << "openbox is not installed";
    cdiScalarDataset volume(64, 64, 1);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            volume.SetValue(x, y, 0, x + y);
    cdivtest::WriteVolume(volume, File("ramp.vtk"), true);
    Open(File("ramp.vtk"));
    frame->Raise();
    cdivtest::Settle(100);

    wxUIActionSimulator input;
    const wxPoint start = main->ClientToScreen(main->DrawingOrigin(1) + wxPoint(40, 40));
    const auto drag = [&](int modifier) {
        input.MouseMove(start);
        cdivtest::Settle(30);
        input.KeyDown(modifier);
        input.MouseDown();
        for (int step = 1; step <= 4; ++step) {
            input.MouseMove(start + wxPoint(20 * step, 16 * step));
            cdivtest::Settle(10);
        }
        input.MouseUp();
        input.KeyUp(modifier);
        cdivtest::Settle(100);
    };

    // Alt-drag belongs to the window manager: the window moves, no region is drawn.
    const wxPoint before = frame->GetScreenPosition();
    drag(WXK_ALT);
    EXPECT_NE(frame->GetScreenPosition(), before) << "openbox did not move the window";
    EXPECT_EQ(main->CurrentRegion().pane, 0);

    // Ctrl-drag reaches the viewer: an ellipse region in pane 1.
    frame->Move(before);
    cdivtest::Settle(100);
    const wxPoint at = frame->GetScreenPosition();
    drag(WXK_CONTROL);
    EXPECT_EQ(frame->GetScreenPosition(), at);
    EXPECT_EQ(main->CurrentRegion().pane, 1);
    EXPECT_TRUE(main->CurrentRegion().ellipse);
    EXPECT_NE(frame->RegionTable().Find(", ellipse"), wxNOT_FOUND) << frame->RegionTable();
}

// The first size and place of the main window and the viewer: the rule by a
// table, and the program itself on a screen of 800 x 600 without a window manager.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cdiViewerFrame.h"
#include "cdiWindowPlacement.h"

extern char** environ;

// A rectangle as "x, y, width x height", for messages.
static std::string Text(const wxRect& rect)
{
    return std::to_string(rect.x) + ", " + std::to_string(rect.y) + ", " +
           std::to_string(rect.width) + " x " + std::to_string(rect.height);
}

TEST(cdiWindowPlacement, FitsTheAreaCentredButNotBelowTheMinimum)
{
    const struct {
        const char* what;
        wxRect area;
        wxSize wanted;
        wxSize minimum;
        wxRect placed;
    } cases[] = {
        {"room to spare", {0, 0, 1280, 1024}, {600, 400}, {-1, -1}, {340, 312, 600, 400}},
        {"an area beside a panel",
         {60, 30, 1000, 700},
         {600, 400},
         {200, 100},
         {260, 180, 600, 400}},
        {"too wide and too tall", {0, 0, 800, 600}, {808, 756}, {500, 400}, {0, 0, 800, 600}},
        {"too tall only", {0, 0, 800, 600}, {700, 756}, {500, 400}, {50, 0, 700, 600}},
        {"the minimum larger than the area",
         {0, 0, 800, 600},
         {900, 700},
         {850, 640},
         {0, 0, 850, 640}},
        {"the minimum larger, area offset",
         {10, 20, 800, 600},
         {900, 700},
         {850, 500},
         {10, 20, 850, 600}},
        {"smaller than the minimum asked",
         {0, 0, 800, 600},
         {100, 80},
         {300, 200},
         {250, 200, 300, 200}},
        {"an odd difference rounds left",
         {0, 0, 801, 601},
         {100, 100},
         {-1, -1},
         {350, 250, 100, 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(cdiFitToArea(c.area, c.wanted, c.minimum)), Text(c.placed)) << c.what;
}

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

// A process of ours, ended and waited for with the test.
class Child {
  public:
    Child(const std::vector<std::string>& arguments, char** environment)
    {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environment) != 0)
            pid = 0;
    }
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool Running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid = 0;
};

// An X server of its own with one screen of 800 x 600, no window manager.
class SmallScreen {
  public:
    SmallScreen()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const std::string writeEnd = std::to_string(fds[1]);
        server = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", writeEnd,
                                                                  "-screen", "0", "800x600x24",
                                                                  "-nolisten", "tcp", "-noreset"},
                                         environ);
        ::close(fds[1]);
        // The server writes its display number when it is ready.
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            display = ":" + number;
    }
    const std::string& Display() const { return display; }

  private:
    std::unique_ptr<Child> server;
    std::string display;
};

// The environment with DISPLAY set to the display.
std::vector<std::string> WithDisplay(const std::string& display)
{
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
        if (std::string(*variable).rfind("DISPLAY=", 0) != 0)
            variables.push_back(*variable);
    variables.push_back("DISPLAY=" + display);
    return variables;
}

// The rectangle of the first visible window whose title starts with the
// title, waited for a few seconds; empty when none showed.
wxRect WindowRect(const std::string& display, const std::string& title)
{
    const std::string text =
        Output("DISPLAY=" + display + " timeout 20 xdotool search --sync --onlyvisible --name '^" +
               title + "' getwindowgeometry --shell 2>/dev/null");
    const auto value = [&text](const std::string& key) {
        const std::size_t at = text.find(key + "=");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 1);
    };
    return wxRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

} // namespace

TEST(cdiWindowPlacement, MainWindowAndViewerOpenWithinASmallScreen)
{
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    // The viewer's smallest size here, where the fonts are the same.
    wxSize minimum;
    {
        auto* viewer = new cdiViewerFrame("size", wxDefaultPosition, wxSize(840, 770));
        minimum = viewer->GetMinSize();
        viewer->Destroy();
    }
    ASSERT_LE(minimum.x, 800);
    ASSERT_LE(minimum.y, 600);

    const SmallScreen screen;
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    const std::vector<std::string> variables = WithDisplay(screen.Display());
    std::vector<char*> environment;
    for (const std::string& variable : variables)
        environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    const std::string program = std::string(CDI_EXE) + "-gui";

    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* title;
    } windows[] = {
        {"main window", {program}, "Velkor Current Density Imaging"},
        {"viewer", {program, "--viewer"}, "RUZOZIDUV Image Data Viewer"},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.what);
        const Child gui(w.arguments, environment.data());
        const wxRect rect = WindowRect(screen.Display(), w.title);
        ASSERT_GT(rect.width, 0) << "no window showed";
        EXPECT_GE(rect.x, 0);
        EXPECT_GE(rect.y, 0);
        EXPECT_LE(rect.GetRight(), 799);
        EXPECT_LE(rect.GetBottom(), 599);
        // Centred, to the pixel that an odd difference leaves.
        EXPECT_LE(std::abs(rect.x - (800 - rect.width) / 2), 1) << rect.x;
        EXPECT_LE(std::abs(rect.y - (600 - rect.height) / 2), 1) << rect.y;
        EXPECT_TRUE(gui.Running());
    }
}

// Smoke test of the real desktop program: started as its own process on the
// test's X display, seen and photographed from outside, driven with its keys.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/log.h>

#include "cdiPhantom.h"
#include "cdiTestUtil.h"

namespace fs = std::filesystem;

namespace {

// Runs a shell command and returns its standard output; status gets the exit code.
std::string Capture(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The program under test, started in a folder; killed if the test leaves early.
class Program {
  public:
    Program(const fs::path& exe, const fs::path& folder, std::vector<std::string> args = {})
    {
        args.insert(args.begin(), exe.string());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            if (::chdir(folder.c_str()) == 0)
                ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~Program()
    {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t Pid() const { return pid; }

    // Waits up to the limit for the process to end; true when it has.
    bool WaitForExit(std::chrono::seconds limit, int& status)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!exited && std::chrono::steady_clock::now() < deadline) {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) == pid) {
                exited = true;
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return exited;
    }

  private:
    pid_t pid = -1;
    bool exited = false;
};

// The first visible window of the process whose title matches the pattern, or
// "" when none appears within the limit.
std::string FindWindow(const Program& program, const std::string& titlePattern,
                       std::chrono::seconds limit)
{
    const std::string search = "xdotool search --all --onlyvisible --pid " +
                               std::to_string(program.Pid()) + " --name " + Quote(titlePattern) +
                               " 2>/dev/null";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const std::string found = Capture(search, status);
        if (!found.empty())
            return found.substr(0, found.find('\n'));
        if (std::chrono::steady_clock::now() > deadline)
            return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void Keys(const std::string& window, const std::string& keys)
{
    int status = 0;
    Capture("xdotool windowfocus --sync " + window + " key --clearmodifiers " + keys + " 2>&1",
            status);
    EXPECT_EQ(status, 0) << keys;
}

// A window as ImageMagick's import sees it on the display.
wxImage Photograph(const std::string& window, const fs::path& file)
{
    int status = 0;
    Capture("import -window " + window + " " + Quote(file.string()) + " 2>&1", status);
    EXPECT_EQ(status, 0);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxLogNull quiet; // a missing picture is reported by the caller
    return wxImage(file.string(), wxBITMAP_TYPE_PNG);
}

// Pixels that differ between two pictures of a window in the rows from top to
// bottom (fractions of the height): the middle of the log, below its lines
// before a run, above the status bar.
long DifferentPixels(const wxImage& a, const wxImage& b, double top, double bottom)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return -1;
    long count = 0;
    const int first = static_cast<int>(a.GetHeight() * top);
    const int last = static_cast<int>(a.GetHeight() * bottom);
    for (int y = first; y < last; ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
                a.GetBlue(x, y) != b.GetBlue(x, y))
                ++count;
    return count;
}

} // namespace

TEST(cdiApp, ProgramShowsTheMainWindowOnTheDisplayAndQuitsWithAltX)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    int status = 0;
    Capture("command -v xdotool import >/dev/null 2>&1", status);
    ASSERT_EQ(status, 0) << "xdotool and ImageMagick's import are needed "
                            "(tools/install-deps.sh --gui-tests)";

    const fs::path buildFolder = fs::path(CDI_EXE).parent_path();
    const fs::path exe = buildFolder / "cdi-gui";
    ASSERT_TRUE(fs::exists(exe)) << exe << " is not built";
    TempDir folder;
    fs::copy_file(fs::path(CDI_SOURCE_DIR) / "resources" / "rurereved.ive",
                  folder.File("rurereved.ive"));

    Program program(exe, folder.Path());
    ASSERT_GT(program.Pid(), 0);

    // The window appears within a few seconds (start-up takes well under one).
    const std::string search = "xdotool search --all --onlyvisible --pid " +
                               std::to_string(program.Pid()) +
                               " --name '^Velkor Current Density Imaging$' 2>/dev/null";
    std::string window;
    for (int attempt = 0; attempt < 200 && window.empty(); ++attempt) {
        int exitStatus = 0;
        ASSERT_FALSE(program.WaitForExit(std::chrono::seconds(0), exitStatus))
            << "cdi-gui ended early with status " << exitStatus;
        window = Capture(search, status);
        if (window.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(window.empty()) << "no mapped window titled \"Velkor Current Density Imaging\"";
    window = window.substr(0, window.find('\n'));

    const std::string geometry = Capture("xdotool getwindowgeometry " + window + " 2>&1", status);
    EXPECT_NE(geometry.find("Geometry: 600x400"), std::string::npos) << geometry;
    const std::string icon = Capture("xprop -id " + window + " _NET_WM_ICON 2>&1", status);
    EXPECT_NE(icon.find("Icon (16 x 16)"), std::string::npos) << icon.substr(0, 200);

    // A picture for people to look at, next to the programs in the build folder.
    const fs::path picture = buildFolder / "cdi-gui-smoke.png";
    std::error_code ignored;
    fs::remove(picture, ignored);
    Capture("import -window " + window + " " + Quote(picture.string()) + " 2>&1", status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(picture) && fs::file_size(picture) > 0);

    // Exit through the File menu's accelerator, as a user would.
    Capture("xdotool windowfocus --sync " + window + " key --clearmodifiers alt+x 2>&1", status);
    int exitStatus = -1;
    ASSERT_TRUE(program.WaitForExit(std::chrono::seconds(10), exitStatus))
        << "cdi-gui did not quit on Alt-X";
    EXPECT_EQ(exitStatus, 0);
}

TEST(cdiApp, ProgramOpensTheFileGivenToItAndShowsTheRunWhileItGoes)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    int status = 0;
    Capture("command -v xdotool import >/dev/null 2>&1", status);
    ASSERT_EQ(status, 0) << "xdotool and ImageMagick's import are needed "
                            "(tools/install-deps.sh --gui-tests)";
    const fs::path buildFolder = fs::path(CDI_EXE).parent_path();
    const fs::path exe = buildFolder / "cdi-gui";
    ASSERT_TRUE(fs::exists(exe)) << exe << " is not built";

    // A run of a few seconds, in a folder other than the one the program starts in.
    TempDir data, start;
    cdiPhantom::Options options;
    options.nx = 256;
    options.ny = 256;
    options.nz = 32;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(data.Path().string(), error)) << error;
    const fs::path jz = data.Path() / "Jz.dat";

    Program program(exe, start.Path(), {data.File(cdiPhantom::ParameterFile)});
    ASSERT_GT(program.Pid(), 0);
    const std::string window =
        FindWindow(program, "^Velkor Current Density Imaging$", std::chrono::seconds(10));
    ASSERT_FALSE(window.empty()) << "no mapped window titled \"Velkor Current Density Imaging\"";
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the first paint
    const wxImage beforeRun = Photograph(window, start.Path() / "before.png");
    ASSERT_TRUE(beforeRun.IsOk());

    // Alt-R runs the file given on the command line: its lines show while it runs.
    Keys(window, "alt+r");
    const fs::path picture = buildFolder / "cdi-gui-run.png";
    long changed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (changed < 200 && !fs::exists(jz) && std::chrono::steady_clock::now() < deadline)
        changed = DifferentPixels(beforeRun, Photograph(window, picture), 0.4, 0.8);
    ASSERT_FALSE(fs::exists(jz)) << "the log showed nothing new until the run had ended";
    EXPECT_GE(changed, 200) << "no log lines in the window during the run: " << picture;

    // The Process menu answers during the run: Alt-V opens a viewer, whose Alt-X closes it.
    Keys(window, "alt+v");
    const std::string viewer =
        FindWindow(program, "^RUZOZIDUV Image Data Viewer$", std::chrono::seconds(30));
    ASSERT_FALSE(viewer.empty()) << "Alt-V opened no viewer during the run";
    EXPECT_FALSE(fs::exists(jz)) << "the viewer opened only after the run";
    Keys(viewer, "alt+x");

    // The run works in the folder of the file given, as File, Open would make it.
    const fs::path kspace = data.Path() / "kspcBxr1.dat";
    const auto written = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(kspace) && std::chrono::steady_clock::now() < written)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(kspace)) << "the run is not in the file's folder";
    EXPECT_FALSE(fs::exists(start.Path() / "kspcBxr1.dat"));

    // Alt-X during the run asks; "Stop and close" stops the run and ends the program.
    Keys(window, "alt+x");
    const std::string question = FindWindow(program, "^Stop the run$", std::chrono::seconds(30));
    int exitStatus = -1;
    if (question.empty()) {
        ASSERT_TRUE(program.WaitForExit(std::chrono::seconds(10), exitStatus))
            << "Alt-X neither asked nor closed the window";
        EXPECT_TRUE(fs::exists(jz)) << "closed during the run without asking";
    } else {
        const std::string size = Capture("xdotool getwindowgeometry --shell " + question, status);
        const auto value = [&](const std::string& key) {
            const std::size_t at = size.find(key + "=");
            return at == std::string::npos ? 0 : std::stoi(size.substr(at + key.size() + 1));
        };
        // The buttons fill the bottom row; "Stop and close" is the right one.
        Capture("xdotool mousemove --window " + question + " " +
                    std::to_string(value("WIDTH") * 3 / 4) + " " +
                    std::to_string(value("HEIGHT") - 15) + " click 1 2>&1",
                status);
        ASSERT_TRUE(program.WaitForExit(std::chrono::seconds(300), exitStatus))
            << "the program did not end after stopping its run";
        EXPECT_FALSE(fs::exists(jz)) << "the run was not stopped";
    }
    EXPECT_EQ(exitStatus, 0);
}

TEST(cdiApp, ViewerOptionOpensAViewerWithTheFilesLoaded)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    int status = 0;
    Capture("command -v xdotool import >/dev/null 2>&1", status);
    ASSERT_EQ(status, 0) << "xdotool and ImageMagick's import are needed";
    const fs::path buildFolder = fs::path(CDI_EXE).parent_path();
    TempDir folder;
    // The demo's results: a processed phantom; its .cdi gives the .dat sizes.
    const std::string run = std::string(CDI_EXE) + " phantom " + Quote(folder.File("run")) +
                            " >/dev/null && " + CDI_EXE + " process --nifti " +
                            Quote(folder.File("run/phantom.cdi")) + " >/dev/null";
    ASSERT_EQ(std::system(run.c_str()), 0) << run;

    Program program(buildFolder / "cdi-gui", folder.Path(),
                    {"--viewer", "run/magBxc1.nii.gz", "run/Jz.dat", "run/Jz_true.dat"});
    const std::string search = "xdotool search --all --onlyvisible --pid " +
                               std::to_string(program.Pid()) +
                               " --name '^RUZOZIDUV Image Data Viewer$' 2>/dev/null";
    std::string window;
    for (int attempt = 0; attempt < 200 && window.empty(); ++attempt) {
        int exitStatus = 0;
        ASSERT_FALSE(program.WaitForExit(std::chrono::seconds(0), exitStatus))
            << "cdi-gui --viewer ended early with status " << exitStatus;
        window = Capture(search, status);
        if (window.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(window.empty()) << "no viewer window";
    window = window.substr(0, window.find('\n'));
    // Only the viewer: no main window.
    EXPECT_EQ(Capture("xdotool search --all --onlyvisible --pid " + std::to_string(program.Pid()) +
                          " --name '^Velkor Current Density Imaging$' 2>/dev/null",
                      status),
              "");

    // The pointer on Jz's pane (pane 2) shows its value in the status bar, and a
    // picture is taken for people to look at.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Capture("xdotool windowfocus --sync " + window + " mousemove --window " + window +
                " 340 120 mousemove --window " + window + " 341 121 2>&1",
            status);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const fs::path picture = buildFolder / "cdi-gui-viewer.png";
    std::error_code ignored;
    fs::remove(picture, ignored);
    Capture("import -window " + window + " " + Quote(picture.string()) + " 2>&1", status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(picture) && fs::file_size(picture) > 0);

    Capture("xdotool windowfocus --sync " + window + " key --clearmodifiers alt+x 2>&1", status);
    int exitStatus = -1;
    ASSERT_TRUE(program.WaitForExit(std::chrono::seconds(10), exitStatus))
        << "cdi-gui --viewer did not quit on Alt-X";
    EXPECT_EQ(exitStatus, 0);
}

// Tests of 'cdi process' stopped by a signal: the run ends cleanly, exit status 1.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cdiPhantom.h"
#include "cdiTestUtil.h"

namespace {

// 'cdi process FILE' with its standard output (and error) read through a pipe.
class ProcessCommand {
  public:
    explicit ProcessCommand(const std::string& file)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(ends[1], STDOUT_FILENO);
            ::dup2(ends[1], STDERR_FILENO);
            ::close(ends[0]);
            ::close(ends[1]);
            ::execl(CDI_EXE, CDI_EXE, "process", file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[1]);
        output = ends[0];
    }
    ~ProcessCommand()
    {
        if (pid > 0 && !ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (output >= 0)
            ::close(output);
    }
    ProcessCommand(const ProcessCommand&) = delete;
    ProcessCommand& operator=(const ProcessCommand&) = delete;

    bool Started() const { return pid > 0 && output >= 0; }
    void Signal(int number) const { ::kill(pid, number); }

    // Reads until the output holds text, or it ends, or the limit has passed.
    bool ReadUntil(const std::string& text, std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (text.empty() || log.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd ready{output, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t count = ::read(output, buffer, sizeof buffer);
            if (count <= 0)
                return text.empty(); // the end of the output
            log.append(buffer, static_cast<std::size_t>(count));
        }
        return true;
    }

    // The exit status, or 128 + the signal that ended it; -1 if it did not end.
    int Wait(std::chrono::seconds limit)
    {
        if (!ReadUntil("", limit))
            return -1;
        int raw = 0;
        if (::waitpid(pid, &raw, 0) != pid)
            return -1;
        ended = true;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }

    std::string log;

  private:
    pid_t pid = -1;
    int output = -1;
    bool ended = false;
};

std::string FileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

TEST(cdiStopOnSignals, ProcessStopsCleanlyOnInterruptAndTerminate)
{
    // A phantom whose run takes a few seconds; an earlier result in its folder.
    TempDir folder;
    cdiPhantom::Options options;
    options.nx = 256;
    options.ny = 256;
    options.nz = 32;
    std::string error;
    ASSERT_TRUE(cdiPhantom(options).Write(folder.Path().string(), error)) << error;

    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number == SIGINT ? "SIGINT" : "SIGTERM");
        std::ofstream(folder.File("Jz.dat")) << "earlier result\n";
        ProcessCommand command(folder.File(cdiPhantom::ParameterFile));
        ASSERT_TRUE(command.Started());
        ASSERT_TRUE(command.ReadUntil("Running CDI Process...\n", std::chrono::seconds(60)))
            << command.log;
        command.Signal(number);
        EXPECT_EQ(command.Wait(std::chrono::seconds(300)), 1) << command.log;
        const std::string end = "\nERROR: Stopped by the user.\nProcess stopped.\n";
        ASSERT_GE(command.log.size(), end.size());
        EXPECT_EQ(command.log.substr(command.log.size() - end.size()), end) << command.log;
        EXPECT_EQ(FileText(folder.Path() / "Jz.dat"), "earlier result\n");
    }
}

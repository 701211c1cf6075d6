// Helpers shared by the tests.
#include "cdiTestUtil.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

// Each try builds a name from the process id, a counter shared by all TempDir objects of the
// process, and a random number. create_directory returns false when the path already exists, so
// the loop takes the next counter value until it makes a new folder.
TempDir::TempDir(bool enter) : entered(enter)
{
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path = base / ("cdi-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                       "-" + std::to_string(seed() % 100000));
        if (std::filesystem::create_directory(path))
            break;
    }
    if (entered) {
        // The working folder is remembered before the switch so that the destructor can go back to
        // it.
        previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
}

TempDir::~TempDir()
{
    // The error_code overloads keep a failed restore or removal from throwing out of the
    // destructor. The old working folder comes back first, so the folder is left before it is
    // removed with its contents.
    std::error_code ignored;
    if (entered)
        std::filesystem::current_path(previous, ignored);
    std::filesystem::remove_all(path, ignored);
}

std::string ReadFileText(const std::string& path)
{
    // Binary mode keeps the bytes as they are; a file that does not open gives an empty stream and
    // so an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CommandResult RunCaptured(const std::string& commandLine, const TempDir& dir)
{
    // Both streams are redirected by the shell into files of dir and read back afterwards, so a
    // later run in the same folder overwrites them.
    const std::string command =
        commandLine + " >" + dir.File("stdout.txt") + " 2>" + dir.File("stderr.txt");
    CommandResult result;
    const int raw = std::system(command.c_str());
    // A command ended by a signal has no exit code; it is reported as -1.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadFileText(dir.File("stdout.txt"));
    result.err = ReadFileText(dir.File("stderr.txt"));
    return result;
}
